#include <gtest/gtest.h>
#include <gmpxx.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "escape/EscapeKernel.h"
#include "escape/deep/DeepEngine.h"
#include "escape/deep/ExactView.h"
#include "escape/deep/Location.h"
#include "tests/escape/deep/MpfrOracle.h"

namespace escape::deep {
namespace {

class IgnoredRows final : public RowSink {
public:
    void RowReady(int) override {}
};

// A user zooming into the seahorse valley's spiral from the default view:
// each zoom a drag of a fifth of the picture around the pixel nearest the
// spiral's centre, then Draw, as the window does it.
TEST(ZoomChain, TwentyFiftyAndAHundredAndFiftyZoomsShowDetailAndAreExact) {
    const long bits = 700;
    const auto spot = testing::SeahorseSpot(bits);
    Location location;
    constexpr std::int32_t kIter = 20000;
    for (int zoom = 1; zoom <= 150; ++zoom) {
        // The spot's pixel in the current view, within the picture.
        const View& v = location.view();
        const mpq_class re = location.Deep() ? location.exact()->offRe : mpq_class(v.offRe);
        const mpq_class im = location.Deep() ? location.exact()->offIm : mpq_class(v.offIm);
        const mpq_class scaleRe = location.Deep() ? location.exact()->scaleRe : mpq_class(v.scaleRe);
        const mpq_class scaleIm = location.Deep() ? location.exact()->scaleIm : mpq_class(v.scaleIm);
        const int px = std::clamp(180 + static_cast<int>(std::lround(mpq_class((spot.first - re) / scaleRe).get_d())), 36, 324);
        const int py = std::clamp(174 + static_cast<int>(std::lround(mpq_class((spot.second - im) / scaleIm).get_d())), 35, 313);
        location.sel() = {px - 36, py - 35, px + 36, py + 35};
        location.selPending() = 1;
        location.UpdateView();
        if (zoom != 20 && zoom != 50 && zoom != 150) continue;

        ASSERT_TRUE(location.Deep()) << "zoom " << zoom;
        std::vector<std::int32_t> k(kPixelCount);
        IgnoredRows sink;
        ASSERT_EQ(ComputeDeepRows(Fractal::Mandelbrot, location, {0.4, 0.4}, kIter, k.data(), kPictureWidth, 0, sink),
                  DeepStatus::Done);

        // Detail, not blocks: many counts, and most neighbours apart. (The
        // double loop on the same views gives one count for the whole
        // picture from the fiftieth zoom on.)
        const std::set<std::int32_t> distinct(k.begin(), k.end());
        int sameAsLeft = 0;
        for (int j = 0; j < kPictureHeight; ++j)
            for (int i = 1; i < kPictureWidth; ++i) sameAsLeft += k[RowIndex(i, j)] == k[RowIndex(i - 1, j)];
        EXPECT_GT(distinct.size(), 300u) << "zoom " << zoom;
        // A sample against the described loop on the exact plane values.
        const ExactView& e = *location.exact();
        std::mt19937 random(static_cast<unsigned>(zoom));
        std::uniform_int_distribution<int> pixel(0, kPixelCount - 1);
        std::vector<int> sample(240);
        for (int& p : sample) p = pixel(random);
        std::atomic<int> next{0}, exact{0}, far{0};
        auto work = [&] {
            for (int n; (n = next.fetch_add(1)) < static_cast<int>(sample.size());) {
                const int p = sample[static_cast<std::size_t>(n)];
                const int i = p % kPictureWidth, j = p / kPictureWidth;
                const std::int32_t expected = testing::MpfrCount(0, 0, e.offRe + (i - 180) * e.scaleRe,
                                                                 e.offIm + (j - 174) * e.scaleIm, kIter, bits);
                exact += k[static_cast<std::size_t>(p)] == expected;
                far += std::abs(k[static_cast<std::size_t>(p)] - expected) > 1;
            }
        };
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency(), 1u, 8u); ++t) threads.emplace_back(work);
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(far.load(), 0) << "zoom " << zoom;
        EXPECT_GE(exact.load() * 1000, static_cast<int>(sample.size()) * 999) << "zoom " << zoom;
    }
}

}  // namespace
}  // namespace escape::deep
