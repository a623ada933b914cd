#include "escape/deep/Frame.h"

#include <mpfr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "escape/View.h"
#include "escape/deep/DeepEngine.h"
#include "escape/deep/ExactView.h"
#include "escape/deep/Mpfr.h"

namespace escape::deep {

namespace {

// Bits past the view's own: the reference lies within 2^-kGuardBits of a
// pixel step of the exact centre, so leaving that remainder out of every
// pixel's delta moves no pixel by anything that shows.
constexpr long kGuardBits = 64;

// An approximation's quadratic terms stay below this, relative to its
// linear ones: the rounding of one double step.
constexpr FloatExp kEpsilon{1.0, -53};

// A step that lands this close to the circle is never skipped: a pixel
// beside the reference might leave the disc there.
constexpr double kNearCircle = 2.0 - 0x1p-40;

// The binary exponent of q rounded to 53 bits: 2^(e-1) <= |q| < 2^e.
long Exponent(const mpq_class& q) {
    Real t(53);
    mpfr_set_q(t, q.get_mpq_t(), MPFR_RNDN);
    return mpfr_get_exp(t);
}

FloatExp ToFloatExp(mpfr_srcptr x) {
    if (mpfr_zero_p(x)) return {};
    long e = 0;
    const double m = mpfr_get_d_2exp(&e, x, MPFR_RNDN);
    return FloatExp::Of(m, e);
}

FloatExp Nearest53(mpfr_srcptr x) {
    Real t(53);
    mpfr_set(t, x, MPFR_RNDN);
    return ToFloatExp(t);
}

FloatExp Sqrt(FloatExp x) {
    if (x.Zero()) return x;
    double m = x.m;
    std::int64_t e = x.e;
    if (e % 2 != 0) {
        m *= 2;
        e -= 1;
    }
    return FloatExp::Of(std::sqrt(m), e / 2);
}

FloatExp Quotient(FloatExp a, FloatExp b) { return FloatExp::Of(a.m / b.m, a.e - b.e); }

FloatExp Modulus(const ComplexExp& z) { return Sqrt(z.Norm()); }

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// Whether Z is so near 0 that its square would vanish against c at this
// many bits: a pixel there learns its future from Z^2, which the orbit no
// longer holds, so the orbit ends and the pixel is rebased.
bool NearZero(mpfr_ptr re, mpfr_ptr im, long bits) {
    const auto tiny = [bits](mpfr_ptr x) { return mpfr_zero_p(x) || mpfr_get_exp(x) < -bits / 2; };
    return tiny(re) && tiny(im);
}

// Z_0 = z0, Z_{n+1} = Z_n^2 + c until Z leaves the disc, comes too near 0
// (NearZero) or iter steps are done, appended to the frame's tables.
DeepStatus TraceOrbit(mpfr_ptr z0Re, mpfr_ptr z0Im, mpfr_ptr cRe, mpfr_ptr cIm, long bits, std::int32_t iter,
                      const std::atomic<bool>* stop, Frame& frame, Orbit& orbit) {
    Real x(bits), y(bits), xx(bits), yy(bits), xy(bits);
    mpfr_set(x, z0Re, MPFR_RNDN);
    mpfr_set(y, z0Im, MPFR_RNDN);
    orbit.origin = static_cast<std::int64_t>(frame.zRe.size());
    Real rest(bits);
    auto keep = [&] {
        frame.zRe.push_back(mpfr_get_d(x, MPFR_RNDN));
        frame.zIm.push_back(mpfr_get_d(y, MPFR_RNDN));
        // What the doubles leave out, for recounts in double-double.
        mpfr_sub_d(rest, x, frame.zRe.back(), MPFR_RNDN);
        frame.zReLow.push_back(mpfr_get_d(rest, MPFR_RNDN));
        mpfr_sub_d(rest, y, frame.zIm.back(), MPFR_RNDN);
        frame.zImLow.push_back(mpfr_get_d(rest, MPFR_RNDN));
        frame.z.push_back(ComplexExp::Of(ToFloatExp(x), ToFloatExp(y)));
    };
    keep();
    std::int64_t n = 0;
    while (n < iter) {
        if (Stopped(stop)) return DeepStatus::Stopped;
        mpfr_sqr(xx, x, MPFR_RNDN);
        mpfr_sqr(yy, y, MPFR_RNDN);
        mpfr_mul(xy, x, y, MPFR_RNDN);
        mpfr_sub(x, xx, yy, MPFR_RNDN);
        mpfr_add(x, x, cRe, MPFR_RNDN);
        mpfr_mul_2ui(xy, xy, 1, MPFR_RNDN);
        mpfr_add(y, xy, cIm, MPFR_RNDN);
        keep();
        ++n;
        if (std::hypot(frame.zRe.back(), frame.zIm.back()) > 2.0 || NearZero(x, y, bits)) break;
    }
    orbit.length = n;
    return DeepStatus::Done;
}

// The approximations of every power-of-two run of steps along the orbit.
// cMax bounds every pixel's |dc| (zero for Julia, whose pixels share c).
void Approximate(const Frame& frame, FloatExp cMax, Orbit& orbit) {
    const bool mandelbrot = frame.fractal == Fractal::Mandelbrot;
    const ComplexExp one = ComplexExp::Of(1.0, 0.0);
    orbit.alignment = frame.z[static_cast<std::size_t>(orbit.origin)].Zero() ? 1 : 0;
    const std::int64_t steps = orbit.length - orbit.alignment;
    orbit.levels.clear();
    if (steps <= 0) return;

    // Radii, not their squares, while the levels are merged.
    std::vector<FloatExp> radii(static_cast<std::size_t>(steps));
    std::vector<Approximation> level(static_cast<std::size_t>(steps));
    for (std::int64_t s = 0; s < steps; ++s) {
        const std::size_t m = static_cast<std::size_t>(orbit.origin + orbit.alignment + s);
        Approximation& step = level[static_cast<std::size_t>(s)];
        step.a = frame.z[m];
        step.a.e += 1;  // 2 Z_m
        step.b = mandelbrot ? one : ComplexExp{};
        const bool near = std::hypot(frame.zRe[m + 1], frame.zIm[m + 1]) >= kNearCircle;
        radii[static_cast<std::size_t>(s)] = near ? FloatExp{} : kEpsilon * Modulus(step.a);
    }
    for (;;) {
        std::vector<Approximation> stored = level;
        for (std::size_t t = 0; t < stored.size(); ++t) stored[t].r2 = radii[t] * radii[t];
        orbit.levels.push_back(std::move(stored));
        if (level.size() < 2) break;
        // x then y: z -> ay (ax z + bx dc) + by dc, valid while z is within
        // x's radius and x's result within y's.
        std::vector<Approximation> next(level.size() / 2);
        std::vector<FloatExp> nextRadii(next.size());
        for (std::size_t t = 0; t < next.size(); ++t) {
            const Approximation& x = level[2 * t];
            const Approximation& y = level[2 * t + 1];
            next[t].a = y.a * x.a;
            next[t].b = y.a * x.b + y.b;
            FloatExp r = radii[2 * t];
            const FloatExp room = radii[2 * t + 1] - Modulus(x.b) * cMax;
            if (room.m <= 0.0) {
                r = FloatExp{};
            } else if (!x.a.Zero()) {
                const FloatExp through = Quotient(room, Modulus(x.a));
                if (Below(through, r)) r = through;
            }
            nextRadii[t] = r;
        }
        level = std::move(next);
        radii = std::move(nextRadii);
    }
}

}  // namespace

long ReferenceBits(const ExactView& view) {
    long centre = 1;  // |centre| < 2 counts as 2
    for (const mpq_class* q : {&view.offRe, &view.offIm})
        if (*q != 0) centre = std::max(centre, Exponent(*q));
    long step = LONG_MAX;
    for (const mpq_class* q : {&view.scaleRe, &view.scaleIm})
        if (*q != 0) step = std::min(step, Exponent(*q));
    if (step == LONG_MAX) step = centre - kGuardBits;  // one point: its own orbit
    const long bits = kGuardBits + centre - step;
    return std::max(128L, (bits + 63) / 64 * 64);
}

DeepStatus BuildFrame(Fractal fractal, const ExactView& view, std::complex<double> c, std::int32_t iter,
                      const std::atomic<bool>* stop, Frame& frame, int reachX, int reachY) {
    const long bits = ReferenceBits(view);
    if (bits > kMaxReferenceBits) return DeepStatus::TooDeep;
    if (iter > kMaxDeepIter) return DeepStatus::TooManyIterations;
    try {
        frame = Frame{};
        frame.fractal = fractal;
        frame.iter = iter;
        frame.c = c;
        frame.precision = bits;
        frame.point = std::make_shared<const ReferencePoint>(bits, view);
        const std::size_t reserve = static_cast<std::size_t>(std::min<std::int64_t>(iter, 1 << 16)) + 1;
        frame.zRe.reserve(reserve);
        frame.zIm.reserve(reserve);
        frame.zReLow.reserve(reserve);
        frame.zImLow.reserve(reserve);
        frame.z.reserve(reserve);

        // A Julia pixel that passes near 0 goes on with its delta squared, and
        // so does every pixel near a reference that does: the orbits Julia
        // pixels follow are held to twice the bits. (Mandelbrot's deltas keep
        // their dc.)
        const long rebaseBits = 2 * bits;
        Real centreRe(bits), centreIm(bits), zero(rebaseBits), cRe(rebaseBits), cIm(rebaseBits);
        mpfr_set_q(centreRe, view.offRe.get_mpq_t(), MPFR_RNDN);
        mpfr_set_q(centreIm, view.offIm.get_mpq_t(), MPFR_RNDN);
        mpfr_set_zero(zero, 1);
        mpfr_set_d(cRe, c.real(), MPFR_RNDN);
        mpfr_set_d(cIm, c.imag(), MPFR_RNDN);
        DeepStatus status;
        if (fractal == Fractal::Mandelbrot) {
            status = TraceOrbit(zero, zero, centreRe, centreIm, bits, iter, stop, frame, frame.orbits[0]);
        } else {
            status = TraceOrbit(centreRe, centreIm, cRe, cIm, rebaseBits, iter, stop, frame, frame.orbits[0]);
            if (status == DeepStatus::Done)
                status = TraceOrbit(zero, zero, cRe, cIm, rebaseBits, iter, stop, frame, frame.orbits[1]);
        }
        if (status != DeepStatus::Done) return status;

        // The doubles' steps from the steps at the reference's bits, which the
        // text form of a view keeps.
        frame.stepRe = Nearest53(frame.point->stepX);
        frame.stepIm = Nearest53(frame.point->stepY);
        Aim(frame, kReferenceX, kReferenceY);
        const FloatExp cMax = fractal == Fractal::Mandelbrot
                                  ? Modulus(ComplexExp::Of(FloatExp::Of(frame.stepRe.m * reachX, frame.stepRe.e),
                                                           FloatExp::Of(frame.stepIm.m * reachY, frame.stepIm.e)))
                                  : FloatExp{};
        Approximate(frame, cMax, frame.orbits[0]);
        if (fractal == Fractal::Julia) Approximate(frame, cMax, frame.orbits[1]);

        // Idle lanes step through zeros between two looks at them.
        frame.parking = static_cast<std::int64_t>(frame.zRe.size());
        frame.zRe.resize(frame.zRe.size() + kParkingSteps, 0.0);
        frame.zIm.resize(frame.zIm.size() + kParkingSteps, 0.0);
        frame.zReLow.resize(frame.zRe.size(), 0.0);
        frame.zImLow.resize(frame.zIm.size(), 0.0);
        frame.z.resize(frame.z.size() + kParkingSteps);
    } catch (const std::bad_alloc&) {
        frame = Frame{};
        return DeepStatus::OutOfMemory;
    }
    return DeepStatus::Done;
}

void Aim(Frame& frame, int x, int y) {
    frame.referenceX = x;
    frame.referenceY = y;
    frame.deltaRe.resize(kPictureWidth);
    frame.deltaIm.resize(kPictureHeight);
    for (int i = 0; i < kPictureWidth; ++i)
        frame.deltaRe[i] = FloatExp::Of(frame.stepRe.m * (i - x), frame.stepRe.e);
    for (int j = 0; j < kPictureHeight; ++j)
        frame.deltaIm[j] = FloatExp::Of(frame.stepIm.m * (j - y), frame.stepIm.e);
}

}  // namespace escape::deep
