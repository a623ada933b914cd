// Renders at any size: every pixel is the plain loop at the grid point the
// header defines, the window's size gives the window's surface, and a
// render stops cleanly on the flag or on a sink that fails.
#include "escape/LargeRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "escape/Render.h"
#include "platform/gdi.h"
#include "platform/progress.h"
#include "tests/escape/Views.h"
#include "tests/escape/ReferenceCounts.h"

namespace escape {
namespace {

using platform::Bitmap;

// Keeps the rows it is sent, whole or only at chosen pixels, and checks
// that they come in order, each once.
class Collector : public BandSink {
public:
    // Keeps only these pixels; every pixel when empty.
    explicit Collector(std::vector<std::pair<int, int>> samples = {}) {
        // Grouped by row, so Rows finds the samples of a row with one lookup. An x must lie inside
        // the picture, because Rows reads row[x] unchecked.
        for (auto [x, y] : samples) wanted_[y].push_back(x);
    }

    bool Begin(int w, int h) override {
        ++begun;
        width = w;
        height = h;
        // The full buffer exists only when no samples were asked for, so a 4096 x 4096 job with
        // samples stores just those pixels. The cast comes before the product to keep it out of
        // int.
        if (wanted_.empty()) all.assign(static_cast<std::size_t>(w) * h, 0);
        return true;
    }

    bool Rows(int firstRow, int rows, const std::uint32_t* pixels, std::size_t stride) override {
        // A gap, a repeat or a swap makes firstRow differ from the end of the previous call, and
        // inOrder then stays false. Rows must start at 0, the initial nextRow.
        if (firstRow != nextRow) inOrder = false;
        nextRow = firstRow + rows;
        for (int r = 0; r < rows; ++r) {
            // The stride counts pixels, not bytes, and may exceed the width, so only the first
            // width entries of a row are read.
            const std::uint32_t* row = pixels + static_cast<std::size_t>(r) * stride;
            const int y = firstRow + r;
            if (wanted_.empty()) {
                std::copy(row, row + width, all.begin() + static_cast<std::ptrdiff_t>(y) * width);
            } else if (auto it = wanted_.find(y); it != wanted_.end()) {
                for (int x : it->second) got[{x, y}] = row[x];
            }
        }
        rowsTaken += rows;
        return true;
    }

