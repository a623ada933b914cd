/*
 * Checks single-pixel recounts in deep views against a high-precision oracle. For each spot and
 * depth it builds one frame from an exact rational view, then recounts randomly drawn pixels from
 * that frame and compares each count with the oracle's. The frame must be built before any
 * recount, and it is reused at the end to check that a raised stop flag makes the recount return
 * false.
 */
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <atomic>
#include <complex>
#include <cstdint>
#include <random>

#include "escape/deep/DeepEngine.h"
#include "escape/deep/ExactView.h"
#include "escape/deep/Frame.h"
#include "tests/escape/deep/MpfrOracle.h"

namespace escape::deep {
namespace {

using testing::TenToMinus;

// A pixel the lanes don't trust is counted again; whichever way that goes
// (double-double, scaled below its range, or MPFR), it must be the count of
// the described loop.
TEST(Recount, GivesTheExactLoopsCount) {
    enum class Spot { Seahorse, Spiral, Dendrite };
    struct Case {
        Spot spot;
        int depth;
        std::int32_t iter;
    };
    for (const Case& c : {Case{Spot::Seahorse, 30, 20000}, Case{Spot::Spiral, 300, 10000},
                          Case{Spot::Spiral, 1000, 12000}, Case{Spot::Dendrite, 300, 5000}}) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", spot " << static_cast<int>(c.spot));
        const bool julia = c.spot == Spot::Dendrite;
        // A Julia orbit past its critical point squares the deltas near it.
        const long bits = (static_cast<long>(c.depth * 3.33) + 192) * (julia ? 2 : 1);
        // The spot is computed with the same bits the oracle uses later: depth 30 gives 99 + 192 =
        // 291.
        const auto spot = c.spot == Spot::Seahorse ? testing::SeahorseSpot(bits)
                          : c.spot == Spot::Spiral
                              ? testing::SpiralSpot(bits)
                              : testing::DendriteSpot(bits);
        const mpq_class scale = TenToMinus(c.depth);
        // Shifted by fractions of a pixel, so the spot falls between pixels, never exactly on one.
        const ExactView view{spot.first + mpq_class(3711, 10000) * scale, spot.second + mpq_class(2917, 10000) * scale,
                             scale, scale};
        const Fractal fractal = julia ? Fractal::Julia : Fractal::Mandelbrot;
        Frame frame;
        ASSERT_EQ(BuildFrame(fractal, view, {0.0, 1.0}, c.iter, nullptr, frame), DeepStatus::Done);
        // Seeded anew for each case, so all cases draw the same 24 pixels.
        std::mt19937 random(5);
        std::uniform_int_distribution<int> column(0, kPictureWidth - 1), row(0, kPictureHeight - 1);
        for (int n = 0; n < 24; ++n) {
            const int i = column(random), j = row(random);
            std::int32_t count = -1;
            ASSERT_TRUE(Recount(frame, i, j, kTrustedDrift * 4, nullptr, count));
            // Rational arithmetic, so no rounding: pixel (190, 174) lies exactly ten scales right
            // of the offset.
            const mpq_class re = view.offRe + (i - 180) * scale, im = view.offIm + (j - 174) * scale;
            // Julia starts z at the pixel with c = i, matching BuildFrame's {0.0, 1.0}; Mandelbrot
            // starts at 0 with the pixel as c.
            const std::int32_t expected = julia ? testing::MpfrCount(re, im, 0, 1, c.iter, bits)
                                                : testing::MpfrCount(0, 0, re, im, c.iter, bits);
            EXPECT_EQ(count, expected) << "pixel (" << i << "," << j << ")";
        }
        std::atomic<bool> stop{true};
        std::int32_t count = -1;
        EXPECT_FALSE(Recount(frame, 180, 174, kTrustedDrift * 4, &stop, count)) << "a raised stop ends it";
    }
}

}  // namespace
}  // namespace escape::deep
