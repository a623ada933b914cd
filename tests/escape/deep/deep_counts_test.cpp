#include <gtest/gtest.h>
#include <gmpxx.h>
#include <hwy/targets.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "escape/EscapeKernel.h"
#include "escape/deep/DeepEngine.h"
#include "escape/deep/ExactView.h"
#include "escape/deep/Location.h"
#include "tests/escape/deep/MpfrOracle.h"

namespace escape::deep {
namespace {

using testing::MpfrCount;

using testing::TenToMinus;

enum class Spot {
    Seahorse,    // the Misiurewicz point z_25 = z_23 in the seahorse valley: slow spirals, long counts
    Spiral,      // the Misiurewicz point z_5 = z_4 near 0.96i: a fast spiral
    Dendrite,    // Julia of c = i: a point whose 5th image is 0
    FixedPoint,  // a Julia set's repelling fixed point
    Copy,        // a small copy of period 1207 beside the seahorse spot, off the view's centre
};

struct DeepCase {
    const char* name;
    Fractal fractal;
    Spot spot;
    int depth;  // the scale is 10^-depth along both axes
    std::complex<double> c;
    std::int32_t iter;
    int sample;  // pixels checked against the oracle
};

void PrintTo(const DeepCase& c, std::ostream* out) { *out << c.name; }

constexpr std::complex<double> kUnused{0.4, 0.4};

const DeepCase kDeepCases[] = {
    {"seahorse_1e_15", Fractal::Mandelbrot, Spot::Seahorse, 15, kUnused, 10000, 1500},
    {"seahorse_1e_30", Fractal::Mandelbrot, Spot::Seahorse, 30, kUnused, 20000, 1000},
    {"seahorse_1e_100", Fractal::Mandelbrot, Spot::Seahorse, 100, kUnused, 100000, 600},
    {"spiral_1e_300", Fractal::Mandelbrot, Spot::Spiral, 300, kUnused, 10000, 600},
    // Pixels of the copy pass 0 every 1207 steps while the reference, 100
    // pixels away, does not: they stay exact only by being rebased.
    {"copy_off_centre_1e_29", Fractal::Mandelbrot, Spot::Copy, 29, kUnused, 20000, 1200},
    {"spiral_1e_1000", Fractal::Mandelbrot, Spot::Spiral, 1000, kUnused, 20000, 300},
    {"julia_rabbit_1e_100", Fractal::Julia, Spot::FixedPoint, 100, {-0.12, 0.75}, 3000, 1000},
    // Just outside the period-2 bulb: orbits crawl past a nearly parabolic
    // cycle, and a few pixels need more than a double delta can carry.
    {"julia_near_parabolic_1e_100", Fractal::Julia, Spot::FixedPoint, 100, {-0.8, 0.156}, 3000, 2000},
    {"julia_dendrite_1e_30", Fractal::Julia, Spot::Dendrite, 30, {0.0, 1.0}, 5000, 1000},
    {"julia_dendrite_1e_300", Fractal::Julia, Spot::Dendrite, 300, {0.0, 1.0}, 5000, 600},
};

// Bits that keep the oracle's loop exact for the case's pixels: the depth
// and a margin, twice the depth where the spot's orbit passes the critical
// point, whose neighbourhood it squares.
long OracleBits(const DeepCase& c) {
    const long depth = static_cast<long>(c.depth * 3.33) * (c.spot == Spot::Dendrite ? 2 : 1);
    return (depth + 192 + 63) / 64 * 64;
}

ExactView ViewOf(const DeepCase& c) {
    const long bits = OracleBits(c);
    std::pair<mpq_class, mpq_class> centre;
    switch (c.spot) {
        case Spot::Seahorse:
        case Spot::Copy:
            centre = testing::SeahorseSpot(bits);
            break;
        case Spot::Spiral:
            centre = testing::SpiralSpot(bits);
            break;
        case Spot::Dendrite:
            centre = testing::DendriteSpot(bits);
            break;
        case Spot::FixedPoint:
            centre = c.c.real() == -0.8 ? testing::JuliaFixedPoint(c.c, 1.5275031186435346, -0.075912178352287862, bits)
                                        : testing::JuliaFixedPoint(c.c, 1.2766277683299134, -0.48285680127870356, bits);
            break;
    }
    if (c.spot == Spot::Copy) {
        // The copy nearest a point 1e-16 off the seahorse spot, about 25
        // pixels wide, its nucleus 100 pixels left and 60 up of the centre.
        const mpq_class near = TenToMinus(16);
        const mpq_class re = centre.first + 37 * near, im = centre.second + 21 * near;
        const int period = testing::BoxPeriod(re, im, 100 * near.get_d(), 100000, bits);
        const auto nucleus = testing::Nucleus(period, re, im, bits);
        const mpq_class scale(testing::CopySize(nucleus.first, nucleus.second, period, bits) / 10);
        return ExactView{nucleus.first + 100 * scale, nucleus.second + 60 * scale, scale, scale};
    }
    // A fraction of a pixel off the spot: no pixel sits on the boundary point
    // itself, whose count only grows with the precision it is computed at.
    const mpq_class scale = TenToMinus(c.depth);
    return ExactView{centre.first + mpq_class(3711, 10000) * scale, centre.second + mpq_class(2917, 10000) * scale,
                     scale, scale};
}

class IgnoredRows final : public RowSink {
public:
    void RowReady(int) override {}
};

std::vector<std::int32_t> EngineCounts(const DeepCase& c, const Location& location, unsigned threads) {
    std::vector<std::int32_t> k(kPixelCount, -7);
    IgnoredRows sink;
    const DeepStatus status =
        ComputeDeepRows(c.fractal, location, c.c, c.iter, k.data(), kPictureWidth, threads, sink);
    EXPECT_EQ(status, DeepStatus::Done);
    return k;
}

// The oracle's counts for a sample of pixels (row-major indices), on
// several threads.
std::vector<std::int32_t> OracleCounts(const DeepCase& c, const ExactView& view, const std::vector<int>& pixels) {
    std::vector<std::int32_t> k(pixels.size());
    const long bits = OracleBits(c);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t n; (n = next.fetch_add(1)) < pixels.size();) {
            const int i = pixels[n] % kPictureWidth, j = pixels[n] / kPictureWidth;
            // Pixel (i, j) shows off + (i - 180, j - 174) * scale, exactly.
            const mpq_class re = view.offRe + (i - 180) * view.scaleRe;
            const mpq_class im = view.offIm + (j - 174) * view.scaleIm;
            k[n] = c.fractal == Fractal::Mandelbrot ? MpfrCount(0, 0, re, im, c.iter, bits)
                                                    : MpfrCount(re, im, mpq_class(c.c.real()),
                                                                mpq_class(c.c.imag()), c.iter, bits);
        }
    };
    std::vector<std::thread> threads;
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned t = 0; t < n; ++t) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
    return k;
}

