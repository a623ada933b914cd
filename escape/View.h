// The view: which point of the complex plane each picture pixel shows, and
// how a pending selection or Zoom Out moves it.
#pragma once

#include <cstdint>

#include "platform/gdi.h"

namespace escape {

// The computed picture: columns i = 0 .. 359, rows j = 0 .. 347, y downward.
constexpr int kPictureWidth = 360;
constexpr int kPictureHeight = 348;
constexpr int kPixelCount = kPictureWidth * kPictureHeight;  // 125280
// The pixel that shows (offRe, offIm).
constexpr int kReferenceX = 180;
constexpr int kReferenceY = 174;

struct View {
    double offRe = 0.0;  // plane value at the reference pixel
    double offIm = 0.0;
    double scaleRe = 0.01;  // plane units per pixel along x and along y
    double scaleIm = 0.01;
    platform::RECT sel{0, 0, kPictureWidth, kPictureHeight};  // picture pixels
    std::int32_t selPending = 0;  // 1 when a selection was made since the last draw
};

// Picture column / row to plane coordinate. These two expressions are the
// only place pixel positions become plane values, so the renderer, its
// tests and the final value of g_c all agree to the last bit.
inline double PlaneRe(const View& v, int pictureX) {
    return static_cast<double>(pictureX - kReferenceX) * v.scaleRe + v.offRe;
}
inline double PlaneIm(const View& v, int pictureY) {
    return static_cast<double>(pictureY - kReferenceY) * v.scaleIm + v.offIm;
}

// Centres the view on the selection (the whole picture when none is
// pending) and scales it to the selection's signed size: an up-left drag
// mirrors, a zero-width one gives a zero scale. Clears selPending, keeps sel.
void UpdateView(View& view);

// Widens both scales tenfold; the caller draws afterwards.
void ZoomOut(View& view);

}  // namespace escape
