/*
 * Tests the computing of escape counts row by row for views whose centre and scales are exact
 * rationals. The row tests hand ComputeDeepRows a location, a buffer and a RecordingSink, then
 * compare the buffer with what the sink saw, with another run or with the double-precision kernel.
 * Several repeat the same expectations on one thread and on all of them, since the results must
 * not depend on how rows are shared out. Stops and limits are also checked on DeepPicture::Prepare
 * directly, where they must be reported before there is any row to compute.
 */
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "escape/EscapeKernel.h"
#include "escape/deep/DeepEngine.h"
#include "escape/deep/ExactView.h"
#include "escape/deep/Location.h"
#include "tests/escape/RecordingSink.h"

namespace escape::deep {
namespace {

using escape::testing::RecordingSink;

// A deep seahorse-valley view whose rows take a while: pixels 1e-30 wide
// (by default) at a point 25 digits from the boundary's spiral centre.
Location SeahorseView(int depth = 30) {
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(depth));
    const mpq_class scale(mpz_class(1), power);
    ExactView v{mpq_class("-3883052962998509282820197/5000000000000000000000000"),
                mpq_class("673044808375140830283687/5000000000000000000000000"), scale, scale};
    // GMP arithmetic expects fractions in lowest terms, and building one from a string does not
    // reduce it. The scales, one over a power of ten, have that form already.
    v.offRe.canonicalize();
    v.offIm.canonicalize();
    return Location(v);
}

constexpr std::complex<double> kC{0.4, 0.4};

// Computes a whole picture and returns its counts. The -7 fill makes a pixel that was not written
// stand out in later comparisons. The status is checked with EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::vector<std::int32_t> Counts(const Location& location, std::int32_t iter, unsigned threads,
                                 Fractal fractal = Fractal::Mandelbrot) {
    std::vector<std::int32_t> k(kPixelCount, -7);
    RecordingSink sink(k.data());
    EXPECT_EQ(ComputeDeepRows(fractal, location, kC, iter, k.data(), kPictureWidth, threads, sink),
              DeepStatus::Done);
    return k;
}

TEST(DeepRows, EveryRowIsReportedOnceWhenFinalAndProgressFollowsOnTheCaller) {
    const Location location = SeahorseView();
    ASSERT_TRUE(location.Deep());
    for (unsigned threads : {1u, 0u}) {
        // Rows a word wider than the picture: that word stays as it was.
        constexpr int kStride = kPictureWidth + 1;
        std::vector<std::int32_t> rows(static_cast<std::size_t>(kStride) * kPictureHeight, -7);
        std::vector<std::int32_t> k(kPixelCount);
        RecordingSink sink(k.data());
        // Copies row j at the moment it is reported, so k keeps what a reader would have seen
        // then. A later write to that row shows up as a difference between k and rows. Each call
        // touches only its own row of k.
        sink.onRow = [&](int j) { std::copy_n(rows.begin() + j * kStride, kPictureWidth, k.begin() + RowIndex(0, j)); };
        ASSERT_EQ(ComputeDeepRows(Fractal::Mandelbrot, location, kC, 4000, rows.data(), kStride, threads, sink),
                  DeepStatus::Done);
        const std::string where = std::to_string(threads) + " threads";
        EXPECT_EQ(sink.started, 1) << where;
        EXPECT_TRUE(sink.onCaller) << where;
        EXPECT_FALSE(sink.doneBeforeStart) << where;
        // Counts the rows reported exactly once. Adding up the reports instead would let a row
        // reported twice hide one that was left out.
        int once = 0;
        for (const auto& r : sink.reports) once += r.load() == 1;
        EXPECT_EQ(once, kPictureHeight) << where;
        for (int j = 0; j < kPictureHeight; ++j) {
            ASSERT_EQ(rows[j * kStride + kPictureWidth], -7) << where << ": row " << j << " ran over";
            for (int i = 0; i < kPictureWidth; ++i)
                ASSERT_EQ(k[RowIndex(i, j)], rows[j * kStride + i]) << where << ": row " << j << " changed after its report";
        }
        ASSERT_FALSE(sink.done.empty()) << where;
        EXPECT_EQ(sink.done.back(), kPictureHeight) << where;
        // With less_equal, a value that equals the one before it counts as out of order, so the
        // progress must rise strictly: 5, 6 passes and 5, 5 fails.
        EXPECT_TRUE(std::is_sorted(sink.done.begin(), sink.done.end(), std::less_equal<>())) << where;
    }
}

TEST(DeepRows, TheSameCountsOnAnyNumberOfThreads) {
    for (Fractal fractal : {Fractal::Mandelbrot, Fractal::Julia}) {
        const Location location = SeahorseView(20);
        // The single-threaded run is the reference; both fractals go through it because each is
        // compared only with itself.
        const auto one = Counts(location, 1500, 1, fractal);
        for (unsigned threads : {2u, 5u, 0u}) EXPECT_EQ(one, Counts(location, 1500, threads, fractal)) << threads;
    }
}