    // Stays 0 when a render is refused before the sink hears of it.
    int begun = 0, width = 0, height = 0;
    int nextRow = 0, rowsTaken = 0;
    bool inOrder = true;
    std::vector<std::uint32_t> all;                  // row by row, when keeping everything
    std::map<std::pair<int, int>, std::uint32_t> got;  // the samples

private:
    // Columns wanted, by row; empty means keep the whole picture in all.
    std::map<int, std::vector<int>> wanted_;
};

// The grid exactly as the header writes it down.
std::complex<double> GridPoint(const LargeRenderSpec& s, int x, int y) {
    // The view's scale is per pixel of a 360 x 348 picture, so a larger picture takes smaller
    // steps over the same extent: at 720 wide each step is half.
    const double sRe = s.view.scaleRe * (360.0 / s.width);
    const double sIm = s.view.scaleIm * (348.0 / s.height);
    // The picture is cut into tiles of 360 x 348, counted from the top left. Column 719 is tile 1,
    // i = 359; column 720 starts tile 2.
    const int tx = x / 360, i = x % 360, ty = y / 348, j = y % 348;
    // Distance in pixels from the picture's centre to the tile's. At 720 wide the two tiles sit at
    // -180 and +180; at 360 the only one is at 0. Dividing by 2.0 keeps the half of an odd size,
    // 1001 giving 500.5.
    const double dx = 360 * tx + 180 - s.width / 2.0;
    const double dy = 348 * ty + 174 - s.height / 2.0;
    // With an infinite scale, 0 * sRe would be NaN and spoil the whole tile, so a centred tile
    // takes the offset as it is.
    const double tileRe = dx == 0 ? s.view.offRe : dx * sRe + s.view.offRe;
    const double tileIm = dy == 0 ? s.view.offIm : dy * sIm + s.view.offIm;
    // The tile's centre is rounded first and the pixel's step added after. Folding both into one
    // product can round differently, and the tests compare exact pixels.
    return {(i - 180) * sRe + tileRe, (j - 174) * sIm + tileIm};
}

// The described loop and colour at that point.
std::uint32_t PlainPixel(const LargeRenderSpec& s, int x, int y) {
    const std::complex<double> p = GridPoint(s, x, y);
    // Julia iterates from the grid point with s.c as the constant; Mandelbrot starts at zero with
    // the grid point as the constant.
    const std::int32_t k = s.fractal == Fractal::Julia
                               ? testing::ReferenceCount(p.real(), p.imag(), s.c.real(), s.c.imag(), s.iter)
                               : testing::ReferenceCount(0.0, 0.0, p.real(), p.imag(), s.iter);
    return Bitmap::ToPixel(EscapeColor(k, s.iter, s.red, s.green, s.blue));
}

using testing::MakeView;

struct GridCase {
    const char* name;
    LargeRenderSpec job;
};

// The fields not set here, the colours, c, surfaceEdge and tiles among them, keep the defaults of
// LargeRenderSpec.
LargeRenderSpec Job(Fractal f, View v, std::int32_t iter, int width, int height) {
    LargeRenderSpec s;
    s.fractal = f;
    s.view = v;
    s.iter = iter;
    s.width = width;
    s.height = height;
    return s;
}

// None of these sizes is a whole number of tiles: 4096 columns are 11 tiles and 136 columns over,
// 4096 rows 11 tiles and 268 over.
const GridCase kGridCases[] = {
    {"Mandelbrot4096", Job(Fractal::Mandelbrot, View{}, 300, 4096, 4096)},
    {"Julia4096", Job(Fractal::Julia, View{}, 150, 4096, 4096)},
    // Odd sizes put the centre between two pixels and leave part tiles.
    {"ZoomedOddSize", Job(Fractal::Mandelbrot, MakeView(-0.7436438870, 0.1318259042, 2e-7, 1.5e-7), 2000, 1001, 777)},
    {"MirroredStretched", Job(Fractal::Julia, MakeView(0.1, -0.2, -0.004, 0.011), 400, 2500, 123)},
    {"Tiny", Job(Fractal::Mandelbrot, View{}, 100, 7, 3)},
    // Near re = 0 a step of the scale by one rounding moves the points by
    // as much, and near the boundary that changes counts.
    {"BoundaryNearTheAxis", Job(Fractal::Mandelbrot, MakeView(0.0, 1.0, 3e-6, 3e-6), 20000, 937, 941)},
    // Counts past the colour table: every pixel is inside the set.
    {"CountsBeyondTheTable", Job(Fractal::Mandelbrot, MakeView(-0.1, 0.05, 1e-5, 1e-5), 3000000, 9, 5)},
};

class Grid : public ::testing::TestWithParam<GridCase> {};

TEST_P(Grid, EveryPixelIsThePlainLoopAtItsGridPoint) {
    LargeRenderSpec job = GetParam().job;
    job.c = {-0.8, 0.156};
    job.red = 31;
    job.green = 77;
    job.blue = 5;
    const int w = job.width, h = job.height;
    // The tiles' corners and seams, the picture's, and pixels at random.
    std::vector<std::pair<int, int>> samples;
    // 359 and 360 lie on either side of a seam and 180 is a tile's centre column; for rows the
    // same holds of 347, 348 and 174.
    const std::vector<int> xs = {0, 1, 179, 180, 359, 360, 361, 719, 720, w / 2, w - 2, w - 1};
    const std::vector<int> ys = {0, 1, 173, 174, 347, 348, 349, 695, 696, h / 2, h - 2, h - 1};
    // Small pictures drop most of these: at 7 x 3 only columns 0, 1, 3, 5, 6 and rows 0, 1, 2
    // remain.
    for (int x : xs)
        for (int y : ys)
            if (x >= 0 && x < w && y >= 0 && y < h) samples.emplace_back(x, y);
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int n = 0; n < 1500; ++n) samples.emplace_back(random() % w, random() % h);
    // unique drops only neighbours that are equal, so the sort must come first. Repeats are
    // certain in the 7 x 3 picture, with 1500 draws from 21 pixels.
    std::sort(samples.begin(), samples.end());
    samples.erase(std::unique(samples.begin(), samples.end()), samples.end());

