// The snowflake drawing: the pass sequence, the shrink and stop rules, the
// drawing box, the piece colours, the progress, the refusal of counts beyond
// the bound, and the fast draw held pixel for pixel to the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "koch/KochCurve.h"
#include "tests/support/KochCounts.h"
#include "tests/support/Pixels.h"

namespace {

using testing_support::At;
using testing_support::Diff;

using platform::Bitmap;
using platform::COLORREF;
using platform::RGB;

constexpr COLORREF kWhite = RGB(255, 255, 255);
// The Koch window's area is the client of a bordered 213 x 152 dlu edit:
// two columns wider than the surface the hexagon is laid out for.
constexpr int kWindowAreaWidth = 318;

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

struct RecordingProgress final : platform::Progress {
    void SetPos(int position) override { positions.push_back(position); }
    std::vector<int> positions;
};

constexpr int kTable[6][4] = {{93, 20, 207, 20},   {207, 20, 265, 120}, {265, 120, 207, 220},
                              {207, 220, 93, 220}, {93, 220, 35, 120},  {35, 120, 93, 20}};

// A lopsided picture already on the area, so that pixels no piece touches
// must keep it and a swapped axis or colour shows.
Bitmap Patterned(int width, int height) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.Row(y)[x] = Bitmap::ToPixel(RGB(x * 7, y * 3, (x ^ y) * 5));
    return b;
}

// The Koch window's drawing area, white as after Erase so that black pieces show.
class Snowflake : public ::testing::Test {
protected:
    void SetUp() override { area.Fill(kWhite); }

    koch::KochStatus Draw(koch::SnowflakeInputs& in, koch::SnowflakeObserver* observer = nullptr) {
        return koch::DrawSnowflakeOn(in, areaDC, progress, observer);
    }

    Bitmap area{koch::kAreaWidth, koch::kAreaHeight};
    platform::DC areaDC{area};
    RecordingProgress progress;
};

TEST_F(Snowflake, DefaultIsOneBlackPassWithBumpsTowardTheCentre) {
    koch::SnowflakeInputs in;  // 6 iterations, sign 1, no colour, no fill
    RecordingObserver observer;
    ASSERT_EQ(Draw(in, &observer), koch::KochStatus::Ok);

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
}

TEST_F(Snowflake, NoIterationDrawsThePlainHexagon) {
    Bitmap expected(koch::kAreaWidth, koch::kAreaHeight);
    expected.Fill(kWhite);
    platform::DC reference(expected);
    for (const auto& e : kTable) {
        reference.MoveTo(e[0], e[1]);
        reference.LineTo(e[2], e[3]);
    }
    for (const int iterations : {0, -1, INT_MIN}) {
        SCOPED_TRACE(iterations);
        area.Fill(kWhite);
        koch::SnowflakeInputs in;
        in.iterations = iterations;
        ASSERT_EQ(Draw(in), koch::KochStatus::Ok);
        EXPECT_EQ(Diff(area, [&](int x, int y) { return At(expected, x, y); }), "");
    }
}

