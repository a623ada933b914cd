// The curve subdivision: point order, the apex rule for both signs, the
// levels, the exact end points and the progress it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "koch/KochCurve.h"
#include "tests/support/KochCounts.h"

namespace {

// Keeps each reported position in call order, so a test can compare the whole sequence and also
// prove that nothing was reported.
struct RecordingProgress final : platform::Progress {
    void SetPos(int position) override { positions.push_back(position); }
    std::vector<int> positions;
};

struct Point {
    double x, y;
};

TEST(KochCurve, OneIterationPlacesTheApexBySign) {
    struct Case {
        const char* name;
        int sign;
        Point apex;
    };
    // The segment is 114 long, so a third is 38: the inner points land at x 131 and 169, and the
    // apex sits 38 from the midpoint (150, 20), at y 58 for sign 1 and y -18 otherwise. Every
    // coordinate is whole, which lets the checks below demand exact equality.
    const Case cases[] = {
        {"sign 1: bump below a left-to-right segment", 1, {150, 58}},
        {"sign 0: bump above", 0, {150, -18}},
        {"any sign but 1 counts as off", 2, {150, -18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::NoProgress progress;
        ASSERT_EQ(koch::KochStatus::Ok, koch::BuildCurve(93, 20, 207, 20, 1, c.sign, progress));
        const Point expected[] = {{93, 20}, {131, 20}, c.apex, {169, 20}, {207, 20}};
        ASSERT_EQ(koch::curveCount, 5);
        ASSERT_EQ(koch::curveX.size(), 5u);
        for (int j = 0; j < 5; ++j) {
            EXPECT_EQ(koch::curveX[j], expected[j].x) << "point " << j;
            EXPECT_EQ(koch::curveY[j], expected[j].y) << "point " << j;
        }
        // Levels are compared for the first four points only; the closing end point is left out.
        const std::vector<std::int32_t> levels(koch::curveLevel.begin(), koch::curveLevel.begin() + 4);
        EXPECT_EQ(levels, (std::vector<std::int32_t>{0, 1, 1, 0}));
    }
    koch::ReleaseCurve();
}

TEST(KochCurve, NoIterationIsTheSegmentItself) {
    // Negative counts must behave like zero, down to the smallest int.
    for (const int iterations : {0, -1, INT_MIN}) {
        SCOPED_TRACE(iterations);
        platform::NoProgress progress;
        ASSERT_EQ(koch::KochStatus::Ok, koch::BuildCurve(-7, 300, 41, -2, iterations, 1, progress));
        ASSERT_EQ(koch::curveCount, 2);
        EXPECT_EQ(koch::curveX, (std::vector<double>{-7, 41}));
        EXPECT_EQ(koch::curveY, (std::vector<double>{300, -2}));
        EXPECT_EQ(koch::curveLevel[0], 0);
    }
    koch::ReleaseCurve();
}

TEST(KochCurve, LevelsCountTheBumpsThatPlacedEachPoint) {
    platform::NoProgress progress;
    ASSERT_EQ(koch::KochStatus::Ok, koch::BuildCurve(207, 20, 265, 120, 2, 1, progress));
    // Each round turns one piece into four, so n rounds give 4^n + 1 points: 17 here.
    ASSERT_EQ(koch::curveCount, 17);
    const std::vector<std::int32_t> first16(koch::curveLevel.begin(), koch::curveLevel.begin() + 16);
    // A piece of level L becomes L, L+1, L+1, L. The first round's 0, 1, 1, 0 therefore expands to
    // the four groups of four listed here.
    EXPECT_EQ(first16, (std::vector<std::int32_t>{0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}));

    // The points of the first subdivision survive in place at every fourth index.
    platform::NoProgress quiet;
    // The curve lives in shared globals that the next build overwrites, so the two-round points
    // are copied out first.
    const std::vector<double> x2 = koch::curveX, y2 = koch::curveY;
    ASSERT_EQ(koch::KochStatus::Ok, koch::BuildCurve(207, 20, 265, 120, 1, 1, quiet));
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(x2[4 * j], koch::curveX[j]) << j;
        EXPECT_EQ(y2[4 * j], koch::curveY[j]) << j;
    }
    koch::ReleaseCurve();
}

TEST(KochCurve, SixIterationsKeepTheExactEndPoints) {
    struct Case {
        int x1, y1, x2, y2, sign;
    };
    const Case cases[] = {{93, 20, 207, 20, 1}, {265, 120, 207, 220, 0}, {35, 120, 93, 20, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x1);
        platform::NoProgress progress;
        ASSERT_EQ(koch::KochStatus::Ok, koch::BuildCurve(c.x1, c.y1, c.x2, c.y2, 6, c.sign, progress));
        ASSERT_EQ(koch::curveCount, 4097);
        ASSERT_EQ(koch::curveX.size(), 4097u);
        ASSERT_EQ(koch::curveLevel.size(), 4097u);
        // The end points must equal the integer inputs exactly, with no rounding gathered over six
        // rounds; 4097 is 4^6 + 1.
        EXPECT_EQ(koch::curveX.front(), c.x1);
        EXPECT_EQ(koch::curveY.front(), c.y1);
        EXPECT_EQ(koch::curveX.back(), c.x2);
        EXPECT_EQ(koch::curveY.back(), c.y2);
        // The deepest level equals the number of rounds, while some points stay at 0. The last
        // entry is again skipped.
        EXPECT_EQ(*std::max_element(koch::curveLevel.begin(), koch::curveLevel.end() - 1), 6);
        EXPECT_EQ(*std::min_element(koch::curveLevel.begin(), koch::curveLevel.end() - 1), 0);
    }
    koch::ReleaseCurve();
    EXPECT_EQ(koch::curveCount, 0);
    // Emptying the vectors alone could keep their storage, hence the check on capacity and not
    // just on size.
    EXPECT_EQ(koch::curveX.capacity(), 0u) << "released buffers give their memory back";
}

TEST(KochCurve, ProgressOncePerOldPieceNeverReaching100) {
    RecordingProgress progress;
    // Positions are the percentage of old pieces finished before the current one and start again
    // at 0 each round, so the last of four reports 75.
    ASSERT_EQ(koch::KochStatus::Ok, koch::BuildCurve(0, 0, 90, 0, 2, 1, progress));
    // One piece in the first round, four in the second.
    EXPECT_EQ(progress.positions, (std::vector<int>{0, 0, 25, 50, 75}));

    RecordingProgress none;
    ASSERT_EQ(koch::KochStatus::Ok, koch::BuildCurve(0, 0, 90, 0, 0, 1, none));
    EXPECT_TRUE(none.positions.empty());
    koch::ReleaseCurve();
}

TEST(KochCurve, CountsBeyondTheBoundAreRefusedBeforeAnyWork) {
    platform::NoProgress warmup;
    // Leaves a five-point curve behind, so the first refusal below has something to clear.
    ASSERT_EQ(koch::KochStatus::Ok, koch::BuildCurve(0, 0, 9, 0, 1, 1, warmup));
    for (const std::int32_t iterations : testing_support::kKochRefusedCounts) {
        SCOPED_TRACE(iterations);
        RecordingProgress progress;
        EXPECT_EQ(koch::BuildCurve(0, 0, 9, 0, iterations, 1, progress), koch::KochStatus::TooManyIterations);
        EXPECT_EQ(koch::curveCount, 0) << "no stale curve is left behind";
        EXPECT_TRUE(koch::curveX.empty());
        // An empty record shows that the refusal comes before the first progress report.
        EXPECT_TRUE(progress.positions.empty());
    }
}

}  // namespace
