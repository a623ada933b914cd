#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "escape/Render.h"
#include "platform/gdi.h"
#include "tests/escape/ReferenceCounts.h"
#include "tests/support/Pixels.h"

namespace escape {
namespace {

using platform::COLORREF;
using platform::RGB;

constexpr std::int32_t kMaxIter = std::numeric_limits<std::int32_t>::max();

struct ColorCase {
    std::int32_t k, iter;
    int red, green, blue;
    COLORREF expected;
};

TEST(EscapeColor, CyclesThroughTheLowByte) {
    const ColorCase cases[] = {
        {8, 100, 30, 40, 60, RGB(240, 64, 224)},
        {7, 100, 30, 40, 60, RGB(210, 24, 164)},
        {17, 100, 30, 40, 60, RGB(254, 168, 252)},
        {100, 100, 30, 40, 60, RGB(184, 160, 112)},
        {1, 100, 30, 40, 60, RGB(30, 40, 60)},
        {0, 100, 30, 40, 60, RGB(0, 0, 0)},
        {2, 3, 100, 1, 0, RGB(6666 & 0xFF, 66, 0)},  // truncating division
        // 100 * 100 * iter is far outside 32 bits here.
        {kMaxIter, kMaxIter, 100, 100, 100, RGB(10000 & 0xFF, 10000 & 0xFF, 10000 & 0xFF)},
        {kMaxIter - 1, kMaxIter, 100, 0, 50, RGB(9999 & 0xFF, 0, 4999 & 0xFF)},
        {0, -5, 30, 40, 60, RGB(0, 0, 0)},
        {0, 0, 30, 40, 60, RGB(0, 0, 0)},  // no colour for 0 steps: black, not a crash
    };
    for (const ColorCase& c : cases)
        EXPECT_EQ(EscapeColor(c.k, c.iter, c.red, c.green, c.blue), c.expected)
            << "k " << c.k << " iter " << c.iter;
}

class RecordingProgress final : public platform::Progress {
public:
    void SetPos(int position) override {
        positions.push_back(position);
        onCaller = onCaller && std::this_thread::get_id() == caller;
    }
    std::vector<int> positions;
    std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
};

// A 361 x 349 surface like the window's, pre-filled so that anything the
// renderer touches outside the picture shows.
class RenderFixture : public ::testing::Test {
protected:
    static constexpr COLORREF kUntouched = RGB(1, 2, 3);

    void SetUp() override { surface.Fill(kUntouched); }

    void Render(Fractal f, const View& v, std::int32_t iter, unsigned threads = 0) {
        left = RenderPicture(f, v, c, iter, 30, 40, 60, dc, progress, threads);
    }

    COLORREF At(int x, int y) const { return testing_support::At(surface, x, y); }

    // Empty when every picture pixel has the colour of the plain loop's count.
    std::string CompareWithPlainLoop(Fractal f, const View& v, std::complex<double> c, std::int32_t iter) {
        const auto k = testing::ReferenceCounts(f, v, c, iter);
        std::ostringstream out;
        int differing = 0;
        for (int i = 0; i < kPictureWidth; ++i)
            for (int j = 0; j < kPictureHeight; ++j) {
                const std::int64_t n = k[PixelIndex(i, j)];
                const COLORREF want = iter == 0 ? 0
                                                : RGB(static_cast<int>(30 * 100 * n / iter & 0xFF),
                                                      static_cast<int>(40 * 100 * n / iter & 0xFF),
                                                      static_cast<int>(60 * 100 * n / iter & 0xFF));
                if (At(i, j) == want) continue;
                if (++differing <= 5) out << " (" << i << "," << j << ")";
            }
        return differing == 0 ? std::string() : std::to_string(differing) + " pixels differ:" + out.str();
    }

    void ExpectBorderUntouched() {
        for (int y = 0; y < 349; ++y) ASSERT_EQ(At(360, y), kUntouched) << "column 360, row " << y;
        for (int x = 0; x < 361; ++x) ASSERT_EQ(At(x, 348), kUntouched) << "row 348, column " << x;
    }

