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
// (double-double, or MPFR past the doubles' exponents), it must be the count
// of the described loop.
TEST(Recount, GivesTheExactLoopsCount) {
    struct Case {
        int depth;
        bool seahorse;
        std::int32_t iter;
    };
    for (const Case& c : {Case{30, true, 20000}, Case{1000, false, 12000}}) {
        const long bits = static_cast<long>(c.depth * 3.33) + 192;
        const auto spot = c.seahorse ? testing::SeahorseSpot(bits) : testing::SpiralSpot(bits);
        const mpq_class scale = TenToMinus(c.depth);
        const ExactView view{spot.first + mpq_class(3711, 10000) * scale, spot.second + mpq_class(2917, 10000) * scale,
                             scale, scale};
        Frame frame;
        ASSERT_EQ(BuildFrame(Fractal::Mandelbrot, view, {0, 0}, c.iter, nullptr, frame), DeepStatus::Done);
        std::mt19937 random(5);
        std::uniform_int_distribution<int> column(0, kPictureWidth - 1), row(0, kPictureHeight - 1);
        for (int n = 0; n < 24; ++n) {
            const int i = column(random), j = row(random);
            std::int32_t count = -1;
            ASSERT_TRUE(Recount(frame, i, j, kTrustedDrift * 4, nullptr, count));
            const std::int32_t expected =
                testing::MpfrCount(0, 0, view.offRe + (i - 180) * scale, view.offIm + (j - 174) * scale, c.iter, bits);
            EXPECT_EQ(count, expected) << "depth " << c.depth << " pixel (" << i << "," << j << ")";
        }
        std::atomic<bool> stop{true};
        std::int32_t count = -1;
        EXPECT_FALSE(Recount(frame, 180, 174, kTrustedDrift * 4, &stop, count)) << "a raised stop ends it";
    }
}

}  // namespace
}  // namespace escape::deep