TEST(DeepRows, AViewThatHoldsIsTheKernelsBitForBit) {
    View zoomed;
    zoomed.offRe = -0.75;
    zoomed.offIm = 0.1;
    zoomed.scaleRe = 1e-6;
    // A negative step mirrors the picture, and the two axes differ in size, so a swapped axis or a
    // lost sign would change the counts.
    zoomed.scaleIm = -2e-6;
    for (const View& view : {View{}, zoomed}) {
        // Makes sure the view is one that doubles can hold; otherwise the comparison with
        // ComputeRows would be between two different ways of computing.
        ASSERT_FALSE(Location(view).Deep());
        for (Fractal fractal : {Fractal::Julia, Fractal::Mandelbrot}) {
            std::vector<std::int32_t> expected(kPixelCount), k(kPixelCount);
            RecordingSink ignored(expected.data());
            ASSERT_EQ(ComputeRows(fractal, view, kC, 500, expected.data(), kPictureWidth, 0, ignored),
                      KernelEnd::Finished);
            RecordingSink sink(k.data());
            ASSERT_EQ(ComputeDeepRows(fractal, Location(view), kC, 500, k.data(), kPictureWidth, 0, sink),
                      DeepStatus::Done);
            EXPECT_EQ(k, expected);
        }
    }
}

// A tile that a render cuts: its top-left part alone is counted and told
// of, the same counts as in the whole picture, on one thread or all; the
// rest of k is left as it was.
TEST(DeepRows, ThePartAskedForAloneIsCounted) {
    const Location location = SeahorseView();
    const auto whole = Counts(location, 4000, 0);
    // Besides an ordinary corner, the sizes cover a single column, a single row and no columns at
    // all. With 0 columns no pixel may change, yet the 5 rows must still be reported and counted
    // as progress.
    for (const auto& [columns, rows] : {std::pair{100, 37}, std::pair{1, 348}, std::pair{360, 1}, std::pair{0, 5}}) {
        for (unsigned threads : {1u, 0u}) {
            std::vector<std::int32_t> k(kPixelCount, -7);
            RecordingSink sink(k.data());
            ASSERT_EQ(ComputeDeepRows(Fractal::Mandelbrot, location, kC, 4000, k.data(), kPictureWidth, threads, sink,
                                      nullptr, columns, rows),
                      DeepStatus::Done);
            const std::string where = std::to_string(columns) + " x " + std::to_string(rows) + " on " +
                                      std::to_string(threads) + " threads";
            for (int j = 0; j < kPictureHeight; ++j) {
                EXPECT_EQ(sink.reports[j].load(), j < rows ? 1 : 0) << where << ": row " << j;
                for (int i = 0; i < kPictureWidth; ++i)
                    ASSERT_EQ(k[RowIndex(i, j)], i < columns && j < rows ? whole[RowIndex(i, j)] : -7)
                        << where << " at " << i << "," << j;
            }
            ASSERT_FALSE(sink.done.empty()) << where;
            // Progress is counted over the rows asked for: a part of 37 rows ends at 37, not at
            // the picture's height.
            EXPECT_EQ(sink.done.back(), rows) << where;
        }
    }
}

TEST(DeepRows, NoStepsGiveZeros) {
    // Zero and negative limits both end as Done, and each pixel must be overwritten with 0 rather
    // than keep its -7.
    for (std::int32_t iter : {0, -5}) {
        const auto k = Counts(SeahorseView(), iter, 0);
        EXPECT_EQ(std::count(k.begin(), k.end(), 0), kPixelCount) << iter;
    }
}

TEST(DeepRows, AStopEndsTheWorkWithRowsLeft) {
    const Location location = SeahorseView();
    for (unsigned threads : {1u, 0u}) {
        std::atomic<bool> stop{false};
        std::vector<std::int32_t> k(kPixelCount, -7);
        RecordingSink sink(k.data());
        // Stopped from inside, at the first finished row: the rest is left.
        sink.onRow = [&](int) { stop.store(true); };
        EXPECT_EQ(ComputeDeepRows(Fractal::Mandelbrot, location, kC, 30000, k.data(), kPictureWidth, threads, sink,
                                  &stop),
                  DeepStatus::Stopped);
        // At least one report is certain, since only a report raises the flag. Other threads may
        // still finish rows they had begun, so the upper bound is half the picture rather than
        // exactly one row.
        int reported = 0;
        for (const auto& r : sink.reports) reported += r.load();
        EXPECT_GE(reported, 1);
        EXPECT_LT(reported, kPictureHeight / 2) << threads << " threads";
        // Progress may never have been told at all, so the empty case is tested before back(),
        // which needs an element.
        EXPECT_TRUE(sink.done.empty() || sink.done.back() < kPictureHeight);
    }
    // Raised before the reference orbit is done: nothing is computed.
    std::atomic<bool> stop{true};
    DeepPicture picture;
    EXPECT_EQ(picture.Prepare(Fractal::Mandelbrot, location, kC, 30000, &stop), DeepStatus::Stopped);
}

TEST(DeepRows, LimitsAreReportedNotAttempted) {
    const Location location = SeahorseView();
    DeepPicture picture;
    EXPECT_EQ(picture.Prepare(Fractal::Mandelbrot, location, kC, kMaxDeepIter + 1), DeepStatus::TooManyIterations);
    EXPECT_STRNE(DeepStatusMessage(DeepStatus::TooManyIterations), "");

    // A scale of 2^-(2^23): past kMaxReferenceBits.
    ExactView tooDeep = *location.exact();
    // The denominator is a 1 followed by 8388608 zero bits. The iteration limit of 100 passed
    // below is small, so that the depth alone is the reason for refusal.
    mpz_class power = mpz_class(1) << (1 << 23);
    tooDeep.scaleRe = tooDeep.scaleIm = mpq_class(mpz_class(1), power);
    EXPECT_EQ(picture.Prepare(Fractal::Mandelbrot, Location(tooDeep), kC, 100), DeepStatus::TooDeep);
    EXPECT_STRNE(DeepStatusMessage(DeepStatus::TooDeep), "");
}

}  // namespace
}  // namespace escape::deep