    platform::Bitmap surface{361, 349};
    platform::DC dc{surface};
    RecordingProgress progress;
    std::complex<double> c{0.4, 0.4};  // handed to the renderer
    std::complex<double> left;         // the c it says the loop left behind
};

TEST_F(RenderFixture, DefaultJuliaPicture) {
    Render(Fractal::Julia, View{}, 100);
    EXPECT_EQ(At(180, 174), RGB(240, 64, 224));
    EXPECT_EQ(At(200, 174), RGB(210, 24, 164));
    for (auto [x, y] : {std::pair{0, 0}, {359, 0}, {0, 347}, {359, 347}}) EXPECT_EQ(At(x, y), RGB(0, 0, 0));
    EXPECT_EQ(CompareWithPlainLoop(Fractal::Julia, View{}, {0.4, 0.4}, 100), "");
    ExpectBorderUntouched();
    EXPECT_EQ(left, std::complex<double>(0.4, 0.4)) << "Julia only reads c";
}

TEST_F(RenderFixture, DefaultMandelbrotPicture) {
    c = {5.0, -5.0};  // every pixel is its own c: this one must not matter
    Render(Fractal::Mandelbrot, View{}, 100);
    EXPECT_EQ(At(180, 174), RGB(184, 160, 112));
    EXPECT_EQ(At(200, 174), RGB(184, 160, 112));
    EXPECT_EQ(At(180, 100), RGB(254, 168, 252));
    EXPECT_EQ(CompareWithPlainLoop(Fractal::Mandelbrot, View{}, {}, 100), "");
    ExpectBorderUntouched();
    // The loop leaves its last pixel's value, (359, 347), as c.
    EXPECT_EQ(left, std::complex<double>((359 - 180) * 0.01, (347 - 174) * 0.01));
}

TEST_F(RenderFixture, JuliaIteratesWithTheGivenC) {
    c = {0.0, 1.0};
    const View v;
    Render(Fractal::Julia, v, 300);
    EXPECT_EQ(CompareWithPlainLoop(Fractal::Julia, v, {0.0, 1.0}, 300), "");
}

TEST_F(RenderFixture, MirroredDeepViewOnOneThread) {
    View v;
    v.offRe = -0.743643887037151;
    v.offIm = 0.13182590420533;
    v.scaleRe = -3e-9;
    v.scaleIm = 2e-9;
    Render(Fractal::Mandelbrot, v, 1500, 1);
    EXPECT_EQ(CompareWithPlainLoop(Fractal::Mandelbrot, v, {}, 1500), "");
    EXPECT_EQ(left, std::complex<double>((359 - 180) * -3e-9 + v.offRe, (347 - 174) * 2e-9 + v.offIm));
}

TEST_F(RenderFixture, ProgressRunsFrom0To99OnTheCallingThread) {
    for (std::int32_t iter : {100, 5, -3}) {
        progress.positions.clear();
        Render(Fractal::Mandelbrot, View{}, iter);
        const auto& p = progress.positions;
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.front(), 0);
        EXPECT_EQ(p.back(), 99);
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << "iter " << iter;
        std::vector<int> seen(p);
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        EXPECT_EQ(seen.size(), 100u) << "every position 0 ... 99 shows, iter " << iter;
        EXPECT_LT(p.size(), 400u) << "one update per position, not per pixel";
        EXPECT_TRUE(progress.onCaller);
    }
}

TEST_F(RenderFixture, NegativeIterIsBlackAndStillLeavesTheLastPixelsC) {
    View v;
    v.offRe = 0.25;
    Render(Fractal::Mandelbrot, v, -1);
    for (int x = 0; x < kPictureWidth; ++x)
        for (int y = 0; y < kPictureHeight; ++y) ASSERT_EQ(At(x, y), RGB(0, 0, 0)) << x << "," << y;
    ExpectBorderUntouched();
    EXPECT_EQ(left, std::complex<double>(179 * 0.01 + 0.25, 173 * 0.01));
}

TEST_F(RenderFixture, ZeroIterIsBlackNotACrash) {
    Render(Fractal::Julia, View{}, 0);
    EXPECT_EQ(At(180, 174), RGB(0, 0, 0));
    EXPECT_EQ(At(0, 0), RGB(0, 0, 0));
}

TEST_F(RenderFixture, DrawingTwiceGivesTheSamePicture) {
    View v;
    UpdateView(v);
    Render(Fractal::Mandelbrot, v, 200);
    const std::vector<std::uint32_t> first(surface.data(), surface.data() + 361 * 349);
    UpdateView(v);
    c = left;  // as the window hands it back
    Render(Fractal::Mandelbrot, v, 200);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), surface.data()));
}

