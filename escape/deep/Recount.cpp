// Pixels whose drift says double deltas may have miscounted them, counted
// again: first by perturbation in double-double (106 bits, about 40 times
// slower than a lane step; deltas below its range scaled into it), then,
// where even its own drift is too large or a value comes too near 0 for
// it, by the described loop in MPFR.

#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "escape/View.h"
#include "escape/deep/FloatExp.h"
#include "escape/deep/Frame.h"
#include "escape/deep/Mpfr.h"
#include "escape/deep/Skip.h"

namespace escape::deep {

namespace {

// hi + lo, |lo| at most half an ulp of hi: 106 bits.
struct Double2 {
    double hi = 0.0;
    double lo = 0.0;
};

inline Double2 TwoSum(double a, double b) {
    const double s = a + b;
    const double v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}

inline Double2 FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

inline Double2 operator+(Double2 a, Double2 b) {
    Double2 s = TwoSum(a.hi, b.hi);
    const Double2 t = TwoSum(a.lo, b.lo);
    s = FastTwoSum(s.hi, s.lo + t.hi);
    return FastTwoSum(s.hi, s.lo + t.lo);
}

inline Double2 operator-(Double2 a) { return {-a.hi, -a.lo}; }
inline Double2 operator-(Double2 a, Double2 b) { return a + (-b); }

inline Double2 operator*(Double2 a, Double2 b) {
    const double p = a.hi * b.hi;
    const double e = std::fma(a.hi, b.hi, -p) + (a.hi * b.lo + a.lo * b.hi);
    return FastTwoSum(p, e);
}

struct Complex2 {
    Double2 re, im;
    double Norm() const { return re.hi * re.hi + im.hi * im.hi; }
};

inline Complex2 operator+(const Complex2& a, const Complex2& b) { return {a.re + b.re, a.im + b.im}; }
inline Complex2 operator*(const Complex2& a, const Complex2& b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

Double2 ToDouble2(mpfr_srcptr x, mpfr_ptr rest) {
    const double hi = mpfr_get_d(x, MPFR_RNDN);
    mpfr_sub_d(rest, x, hi, MPFR_RNDN);
    return {hi, mpfr_get_d(rest, MPFR_RNDN)};
}

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// A delta below 2^this has no 106 bits in double-double, nor its square:
// it is carried scaled until it grows past it.
constexpr long kDouble2Floor = -450;
// Its drift is in units of 2^-104 * 2^-106: trusted to an error of 2^-8.
constexpr double kTrustedDrift2 = 0x1p194;
// A reference value nearer 0 than this (squared) in the scaled steps, where
// the pixel's value is taken for the reference's: the delta might count.
constexpr double kScaledNearZero = 0x1p-600;

enum class Outcome { Counted, Untrusted, Stopped };

inline Double2 Scaled(Double2 a, long e) { return {Scale(a.hi, e), Scale(a.lo, e)}; }
inline Complex2 Scaled(const Complex2& a, long e) { return {Scaled(a.re, e), Scaled(a.im, e)}; }
inline double Largest(const Complex2& a) { return std::max(std::abs(a.re.hi), std::abs(a.im.hi)); }

// Perturbation in double-double from the pixel's start (times 2^scale),
// every step, with rebasing; the reference values from the frame's doubles
// and what they leave out.
//
// A start below the double-double range (scale < 0) is stepped scaled,
// dz = m 2^scale and dc = c 2^scale: while the delta is that small the
// pixel's value is the reference's, to far more than 106 bits, and
// m' = (2 Z + dz) m + c. Once the delta has grown into range (or the
// reference ends) it is unscaled, and dc with it, which may then be too
// small for a double: left out, it stays far below the delta's last bits
// unless the delta comes down near it again, which is left to MPFR.
Outcome CountInDouble2(const Frame& frame, const Complex2& start, long scale, std::int32_t& count,
                       const std::atomic<bool>* stop) {
    const bool mandelbrot = frame.fractal == Fractal::Mandelbrot;
    Complex2 dc = mandelbrot ? start : Complex2{};
    auto reference = [&](std::int64_t index) {
        const auto n = static_cast<std::size_t>(index);
        return Complex2{{frame.zRe[n], frame.zReLow[n]}, {frame.zIm[n], frame.zImLow[n]}};
    };
    int orbit = 0;
    std::int64_t index = frame.orbits[0].origin;
    Complex2 dz = mandelbrot ? Complex2{} : start;
    double drift = 0.0;
    std::int32_t k = 0;
    bool dropped = false;  // dc left out
    // The count, unless the drift (at the delta's scale) says otherwise.
    auto counted = [&](long at) {
        if (!(Scale(drift, 2 * at) <= kTrustedDrift2)) return Outcome::Untrusted;
        count = k;
        return Outcome::Counted;
    };
    while (scale != 0) {
        if (k == frame.iter) return counted(scale);
        if ((k & 4095) == 0 && Stopped(stop)) return Outcome::Stopped;
        const Complex2 ref = reference(index);
        const double refNorm = ref.Norm();
        if (refNorm < kScaledNearZero && Largest(dz) != 0.0) return Outcome::Untrusted;
        const Complex2 twice{{2.0 * ref.re.hi, 2.0 * ref.re.lo}, {2.0 * ref.im.hi, 2.0 * ref.im.lo}};
        const Complex2 a = twice + Scaled(dz, scale);
        drift = 4.0 * refNorm * drift + 2.0 * refNorm * dz.Norm() + dc.Norm();
        dz = a * dz + dc;
        ++index;
        const Complex2 next = reference(index);
        const double r2 = next.Norm();
        if (r2 > kOutsideAbove) return counted(scale);
        // Near the circle the delta might decide.
        if (!(r2 < kInsideBelow)) return Outcome::Untrusted;
        ++k;
        const Orbit& o = frame.orbits[orbit];
        if (index - o.origin == o.length) {
            // The reference ends: the pixel goes on from the rebasing orbit's
            // start with its whole value, unscaled.
            if (r2 < kScaledNearZero) return Outcome::Untrusted;
            orbit = frame.RebaseOrbit();
            index = frame.orbits[orbit].origin;
            dz = next + Scaled(dz, scale);
        } else {
            if (Largest(dz) > 0x1p64) {
                dz = Scaled(dz, -64);
                dc = Scaled(dc, -64);
                drift *= 0x1p-128;
                scale += 64;
            }
            if (scale + std::ilogb(Largest(dz)) <= kDouble2Floor) continue;
            dz = Scaled(dz, scale);
        }
        dc = Scaled(dc, scale);
        drift = Scale(drift, 2 * scale);
        // dc keeps its 106 bits only well above the doubles' smallest.
        dropped = mandelbrot && !(Largest(dc) > 0x1p-916);
        if (dropped) dc = Complex2{};
        scale = 0;
    }
    const double dcNorm = dc.Norm();
    Complex2 ref = reference(index);
    Complex2 value = ref + dz;
    while (k < frame.iter) {
        if ((k & 4095) == 0 && Stopped(stop)) return Outcome::Stopped;
        // dz' = (Z + z) dz + dc.
        const Complex2 a = ref + value;
        const double valueNorm = value.Norm();
        drift = 4.0 * valueNorm * drift + (ref.Norm() + valueNorm) * dz.Norm() + dcNorm;
        dz = a * dz + dc;
        // Down near the dc left out, it might count.
        if (dropped && Largest(dz) < 0x1p-800) return Outcome::Untrusted;
        ++index;
        ref = reference(index);
        value = ref + dz;
        const double r2 = value.Norm();
        if (r2 > kOutsideAbove) break;
        if (!(r2 < kInsideBelow)) {
            // Near the circle: |z|^2 against 4 on the whole value.
            const Double2 exact = value.re * value.re + value.im * value.im;
            if (exact.hi > 4.0 || (exact.hi == 4.0 && exact.lo > 0.0)) break;
        }
        ++k;
        const Orbit& o = frame.orbits[orbit];
        if (index - o.origin == o.length || r2 < dz.Norm()) {
            orbit = frame.RebaseOrbit();
            index = frame.orbits[orbit].origin;
            dz = value;
            ref = reference(index);
            // A value this near 0 has no 106 bits in double-double.
            if (Largest(dz) < std::ldexp(1.0, static_cast<int>(kDouble2Floor))) return Outcome::Untrusted;
        }
    }
    return counted(0);
}

// The described loop in MPFR at the given bits.
bool CountInMpfr(const Frame& frame, int i, int j, long bits, std::int32_t& count, const std::atomic<bool>* stop) {
    const ReferencePoint& p = *frame.point;
    Real x(bits), y(bits), a(bits), b(bits), xx(bits), yy(bits), xy(bits), r2(bits);
    auto pixel = [](mpfr_ptr out, mpfr_srcptr point, mpfr_srcptr step, long offset) {
        mpfr_mul_si(out, step, offset, MPFR_RNDN);
        mpfr_add(out, out, point, MPFR_RNDN);
    };
    if (frame.fractal == Fractal::Mandelbrot) {
        pixel(a, p.x, p.stepX, i - frame.referenceX);
        pixel(b, p.y, p.stepY, j - frame.referenceY);
        mpfr_set_zero(x, 1);
        mpfr_set_zero(y, 1);
    } else {
        pixel(x, p.x, p.stepX, i - frame.referenceX);
        pixel(y, p.y, p.stepY, j - frame.referenceY);
        mpfr_set_d(a, frame.c.real(), MPFR_RNDN);
        mpfr_set_d(b, frame.c.imag(), MPFR_RNDN);
    }
    mpfr_sqr(xx, x, MPFR_RNDN);
    mpfr_sqr(yy, y, MPFR_RNDN);
    std::int32_t k = 0;
    while (k < frame.iter) {
        if ((k & 1023) == 0 && Stopped(stop)) return false;
        mpfr_mul(xy, x, y, MPFR_RNDN);
        mpfr_sub(x, xx, yy, MPFR_RNDN);
        mpfr_add(x, x, a, MPFR_RNDN);
        mpfr_mul_2ui(xy, xy, 1, MPFR_RNDN);
        mpfr_add(y, xy, b, MPFR_RNDN);
        mpfr_sqr(xx, x, MPFR_RNDN);
        mpfr_sqr(yy, y, MPFR_RNDN);
        mpfr_add(r2, xx, yy, MPFR_RNDN);
        // |z| > 2, on values far more exact than a double's hypot.
        if (mpfr_cmp_ui(r2, 4) > 0) break;
        ++k;
    }
    count = k;
    return true;
}

}  // namespace

bool Recount(const Frame& frame, int i, int j, double drift, const std::atomic<bool>* stop, std::int32_t& count) {
    const ReferencePoint& p = *frame.point;
    {
        // The pixel's delta from the reference point, to 106 bits, scaled
        // into the doubles' range where it is below double-double's.
        Real re(frame.precision + 16), im(frame.precision + 16), rest(frame.precision + 16);
        mpfr_mul_si(re, p.stepX, i - frame.referenceX, MPFR_RNDN);
        mpfr_mul_si(im, p.stepY, j - frame.referenceY, MPFR_RNDN);
        long exponent = LONG_MIN;
        for (mpfr_srcptr t : {static_cast<mpfr_srcptr>(re), static_cast<mpfr_srcptr>(im)})
            if (!mpfr_zero_p(t)) exponent = std::max(exponent, static_cast<long>(mpfr_get_exp(t)));
        long scale = 0;
        if (exponent != LONG_MIN && exponent <= kDouble2Floor) {
            scale = exponent;
            mpfr_mul_2si(re, re, -scale, MPFR_RNDN);
            mpfr_mul_2si(im, im, -scale, MPFR_RNDN);
        }
        const Complex2 start{ToDouble2(re, rest), ToDouble2(im, rest)};
        // Each part zero, or far above the doubles' smallest numbers (a view
        // stretched by more than 2^400 along one axis has no such start).
        bool fits = true;
        for (const Double2& part : {start.re, start.im})
            fits = fits && (part.hi == 0.0 || std::abs(part.hi) > std::ldexp(1.0, static_cast<int>(kDouble2Floor)));
        if (fits) {
            switch (CountInDouble2(frame, start, scale, count, stop)) {
                case Outcome::Counted: return true;
                case Outcome::Stopped: return false;
                case Outcome::Untrusted: break;
            }
        }
    }
    // The error the drift stands for, 2^-52 sqrt(drift), is that many bits
    // more than a double delta's rounding: the reference's bits, those, and a
    // margin. A Julia orbit that passes near 0 squares its delta: twice the
    // reference's bits, as its orbits have.
    const long extra = std::isfinite(drift) ? std::max(0, std::ilogb(std::max(drift, 1.0)) / 2) : 1024;
    const long reference = frame.fractal == Fractal::Julia ? 2 * frame.precision : frame.precision;
    const long bits = (reference + extra + 96 + 63) / 64 * 64;
    return CountInMpfr(frame, i, j, bits, count, stop);
}

}  // namespace escape::deep
