// The escape-time kernel: for every picture pixel, the count k of steps
// z -> z*z + c after which z was still within the disc of radius 2.
//
// The counts are exactly those of the plain double loop
//     re' = re*re - im*im + c.re,  im' = re*im + re*im + c.im,
//     leave when std::hypot(re', im') > 2.0,
// pixel for pixel; the speed comes from SIMD lanes, all cores and cycle
// detection, never from changing an answer.
#pragma once

#include <complex>
#include <cstdint>

#include "escape/View.h"

namespace escape {

enum class Fractal {
    Julia,       // z starts at the pixel, c is given
    Mandelbrot,  // z starts at 0, c is the pixel
};

// Counts are stored column by column, in the order the picture is traced.
constexpr int PixelIndex(int pictureX, int pictureY) {
    return pictureX * kPictureHeight + pictureY;
}

// Told, on the thread that asked for the counts, each time columns
// [first, end) have their final counts. Every column comes exactly once,
// not necessarily in order.
class ColumnSink {
public:
    virtual ~ColumnSink() = default;
    // Once, after the work has been handed out and before any column.
    virtual void Started() {}
    virtual void ColumnsReady(int first, int end) = 0;
    // Whether ColumnsReady does much (writes pixels, say): the asking thread
    // then leaves the last columns to the other threads, to be free for it.
    virtual bool Heavy() const { return true; }
};

// Fills k[PixelIndex(i, j)] for the whole 360 x 348 picture. c is used by
// Julia only. iter <= 0 gives k = 0 everywhere. threads: 0 uses every
// hardware thread, 1 computes on the calling thread alone.
void ComputeCounts(Fractal fractal, const View& view, std::complex<double> c, std::int32_t iter,
                   std::int32_t* k, unsigned threads = 0);
void ComputeCounts(Fractal fractal, const View& view, std::complex<double> c, std::int32_t iter,
                   std::int32_t* k, unsigned threads, ColumnSink& sink);

// The SIMD instruction set the kernel runs on on this CPU ("AVX2", "SSE4",
// ...), picked at run time from those it was built for.
const char* KernelTarget();

}  // namespace escape