struct SliderCase {
    int red, green, blue;
    std::int32_t iter;
    View view;
};

View Around(double re, double im, double scale) {
    View v;
    v.offRe = re;
    v.offIm = im;
    v.scaleRe = v.scaleIm = scale;
    return v;
}

TEST(RenderPicture, EveryPixelHasTheColourOfItsCount) {
    // Odd slider values and counts that don't divide evenly; the last case
    // has counts beyond the renderer's colour table. Each case follows one
    // that differs from it in one slider or in iter alone, so colours kept
    // from the draw before show.
    const SliderCase cases[] = {
        {100, 0, 77, 7, View{}},
        {100, 0, 76, 7, View{}},
        {1, 99, 50, 999, View{}},
        {1, 99, 50, 1000, View{}},
        {1, 98, 50, 1000, View{}},
        {2, 98, 50, 1000, View{}},
        {13, 100, 3, 65535, Around(-0.1, 0.0, 1e-3)},
        {30, 40, 60, 70001, Around(-0.1, 0.0, 1e-3)},
    };
    // The counts are worked out in the surface's own rows: its last column
    // and row, outside the picture, must keep what they had.
    platform::Bitmap surface(361, 349);
    const COLORREF kOutside = RGB(9, 8, 7);
    surface.Fill(kOutside);
    platform::DC dc(surface);
    platform::NoProgress quiet;
    std::vector<std::int32_t> k(kPixelCount);
    for (const SliderCase& c : cases) {
        RenderPicture(Fractal::Mandelbrot, c.view, {}, c.iter, c.red, c.green, c.blue, dc, quiet);
        int outside = 0;
        for (int j = 0; j < 349; ++j) outside += dc.GetPixel(360, j) != kOutside;
        for (int i = 0; i < 360; ++i) outside += dc.GetPixel(i, 348) != kOutside;
        EXPECT_EQ(outside, 0) << "pixels changed outside the picture, iter " << c.iter;
        ComputeCounts(Fractal::Mandelbrot, c.view, {}, c.iter, k.data(), 1);
        int differing = 0;
        for (int i = 0; i < kPictureWidth; ++i)
            for (int j = 0; j < kPictureHeight; ++j)
                differing += platform::Bitmap::ToColor(surface.Row(j)[i]) !=
                             EscapeColor(k[PixelIndex(i, j)], c.iter, c.red, c.green, c.blue);
        EXPECT_EQ(differing, 0) << "sliders " << c.red << "," << c.green << "," << c.blue << " iter " << c.iter;
    }
}

TEST(RenderPicture, SurfaceSmallerThanThePictureIsClipped) {
    // 37 x 23: whatever is selected, the pixels that exist get the same colours.
    platform::Bitmap small(37, 23);
    small.Fill(RGB(9, 9, 9));
    platform::DC smallDc(small);
    platform::Bitmap full(361, 349);
    platform::DC fullDc(full);
    platform::NoProgress quiet;
    const std::complex<double> c{0.4, 0.4};
    RenderPicture(Fractal::Julia, View{}, c, 50, 30, 40, 60, smallDc, quiet);
    RenderPicture(Fractal::Julia, View{}, c, 50, 30, 40, 60, fullDc, quiet);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(small.Row(y)[x], full.Row(y)[x]) << x << "," << y;

    platform::DC bare;  // only the stock 1 x 1 bitmap
    RenderPicture(Fractal::Julia, View{}, c, 50, 30, 40, 60, bare, quiet);
    EXPECT_EQ(bare.GetPixel(0, 0), fullDc.GetPixel(0, 0));
}

