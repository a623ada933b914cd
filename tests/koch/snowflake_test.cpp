// The snowflake drawing: the pass sequence, the shrink and stop rules, the
// drawing box, the piece colours, the pen bookkeeping, the final copy and
// the refusal of iteration counts the machine cannot hold.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "koch/KochCurve.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/Pixels.h"

namespace {

using testing_support::Diff;

using platform::Bitmap;
using platform::COLORREF;
using platform::RGB;

constexpr COLORREF kWhite = RGB(255, 255, 255);


using testing_support::At;

struct EdgeRecord {
    int pass;
    double s;
    int edge;
    std::int32_t x1, y1, x2, y2;
};

struct RecordingObserver final : koch::SnowflakeObserver {
    void OnEdge(int pass, double s, int edge, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                std::int32_t y2) override {
        edges.push_back({pass, s, edge, x1, y1, x2, y2});
    }
    std::vector<EdgeRecord> edges;
};

struct CountingProgress final : platform::Progress {
    void SetPos(int) override { ++calls; }
    long calls = 0;
};

constexpr int kTable[6][4] = {{93, 20, 207, 20},   {207, 20, 265, 120}, {265, 120, 207, 220},
                              {207, 220, 93, 220}, {93, 220, 35, 120},  {35, 120, 93, 20}};

// The Koch window's drawing area and memory surface, the area white as
// after Erase so that black pieces show.
class Snowflake : public ::testing::Test {
protected:
    void SetUp() override {
        area.fill(kWhite);
        ASSERT_TRUE(mem.Create(areaDC, koch::kAreaWidth, koch::kAreaHeight));
    }

    bool Draw(koch::SnowflakeInputs& in, koch::SnowflakeObserver* observer = nullptr) {
        return koch::DrawSnowflakeOn(in, areaDC, mem, progress, drawn, observer);
    }

