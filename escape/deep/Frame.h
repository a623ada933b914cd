// What the pixels of one deep picture are computed from: the reference
// orbits, rounded, and the approximations that skip along them. Built once
// per draw from the exact view (Frame.cpp); read by every worker.
#pragma once

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "escape/EscapeKernel.h"
#include "escape/View.h"
#include "escape/deep/FloatExp.h"

namespace escape::deep {

struct ExactView;

// z -> a z + b dc stands for the steps it covers while |z|^2 < r2: their
// quadratic terms are below the rounding of double arithmetic.
struct Approximation {
    ComplexExp a;
    ComplexExp b;
    FloatExp r2;
};

// One reference orbit Z_0 ... Z_length in the frame's tables, from
// index origin on. Z_length is the first value outside the disc, or the
// value after iter steps.
struct Orbit {
    std::int64_t origin = 0;
    std::int64_t length = 0;
    // Approximations start at this step (1 where Z_0 = 0: that step is
    // quadratic in z and has none).
    int alignment = 0;
    // levels[l][t] covers the 2^l steps from alignment + t 2^l on.
    std::vector<std::vector<Approximation>> levels;
};

// The double lanes look at idle lanes and at the stop flag this often, in
// steps; idle lanes step through kParkingSteps zeros meanwhile.
constexpr std::int64_t kLaneCheckSteps = 1024;
constexpr std::int64_t kParkingSteps = kLaneCheckSteps + 2;

// Below this |delta|^2 a pixel's delta leaves the doubles' comfortable range
// (its square would be subnormal): it is stepped in extended form.
constexpr FloatExp kLaneFloor{1.0, -960};

// A pixel's drift: the square of the error its roundings may have put into
// its value z, in units of kDriftUnit, the square of two roundings of a
// double. A step z -> z' carries the drift through |2 z|^2 and adds what its
// own roundings may cost, (|Z|^2 + |z|^2) |dz|^2 + |dc|^2, from the sizes of
// what it multiplies and adds, so that a cancellation (z near -Z, where the
// new delta is small and its relative error large) counts in full. A pixel
// whose drift passes kTrustedDrift (an error of 2^-8 in z by this estimate,
// which errs high: in the tests' views no count changed below 2^96) may have
// a different count at exact precision: it is counted again in MPFR
// (Recount).
constexpr double kDriftUnit = 0x1p-104;
constexpr double kTrustedDrift = 0x1p88;

// The view's centre at the reference's bits (Frame.cpp).
struct ReferencePoint;

struct Frame {
    Fractal fractal = Fractal::Mandelbrot;
    std::int32_t iter = 0;
    std::complex<double> c;  // Julia's
    // Every orbit's values rounded to double, one after the other, then a
    // run of zeros where idle lanes step without leaving the tables.
    std::vector<double> zRe, zIm;
    // What rounding to double left out of each (Z - zRe, Z - zIm, rounded).
    std::vector<double> zReLow, zImLow;
    // The same values in extended form.
    std::vector<ComplexExp> z;
    // [0] from the view's centre; [1] the orbit of 0 that Julia pixels are
    // rebased onto. For Mandelbrot both are the same orbit.
    Orbit orbits[2];
    std::int64_t parking = 0;
    // The pixel of the part being counted that the reference lies on (for
    // the tiles of a large render, often outside the part), and each pixel's
    // delta from it along x and y: (i - referenceX) and (j - referenceY)
    // pixel steps, of the steps below (Aim).
    int referenceX = kReferenceX, referenceY = kReferenceY;
    std::vector<FloatExp> deltaRe, deltaIm;
    FloatExp stepRe, stepIm;
    // Bits of the reference orbits (Julia's run at twice these), and the
    // point they start from.
    long precision = 0;
    std::shared_ptr<const ReferencePoint> point;

    int RebaseOrbit() const { return fractal == Fractal::Julia ? 1 : 0; }
    // The pixel's dc (Mandelbrot) or starting delta (Julia).
    ComplexExp Delta(int i, int j) const { return ComplexExp::Of(deltaRe[i], deltaIm[j]); }
};

enum class DeepStatus;

// Bits the reference orbits of an exact view are computed with: enough to
// put the reference within 2^-64 of a pixel step of the view's centre,
// rounded up to whole 64-bit words.
long ReferenceBits(const ExactView& view);

// The count of pixel (i, j) by the described loop in MPFR at the bits the
// pixel's drift asks for, on the grid of the reference point and the scales
// at its bits; false if stop was raised meanwhile.
bool Recount(const Frame& frame, int i, int j, double drift, const std::atomic<bool>* stop, std::int32_t& count);

// Fills frame for the view, c (Julia only) and iter >= 1, aimed at the
// window's picture. The approximations hold for every pixel within reachX
// and reachY pixel steps of the view's centre.
DeepStatus BuildFrame(Fractal fractal, const ExactView& view, std::complex<double> c, std::int32_t iter,
                      const std::atomic<bool>* stop, Frame& frame, int reachX = kReferenceX,
                      int reachY = kReferenceY);

// Points the frame's deltas at a part whose pixel (x, y) is the reference.
void Aim(Frame& frame, int x, int y);

}  // namespace escape::deep