// A progress bar that looks at the screen store each time it moves, as a
// paced repaint does: the copy must not be under way meanwhile.
class WatchingProgress final : public platform::Progress {
public:
    explicit WatchingProgress(const platform::Bitmap& screen)
        : screen(screen), before(screen.data(), screen.data() + screen.width() * screen.height()) {}
    void SetPos(int position) override {
        last = position;
        changedWhileMoving |= !std::equal(before.begin(), before.end(), screen.data());
    }
    const platform::Bitmap& screen;
    const std::vector<std::uint32_t> before;
    bool changedWhileMoving = false;
    int last = -1;
};

// Every pixel different from its neighbours, so that a pixel carried over
// to the wrong place shows.
void FillWithPattern(platform::Bitmap& store, int seed) {
    for (int y = 0; y < store.height(); ++y)
        for (int x = 0; x < store.width(); ++x)
            store.Row(y)[x] = platform::Bitmap::ToPixel(RGB(x + seed, y, (x * 7 + y * 3 + seed) >> 2));
}

TEST(RenderOnScreen, CopiesThePictureAfterTheLastProgressAsBitBltWould) {
    struct Case {
        const char* name;
        int memWidth, memHeight;  // 361 x 349 in the window
        int screenWidth, screenHeight;
        unsigned threads;
        std::int32_t iter;
    };
    const Case cases[] = {
        {"window, all threads", 361, 349, 361, 349, 0, 300},
        {"window, one thread", 361, 349, 361, 349, 1, 300},
        {"window, too short for helpers", 361, 349, 361, 349, 0, 3},
        {"window, no steps", 361, 349, 361, 349, 0, 0},
        {"larger screen", 361, 349, 400, 400, 0, 100},
        {"smaller screen", 361, 349, 200, 100, 0, 100},
        {"small memory surface", 37, 23, 361, 349, 0, 100},
    };
    for (const Case& c : cases) {
        platform::Bitmap memStore(c.memWidth, c.memHeight), screenStore(c.screenWidth, c.screenHeight),
            expectedStore(c.screenWidth, c.screenHeight);
        memStore.Fill(RGB(1, 2, 3));
        FillWithPattern(screenStore, 0);
        platform::DC mem(memStore), screen(screenStore), expected(expectedStore);
        // A second draw on the same screen, which meanwhile had other pixels
        // drawn outside the picture, must not bring back any of the first.
        for (int draw = 0; draw < 2; ++draw) {
            const std::string name = std::string(c.name) + ", draw " + std::to_string(draw + 1);
            if (draw == 1) {
                for (int y = 0; y < c.screenHeight; ++y)
                    for (int x = 0; x < c.screenWidth; ++x)
                        if (x >= kPictureWidth || y >= kPictureHeight) screen.SetPixel(x, y, RGB(x, 200, y));
            }
            std::copy(screenStore.data(), screenStore.data() + c.screenWidth * c.screenHeight,
                      expectedStore.data());
            WatchingProgress progress(screenStore);
            const std::int32_t iter = draw == 0 ? c.iter : c.iter + 7;

            const Rendered r = RenderOnScreen(Fractal::Mandelbrot, View{}, {}, iter, 30, 40, 60, mem, screen,
                                              progress, c.threads);
            ASSERT_TRUE(expected.BitBlt(0, 0, kPictureWidth, kPictureHeight, mem, 0, 0));
            EXPECT_TRUE(r.onScreen) << name;
            EXPECT_EQ(r.c, std::complex<double>((359 - 180) * 0.01, (347 - 174) * 0.01)) << name;
            EXPECT_EQ(progress.last, 99) << name;
            EXPECT_FALSE(progress.changedWhileMoving) << name;
            EXPECT_TRUE(std::equal(expectedStore.data(),
                                   expectedStore.data() + c.screenWidth * c.screenHeight, screenStore.data()))
                << name;
        }
    }
}

}  // namespace
}  // namespace escape