    testing_support::ScriptedPrompts prompts;
    Bitmap area{koch::kAreaWidth, koch::kAreaHeight};
    platform::DC areaDC{area};
    platform::MemorySurface mem;
    CountingProgress progress;
    bool drawn = false;
};

TEST_F(Snowflake, DefaultIsOneBlackPassWithBumpsTowardTheCentre) {
    koch::SnowflakeInputs in;  // 6 iterations, sign 1, no colour, no fill
    RecordingObserver observer;
    ASSERT_TRUE(Draw(in, &observer));
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(prompts.messages.empty());

    ASSERT_EQ(observer.edges.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const EdgeRecord& e = observer.edges[i];
        EXPECT_EQ(e.pass, 0);
        EXPECT_EQ(e.s, 1.0);
        EXPECT_EQ(e.edge, i);
        EXPECT_EQ((std::vector<int>{e.x1, e.y1, e.x2, e.y2}),
                  (std::vector<int>{kTable[i][0], kTable[i][1], kTable[i][2], kTable[i][3]}));
        EXPECT_EQ(At(area, kTable[i][0], kTable[i][1]), 0u) << "corner " << i;
    }
    // Inward bumps stay inside the hexagon's bounding box; only black and white.
    EXPECT_EQ(Diff(area, [&](int x, int y) {
                  const bool outsideBox = x < 35 || x > 265 || y < 20 || y > 220;
                  return outsideBox || At(area, x, y) != 0 ? kWhite : COLORREF{0};
              }),
              "");
    EXPECT_EQ(At(area, 150, 58), 0u) << "the first bump's apex, on the curve at every depth";
    EXPECT_EQ(Diff(*mem.bitmap(), [&](int x, int y) { return At(area, x, y); }), "")
        << "the memory surface holds the drawing area";
}

TEST_F(Snowflake, NoIterationDrawsThePlainHexagon) {
    Bitmap expected(koch::kAreaWidth, koch::kAreaHeight);
    expected.fill(kWhite);
    platform::DC reference(expected);
    for (const auto& e : kTable) {
        reference.MoveTo(e[0], e[1]);
        reference.LineTo(e[2], e[3]);
    }
    for (const int iterations : {0, -1, INT_MIN}) {
        SCOPED_TRACE(iterations);
        area.fill(kWhite);
        koch::SnowflakeInputs in;
        in.iterations = iterations;
        ASSERT_TRUE(Draw(in));
        EXPECT_EQ(Diff(area, [&](int x, int y) { return At(expected, x, y); }), "");
    }
}

TEST_F(Snowflake, FillRunsFortyFourShrinkingPassesAndClearsTheField) {
    koch::SnowflakeInputs in;
    in.fill = 1;
    RecordingObserver observer;
    ASSERT_TRUE(Draw(in, &observer));
    EXPECT_EQ(in.fill, 0) << "the stop test clears the window's field";

    ASSERT_EQ(observer.edges.size(), 44u * 6u);
    EXPECT_EQ(observer.edges.back().pass, 43) << "every pass completes its six edges";
    const EdgeRecord& second = observer.edges[6];
    EXPECT_EQ((std::vector<int>{second.pass, second.edge, second.x1, second.y1}), (std::vector<int>{1, 0, 94, 22}));
    double s = 1.0;
    for (std::size_t k = 0; k < observer.edges.size(); k += 6) {
        ASSERT_EQ(observer.edges[k].s, s) << "pass " << k / 6;
        s = s + s * s / 40.0;
    }
    const double last = observer.edges.back().s;
    EXPECT_GT(last, 58.0) << "stops once the narrowest edge shrinks below a pixel";
    EXPECT_NEAR(last, 59.77, 0.01);
    EXPECT_EQ(koch::PieceColor(30, 40, 60, 20, 0, last), RGB(151, 31, 48));
    EXPECT_EQ(Diff(*mem.bitmap(), [&](int x, int y) { return At(area, x, y); }), "");
}

TEST(KochColor, PieceColourFollowsLevelScaleAndSliders) {
    struct Case {
        int red, green, blue, factor, level;
        double s;
        COLORREF expected;
    };
    const Case cases[] = {
        {30, 40, 60, 20, 0, 1.0, RGB(0, 255, 250)},  // -1 keeps its low 8 bits: 255
        {30, 40, 60, 20, 1, 1.0, RGB(0, 255, 250)},
        {30, 40, 60, 20, 2, 1.0, RGB(0, 255, 14)},
        {30, 40, 60, 20, 4, 1.0, RGB(20, 18, 34)},
        {30, 40, 60, 0, 3, 1.0, RGB(0, 0, 0)},
        {0, 0, 100, 0, 6, 59.77, RGB(0, 0, 0)},
        {100, 100, 100, 100, 6, 1.0, RGB(188, 188, 188)},  // (2 + 6 - 1) * 100 = 700: its low byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(koch::PieceColor(c.red, c.green, c.blue, c.factor, c.level, c.s), c.expected);
    }
}

TEST_F(Snowflake, ColorizeGivesEachPieceItsLevelColour) {
    koch::SnowflakeInputs in;
    in.iterations = 2;  // long pieces, so each start pixel is the piece's own
    in.colorize = 1;
    ASSERT_TRUE(Draw(in));

    platform::NoProgress quiet;
    ASSERT_TRUE(koch::BuildCurve(93, 20, 207, 20, 2, 1, quiet));
    const std::vector<double> xs = koch::curveX, ys = koch::curveY;
    const std::vector<std::int32_t> levels = koch::curveLevel;
    koch::ReleaseCurve();
    for (std::size_t j = 0; j + 1 < xs.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(At(area, static_cast<int>(xs[j]), static_cast<int>(ys[j])),
                  koch::PieceColor(30, 40, 60, 20, levels[j], 1.0));
    }
    EXPECT_EQ(At(area, 131, 20), RGB(0, 255, 250));
}

TEST_F(Snowflake, FactorZeroColoursEveryPieceBlackAndThePenIsRestored) {
    platform::Pen own(RGB(9, 8, 7));
    areaDC.SelectObject(&own);
    koch::SnowflakeInputs in;
    in.colorize = 1;
    in.fill = 1;
    in.factor = 0;
    ASSERT_TRUE(Draw(in));
    EXPECT_EQ(areaDC.pen(), &own);
    EXPECT_EQ(Diff(area, [&](int x, int y) { return At(area, x, y) == 0 ? COLORREF{0} : kWhite; }), "");
    EXPECT_EQ(At(area, 93, 20), 0u);
}

// With sign 0 the top edge's bump rises to (150, -18): the piece climbing to
// it starts inside and is clipped at the top, the piece coming down from it
// starts outside the box and is skipped. Above y = 20 nothing else is drawn.
TEST_F(Snowflake, PiecesStartingOutsideTheBoxAreSkipped) {
    koch::SnowflakeInputs in;
    in.iterations = 1;
    in.sign = 0;
    ASSERT_TRUE(Draw(in));

    Bitmap expected(koch::kAreaWidth, koch::kAreaHeight);
    expected.fill(kWhite);
    platform::DC reference(expected);
    reference.MoveTo(131, 20);
    reference.LineTo(150, -18);  // drawn, clipped; (150, -18) -> (169, 20) is not
    EXPECT_EQ(Diff(area, [&](int x, int y) { return At(expected, x, y); }, 20), "");
    EXPECT_EQ(At(area, 141, 0), 0u) << "the climbing piece reaches the top row";
    EXPECT_EQ(At(area, 160, 2), kWhite);
}

TEST_F(Snowflake, DrawingAccumulatesAndIsCopiedIntoTheMemorySurface) {
    areaDC.SetPixel(3, 240, RGB(1, 2, 3));
    mem.dc().SetPixel(310, 4, RGB(7, 7, 7));
    koch::SnowflakeInputs in;
    ASSERT_TRUE(Draw(in));
    EXPECT_EQ(At(area, 3, 240), RGB(1, 2, 3)) << "nothing is cleared first";
    EXPECT_EQ(Diff(*mem.bitmap(), [&](int x, int y) { return At(area, x, y); }), "");
}

TEST_F(Snowflake, MissingMemorySurfaceIsReportedAndDrawnStillSet) {
    mem.Release();
    koch::SnowflakeInputs in;
    ASSERT_TRUE(Draw(in));
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{"Bitmap info error.", "Screen to CompatBlt Failed"}));
    EXPECT_TRUE(drawn);
    EXPECT_EQ(At(area, 93, 20), 0u) << "the area is drawn all the same";
}

