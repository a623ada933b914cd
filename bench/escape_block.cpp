// Compiled once per SIMD target (re-included by hwy/foreach_target.h).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/escape_block.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#ifndef QUORBIN_BENCH_BLOCK_SHARED
#define QUORBIN_BENCH_BLOCK_SHARED
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bench/escape_block.h"

namespace bench {
struct BlockJob {
    escape::Fractal fractal;
    escape::View view;
    double cRe, cIm;
    std::int32_t iter;
    std::int32_t* k;
};
// The kernel's band around |z|^2 = 4 where only hypot decides.
constexpr double kInsideBelow = 4.0 - 0x1p-38;
constexpr double kOutsideAbove = 4.0 + 0x1p-38;
}  // namespace bench
#endif

HWY_BEFORE_NAMESPACE();
namespace bench {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
constexpr size_t kVectors = 4;

void Blocks(const BlockJob& job) {
    const D d;
    const size_t N = hn::Lanes(d);
    const size_t lanes = kVectors * N;
    HWY_ALIGN double z0re[kVectors * 8], z0im[kVectors * 8], cre[kVectors * 8], cim[kVectors * 8];
    HWY_ALIGN double zre[kVectors * 8], zim[kVectors * 8];
    const auto inside = hn::Set(d, kInsideBelow);

    for (int first = 0; first < escape::kPixelCount; first += static_cast<int>(lanes)) {
        const int count = std::min(static_cast<int>(lanes), escape::kPixelCount - first);
        for (size_t l = 0; l < lanes; ++l) {
            const int p = first + std::min(static_cast<int>(l), count - 1);
            const double re = escape::PlaneRe(job.view, p / escape::kPictureHeight);
            const double im = escape::PlaneIm(job.view, p % escape::kPictureHeight);
            if (job.fractal == escape::Fractal::Julia) {
                z0re[l] = re, z0im[l] = im, cre[l] = job.cRe, cim[l] = job.cIm;
            } else {
                z0re[l] = 0.0, z0im[l] = 0.0, cre[l] = re, cim[l] = im;
            }
        }
        hn::Vec<D> re[kVectors], im[kVectors], k[kVectors];
        hn::Mask<D> active[kVectors];
        for (size_t v = 0; v < kVectors; ++v) {
            re[v] = hn::Load(d, z0re + v * N);
            im[v] = hn::Load(d, z0im + v * N);
            k[v] = hn::Set(d, static_cast<double>(job.iter));
            active[v] = hn::FirstN(d, N);
        }
        // re, im hold z after s steps; its products serve both its test and
        // the next step.
        for (std::int32_t s = 0;; ++s) {
            bool any = false;
            for (size_t v = 0; v < kVectors; ++v) {
                const auto rr = hn::Mul(re[v], re[v]);
                const auto ii = hn::Mul(im[v], im[v]);
                const auto ri = hn::Mul(re[v], im[v]);
                if (s > 0) {
                    const auto out = hn::AndNot(hn::Lt(hn::Add(rr, ii), inside), active[v]);
                    if (HWY_UNLIKELY(!hn::AllFalse(d, out))) {
                        // Decide the lanes that left the inner disc exactly.
                        hn::Store(re[v], d, zre + v * N);
                        hn::Store(im[v], d, zim + v * N);
                        HWY_ALIGN double outBits[8];
                        hn::Store(hn::VecFromMask(d, out), d, outBits);
                        HWY_ALIGN double escaped[8] = {};
                        for (size_t l = 0; l < N; ++l) {
                            std::uint64_t bits;
                            std::memcpy(&bits, &outBits[l], sizeof bits);
                            if (bits == 0) continue;
                            const double x = zre[v * N + l], y = zim[v * N + l];
                            const double r = x * x + y * y;
                            const bool gone = !(r <= kOutsideAbove) || std::hypot(x, y) > 2.0;
                            std::memset(&escaped[l], gone ? 0xFF : 0, sizeof(double));
                        }
                        const auto gone = hn::MaskFromVec(hn::Load(d, escaped));
                        k[v] = hn::IfThenElse(gone, hn::Set(d, static_cast<double>(s - 1)), k[v]);
                        active[v] = hn::AndNot(gone, active[v]);
                    }
                    any = any || !hn::AllFalse(d, active[v]);
                }
                re[v] = hn::Add(hn::Sub(rr, ii), hn::Load(d, cre + v * N));
                im[v] = hn::Add(hn::Add(ri, ri), hn::Load(d, cim + v * N));
            }
            if (s == job.iter || (s > 0 && !any)) break;
        }
        HWY_ALIGN double counts[kVectors * 8];
        for (size_t v = 0; v < kVectors; ++v) hn::Store(k[v], d, counts + v * N);
        for (int l = 0; l < count; ++l) job.k[first + l] = static_cast<std::int32_t>(counts[l]);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace bench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace bench {
HWY_EXPORT(Blocks);

void BlockCounts(escape::Fractal fractal, const escape::View& view, std::complex<double> c,
                 std::int32_t iter, std::int32_t* k) {
    const BlockJob job{fractal, view, c.real(), c.imag(), iter, k};
    HWY_DYNAMIC_DISPATCH(Blocks)(job);
}
}  // namespace bench
#endif
