// One pixel at a time, the steps the double lanes cannot take: the
// approximations that skip runs of steps, and steps in extended form while a
// pixel's delta is too small for double.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "escape/deep/FloatExp.h"
#include "escape/deep/Frame.h"

namespace escape::deep {

// A pixel's orbit after k steps, all of them inside: z = Z + dz, where Z is
// frame.z[index], a value of orbit frame.orbits[orbit].
struct PixelState {
    std::int64_t index = 0;
    int orbit = 0;
    ComplexExp dz;
    FloatExp drift;  // in kDriftUnit
    std::int32_t k = 0;
    std::int16_t i = 0, j = 0;  // picture column and row
};

// Drift at the start: the rounding of a starting delta to 53 bits.
inline FloatExp StartDrift(const ComplexExp& dz) { return FloatExp::Of(dz.re * dz.re + dz.im * dz.im, 2 * dz.e - 2); }

// The drift after one step from value z = Z + dz (norms given) with dc.
inline FloatExp StepDrift(FloatExp drift, FloatExp zNorm, FloatExp refNorm, FloatExp dzNorm, FloatExp dcNorm) {
    return drift * FloatExp{zNorm.m, zNorm.e + 2} + (refNorm + zNorm) * dzNorm + dcNorm;
}

// The drift after an approximation z -> a z + b dc of `steps` steps (norms
// of a and b given), whose terms left out weigh up to 2^-53 a step.
inline FloatExp SkipDrift(FloatExp drift, FloatExp aNorm, FloatExp bNorm, FloatExp dzNorm, FloatExp dcNorm,
                          std::int64_t steps) {
    const double spread = 1.0 + static_cast<double>(steps) * static_cast<double>(steps) / 4.0;
    return drift * aNorm + (aNorm * dzNorm + bNorm * dcNorm) * FloatExp::Of(spread);
}

// A pixel at its start: no step taken.
PixelState StartPixel(const Frame& frame, int i, int j);

enum class Advanced {
    Final,    // count is the pixel's
    ForLanes, // the pixel can go on in double
    Stopped,
};

// Takes the pixel on by approximations and extended steps, rebasing as it
// goes, until its count is known or its delta is fit for the double lanes.
Advanced Advance(const Frame& frame, PixelState& pixel, std::int32_t& count, const std::atomic<bool>* stop);

// Pixels that take their steps together: neighbours of one row, all after
// k steps at the same value Z = frame.z[index] of one orbit, each with its
// own delta. Approximations are chosen for the widest delta, so they hold
// for all.
constexpr int kMaxBlockLanes = 32;

struct BlockState {
    std::int64_t index = 0;
    int orbit = 0;
    std::int32_t k = 0;
    int lanes = 0;
    std::int16_t j = 0;
    std::int16_t i[kMaxBlockLanes] = {};
    bool live[kMaxBlockLanes] = {};
    ComplexExp dz[kMaxBlockLanes];
    ComplexExp dc[kMaxBlockLanes];  // Mandelbrot; zero for Julia
    FloatExp drift[kMaxBlockLanes];
};

// The start of columns i ... i + lanes - 1 of row j.
BlockState StartBlock(const Frame& frame, int i, int j, int lanes);

// Told what becomes of a block's pixels.
class BlockEvents {
public:
    virtual ~BlockEvents() = default;
    // The pixel in this lane has its count.
    virtual void Final(const BlockState& block, int lane, std::int32_t count) = 0;
    // The pixel in this lane goes on alone, as pixel.
    virtual void Leave(const BlockState& block, int lane, const PixelState& pixel) = 0;
};

// The pixel in a block's lane, to go on alone.
PixelState Alone(const BlockState& block, int lane);

// Takes the block's live pixels on by approximations and extended steps,
// together while they stay together: a pixel to be rebased alone leaves, a
// pixel with its count is told of; at the orbit's end all are rebased at
// once. ForLanes once every live delta is fit for the double lanes; Final
// once no pixel is left.
Advanced AdvanceBlock(const Frame& frame, BlockState& block, BlockEvents& events, const std::atomic<bool>* stop);

// Whether a delta can go on in double: its square stays normal, or the pixel
// is the reference's own and stays exactly on it.
inline bool FitForDouble(const ComplexExp& dz, const ComplexExp& dc) {
    return (dz.Zero() && dc.Zero()) || !Below(dz.Norm(), kLaneFloor);
}

// |z|^2 below this: surely |z| <= 2; above kOutsideAbove: surely |z| > 2.
constexpr double kInsideBelow = 4.0 - 0x1p-38;
constexpr double kOutsideAbove = 4.0 + 0x1p-38;

// The escape test of the described loop, |z| > 2 as std::hypot decides:
// squares far from 4 settle it, hypot the narrow band around. Inline: the
// lanes ask it of every pixel they let go.
inline bool Escaped(double re, double im) {
    const double r2 = re * re + im * im;
    if (r2 > kOutsideAbove) return true;
    if (r2 < kInsideBelow) return false;
    return std::hypot(re, im) > 2.0;
}

}  // namespace escape::deep
