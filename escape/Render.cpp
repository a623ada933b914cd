#include "escape/Render.h"

#include <algorithm>
#include <vector>

namespace escape {

std::complex<double> g_c{0.0, 0.0};

platform::COLORREF EscapeColor(std::int32_t k, std::int32_t iter, int red, int green, int blue) {
    if (iter == 0) return platform::RGB(0, 0, 0);
    auto channel = [&](int slider) {
        return static_cast<int>((std::int64_t{slider} * 100 * k / iter) & 0xFF);
    };
    return platform::RGB(channel(red), channel(green), channel(blue));
}

namespace {

// Colours for the counts that occur most: 0 ... min(iter, kTableSize - 1)
// and iter itself; a division per channel per pixel would cost more than
// many a frame's iterations.
constexpr std::int32_t kTableSize = 1 << 16;

class PictureWriter final : public ColumnSink {
public:
    PictureWriter(const std::int32_t* k, std::int32_t iter, int red, int green, int blue,
                  platform::DC& mem, platform::Progress& progress)
        : k_(k), iter_(iter), red_(red), green_(green), blue_(blue), mem_(mem), progress_(progress) {}

    // Runs while the workers compute the first columns.
    void Started() override {
        progress_.SetPos(0);
        position_ = 0;
        const std::int32_t entries = iter_ <= 0 ? 1 : std::min(iter_, kTableSize - 1) + 1;
        table_.resize(static_cast<std::size_t>(entries));
        for (std::int32_t i = 0; i < entries; ++i)
            table_[static_cast<std::size_t>(i)] = EscapeColor(i, iter_, red_, green_, blue_);
        interior_ = EscapeColor(iter_, iter_, red_, green_, blue_);
    }

    void ColumnsReady(int first, int end) override {
        platform::Bitmap* bitmap = mem_.bitmap();
        const bool direct = bitmap != nullptr && bitmap->width() >= kPictureWidth &&
                            bitmap->height() >= kPictureHeight;
        for (int i = first; i < end; ++i) {
            const std::int32_t* column = k_ + PixelIndex(i, 0);
            if (direct) {
                // What SetPixel would store, without its per-call clipping.
                for (int j = 0; j < kPictureHeight; ++j)
                    bitmap->row(j)[i] = platform::Bitmap::toPixel(color(column[j]));
            } else {
                for (int j = 0; j < kPictureHeight; ++j) mem_.SetPixel(i, j, color(column[j]));
            }
            const int position = ProgressPosition(i, kPictureHeight - 1);
            if (position != position_) {
                position_ = position;
                progress_.SetPos(position);
            }
        }
    }

private:
    platform::COLORREF color(std::int32_t k) const {
        if (k >= 0 && static_cast<std::size_t>(k) < table_.size()) return table_[static_cast<std::size_t>(k)];
        if (k == iter_) return interior_;
        return EscapeColor(k, iter_, red_, green_, blue_);
    }

    const std::int32_t* k_;
    std::int32_t iter_;
    int red_, green_, blue_;
    platform::DC& mem_;
    platform::Progress& progress_;
    std::vector<platform::COLORREF> table_;
    platform::COLORREF interior_ = 0;
    int position_ = 0;
};

}  // namespace

void RenderPicture(Fractal fractal, const View& view, std::int32_t iter, int red, int green,
                   int blue, platform::DC& mem, platform::Progress& progress, unsigned threads) {
    std::vector<std::int32_t> counts(kPixelCount);
    PictureWriter writer(counts.data(), iter, red, green, blue, mem, progress);
    ComputeCounts(fractal, view, g_c, iter, counts.data(), threads, writer);
    if (fractal == Fractal::Mandelbrot) {
        // The loop leaves c of its last pixel behind.
        g_c = {PlaneRe(view, kPictureWidth - 1), PlaneIm(view, kPictureHeight - 1)};
    }
}

}  // namespace escape