TEST_F(Snowflake, FillRunsFortyFourShrinkingPassesAndClearsTheField) {
    koch::SnowflakeInputs in;
    in.fill = 1;
    RecordingObserver observer;
    ASSERT_EQ(Draw(in, &observer), koch::KochStatus::Ok);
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
    ASSERT_EQ(Draw(in), koch::KochStatus::Ok);

    platform::NoProgress quiet;
    ASSERT_EQ(koch::BuildCurve(93, 20, 207, 20, 2, 1, quiet), koch::KochStatus::Ok);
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

TEST_F(Snowflake, FactorZeroColoursEveryPieceBlackAndThePenIsKept) {
    platform::Pen own(RGB(9, 8, 7));
    areaDC.SelectObject(&own);
    koch::SnowflakeInputs in;
    in.colorize = 1;
    in.fill = 1;
    in.factor = 0;
    ASSERT_EQ(Draw(in), koch::KochStatus::Ok);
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
    ASSERT_EQ(Draw(in), koch::KochStatus::Ok);

    Bitmap expected(koch::kAreaWidth, koch::kAreaHeight);
    expected.Fill(kWhite);
    platform::DC reference(expected);
    reference.MoveTo(131, 20);
    reference.LineTo(150, -18);  // drawn, clipped; (150, -18) -> (169, 20) is not
    EXPECT_EQ(Diff(area, [&](int x, int y) { return At(expected, x, y); }, 20), "");
    EXPECT_EQ(At(area, 141, 0), 0u) << "the climbing piece reaches the top row";
    EXPECT_EQ(At(area, 160, 2), kWhite);
}

// The bar ends where the per-curve progress of the subdivision leaves it
// (the last old piece of the last round) and climbs to it while drawing.
TEST_F(Snowflake, ProgressRisesToWhereTheSubdivisionLeavesIt) {
    for (const std::int32_t iterations : {1, 2, 3, 6}) {
        SCOPED_TRACE(iterations);
        RecordingProgress subdivision;
        ASSERT_EQ(koch::BuildCurve(93, 20, 207, 20, iterations, 1, subdivision), koch::KochStatus::Ok);
        koch::ReleaseCurve();
        for (const std::int32_t fill : {0, 1}) {
            SCOPED_TRACE(fill);
            progress.positions.clear();
            koch::SnowflakeInputs in;
            in.iterations = iterations;
            in.fill = fill;
            ASSERT_EQ(Draw(in), koch::KochStatus::Ok);
            ASSERT_FALSE(progress.positions.empty());
            EXPECT_EQ(progress.positions.back(), subdivision.positions.back());
            EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
            EXPECT_GE(progress.positions.front(), 0);
        }
    }
    // A long draw shows its way there, not only the end.
    progress.positions.clear();
    koch::SnowflakeInputs in;
    in.iterations = 9;
    in.fill = 1;
    ASSERT_EQ(Draw(in), koch::KochStatus::Ok);
    EXPECT_GE(std::set<int>(progress.positions.begin(), progress.positions.end()).size(), 20u);
    EXPECT_EQ(progress.positions.back(), 99);

    // No subdivision sets no progress at all, as building a bare segment does not.
    progress.positions.clear();
    in.iterations = 0;
    ASSERT_EQ(Draw(in), koch::KochStatus::Ok);
    EXPECT_TRUE(progress.positions.empty());
}

TEST_F(Snowflake, CountsBeyondTheBoundAreRefusedAndTheNextDrawWorks) {
    const platform::Pen* penBefore = areaDC.pen();
    for (const std::int32_t iterations : testing_support::kKochRefusedCounts) {
        SCOPED_TRACE(iterations);
        koch::SnowflakeInputs in;
        in.iterations = iterations;
        in.fill = 1;
        RecordingObserver observer;
        EXPECT_EQ(Draw(in, &observer), koch::KochStatus::TooManyIterations);
        EXPECT_TRUE(progress.positions.empty()) << "no curve was started";
        EXPECT_TRUE(observer.edges.empty());
        EXPECT_EQ(in.fill, 1) << "no pass ran its stop test";
        EXPECT_EQ(areaDC.pen(), penBefore);
        EXPECT_EQ(Diff(area, [](int, int) { return kWhite; }), "") << "nothing drawn";
    }

    koch::SnowflakeInputs in;
    ASSERT_EQ(Draw(in), koch::KochStatus::Ok);
    EXPECT_EQ(At(area, 150, 58), 0u);
}

// --- The fast draw against the plain one ------------------------------------------

struct Row {
    const char* name;
    koch::SnowflakeInputs in;
};

koch::SnowflakeInputs Inputs(std::int32_t iterations, std::int32_t sign, std::int32_t colorize, std::int32_t fill,
                             int red = 30, int green = 40, int blue = 60, int factor = 20) {
    return {iterations, sign, colorize, fill, red, green, blue, factor};
}

std::string Describe(const koch::SnowflakeInputs& in) {
    return "count " + std::to_string(in.iterations) + " sign " + std::to_string(in.sign) + " colorize " +
           std::to_string(in.colorize) + " fill " + std::to_string(in.fill) + " sliders " +
           std::to_string(in.red) + "/" + std::to_string(in.green) + "/" + std::to_string(in.blue) + "/" +
           std::to_string(in.factor);
}

struct Drawing {
    Bitmap picture;
    std::int32_t fill;        // the field after the draw
    platform::POINT position;  // the area's current position after the draw
};

// The plain draw on a copy of `before`. It takes seconds at the top counts,
// so its passes are drawn in slices side by side, each on a clear layer
// (pixel value 0, which no drawn pixel has: a stored pixel keeps 0xFF in
// its X byte), and the layers are laid over `before` in pass order. With
// copy pens that is the picture of drawing the passes one after another.
Drawing ReferenceDrawing(const Bitmap& before, const koch::SnowflakeInputs& settings) {
    constexpr int kPassesPerSlice = 4;
    constexpr int kSlices = 12;  // a filled draw makes 44 passes; the last slice takes any beyond 44
    constexpr platform::POINT kUnmoved{INT_MIN, INT_MIN};
    struct Slice {
        Bitmap layer;
        std::int32_t fill;
        platform::POINT position;
    };
    const auto drawSlice = [&](int first, int end) {
        Slice slice{Bitmap(before.width(), before.height()), 0, {}};
        std::fill(slice.layer.data(), slice.layer.data() + before.width() * before.height(), 0u);
        platform::DC dc(slice.layer);
        dc.MoveTo(kUnmoved.x, kUnmoved.y);
        platform::NoProgress quiet;
        koch::SnowflakeInputs in = settings;
        EXPECT_EQ(koch::DrawSnowflakeReference(in, dc, quiet, first, end), koch::KochStatus::Ok);
        slice.fill = in.fill;
        slice.position = dc.MoveTo(0, 0);
        return slice;
    };
    std::vector<std::future<Slice>> slices;
    for (int k = 0; k < kSlices; ++k)
        slices.push_back(std::async(std::launch::async, drawSlice, k * kPassesPerSlice,
                                    k + 1 == kSlices ? INT_MAX : (k + 1) * kPassesPerSlice));
    Drawing out{before, 0, {-5, -7}};
    for (auto& future : slices) {
        const Slice slice = future.get();
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if (slice.layer.Row(y)[x] != 0u) out.picture.Row(y)[x] = slice.layer.Row(y)[x];
        if (slice.position.x != kUnmoved.x || slice.position.y != kUnmoved.y) out.position = slice.position;
        out.fill = slice.fill;
    }
    return out;
}

// Each row is drawn both ways on the same patterned window-sized area.
void ExpectSamePictures(const std::vector<Row>& rows) {
    const Bitmap before = Patterned(kWindowAreaWidth, koch::kAreaHeight);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ": " + Describe(row.in));
        Bitmap fast = before;
        platform::DC dc(fast);
        dc.MoveTo(-5, -7);
        platform::NoProgress quiet;
        koch::SnowflakeInputs in = row.in;
        ASSERT_EQ(koch::DrawSnowflakeOn(in, dc, quiet), koch::KochStatus::Ok);
        const platform::POINT position = dc.MoveTo(0, 0);
        const Drawing want = ReferenceDrawing(before, row.in);
        EXPECT_EQ(Diff(fast, [&](int x, int y) { return At(want.picture, x, y); }), "");
        EXPECT_EQ(in.fill, want.fill) << "the stop test leaves the field alike";
        EXPECT_EQ((std::vector<int>{position.x, position.y}), (std::vector<int>{want.position.x, want.position.y}))
            << "the current position ends at the last piece drawn";
    }
}

