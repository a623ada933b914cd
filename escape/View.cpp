#include "escape/View.h"

namespace escape {

void UpdateView(View& view) {
    if (view.selPending == 0) view.sel = {0, 0, kPictureWidth, kPictureHeight};
    const platform::RECT& s = view.sel;

    // Sums and differences in 64 bits: the truncating results are the
    // 32-bit ones whenever those don't overflow, and never undefined.
    const std::int64_t cx = (std::int64_t{s.left} + s.right) / 2;
    const std::int64_t cy = (std::int64_t{s.top} + s.bottom) / 2;

    // The new centre is measured with the old scales.
    const double newOffRe = static_cast<double>(cx - kReferenceX) * view.scaleRe + view.offRe;
    const double newOffIm = static_cast<double>(cy - kReferenceY) * view.scaleIm + view.offIm;

    view.scaleRe = static_cast<double>(std::int64_t{s.right} - s.left) * view.scaleRe / 360.0;
    view.offRe = newOffRe;
    view.scaleIm = static_cast<double>(std::int64_t{s.bottom} - s.top) * view.scaleIm / 348.0;
    view.offIm = newOffIm;

    view.selPending = 0;
}

void ZoomOut(View& view) {
    view.scaleRe = view.scaleRe * 10.0;
    view.scaleIm = view.scaleIm * 10.0;
}

}  // namespace escape