TEST_F(Snowflake, TooManyIterationsAreRefusedAndTheNextDrawWorks) {
    const std::string refusal =
        "No. of iterations must be at most " + std::to_string(koch::MaxKochIterations()) + ".";
    const platform::Pen* penBefore = areaDC.pen();
    for (const std::int32_t iterations : {koch::MaxKochIterations() + 1, 15, 30, INT_MAX}) {
        SCOPED_TRACE(iterations);
        prompts.messages.clear();
        koch::SnowflakeInputs in;
        in.iterations = iterations;
        in.fill = 1;
        EXPECT_FALSE(Draw(in));
        EXPECT_EQ(prompts.messages, std::vector<std::string>{refusal});
        EXPECT_FALSE(drawn);
        EXPECT_EQ(progress.calls, 0) << "no curve was started";
        EXPECT_EQ(koch::curveX.capacity(), 0u) << "nothing was allocated";
        EXPECT_EQ(areaDC.pen(), penBefore);
        EXPECT_EQ(Diff(area, [](int, int) { return kWhite; }), "") << "nothing drawn";
        EXPECT_EQ(Diff(*mem.bitmap(), [](int, int) { return COLORREF{0}; }), "") << "nothing copied";
    }

    prompts.messages.clear();
    koch::SnowflakeInputs in;
    ASSERT_TRUE(Draw(in));
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(At(area, 150, 58), 0u);
}

}  // namespace