// The yardstick itself is the stored-curve draw: each edge's curve built into
// the curve buffers, then its pieces drawn in order from there.
TEST(KochFastDraw, ThePlainDrawIsTheStoredCurveDrawnPieceByPiece) {
    for (const koch::SnowflakeInputs& settings : {Inputs(0, 1, 1, 1), Inputs(3, 0, 1, 1), Inputs(4, 1, 0, 1),
                                                   Inputs(5, 1, 1, 1, 100, 0, 55, 100)}) {
        SCOPED_TRACE(Describe(settings));
        const Bitmap before = Patterned(kWindowAreaWidth, koch::kAreaHeight);
        Bitmap stored = before;
        platform::DC dc(stored);
        platform::NoProgress quiet;
        double s = 1.0;
        for (bool more = true; more; s += s * s / 40.0) {
            more = settings.fill != 0;
            for (const auto& e : kTable) {
                const auto shrink = [s](int v, int centre) { return static_cast<int>(((s - 1.0) * centre + v) / s); };
                ASSERT_EQ(koch::BuildCurve(shrink(e[0], 150), shrink(e[1], 120), shrink(e[2], 150), shrink(e[3], 120),
                                           settings.iterations, settings.sign, quiet),
                          koch::KochStatus::Ok);
                if (std::abs(e[0] - e[2]) / s < 1.0) more = false;
                for (int j = 0; j + 1 < koch::curveCount; ++j) {
                    const double x = koch::curveX[j], y = koch::curveY[j];
                    if (!(x > 0 && x < 316 && y > 0 && y < 245)) continue;
                    platform::Pen pen(settings.colorize == 1
                                          ? koch::PieceColor(settings.red, settings.green, settings.blue,
                                                             settings.factor, koch::curveLevel[j], s)
                                          : RGB(0, 0, 0));
                    dc.SelectObject(&pen);
                    dc.MoveTo(static_cast<int>(x), static_cast<int>(y));
                    dc.LineTo(static_cast<int>(koch::curveX[j + 1]), static_cast<int>(koch::curveY[j + 1]));
                }
            }
        }
        koch::ReleaseCurve();
        const Drawing plain = ReferenceDrawing(before, settings);
        EXPECT_EQ(Diff(plain.picture, [&](int x, int y) { return At(stored, x, y); }), "");
    }
}

