// The hand-off between the kernel's two engines, on every SIMD target: what
// the block engine queues is exactly the plain loop's orbit at the step it
// says, nothing is lost or doubled; and the lane engine, given such orbits
// at any step, finishes them with the plain loop's counts.
// (Compiled once per target: re-included by hwy/foreach_target.h.)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/escape/engines_test.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "escape/kernel/LaneEngine-inl.h"
#include "escape/kernel/LineFeed.h"
#include "tests/escape/Views.h"
#include "tests/escape/ReferenceCounts.h"

#ifndef QUORBIN_TESTS_ESCAPE_ENGINES_SHARED
#define QUORBIN_TESTS_ESCAPE_ENGINES_SHARED
namespace escape::kernel::test {

// One orbit of the plain loop, as far as it goes.
struct PlainOrbit {
    double re, im;       // z after `steps` steps
    std::int32_t steps;  // taken, each of them inside
};

inline PlainOrbit Follow(double re, double im, double cre, double cim, std::int32_t steps) {
    for (std::int32_t s = 0; s < steps; ++s) {
        const double nextRe = re * re - im * im + cre;
        const double t = re * im;
        const double nextIm = t + t + cim;
        re = nextRe;
        im = nextIm;
    }
    return {re, im, steps};
}

inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using HandOffCase = escape::testing::ViewCase;

using escape::testing::MakeView;

// Views where the block engine hands on much: long escapes and interiors
// past its budget, orbits through the circle, and whole lines it cannot take.
inline const std::vector<HandOffCase>& HandOffCases() {
    static const std::vector<HandOffCase> cases = {
        {"boundary past the budget", Fractal::Mandelbrot, MakeView(-0.743643887037151, 0.13182590420533, 1e-5, 1e-5),
         {}, 1000},
        // Around a 2-cycle, which no fixed point traps.
        {"interior past the budget", Fractal::Mandelbrot, MakeView(-1.0, 0.0, 1e-3, 1e-3), {}, 400},
        // Caught by the fixed point long before the budget ends.
        {"trapped interior", Fractal::Mandelbrot, MakeView(-0.1, 0.0, 1e-3, 1e-3), {}, 400},
        {"orbits through the circle", Fractal::Julia, MakeView(0, 0, 1.0 / 64, 1.0 / 64), {1.0, 0.0}, 200},
        {"short counts, all in blocks", Fractal::Mandelbrot, View{}, {}, 100},
        {"c too large for blocks", Fractal::Julia, View{}, {1.5, 1.5}, 300},
        {"infinite scale", Fractal::Mandelbrot, MakeView(0, 0, std::numeric_limits<double>::infinity(), 0.01), {}, 300},
    };
    return cases;
}

// Counts who tells of which row.
class RowLog final : public RowSink {
public:
    RowLog() : told(kPictureHeight, 0) {}
    void RowReady(int j) override { ++told[j]; }
    std::vector<int> told;
};

}  // namespace escape::kernel::test
#endif  // QUORBIN_TESTS_ESCAPE_ENGINES_SHARED

HWY_BEFORE_NAMESPACE();
namespace engines_test::HWY_NAMESPACE {
namespace {

using namespace escape;
using namespace escape::kernel;
using namespace escape::kernel::HWY_NAMESPACE;
using test::HandOffCases;
using test::PlainOrbit;
using test::RowLog;
using test::SameBits;

constexpr std::int32_t kUntouched = -7;

Job RowJob(const test::HandOffCase& c, std::int32_t* k, LineFeed* feed, RowSink* sink) {
    return Job{c.fractal, c.view, c.c.real(), c.c.imag(), c.iter, k, feed, sink, true, 0, kPictureWidth};
}

// z0 and c of pixel (i, j) as the plain loop starts it.
void Start(const test::HandOffCase& c, int i, int j, double& re, double& im, double& cre, double& cim) {
    const double x = PlaneRe(c.view, i), y = PlaneIm(c.view, j);
    if (c.fractal == Fractal::Julia) {
        re = x, im = y, cre = c.c.real(), cim = c.c.imag();
    } else {
        re = 0.0, im = 0.0, cre = x, cim = y;
    }
}

void BlockEngineQueuesExactlyThePlainOrbits() {
    for (const test::HandOffCase& c : HandOffCases()) {
        const auto reference = escape::testing::ReferenceCounts(c.fractal, c.view, c.c, c.iter);
        std::vector<std::int32_t> k(kPixelCount, kUntouched);
        LineFeed feed(kPictureHeight, 1, nullptr);
        RowLog log;
        const Job job = RowJob(c, k.data(), &feed, &log);
        int remaining[kPictureWidth] = {};
        std::vector<Orbit> queue, handed;
        BlockEngine blocks(job, false, remaining, queue);
        while (!blocks.done()) {
            blocks.Resume();
            handed.insert(handed.end(), queue.begin(), queue.end());
            queue.clear();
        }

        std::vector<int> times(kPixelCount, 0), queuedOnRow(kPictureHeight, 0);
        int wrong = 0;
        for (const Orbit& o : handed) {
            ASSERT_GE(o.pixel, 0) << c.name;
            ASSERT_LT(o.pixel, kPixelCount) << c.name;
            const int j = o.pixel / kPictureWidth, i = o.pixel % kPictureWidth;
            ++times[o.pixel];
            ++queuedOnRow[j];
            double re, im, cre, cim;
            Start(c, i, j, re, im, cre, cim);
            const std::int32_t count = reference[PixelIndex(i, j)];
            const PlainOrbit plain = test::Follow(re, im, cre, cim, o.taken);
            // Handed on after `taken` steps inside, with iter not reached.
            const bool right = o.taken >= 0 && o.taken <= count && o.taken < c.iter && SameBits(o.re, plain.re) &&
                               SameBits(o.im, plain.im) && SameBits(o.cre, cre) && SameBits(o.cim, cim);
            if (!right && ++wrong <= 3)
                ADD_FAILURE() << c.name << ": pixel (" << i << "," << j << ") handed on after " << o.taken
                              << " steps as (" << o.re << "," << o.im << "), the plain loop has (" << plain.re << ","
                              << plain.im << ") and count " << count;
        }
        int doubled = 0, badCounts = 0, handedCount = 0;
        for (int j = 0; j < kPictureHeight; ++j)
            for (int i = 0; i < kPictureWidth; ++i) {
                const int p = RowIndex(i, j);
                doubled += times[p] > 1;
                handedCount += times[p] > 0;
                // A pixel is either final here or handed on, never both.
                const std::int32_t expected = times[p] > 0 ? kUntouched : reference[PixelIndex(i, j)];
                badCounts += k[p] != expected;
            }
        EXPECT_EQ(doubled, 0) << c.name;
        EXPECT_EQ(badCounts, 0) << c.name;
        for (int j = 0; j < kPictureHeight; ++j) {
            EXPECT_EQ(remaining[j], queuedOnRow[j]) << c.name << ": row " << j;
            EXPECT_EQ(log.told[j], queuedOnRow[j] == 0 ? 1 : 0) << c.name << ": row " << j;
        }
        if (std::string(c.name) != "short counts, all in blocks" && std::string(c.name) != "trapped interior") {
            EXPECT_GT(handedCount, 0) << c.name << ": the case hands on nothing";
        }
    }
}

// Hands the lane engine prepared orbits, in batches, as the block engine
// would: each row's pixels at steps from 0 to as far as they stay inside.
class PreparedOrbits {
public:
    PreparedOrbits(const Job& job, bool, int* remaining, std::vector<Orbit>& queue)
        : job_(job), remaining_(remaining), queue_(queue) {}

