// Where a Julius/Mandelbrot window looks, at any depth.
//
// While the double grid of the pixel loop is true to the view (DoubleGridHolds)
// the view is the window's double View, moved by escape::UpdateView and
// escape::ZoomOut bit for bit, and the kernel draws it. Once a zoom would take
// it past that, the view is kept in exact rational arithmetic instead, the
// selection's zoom is done in it, and the deep engine draws it; Zoom Out comes
// back the same way, and a view that holds again becomes the double View of
// its nearest doubles.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>

#include "escape/View.h"
#include "platform/gdi.h"

namespace escape::deep {

// The pixel step, relative to the picture's largest coordinate, below which a
// view is deep: then rounding each coordinate to double may move it by more
// than 2^-13 of a step, and the picture starts to show the grid, not the plane.
constexpr int kGridBits = 40;

// Whether the described double loop is true to the view. On each axis either
// the step is zero (every pixel shows the offset itself), or it is a normal
// double at least 2^-kGridBits times the largest magnitude a coordinate of the
// picture takes, |off| + 180 |scale| (174 along y). A view with a value that is
// not finite (zoomed out past the doubles' range) is the described loop's own
// and holds too.
bool DoubleGridHolds(const View& view);

// The exact form of a deep view (escape/deep/ExactView.h).
struct ExactView;

class Location {
public:
    // The window's default view.
    Location();
    // A double view as it stands; deep if DoubleGridHolds says it is.
    explicit Location(const View& view);
    // An exact view: the double View of its nearest doubles where that holds
    // exactly the same grid (DoubleGridHolds, and a zero step only at an offset
    // that is a double), else deep. sel and selPending as View's defaults.
    explicit Location(const ExactView& exact);
    Location(const Location& other);
    Location& operator=(const Location& other);
    Location(Location&& other) noexcept;
    Location& operator=(Location&& other) noexcept;
    ~Location();

    // Whether the deep engine draws this view. When false, view() is the
    // view the window draws with the kernel.
    bool Deep() const { return exact_ != nullptr; }

    // The double view: the view itself while not deep; for a deep view its
    // offsets and scales are the nearest doubles of the exact ones, fit for
    // showing only. sel and selPending are the window's, as in View.
    const View& view() const { return view_; }
    platform::RECT& sel() { return view_.sel; }
    std::int32_t& selPending() { return view_.selPending; }

    // The exact view; null while not deep.
    const ExactView* exact() const { return exact_.get(); }

    // Whether both show the same view (offsets and scales, exactly); the
    // selection does not count.
    bool SameView(const Location& other) const;

    // escape::UpdateView and escape::ZoomOut: on the double view while the
    // result holds, bit for bit; otherwise exactly, in rational arithmetic,
    // from the view as it was.
    void UpdateView();
    void ZoomOut();

    // The plane value that picture pixel (x, y) shows, rounded to double; on a
    // double view it is PlaneRe and PlaneIm. A Mandelbrot draw leaves the last
    // pixel's in g_c.
    std::complex<double> PlaneValue(int pictureX, int pictureY) const;

private:
    // Takes the exact result in place of the double one, or leaves the deep
    // range when that result holds as doubles.
    void Settle(std::unique_ptr<ExactView> exact);

    View view_;
    std::unique_ptr<ExactView> exact_;
};

}  // namespace escape::deep