TEST(KochFastDraw, EqualsThePlainDrawPixelForPixel) {
    std::vector<Row> rows;
    for (std::int32_t k = 0; k <= 10; ++k) {
        rows.push_back({"one pass, coloured, inward", Inputs(k, 1, 1, 0)});
        rows.push_back({"one pass, black, outward and clipped", Inputs(k, 0, 0, 0)});
    }
    for (std::int32_t k = 0; k <= 8; ++k) rows.push_back({"filled, coloured", Inputs(k, 1, 1, 1)});
    for (std::int32_t k : {1, 3, 5, 7}) rows.push_back({"filled, black, outward", Inputs(k, 0, 0, 1)});
    for (std::int32_t k : {2, 4, 6, 9}) rows.push_back({"filled, coloured, outward", Inputs(k, 0, 1, 1)});
    rows.push_back({"count 10, filled, coloured", Inputs(10, 1, 1, 1)});
    rows.push_back({"sliders at 0", Inputs(7, 1, 1, 1, 0, 0, 0, 0)});
    rows.push_back({"sliders at 100", Inputs(7, 0, 1, 1, 100, 100, 100, 100)});
    rows.push_back({"Factor 0", Inputs(7, 1, 1, 1, 30, 40, 60, 0)});
    rows.push_back({"lopsided sliders", Inputs(8, 1, 1, 1, 100, 0, 55, 100)});
    rows.push_back({"sign other than 1 is outward", Inputs(5, 7, 1, 1)});
    ExpectSamePictures(rows);
}

TEST(KochFastDraw, CountElevenFilledAndColouredEqualsThePlainDraw) {
    ExpectSamePictures({{"count 11", Inputs(11, 1, 1, 1)}});
}

// Far beyond what the plain draw can check in a test, the deepest counts
// are held to a forward draw that still draws every piece in order through
// areaDC, leaving out only sub-curves that cannot draw anything: those
// wholly outside the drawing box (no piece passes the start test) and those
// inside one pixel (every piece starts and ends there, and a line leaves
// out its end pixel). Every point of a sub-curve lies within half its chord
// of the chord's midpoint, which bounds it here. The subdivision is written
// out again from the rules, so a slip in the core's shows too.
class ForwardDraw {
public:
    ForwardDraw(platform::DC& dc, const koch::SnowflakeInputs& in) : dc_(dc), in_(in) {}