    void Resume() {
        if (next_ >= Orbits().size()) return;
        if (!counted_) {
            for (const Orbit& o : Orbits()) ++remaining_[o.pixel / job_.Length()];
            counted_ = true;
        }
        // Batches of 1, 2, 3, ... orbits, so refills meet every lane.
        const size_t end = std::min(Orbits().size(), next_ + ++batch_);
        queue_.insert(queue_.end(), Orbits().begin() + static_cast<std::ptrdiff_t>(next_),
                      Orbits().begin() + static_cast<std::ptrdiff_t>(end));
        next_ = end;
    }

    static std::vector<Orbit>& Orbits() {
        static std::vector<Orbit> orbits;
        return orbits;
    }

private:
    const Job& job_;
    int* const remaining_;
    std::vector<Orbit>& queue_;
    size_t next_ = 0;
    size_t batch_ = 0;
    bool counted_ = false;
};

void LaneEngineFinishesHandedOrbitsExactly() {
    for (const test::HandOffCase& c : HandOffCases()) {
        const auto reference = escape::testing::ReferenceCounts(c.fractal, c.view, c.c, c.iter);
        std::vector<Orbit>& orbits = PreparedOrbits::Orbits();
        orbits.clear();
        // Every fifth row, every pixel, handed on at a step of its own: from
        // the start, after one step, as late as the orbit allows, in between.
        for (int j = 0; j < kPictureHeight; j += 5)
            for (int i = 0; i < kPictureWidth; ++i) {
                double re, im, cre, cim;
                Start(c, i, j, re, im, cre, cim);
                const std::int32_t count = reference[PixelIndex(i, j)];
                const std::int32_t latest = std::min(count, c.iter - 1);
                std::int32_t taken = 0;
                switch ((i + j) % 4) {
                    case 0: taken = 0; break;
                    case 1: taken = std::min(1, latest); break;
                    case 2: taken = latest; break;
                    default: taken = latest / 2; break;
                }
                const PlainOrbit plain = test::Follow(re, im, cre, cim, taken);
                orbits.push_back({plain.re, plain.im, cre, cim, taken, j * kPictureWidth + i});
            }

        std::vector<std::int32_t> k(kPixelCount, kUntouched);
        LineFeed feed(kPictureHeight, 1, nullptr);
        RowLog log;
        const Job job = RowJob(c, k.data(), &feed, &log);
        LaneEngineOf<PreparedOrbits> engine(job, false);
        engine.Run();

        int wrong = 0;
        for (const Orbit& o : orbits) {
            const int j = o.pixel / kPictureWidth, i = o.pixel % kPictureWidth;
            const std::int32_t expected = reference[PixelIndex(i, j)];
            if (k[o.pixel] != expected && ++wrong <= 3)
                ADD_FAILURE() << c.name << ": pixel (" << i << "," << j << ") from step " << o.taken << " got "
                              << k[o.pixel] << ", the plain loop " << expected;
        }
        EXPECT_EQ(wrong, 0) << c.name;
        for (int j = 0; j < kPictureHeight; ++j) EXPECT_EQ(log.told[j], j % 5 == 0 ? 1 : 0) << c.name << ": row " << j;
    }
}

}  // namespace
}  // namespace engines_test::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "hwy/tests/hwy_gtest.h"

namespace engines_test {
HWY_BEFORE_TEST(EngineHandOff);
HWY_EXPORT_AND_TEST_P(EngineHandOff, BlockEngineQueuesExactlyThePlainOrbits);
HWY_EXPORT_AND_TEST_P(EngineHandOff, LaneEngineFinishesHandedOrbitsExactly);
}  // namespace engines_test
#endif  // HWY_ONCE