    Collector sink(samples);
    ASSERT_EQ(RenderLarge(job, sink), RenderStatus::Ok);
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.width, w);
    EXPECT_EQ(sink.height, h);
    EXPECT_TRUE(sink.inOrder);
    // Together with inOrder this means that the rows run from 0 to h - 1 without a gap or a
    // repeat.
    EXPECT_EQ(sink.rowsTaken, h) << "every row once";

    int differing = 0;
    std::ostringstream first;
    for (auto [x, y] : samples) {
        const std::uint32_t want = PlainPixel(job, x, y);
        // at throws if the sample's row never reached the sink, so a missing pixel can't pass as a
        // black one.
        const std::uint32_t got = sink.got.at({x, y});
        // Each mismatch is counted, but only the first five are written out.
        if (got != want && differing++ < 5)
            first << " (" << x << "," << y << ") 0x" << std::hex << got << " not 0x" << want << std::dec;
    }
    EXPECT_EQ(differing, 0) << first.str();
}

INSTANTIATE_TEST_SUITE_P(Views, Grid, ::testing::ValuesIn(kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The window's surface after a draw: its 361 x 349 memory bitmap, black
// where the picture does not reach.
struct WindowCase {
    const char* name;
    Fractal fractal;
    View view;
    std::int32_t iter;
};

const WindowCase kWindowCases[] = {
    {"DefaultJulia", Fractal::Julia, View{}, 100},
    {"DefaultMandelbrot", Fractal::Mandelbrot, View{}, 100},
    {"ZoomedMirrored", Fractal::Mandelbrot, MakeView(-0.74364388, 0.13182590, -3e-7, 2e-7), 5000},
    {"NegativeIter", Fractal::Julia, View{}, -4},
    // Zoomed out for ever: the centre column is NaN, the others infinite.
    {"InfiniteScale", Fractal::Mandelbrot, MakeView(0.5, 0.0, 1e308 * 10.0, 0.01), 100},
};

class WindowSize : public ::testing::TestWithParam<WindowCase> {};

// Draws one view by both routes, RenderPicture into a bitmap and RenderLarge into a sink, and
// compares all 361 x 349 pixels.
TEST_P(WindowSize, IsTheWindowsSurfacePixelForPixel) {
    const WindowCase& w = GetParam();
    Bitmap surface(361, 349);
    platform::DC dc(surface);
    platform::NoProgress quiet;
    RenderPicture(w.fractal, w.view, {0.4, 0.4}, w.iter, 30, 40, 60, dc, quiet);

    // The job's colours and c stay at their defaults, so a match also ties those defaults to the
    // values handed to RenderPicture above.
    LargeRenderSpec job = Job(w.fractal, w.view, w.iter, 360, 348);
    // The size given is still the picture's, 360 x 348; the flag adds the extra column and row to
    // what the sink receives.
    job.surfaceEdge = true;
    Collector sink;
    ASSERT_EQ(RenderLarge(job, sink), RenderStatus::Ok);
    // These must stop the test on failure, since the loop below indexes sink.all as rows of 361.
    ASSERT_EQ(sink.width, 361);
    ASSERT_EQ(sink.height, 349);
    int differing = 0;
    std::ostringstream first;
    for (int y = 0; y < 349; ++y)
        for (int x = 0; x < 361; ++x)
            if (sink.all[static_cast<std::size_t>(y) * 361 + x] != surface.Row(y)[x] && differing++ < 5)
                first << " (" << x << "," << y << ")";
    EXPECT_EQ(differing, 0) << first.str();
}

INSTANTIATE_TEST_SUITE_P(Views, WindowSize, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LargeRender, WithoutTheEdgeTheSizeIsThePictures) {
    Collector sink;
    ASSERT_EQ(RenderLarge(Job(Fractal::Mandelbrot, View{}, 50, 720, 696), sink), RenderStatus::Ok);
    EXPECT_EQ(sink.width, 720);
    EXPECT_EQ(sink.height, 696);
    // Twice the window's resolution: every other pixel is the window's own.
    Bitmap surface(361, 349);
    platform::DC dc(surface);
    platform::NoProgress quiet;
    RenderPicture(Fractal::Mandelbrot, View{}, {}, 50, 30, 40, 60, dc, quiet);
    int differing = 0;
    // Pixel 2x of the large picture falls on pixel x of the window: for x = 100, column 200 lies
    // 160 half steps left of the centre, which is 80 whole steps, as 100 - 180 is. The loops stop
    // at 348 and 360 to leave out the surface's black edge.
    for (int y = 0; y < 348; ++y)
        for (int x = 0; x < 360; ++x)
            differing += sink.all[static_cast<std::size_t>(2 * y) * 720 + 2 * x] != surface.Row(y)[x];
    EXPECT_EQ(differing, 0);
}

TEST(LargeRender, RefusesSizesOutsideTheRangeBeforeAnything) {
    // Each pair breaks the range on one side only, so width and height are both shown to be
    // checked, at the bottom and at the top.
    const std::pair<int, int> sizes[] = {{0, 10}, {10, 0}, {-1, 5}, {kMaxRenderSide + 1, 1}, {1, kMaxRenderSide + 1}};
    for (auto [w, h] : sizes) {
        Collector sink;
        EXPECT_EQ(RenderLarge(Job(Fractal::Julia, View{}, 10, w, h), sink), RenderStatus::BadSize) << w << " x " << h;
        EXPECT_EQ(sink.begun, 0);
    }
}

// Says no after a number of rows.
class FailingSink : public Collector {
public:
    explicit FailingSink(int failAt, bool atBegin = false) : failAt_(failAt), atBegin_(atBegin) {}
    // The collector records the call even when the answer is no.
    bool Begin(int w, int h) override { return Collector::Begin(w, h) && !atBegin_; }
    bool Rows(int firstRow, int rows, const std::uint32_t* pixels, std::size_t stride) override {
        ++calls;
        // Looks at the answer of the previous call, so it must come before failed is set anew
        // below.
        if (failed) afterFailure = true;
        Collector::Rows(firstRow, rows, pixels, stride);
        // The rows of the refusing call are counted too. With failAt 0 the first call that brings
        // a row is refused.
        failed = rowsTaken > failAt_;
        return !failed;
    }
    int calls = 0;
    bool failed = false, afterFailure = false;

private:
    int failAt_;
    bool atBegin_;
};

TEST(LargeRender, ASinkThatFailsStopsTheRender) {
    // With tiles 348 rows high, these limits run out in the first, second and third row of tiles.
    for (int failAt : {0, 400, 1000}) {
        FailingSink sink(failAt);
        EXPECT_EQ(RenderLarge(Job(Fractal::Mandelbrot, View{}, 50, 800, 2000), sink), RenderStatus::SinkFailed)
            << failAt;
        EXPECT_TRUE(sink.failed);
        EXPECT_FALSE(sink.afterFailure) << "no rows after the sink said no, " << failAt;
    }
    // The refusal comes from Begin here, so Rows must not be called at all.
    FailingSink refusing(0, /*atBegin=*/true);
    EXPECT_EQ(RenderLarge(Job(Fractal::Mandelbrot, View{}, 50, 100, 100), refusing), RenderStatus::SinkFailed);
    EXPECT_EQ(refusing.calls, 0);
}

// Sets the flag when the render has gone this far, from the progress or
// from the sink.
TEST(LargeRender, TheFlagStopsItWithinTheTileUnderWay) {
    std::atomic<bool> cancel{false};
    RenderControl control;
    control.cancel = &cancel;
    double lastFraction = 0;
    control.progress = [&](const RenderProgress& p) {
        lastFraction = p.fraction;
        // A report of 0 leaves the flag alone, so the render has made some progress before it is
        // told to stop.
        if (p.fraction > 0) cancel = true;
    };
    Collector sink;
    EXPECT_EQ(RenderLarge(Job(Fractal::Mandelbrot, View{}, 200, 3000, 3000), sink, control),
              RenderStatus::Cancelled);
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.rowsTaken, 0) << "the first band was never finished";
    // 3000 x 3000 takes 9 x 9 tiles, the last ones partial, so one finished tile is 1/81 of the
    // work.
    EXPECT_LE(lastFraction, 1.0 / 81) << "no tile after the one under way";
}

TEST(LargeRender, TheFlagStopsTheRowsOnTheirWayToTheSink) {
    class CancellingSink : public Collector {
    public:
        explicit CancellingSink(std::atomic<bool>& cancel) : cancel_(cancel) {}
        bool Rows(int firstRow, int rows, const std::uint32_t* pixels, std::size_t stride) override {
            // The sink still answers true, so the status must come from the flag, Cancelled and
            // not SinkFailed.
            cancel_ = true;
            return Collector::Rows(firstRow, rows, pixels, stride);
        }

    private:
        std::atomic<bool>& cancel_;
    };
    std::atomic<bool> cancel{false};
    RenderControl control;
    control.cancel = &cancel;
    CancellingSink sink(cancel);
    EXPECT_EQ(RenderLarge(Job(Fractal::Julia, View{}, 30, 400, 2000), sink, control), RenderStatus::Cancelled);
    EXPECT_GT(sink.rowsTaken, 0);
    // The call that sets the flag still delivers its rows; the bound leaves room for no more than
    // 16 in all.
    EXPECT_LE(sink.rowsTaken, 16) << "the rest of the band stays unsent";
}

TEST(LargeRender, ProgressRisesToOneWithAnEstimateFromThePace) {
    // A clock that moves on one second after each report: at report n the
    // render has taken n seconds.
    auto now = std::chrono::steady_clock::time_point{};
    RenderControl control;
    // Time stands still except when the progress callback moves it, which makes the estimates
    // exact.
    control.clock = [&] { return now; };
    std::vector<RenderProgress> told;
    control.progress = [&](const RenderProgress& p) {
        told.push_back(p);
        now += std::chrono::seconds(1);
    };
    Collector sink;
    ASSERT_EQ(RenderLarge(Job(Fractal::Mandelbrot, View{}, 100, 2000, 1500), sink, control), RenderStatus::Ok);
    // 2000 x 1500 is 6 x 5 = 30 tiles.
    ASSERT_GT(told.size(), 20u);
    for (std::size_t n = 1; n < told.size(); ++n) ASSERT_GE(told[n].fraction, told[n - 1].fraction);
    // Written as n + 1 < size to leave out the last report, the only one allowed to reach 1.
    for (std::size_t n = 0; n + 1 < told.size(); ++n) {
        const RenderProgress& p = told[n];
        ASSERT_LT(p.fraction, 1.0);
        if (p.fraction == 0) {
            EXPECT_FALSE(p.timeLeft) << "no pace to go by yet";
            continue;
        }
        ASSERT_TRUE(p.timeLeft) << n;
        // Time taken, scaled by work left over work done: 10 seconds for a quarter of the picture
        // leaves 10 * 0.75 / 0.25 = 30.
        EXPECT_NEAR(p.timeLeft->count(), static_cast<double>(n) * (1 - p.fraction) / p.fraction, 1e-6) << n;
    }
    EXPECT_EQ(told.back().fraction, 1.0);
    ASSERT_TRUE(told.back().timeLeft);
    EXPECT_EQ(told.back().timeLeft->count(), 0.0);
    EXPECT_EQ(sink.rowsTaken, 1500) << "the end is told once the sink has it all";
}

}  // namespace
}  // namespace escape