    void Run() {
        double s = 1.0;
        std::int32_t fill = in_.fill;
        do {
            for (int level = 0; level <= testing_support::kKochMostIterations; ++level)
                colours_[level] = in_.colorize == 1
                                      ? koch::PieceColor(in_.red, in_.green, in_.blue, in_.factor, level, s)
                                      : RGB(0, 0, 0);
            for (const auto& e : kTable) {
                if (std::abs(e[0] - e[2]) / s < 1.0) fill = 0;
                const auto shrink = [s](int v, int centre) { return static_cast<int>(((s - 1.0) * centre + v) / s); };
                Walk(shrink(e[0], 150), shrink(e[1], 120), shrink(e[2], 150), shrink(e[3], 120), in_.iterations, 0);
            }
            s = s + s * s / 40.0;
        } while (fill != 0);
    }

private:
    void Walk(double x0, double y0, double xe, double ye, int remaining, int level) {
        if (remaining == 0) {
            if (!(x0 > 0 && x0 < 316 && y0 > 0 && y0 < 245)) return;
            pen_ = platform::Pen(colours_[level]);
            dc_.SelectObject(&pen_);
            dc_.MoveTo(static_cast<int>(x0), static_cast<int>(y0));
            dc_.LineTo(static_cast<int>(xe), static_cast<int>(ye));
            return;
        }
        const double cx = (x0 + xe) / 2, cy = (y0 + ye) / 2;
        const double r = std::sqrt((xe - x0) * (xe - x0) + (ye - y0) * (ye - y0)) / 2 + 1e-9;
        if (cx + r <= 0 || cx - r >= 316 || cy + r <= 0 || cy - r >= 245) return;
        if (static_cast<int>(cx - r) == static_cast<int>(cx + r) && static_cast<int>(cy - r) == static_cast<int>(cy + r))
            return;
        const double dx = (xe - x0) / 3.0, dy = (ye - y0) / 3.0;
        const double mx = (x0 + xe) / 2.0, my = (y0 + ye) / 2.0;
        const double ax = in_.sign == 1 ? mx - dy : mx + dy;
        const double ay = in_.sign == 1 ? my + dx : my - dx;
        Walk(x0, y0, x0 + dx, y0 + dy, remaining - 1, level);
        Walk(x0 + dx, y0 + dy, ax, ay, remaining - 1, level + 1);
        Walk(ax, ay, x0 + 2.0 * dx, y0 + 2.0 * dy, remaining - 1, level + 1);
        Walk(x0 + 2.0 * dx, y0 + 2.0 * dy, xe, ye, remaining - 1, level);
    }

    platform::DC& dc_;
    const koch::SnowflakeInputs& in_;
    COLORREF colours_[testing_support::kKochMostIterations + 1] = {};
    platform::Pen pen_{RGB(0, 0, 0)};
};

TEST(KochFastDraw, DeepestCountsEqualTheForwardDraw) {
    const Row rows[] = {
        {"the bound, filled, coloured", Inputs(testing_support::kKochMostIterations, 1, 1, 1)},
        {"outward, filled, lopsided sliders", Inputs(13, 0, 1, 1, 100, 0, 55, 100)},
    };
    const Bitmap before = Patterned(kWindowAreaWidth, koch::kAreaHeight);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ": " + Describe(row.in));
        Bitmap fast = before;
        platform::DC dc(fast);
        RecordingProgress progress;
        koch::SnowflakeInputs in = row.in;
        ASSERT_EQ(koch::DrawSnowflakeOn(in, dc, progress), koch::KochStatus::Ok);
        EXPECT_EQ(in.fill, 0);
        ASSERT_FALSE(progress.positions.empty());
        EXPECT_EQ(progress.positions.back(), 99);

        Bitmap forward = before;
        platform::DC forwardDC(forward);
        ForwardDraw(forwardDC, row.in).Run();
        EXPECT_EQ(Diff(fast, [&](int x, int y) { return At(forward, x, y); }), "");
    }
}

}  // namespace
