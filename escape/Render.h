// The whole escape-time picture: counts, colours, pixels and progress, as
// the window's Julia and Mandelbrot commands draw it.
#pragma once

#include <complex>
#include <cstdint>

#include "escape/EscapeKernel.h"
#include "escape/View.h"
#include "platform/gdi.h"
#include "platform/progress.h"

namespace escape {

// (R*100*k / iter) & 0xFF and so on, in 64 bits so that no count
// overflows, truncating like the 32-bit formula wherever that one is
// defined. iter == 0 has no colour and gives black.
platform::COLORREF EscapeColor(std::int32_t k, std::int32_t iter, int red, int green, int blue);

// The progress-bar position once `pixels` of the picture are done: the
// pixel loop's position at its last pixel done, 0 at the first, 99 at the
// last.
constexpr int ProgressPosition(int pixels) {
    return pixels <= 0 ? 0 : (pixels - 1) * 100 / kPixelCount;
}

// Computes every pixel of the picture for the view into mem at (i, j),
// i < 360, j < 348 (nothing else is touched), and moves progress through
// 0 ... 99 in order, on the calling thread. Julia iterates with c;
// Mandelbrot takes each pixel's own value as c and ignores this one.
// Returns the c the pixel loop leaves behind: c itself for Julia, the last
// pixel's (359, 347) plane value for Mandelbrot. threads as for
// ComputeCounts.
std::complex<double> RenderPicture(Fractal fractal, const View& view, std::complex<double> c,
                                   std::int32_t iter, int red, int green, int blue,
                                   platform::DC& mem, platform::Progress& progress,
                                   unsigned threads = 0);

struct Rendered {
    std::complex<double> c;  // as RenderPicture returns it
    bool onScreen;           // false where screen.BitBlt from mem would fail
};

// RenderPicture, then the picture's block (0, 0, 360, 348) of mem copied
// onto screen at the same place, exactly as screen.BitBlt would copy it.
// The threads that write the pixels copy them too, as they go, into the
// screen's next contents, which take the place of the screen's own once
// the progress has reached its end: no surface may be in use elsewhere
// meanwhile, but the progress may look at the screen, which stays as it
// was until then.
Rendered RenderOnScreen(Fractal fractal, const View& view, std::complex<double> c, std::int32_t iter,
                        int red, int green, int blue, platform::DC& mem, platform::DC& screen,
                        platform::Progress& progress, unsigned threads = 0);

}  // namespace escape
