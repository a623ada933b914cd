// Renders of deep views at other sizes: every pixel the exact loop's count on
// the finer (or coarser) grid, in the described colours; at the window's size
// the window's own picture; a stop or a view too deep for the grid ends the
// render with its status.
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "escape/LargeRender.h"
#include "escape/Render.h"
#include "escape/deep/DeepEngine.h"
#include "escape/deep/DeepRender.h"
#include "escape/deep/ExactView.h"
#include "escape/deep/Location.h"
#include "tests/escape/deep/MpfrOracle.h"

namespace escape::deep {
namespace {

using platform::Bitmap;

using testing::TenToMinus;

constexpr long kBits = 320;

// The seahorse spot at 1e-30, a fraction of a pixel off the point itself.
ExactView Seahorse() {
    const auto spot = testing::SeahorseSpot(kBits);
    const mpq_class scale = TenToMinus(30);
    return ExactView{spot.first + mpq_class(3711, 10000) * scale, spot.second + mpq_class(2917, 10000) * scale,
                     scale, scale};
}

// A Julia spot: a point of c = i's dendrite whose 5th image is 0, at 1e-30.
ExactView Dendrite() {
    const auto spot = testing::DendriteSpot(2 * kBits);
    const mpq_class scale = TenToMinus(30);
    return ExactView{spot.first + mpq_class(3711, 10000) * scale, spot.second + mpq_class(2917, 10000) * scale,
                     scale, scale};
}

LargeRenderSpec Job(Fractal fractal, std::complex<double> c, std::int32_t iter, int width, int height,
                    const Location& where) {
    LargeRenderSpec job;
    job.fractal = fractal;
    job.view = where.view();
    job.c = c;
    job.iter = iter;
    job.width = width;
    job.height = height;
    job.tiles = DeepTiles(where);
    return job;
}

std::uint32_t Colour(std::int32_t k, std::int32_t iter) { return Bitmap::ToPixel(EscapeColor(k, iter, 30, 40, 60)); }

struct RenderCase {
    const char* name;
    Fractal fractal;
    std::complex<double> c;
    std::int32_t iter;
    int width, height;
};

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

const RenderCase kRenderCases[] = {
    // Four whole tiles: the sharp picture of a screen of twice the density.
    {"seahorse_twice", Fractal::Mandelbrot, {0.4, 0.4}, 4000, 720, 696},
    // Odd sizes: tiles cut at the edges, and half a pixel in the offsets.
    {"seahorse_odd", Fractal::Mandelbrot, {0.4, 0.4}, 4000, 501, 377},
    // Coarser than the window: one tile, mostly unused.
    {"seahorse_small", Fractal::Mandelbrot, {0.4, 0.4}, 4000, 121, 97},
    {"dendrite_odd", Fractal::Julia, {0.0, 1.0}, 3000, 613, 411},
    // Eleven tiles across, one reference orbit: the far tiles' pixels lie
    // two thousand steps from it.
    {"seahorse_wide", Fractal::Mandelbrot, {0.4, 0.4}, 4000, 3961, 200},
    {"dendrite_wide", Fractal::Julia, {0.0, 1.0}, 3000, 3961, 200},
};

class DeepRenders : public ::testing::TestWithParam<RenderCase> {};

// Pixel (x, y) of a W x H render shows off + (x - W / 2) * scaleRe * 360 / W
// (and so on along y), exactly: the exact loop's count there, on a sample.
TEST_P(DeepRenders, AreTheExactLoopsCountsOnTheirGrid) {
    const RenderCase& c = GetParam();
    const ExactView view = c.fractal == Fractal::Mandelbrot ? Seahorse() : Dendrite();
    const Location where(view);
    ASSERT_TRUE(where.Deep());
    std::unique_ptr<Bitmap> picture;
    ASSERT_EQ(RenderToBitmap(Job(c.fractal, c.c, c.iter, c.width, c.height, where), picture), RenderStatus::Ok);
    ASSERT_EQ(picture->width(), c.width);
    ASSERT_EQ(picture->height(), c.height);

    std::mt19937 random(77);
    std::set<std::pair<int, int>> chosen{{0, 0}, {c.width - 1, c.height - 1}, {c.width / 2, c.height / 2}};
    while (chosen.size() < 400) chosen.insert({static_cast<int>(random() % c.width), static_cast<int>(random() % c.height)});
    const std::vector<std::pair<int, int>> pixels(chosen.begin(), chosen.end());
    std::vector<std::int32_t> expected(pixels.size());
    std::atomic<std::size_t> next{0};
    const long bits = c.fractal == Fractal::Julia ? 2 * kBits : kBits;
    auto work = [&] {
        for (std::size_t n; (n = next.fetch_add(1)) < pixels.size();) {
            mpq_class dx(2 * pixels[n].first - c.width, 2), dy(2 * pixels[n].second - c.height, 2);
            dx.canonicalize();
            dy.canonicalize();
            const mpq_class re = view.offRe + dx * view.scaleRe * 360 / c.width;
            const mpq_class im = view.offIm + dy * view.scaleIm * 348 / c.height;
            expected[n] = c.fractal == Fractal::Mandelbrot
                              ? testing::MpfrCount(0, 0, re, im, c.iter, bits)
                              : testing::MpfrCount(re, im, mpq_class(c.c.real()), mpq_class(c.c.imag()), c.iter, bits);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency(), 1u, 8u); ++t) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();

    int exact = 0;
    std::set<std::int32_t> distinct;
    for (std::size_t n = 0; n < pixels.size(); ++n) {
        const auto [x, y] = pixels[n];
        const std::uint32_t got = picture->Row(y)[x];
        distinct.insert(expected[n]);
        if (got == Colour(expected[n], c.iter)) {
            ++exact;
        } else {
            EXPECT_TRUE(got == Colour(expected[n] - 1, c.iter) || got == Colour(expected[n] + 1, c.iter))
                << "(" << x << "," << y << ") is not the colour of " << expected[n] << " or a neighbour";
        }
    }
    EXPECT_GE(exact * 1000, static_cast<int>(pixels.size()) * 999) << exact << " of " << pixels.size();
    EXPECT_GE(distinct.size(), 12u) << "the view shows too little to prove anything";
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeepRenders, ::testing::ValuesIn(kRenderCases),
                         [](const auto& info) { return std::string(info.param.name); });

class IgnoredRows final : public RowSink {
public:
    void RowReady(int) override {}
};

// At the window's size the render is the window's surface, edge and all;
// a view that is not deep keeps the kernel's grid.
TEST(DeepRender, AtTheWindowsSizeIsTheWindowsPicture) {
    const Location where(Seahorse());
    std::vector<std::int32_t> k(kPixelCount);
    IgnoredRows rows;
    ASSERT_EQ(ComputeDeepRows(Fractal::Mandelbrot, where, {0.4, 0.4}, 4000, k.data(), kPictureWidth, 0, rows),
              DeepStatus::Done);
    LargeRenderSpec job = Job(Fractal::Mandelbrot, {0.4, 0.4}, 4000, kPictureWidth, kPictureHeight, where);
    job.surfaceEdge = true;
    std::unique_ptr<Bitmap> picture;
    ASSERT_EQ(RenderToBitmap(job, picture), RenderStatus::Ok);
    const std::uint32_t black = Bitmap::ToPixel(platform::RGB(0, 0, 0));
    for (int y = 0; y <= kPictureHeight; ++y)
        for (int x = 0; x <= kPictureWidth; ++x) {
            const bool edge = x == kPictureWidth || y == kPictureHeight;
            ASSERT_EQ(picture->Row(y)[x],
                      edge ? black : Colour(k[static_cast<std::size_t>(y) * kPictureWidth + x], 4000))
                << x << "," << y;
        }

    EXPECT_FALSE(DeepTiles(Location(escape::View{})));
}

class CountingSink final : public BandSink {
public:
    bool Begin(int, int) override { return true; }
    bool Rows(int, int rows, const std::uint32_t*, std::size_t) override {
        received += rows;
        return true;
    }
    int received = 0;
};

// A view whose finer grid is past what the engine reaches says so, and a
// raised stop ends the render: either way no band goes to the sink.
TEST(DeepRender, AStopOrAGridTooDeepEndsItWithNothingSent) {
    const mpq_class tiny = TenToMinus(1300000);
    const Location tooDeep(ExactView{mpq_class(-1, 10), mpq_class(0), tiny, tiny});
    ASSERT_TRUE(tooDeep.Deep());
    CountingSink sink;
    EXPECT_EQ(RenderLarge(Job(Fractal::Mandelbrot, {0.4, 0.4}, 100, 720, 696, tooDeep), sink), RenderStatus::TooDeep);
    EXPECT_EQ(sink.received, 0);

    const std::atomic<bool> stop{true};
    RenderControl control;
    control.cancel = &stop;
    EXPECT_EQ(RenderLarge(Job(Fractal::Mandelbrot, {0.4, 0.4}, 4000, 720, 696, Location(Seahorse())), sink, control),
              RenderStatus::Cancelled);
    EXPECT_EQ(sink.received, 0);
}

// A render may end halfway (stopped, or its file failing) with the counter
// still holding its orbit: what it holds shows in no other render.
TEST(DeepRender, OneCounterGivesEveryRenderItsOwnPicture) {
    const Location where(Seahorse());
    const LargeRenderSpec first = Job(Fractal::Mandelbrot, {0.4, 0.4}, 4000, 720, 696, where);

    struct Next {
        std::int32_t iter;
        int width, height;
    };
    for (const Next n : {Next{4000, 720, 696}, Next{4000, 501, 377}, Next{3000, 720, 696}}) {
        SCOPED_TRACE(::testing::Message() << n.width << " x " << n.height << ", iter " << n.iter);
        // The first tile alone, as a render that ends there leaves the
        // counter: its orbit kept.
        std::vector<std::int32_t> k(kPixelCount);
        IgnoredRows rows;
        ASSERT_EQ(first.tiles(first, 0, 0, kPictureWidth, kPictureHeight, k.data(), kPictureWidth, 0, rows, nullptr),
                  TileEnd::Finished);
        LargeRenderSpec kept = first;
        kept.iter = n.iter;
        kept.width = n.width;
        kept.height = n.height;
        std::unique_ptr<Bitmap> got, expected;
        ASSERT_EQ(RenderToBitmap(kept, got), RenderStatus::Ok);
        ASSERT_EQ(RenderToBitmap(Job(Fractal::Mandelbrot, {0.4, 0.4}, n.iter, n.width, n.height, where), expected),
                  RenderStatus::Ok);
        for (int y = 0; y < n.height; ++y)
            ASSERT_TRUE(std::equal(got->Row(y), got->Row(y) + n.width, expected->Row(y))) << "row " << y;
    }
}

}  // namespace
}  // namespace escape::deep
