#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <complex>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "escape/EscapeKernel.h"
#include "escape/View.h"
#include "tests/escape/Views.h"
#include "tests/escape/RecordingSink.h"
#include "tests/escape/ReferenceCounts.h"

namespace escape {
namespace {

using testing::RecordingSink;
using testing::ReferenceCounts;

constexpr double kInf = std::numeric_limits<double>::infinity();

using escape::testing::MakeView;

// Empty when equal; otherwise the number of differing pixels and the first few.
std::string CompareCounts(const std::vector<std::int32_t>& expected,
                          const std::vector<std::int32_t>& actual) {
    std::ostringstream out;
    int differing = 0;
    for (int i = 0; i < kPictureWidth; ++i)
        for (int j = 0; j < kPictureHeight; ++j) {
            const int p = PixelIndex(i, j);
            if (expected[p] == actual[p]) continue;
            if (++differing <= 5)
                out << " (" << i << "," << j << ") expected " << expected[p] << " got " << actual[p] << ";";
        }
    if (differing == 0) return {};
    return std::to_string(differing) + " pixels differ:" + out.str();
}

std::vector<std::int32_t> Counts(Fractal f, const View& v, std::complex<double> c, std::int32_t iter,
                                 unsigned threads) {
    std::vector<std::int32_t> k(kPixelCount, -7);
    ComputeCounts(f, v, c, iter, k.data(), threads);
    return k;
}

class IgnoredRows final : public RowSink {
public:
    void RowReady(int) override {}
};

// The renderer's row-by-row counts, put back in column order. The rows are
// a memory surface's, a word wider than the picture; that word must stay
// as it was. A stop flag that is never set changes nothing.
std::vector<std::int32_t> RowCounts(Fractal f, const View& v, std::complex<double> c, std::int32_t iter,
                                    unsigned threads) {
    constexpr int kStride = kPictureWidth + 1;
    constexpr std::int32_t kUntouched = -7;
    std::vector<std::int32_t> rows(static_cast<std::size_t>(kStride) * kPictureHeight, kUntouched);
    std::vector<std::int32_t> k(kPixelCount);
    IgnoredRows sink;
    const std::atomic<bool> never{false};
    EXPECT_EQ(ComputeRows(f, v, c, iter, rows.data(), kStride, threads, sink, &never), KernelEnd::Finished);
    for (int j = 0; j < kPictureHeight; ++j) {
        for (int i = 0; i < kPictureWidth; ++i) k[PixelIndex(i, j)] = rows[j * kStride + i];
        if (rows[j * kStride + kPictureWidth] != kUntouched) {
            ADD_FAILURE() << "row " << j << ": the word past the picture was written";
            break;
        }
    }
    return k;
}

using ExactCase = testing::ViewCase;

const View kDefault{};
const std::complex<double> kC{0.4, 0.4};

const ExactCase kExactCases[] = {
    {"julia_default", Fractal::Julia, kDefault, kC, 100},
    {"mandelbrot_default", Fractal::Mandelbrot, kDefault, kC, 100},
    {"mandelbrot_iter1000", Fractal::Mandelbrot, kDefault, kC, 1000},
    {"mandelbrot_iter10000", Fractal::Mandelbrot, kDefault, kC, 10000},
    // Deep on the boundary: most pixels need hundreds to thousands of steps
    // and neighbouring orbits part only in the last bits.
    {"seahorse_scale_1e_11", Fractal::Mandelbrot, MakeView(-0.743643887037151, 0.13182590420533, 1e-11, 1e-11),
     kC, 1000},
    {"seahorse_scale_1e_13", Fractal::Mandelbrot, MakeView(-0.743643887037151, 0.13182590420533, 1e-13, 1e-13),
     kC, 10000},
    {"julia_dendrite", Fractal::Julia, kDefault, {0.0, 1.0}, 1000},
    // Stretched and mirrored views.
    {"mandelbrot_lopsided", Fractal::Mandelbrot, MakeView(-0.5, 0.25, -0.013, 0.0071), kC, 500},
    {"julia_mirrored", Fractal::Julia, MakeView(0.1, -0.2, 0.007, -0.011), {-0.8, 0.156}, 700},
    // c = -2 on binary fractions: orbits land exactly on |z| = 2 (z = 2 is a
    // fixed point that never escapes) and |z|^2 lies on 4 exactly.
    {"julia_minus2_64th", Fractal::Julia, MakeView(0, 0, 1.0 / 64, 1.0 / 64), {-2.0, 0.0}, 1000},
    {"julia_minus2_128th", Fractal::Julia, MakeView(0, 0, 1.0 / 128, 1.0 / 128), {-2.0, 0.0}, 300},
    {"mandelbrot_64th", Fractal::Mandelbrot, MakeView(0, 0, 1.0 / 64, 1.0 / 64), kC, 1000},
    // A small c, so that whole vectors run these orbits: z0 = +-1 gives
    // z1 = 2, on the circle (|z|^2 = 4 exactly), then 5.
    {"julia_c1_64th", Fractal::Julia, MakeView(0, 0, 1.0 / 64, 1.0 / 64), {1.0, 0.0}, 200},
    // |z| is exactly 2 by hypot, yet re*re + im*im rounds to just above 4:
    // z1 = c at the centre pixel, so only the exact test keeps it inside.
    {"julia_squares_round_over_4", Fractal::Julia, kDefault, {1.9179527446572979, 0.56697201805868525}, 100},
    {"mandelbrot_squares_round_over_4", Fractal::Mandelbrot,
     MakeView(1.4880781390834912, 1.3362722222593024, 1e-17, 1e-17), kC, 100},
    // Squares overflow: inf - inf gives NaN; hypot(NaN, inf) = inf escapes.
    {"julia_1e153", Fractal::Julia, MakeView(0, 0, 1e153, 1e153), kC, 100},
    {"mandelbrot_1e153", Fractal::Mandelbrot, MakeView(0, 0, 1e153, 1e153), kC, 100},
    // Zoomed out until the scale is infinite: column 180 is 0 * inf = NaN,
    // and hypot(NaN, finite) = NaN never escapes.
    {"julia_infinite_scale", Fractal::Julia, MakeView(0, 0, kInf, kInf), kC, 50},
    {"mandelbrot_infinite_re_scale", Fractal::Mandelbrot, MakeView(0, 0, kInf, 0.01), kC, 50},
    // Where the fixed point attracts but barely: on the cardioid's edge, in
    // its cusp, and where it meets the period-2 disc, inside points crawl
    // in for thousands of steps and outside ones crawl out, so the trap of
    // the fixed point must not catch a point too early.
    {"mandelbrot_cardioid_edge", Fractal::Mandelbrot, MakeView(0.37420, 0.19337, 1e-4, 1e-4), kC, 2000},
    {"mandelbrot_cusp", Fractal::Mandelbrot, MakeView(0.25, 0.0, 2e-6, 2e-6), kC, 2500},
    {"mandelbrot_neck", Fractal::Mandelbrot, MakeView(-0.75, 0.0, 2e-5, 2e-5), kC, 1500},
    // Julia sets with an interior, which the fixed point traps: well
    // inside the cardioid, and near its edge, where the picture is centred
    // on the fixed point and the set's edge comes close to it.
    {"julia_trapped_interior", Fractal::Julia, kDefault, {-0.2, 0.3}, 1000},
    {"julia_trapped_near_edge", Fractal::Julia, MakeView(0.25664359528736636, 0.3996987177837508, 0.0012, 0.0012),
     {0.35053672528331536, 0.1945384858562064}, 1500},
    // Every pixel inside: only cycle detection makes this fast.
    {"mandelbrot_all_inside", Fractal::Mandelbrot, MakeView(-0.1, 0.0, 1e-9, 1e-9), kC, 5000},
    {"julia_all_inside", Fractal::Julia, MakeView(0.0, 0.0, 1e-4, 1e-4), {-0.12, 0.75}, 3000},
};

const ExactCase& Named(const std::string& name) {
    for (const ExactCase& c : kExactCases)
        if (name == c.name) return c;
    ADD_FAILURE() << "no case " << name;
    return kExactCases[0];
}

std::vector<std::int32_t> Counts(const ExactCase& c) { return Counts(c.fractal, c.view, c.c, c.iter, 0); }

// The whole table on every SIMD target this build has and this CPU runs,
// down to the scalar fallback, not only on the best one.
class ExactCounts : public ::testing::TestWithParam<std::tuple<std::int64_t, ExactCase>> {
protected:
    void SetUp() override { hwy::SetSupportedTargetsForTest(std::get<0>(GetParam())); }
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

TEST_P(ExactCounts, MatchThePlainLoopOnOneAndAllThreads) {
    const auto& [target, c] = GetParam();
    ASSERT_STREQ(KernelTarget(), hwy::TargetName(target)) << "the kernel did not switch targets";
    const auto expected = ReferenceCounts(c.fractal, c.view, c.c, c.iter);
    EXPECT_EQ(CompareCounts(expected, Counts(c.fractal, c.view, c.c, c.iter, 1)), "") << "one thread";
    EXPECT_EQ(CompareCounts(expected, Counts(c.fractal, c.view, c.c, c.iter, 0)), "") << "all threads";
    // Vectors along rows: the same pixels, their lanes grouped the other way.
    EXPECT_EQ(CompareCounts(expected, RowCounts(c.fractal, c.view, c.c, c.iter, 1)), "") << "rows, one thread";
    EXPECT_EQ(CompareCounts(expected, RowCounts(c.fractal, c.view, c.c, c.iter, 0)), "") << "rows, all threads";
}

INSTANTIATE_TEST_SUITE_P(Views, ExactCounts,
                         ::testing::Combine(::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                                            ::testing::ValuesIn(kExactCases)),
                         [](const auto& info) {
                             return std::string(hwy::TargetName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(ExactCounts, CoverWhatTheyClaimToCover) {
    // The boundary views must really exercise escapes near iter, interiors
    // and the special values; otherwise the table above proves little.
    auto count = [](const std::vector<std::int32_t>& k, auto pred) {
        int n = 0;
        for (std::int32_t v : k) n += pred(v) ? 1 : 0;
        return n;
    };
    const auto deep = Counts(Named("seahorse_scale_1e_13"));
    EXPECT_GT(count(deep, [](int v) { return v > 1000 && v < 10000; }), kPixelCount * 9 / 10)
        << "deep on the boundary, nearly every pixel escapes late";

    const auto onTwo = Counts(Named("julia_minus2_64th"));
    EXPECT_EQ(onTwo[PixelIndex(180 + 128, 174)], 1000) << "z = 2 stays on |z| = 2";
    EXPECT_EQ(onTwo[PixelIndex(180 + 129, 174)], 0);

    const auto circle = Counts(Named("julia_c1_64th"));
    EXPECT_EQ(circle[PixelIndex(180 + 64, 174)], 1) << "z1 = 2 is inside";
    EXPECT_EQ(circle[PixelIndex(180, 174 + 64)], 3) << "i, -1, 0, 1, 2, 5";

    const auto rounding = Counts(Named("julia_squares_round_over_4"));
    EXPECT_EQ(rounding[PixelIndex(180, 174)], 1) << "|z1| = 2 is inside";

    const auto infinite = Counts(Named("julia_infinite_scale"));
    EXPECT_EQ(infinite[PixelIndex(180, 100)], 50) << "(NaN, -inf) -> (NaN, NaN) never escapes";
    EXPECT_EQ(infinite[PixelIndex(181, 175)], 0) << "(inf, inf) -> (NaN, inf) escapes";

    const auto inside = Counts(Named("mandelbrot_all_inside"));
    EXPECT_EQ(count(inside, [](int v) { return v == 5000; }), kPixelCount);
}

struct PixelCase {
    Fractal fractal;
    int x, y;
    std::int32_t k;
};

TEST(ComputeCounts, DefaultViewPixels) {
    const PixelCase cases[] = {
        {Fractal::Julia, 180, 174, 8},     {Fractal::Julia, 200, 174, 7},
        {Fractal::Julia, 0, 0, 0},         {Fractal::Julia, 359, 0, 0},
        {Fractal::Julia, 0, 347, 0},       {Fractal::Julia, 359, 347, 0},
        {Fractal::Mandelbrot, 180, 174, 100}, {Fractal::Mandelbrot, 200, 174, 100},
        {Fractal::Mandelbrot, 180, 100, 17},
    };
    const auto julia = Counts(Fractal::Julia, kDefault, kC, 100, 0);
    const auto mandelbrot = Counts(Fractal::Mandelbrot, kDefault, kC, 100, 0);
    for (const PixelCase& p : cases) {
        const auto& k = p.fractal == Fractal::Julia ? julia : mandelbrot;
        EXPECT_EQ(k[PixelIndex(p.x, p.y)], p.k) << (p.fractal == Fractal::Julia ? "Julia" : "Mandelbrot")
                                                << " (" << p.x << "," << p.y << ")";
    }
}

TEST(ComputeCounts, NonPositiveIterGivesZeroEverywhere) {
    for (std::int32_t iter : {0, -1, -100000}) {
        for (unsigned threads : {1u, 0u}) {
            const auto k = Counts(Fractal::Mandelbrot, kDefault, kC, iter, threads);
            EXPECT_EQ(CompareCounts(std::vector<std::int32_t>(kPixelCount, 0), k), "")
                << "iter " << iter << " threads " << threads;
        }
    }
}

TEST(ComputeCounts, SameAnswerForAnyThreadCountAndRepeatedRuns) {
    const View v = MakeView(-0.75, 0.1, 0.0005, 0.0005);
    const auto one = Counts(Fractal::Mandelbrot, v, kC, 2000, 1);
    for (unsigned threads : {2u, 3u, 0u, 0u, 1000u})
        EXPECT_EQ(CompareCounts(one, Counts(Fractal::Mandelbrot, v, kC, 2000, threads)), "")
            << threads << " threads";
}

TEST(ComputeCounts, SmallIterStillExact) {
    // Frames this cheap stay on the calling thread.
    for (std::int32_t iter : {1, 2, 15}) {
        EXPECT_EQ(CompareCounts(ReferenceCounts(Fractal::Julia, kDefault, kC, iter),
                                Counts(Fractal::Julia, kDefault, kC, iter, 0)),
                  "")
            << "iter " << iter;
    }
}

TEST(ComputeRows, EveryRowIsReportedOnceWhenFinalAndProgressFollowsOnTheCaller) {
    // A view with slow rows among quick ones, on one and on all threads, and
    // a frame too short for the helpers.
    const View v = MakeView(-0.5, 0.0, 0.008, 0.008);
    for (auto [threads, iter] :
         {std::pair{1u, 3000}, std::pair{0u, 3000}, std::pair{0u, 5}, std::pair{0u, 0}}) {
        std::vector<std::int32_t> k(kPixelCount, -1);
        RecordingSink sink(k.data());
        EXPECT_EQ(ComputeRows(Fractal::Mandelbrot, v, kC, iter, k.data(), kPictureWidth, threads, sink),
                  KernelEnd::Finished);
        const std::string where = std::to_string(threads) + " threads, iter " + std::to_string(iter);
        EXPECT_EQ(sink.started, 1) << where;
        EXPECT_TRUE(sink.onCaller) << where;
        EXPECT_FALSE(sink.doneBeforeStart) << where;
        int once = 0;
        for (const auto& r : sink.reports) once += r.load() == 1;
        EXPECT_EQ(once, kPictureHeight) << where;
        EXPECT_EQ(k, sink.copy) << where;
        ASSERT_FALSE(sink.done.empty()) << where;
        EXPECT_EQ(sink.done.back(), kPictureHeight) << where;
        EXPECT_TRUE(std::is_sorted(sink.done.begin(), sink.done.end(), std::less_equal<>())) << where;
    }
}

// Just inside the main cardioid at the golden-mean angle: every orbit
// circles the fixed point for ever, neither escaping nor closing a cycle
// (checked up to 10^7 steps), so only the stop flag ends a long run.
const View kNeverSettles = MakeView(-0.39054086980600275, -0.58678790651113808, 1e-13, 1e-13);
// The same orbits on row 174 alone; every other row is so far out that it
// escapes at once. So the rows before it are told of while its pixels are
// already on their way, and the flag set then finds them mid-orbit.
const View kOneRowNeverSettles = MakeView(-0.39054086980600275, -0.58678790651113808, 1e-13, 1e300);

// Sets the flag once `after` rows were told of (0: as soon as the run has
// started, on the asking thread), and records what came.
class StoppingSink final : public RowSink {
public:
    StoppingSink(const std::int32_t* k, int after) : k(k), after(after), copy(kPixelCount, -1), told(kPictureHeight) {}
    void Started() override {
        if (after == 0) stop.store(true);
    }
    void RowReady(int j) override {
        told[j].fetch_add(1);
        std::copy(k + RowIndex(0, j), k + RowIndex(0, j + 1), copy.begin() + RowIndex(0, j));
        if (rows.fetch_add(1) + 1 == after) stop.store(true);
    }
    void RowsDone(int n) override { done.push_back(n); }

    std::atomic<bool> stop{false};
    const std::int32_t* k;
    const int after;
    std::vector<std::int32_t> copy;
    std::vector<std::atomic<int>> told;
    std::atomic<int> rows{0};
    std::vector<int> done;
};

struct StopCase {
    const char* name;
    View view;
    std::int32_t iter;
    unsigned threads;
    int after;  // rows told of before the flag is set
};

// A stopped run returns soon even where every pixel would take two billion
// steps (the test's timeout catches one that doesn't), says it stopped, and
// what it told of before is right; the rest of the sink's contract holds.
TEST(ComputeRows, AStopFlagEndsTheRunEarlyAndItSaysSo) {
    const StopCase cases[] = {
        {"no orbit settles, one thread", kNeverSettles, 2000000000, 1, 0},
        {"no orbit settles, all threads", kNeverSettles, 2000000000, 0, 0},
        // One thread goes down the rows: 0 ... 173 are told of, then 174's
        // pixels are already in its engines.
        {"mid-orbit, one thread", kOneRowNeverSettles, 2000000000, 1, 174},
        // Every row but 174 is told of; whoever has 174 is mid-orbit.
        {"mid-orbit, all threads", kOneRowNeverSettles, 2000000000, 0, kPictureHeight - 1},
        {"after some rows, one thread", kDefault, 100, 1, 10},
        {"after some rows, all threads", kDefault, 3000, 0, 10},
    };
    for (const StopCase& c : cases) {
        std::vector<std::int32_t> k(kPixelCount, -1);
        StoppingSink sink(k.data(), c.after);
        EXPECT_EQ(ComputeRows(Fractal::Mandelbrot, c.view, kC, c.iter, k.data(), kPictureWidth, c.threads, sink,
                              &sink.stop),
                  KernelEnd::Stopped)
            << c.name;
        int told = 0;
        for (int j = 0; j < kPictureHeight; ++j) {
            const int times = sink.told[j].load();
            EXPECT_LE(times, 1) << c.name << ": row " << j;
            if (times == 0) continue;
            ++told;
            // Row by row: the oracle would never finish a row not told of.
            for (int i = 0; i < kPictureWidth; ++i)
                ASSERT_EQ(sink.copy[RowIndex(i, j)],
                          testing::ReferenceCount(0.0, 0.0, PlaneRe(c.view, i), PlaneIm(c.view, j), c.iter))
                    << c.name << ": (" << i << "," << j << ")";
        }
        EXPECT_GE(told, c.after) << c.name;
        EXPECT_LT(told, kPictureHeight) << c.name;
        EXPECT_TRUE(std::is_sorted(sink.done.begin(), sink.done.end())) << c.name;
        if (!sink.done.empty()) {
            EXPECT_LE(sink.done.back(), told) << c.name;
        }
    }
}

TEST(ComputeRows, AFlagSetBeforeTheRunStopsItBeforeAnyRow) {
    for (unsigned threads : {1u, 0u}) {
        std::vector<std::int32_t> k(kPixelCount, -1);
        StoppingSink sink(k.data(), -1);
        sink.stop.store(true);
        EXPECT_EQ(ComputeRows(Fractal::Julia, kDefault, kC, 100, k.data(), kPictureWidth, threads, sink, &sink.stop),
                  KernelEnd::Stopped);
        EXPECT_EQ(sink.rows.load(), 0) << threads << " threads";
    }
}

}  // namespace
}  // namespace escape