std::vector<int> Sample(int size, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pixel(0, kPixelCount - 1);
    std::set<int> chosen{174 * kPictureWidth + 180, 0, kPixelCount - 1};
    while (static_cast<int>(chosen.size()) < size) chosen.insert(pixel(random));
    return {chosen.begin(), chosen.end()};
}

class DeepCounts : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepCounts, MatchAnExactLoopOnASampleOfPixels) {
    const DeepCase& c = GetParam();
    const ExactView view = ViewOf(c);
    const Location location(view);
    ASSERT_TRUE(location.Deep());
    const std::vector<std::int32_t> k = EngineCounts(c, location, 0);
    const std::vector<int> pixels = Sample(c.sample, 1234);
    const std::vector<std::int32_t> expected = OracleCounts(c, view, pixels);

    int exact = 0, offByOne = 0;
    std::ostringstream worse;
    std::set<std::int32_t> distinct;
    for (std::size_t n = 0; n < pixels.size(); ++n) {
        const std::int32_t got = k[static_cast<std::size_t>(pixels[n])];
        distinct.insert(expected[n]);
        if (got == expected[n]) {
            ++exact;
        } else if (std::abs(got - expected[n]) == 1) {
            ++offByOne;
        } else if (worse.tellp() < 400) {
            worse << " (" << pixels[n] % kPictureWidth << "," << pixels[n] / kPictureWidth << ") expected "
                  << expected[n] << " got " << got << ";";
        }
    }
    const int checked = static_cast<int>(pixels.size());
    EXPECT_EQ(worse.str(), "") << "pixels off by more than one";
    EXPECT_GE(exact * 1000, checked * 999) << exact << " of " << checked << " exact, " << offByOne << " off by one";
    // A picture with detail, not a few flat blocks.
    EXPECT_GE(distinct.size(), 12u) << "the view shows too little to prove anything";
}

INSTANTIATE_TEST_SUITE_P(Views, DeepCounts, ::testing::ValuesIn(kDeepCases),
                         [](const auto& info) { return std::string(info.param.name); });

const DeepCase& Named(const std::string& name) {
    for (const DeepCase& c : kDeepCases)
        if (name == c.name) return c;
    ADD_FAILURE() << "no case " << name;
    return kDeepCases[0];
}

// Rebasing keeps nearly every pixel's delta exact enough for its count; only
// the few whose counts hang on more than a double's bits are counted again.
// (Without it the copy's pixels, which pass 0 far from the reference, lose
// their precision: ten times as many.)
TEST(DeepCounts, FewPixelsAreCountedAgain) {
    for (const char* name : {"copy_off_centre_1e_29", "julia_near_parabolic_1e_100", "seahorse_1e_100"}) {
        const DeepCase& c = Named(name);
        DeepPicture picture;
        ASSERT_EQ(picture.Prepare(c.fractal, Location(ViewOf(c)), c.c, c.iter), DeepStatus::Done);
        std::vector<std::int32_t> k(kPixelCount);
        IgnoredRows sink;
        ASSERT_EQ(picture.ComputeRows(k.data(), kPictureWidth, 0, sink), DeepStatus::Done);
        EXPECT_LT(picture.Recounted(), kPixelCount / 100) << name;
    }
}

// Every SIMD target this build has and this CPU runs, down to the scalar
// fallback: blocks and loose lanes, the extended range and recounts.
TEST(DeepCounts, AreExactOnEverySimdTarget) {
    for (const char* name : {"copy_off_centre_1e_29", "julia_dendrite_1e_300"}) {
        DeepCase c = Named(name);
        c.sample = 300;
        const ExactView view = ViewOf(c);
        const std::vector<int> pixels = Sample(c.sample, 99);
        const std::vector<std::int32_t> expected = OracleCounts(c, view, pixels);
        for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(target);
            ASSERT_STREQ(DeepEngineTarget(), hwy::TargetName(target));
            const std::vector<std::int32_t> k = EngineCounts(c, Location(view), 0);
            int exact = 0;
            for (std::size_t n = 0; n < pixels.size(); ++n) {
                const std::int32_t got = k[static_cast<std::size_t>(pixels[n])];
                exact += got == expected[n];
                EXPECT_LE(std::abs(got - expected[n]), 1) << name << " on " << hwy::TargetName(target);
            }
            EXPECT_GE(exact * 1000, c.sample * 999) << name << " on " << hwy::TargetName(target);
        }
        hwy::SetSupportedTargetsForTest(0);
    }
}

}  // namespace
}  // namespace escape::deep
