// Renders of a deep view at any size: the grid of escape/LargeRender.h, in
// exact arithmetic. Tile (tx, ty) of a W x H render of the exact view v is
// the window's picture of the exact view
//
//     scaleRe = v.scaleRe * 360 / W            scaleIm = v.scaleIm * 348 / H
//     offRe = v.offRe + (360 tx + 180 - W / 2) scaleRe
//     offIm = v.offIm + (348 ty + 174 - H / 2) scaleIm
//
// so pixel (x, y) of the render shows exactly v.off + (x - W / 2, y - H / 2)
// times the render's steps. The deep tiles share one reference orbit, from
// the render's middle pixel (W / 2, H / 2 rounded down): a tile costs its
// pixels, and only the first one the orbit.
#pragma once

#include "escape/LargeRender.h"
#include "escape/deep/Location.h"

namespace escape::deep {

struct ExactView;

// The exact view of tile (tx, ty) of a width x height render of view.
ExactView ExactTileView(const ExactView& view, int width, int height, int tx, int ty);

// What counts a render's tiles for location: the deep engine on the exact
// tile views when the location is deep; nothing (the kernel's own grid)
// when it is not. Tiles are counted one at a time (a second caller waits).
TileCounter DeepTiles(const Location& location);

}  // namespace escape::deep
