// The oracle for the escape-time kernel: the pixel loop written the plain
// way, one pixel at a time, every step tested with std::hypot. Columns run on
// separate threads only so that deep views stay quick to check.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <thread>
#include <vector>

#include "escape/EscapeKernel.h"
#include "escape/View.h"

namespace escape::testing {

inline std::int32_t ReferenceCount(double re, double im, double cre, double cim, std::int32_t iter) {
    std::int32_t k = 0;
    while (k < iter) {
        const double nextRe = re * re - im * im + cre;
        const double t = re * im;
        const double nextIm = t + t + cim;
        re = nextRe;
        im = nextIm;
        if (std::hypot(re, im) > 2.0) break;
        ++k;
    }
    return k;
}

inline std::vector<std::int32_t> ReferenceCounts(Fractal fractal, const View& view,
                                                 std::complex<double> c, std::int32_t iter) {
    std::vector<std::int32_t> k(kPixelCount);
    auto column = [&](int i) {
        const double re = (i - 180) * view.scaleRe + view.offRe;
        for (int j = 0; j < kPictureHeight; ++j) {
            const double im = (j - 174) * view.scaleIm + view.offIm;
            k[static_cast<std::size_t>(i) * kPictureHeight + j] =
                fractal == Fractal::Julia ? ReferenceCount(re, im, c.real(), c.imag(), iter)
                                          : ReferenceCount(0.0, 0.0, re, im, iter);
        }
    };
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = static_cast<int>(t); i < kPictureWidth; i += static_cast<int>(threads)) column(i);
        });
    for (std::thread& t : pool) t.join();
    return k;
}

}  // namespace escape::testing
