// The snowflake at a larger scale: at 1 it is the described picture, at
// any scale it is the figure's pieces drawn one by one as lines between
// their scaled points, and what it refuses it leaves untouched.
#include "koch/KochScaled.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "koch/KochCurve.h"
#include "tests/support/Pixels.h"

namespace {

using platform::Bitmap;
using platform::RGB;

// Keeps the positions in call order, so two draws can be compared by their whole sequence and not
// only by where they end.
struct RecordingProgress final : platform::Progress {
    void SetPos(int position) override { positions.push_back(position); }
    std::vector<int> positions;
};

struct Inputs {
    const char* name;
    koch::SnowflakeInputs in;
};

// Sets only these four fields; the sliders keep the defaults of SnowflakeInputs. The flags become
// exactly 1 or 0 because the drawing below tests colorize against 1 and fill against 0.
koch::SnowflakeInputs Settings(std::int32_t iterations, std::int32_t sign, bool fill, bool colorize) {
    koch::SnowflakeInputs in;
    in.iterations = iterations;
    in.sign = sign;
    in.fill = fill ? 1 : 0;
    in.colorize = colorize ? 1 : 0;
    return in;
}

const Inputs kInputs[] = {
    {"Default", Settings(6, 1, false, false)},
    {"FilledAndColoured", Settings(6, 1, true, true)},
    {"BumpsOutward", Settings(5, 0, true, true)},  // the top edge's bumps leave the surface
    {"Straight", Settings(0, 1, false, false)},
    {"Fine", Settings(9, 1, false, true)},
};

// A background that is not the pen's, and differs from pixel to pixel.
Bitmap Background(int width, int height) {
    Bitmap b(width, height);
    // Red stays within 249 to 255 and green within 246 to 250, so no background pixel is black.
    // Pixel (8, 6), for example, gets 255 - 1, 250 - 1, 240.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.Row(y)[x] = Bitmap::ToPixel(RGB(255 - x % 7, 250 - y % 5, 240));
    return b;
}

// The figure the plain way at a scale: every pass, edge and piece of the
// stored curve in order, MoveTo / LineTo at the scaled points, a new pen
// for every coloured piece.
void DrawPlainly(koch::SnowflakeInputs in, int scale, platform::DC& dc) {
    // The hexagon's edges as x1, y1, x2, y2, each starting where the one before ends. Its middle
    // is (150, 120), the centre the passes shrink toward.
    static const int kTable[6][4] = {{93, 20, 207, 20},   {207, 20, 265, 120}, {265, 120, 207, 220},
                                     {207, 220, 93, 220}, {93, 220, 35, 120},  {35, 120, 93, 20}};
    platform::NoProgress quiet;
    // Two pens take turns, so a new colour is always assigned to the one that is not selected in
    // the DC.
    platform::Pen pens[2] = {platform::Pen(RGB(0, 0, 0)), platform::Pen(RGB(0, 0, 0))};
    int current = 0;
    platform::Pen* previous = dc.SelectObject(&pens[0]);
    // Pulls a coordinate toward the centre and cuts it to a whole number. At s = 1 it returns v
    // itself; at s = 2 the x of 93 becomes (150 + 93) / 2 = 121.5, so 121.
    const auto shrink = [](int v, int centre, double s) {
        return static_cast<std::int32_t>(((s - 1.0) * centre + v) / s);
    };
    double s = 1.0;
    do {
        for (const auto& e : kTable) {
            ASSERT_EQ(koch::BuildCurve(shrink(e[0], 150, s), shrink(e[1], 120, s), shrink(e[2], 150, s),
                                       shrink(e[3], 120, s), in.iterations, in.sign, quiet),
                      koch::KochStatus::Ok);
            // The slanted edges span 58 columns, the narrowest of the six, so they clear fill once
            // s passes 58. The loop reads fill only after the sixth edge, so the pass still
            // completes. `in` is a copy, and the caller's field stays as it was.
            if (std::abs(e[0] - e[2]) / s < 1.0) in.fill = 0;
            for (int j = 0; j + 1 < koch::curveCount; ++j) {
                const double x = koch::curveX[j], y = koch::curveY[j];
                // The box is tested in unscaled coordinates and for the start point only: a piece
                // that starts inside is drawn even if it ends outside.
                if (!(x > 0 && x < 316 && y > 0 && y < 245)) continue;
                if (in.colorize == 1) {
                    current = 1 - current;
                    pens[current] =
                        platform::Pen(koch::PieceColor(in.red, in.green, in.blue, in.factor, koch::curveLevel[j], s));
                    dc.SelectObject(&pens[current]);
                }
                // Scaling comes before the cut to whole pixels, which keeps the fraction: x = 10.5
                // at scale 2 gives 21, where cutting first would give 20.
                dc.MoveTo(static_cast<int>(scale * x), static_cast<int>(scale * y));
                dc.LineTo(static_cast<int>(scale * koch::curveX[j + 1]), static_cast<int>(scale * koch::curveY[j + 1]));
            }
            koch::ReleaseCurve();
        }
        // Grows from 1 to 1.025 to about 1.0513, faster with each pass. Without fill the loop ends
        // after the first pass.
        s = s + s * s / 40.0;
    } while (in.fill != 0);
    // The pens are locals, so the DC must let go of them before this function returns.
    dc.SelectObject(previous);
}

class Scaled : public ::testing::TestWithParam<Inputs> {};

TEST_P(Scaled, AtScaleOneIsTheDescribedPicture) {
    koch::SnowflakeInputs described = GetParam().in, scaled = GetParam().in;
    // `big` is copied before anything is drawn, so both draws start from the same background.
    Bitmap area = Background(koch::kAreaWidth, koch::kAreaHeight), big = area;
    platform::DC dc(area);
    RecordingProgress describedProgress, scaledProgress;
    ASSERT_EQ(koch::DrawSnowflakeOn(described, dc, describedProgress), koch::KochStatus::Ok);
    ASSERT_EQ(koch::DrawSnowflakeScaled(scaled, 1, big, scaledProgress), koch::ScaledStatus::Ok);
    EXPECT_TRUE(testing_support::SamePixels(big, area, area.width(), area.height()));
    EXPECT_EQ(scaled.fill, described.fill);
    EXPECT_EQ(scaledProgress.positions, describedProgress.positions);
}

TEST_P(Scaled, IsEveryPieceDrawnBetweenItsScaledPoints) {
    for (int scale : {2, 3, 8}) {
        koch::SnowflakeInputs in = GetParam().in;
        Bitmap fast = Background(koch::ScaledAreaWidth(scale), koch::ScaledAreaHeight(scale)), plain = fast;
        platform::DC plainDC(plain);
        // Takes the inputs by value, so the scaled draw below still starts with the original fill
        // setting.
        DrawPlainly(in, scale, plainDC);
        platform::NoProgress quiet;
        ASSERT_EQ(koch::DrawSnowflakeScaled(in, scale, fast, quiet), koch::ScaledStatus::Ok);
        EXPECT_TRUE(testing_support::SamePixels(fast, plain, fast.width(), fast.height())) << "scale " << scale;
        EXPECT_EQ(in.fill, 0) << "the stop test leaves fill off";
    }
}

// The names become part of the test names, for which googletest accepts only unique ones without
// spaces.
INSTANTIATE_TEST_SUITE_P(Settings, Scaled, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScaledSnowflake, RefusesWhatItCannotDrawAndTouchesNothing) {
    platform::NoProgress quiet;
    const Bitmap before = Background(40, 30);
    struct Case {
        int scale;
        std::int32_t iterations;
        koch::ScaledStatus status;
    };
    // The first three rows have an allowed count and the last a scale that is drawn elsewhere in
    // these tests, so each row has a single reason for refusal.
    const Case cases[] = {{0, 6, koch::ScaledStatus::BadScale},
                          {-2, 6, koch::ScaledStatus::BadScale},
                          {koch::kMaxScale + 1, 6, koch::ScaledStatus::BadScale},
                          {2, koch::kMaxIterations + 1, koch::ScaledStatus::TooManyIterations}};
    for (const Case& c : cases) {
        // Fill starts at 1 so that a stop test run by mistake would show as 0.
        koch::SnowflakeInputs in = Settings(c.iterations, 1, true, true);
        Bitmap surface = before;
        EXPECT_EQ(koch::DrawSnowflakeScaled(in, c.scale, surface, quiet), c.status) << c.scale;
        EXPECT_TRUE(testing_support::SamePixels(surface, before, 40, 30)) << c.scale;
        EXPECT_EQ(in.fill, 1) << "the field is left as it was";
    }
}

}  // namespace
