#include "escape/Render.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "escape/Stripes.h"
#include "escape/WorkerPool.h"

namespace escape {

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

// Columns written together, row by row: a cache line of pixels per row.
constexpr int kTileColumns = 16;

// From this many helpers on, the pixels are written by all threads after the
// counts (see RenderPicture), in bands of this many rows; frames below
// kSpreadIter run on the calling thread alone anyway.
constexpr unsigned kSpreadHelpers = 3;
constexpr int kBandRows = 12;
constexpr std::int32_t kSpreadIter = 16;
static_assert(kBandRows % 4 == 0 && kPictureHeight % kBandRows == 0);

class PictureWriter final : public ColumnSink {
public:
    // defer: ColumnsReady only moves the progress bar; WriteRows writes the
    // pixels once all counts are there.
    PictureWriter(const std::int32_t* k, std::int32_t iter, int red, int green, int blue,
                  platform::DC& mem, platform::Progress& progress, bool defer)
        : k_(k), iter_(iter), red_(red), green_(green), blue_(blue), mem_(mem), progress_(progress),
          defer_(defer) {}

    // Whether the surface takes pixels straight into its rows.
    static bool Direct(platform::DC& mem) {
        const platform::Bitmap* bitmap = mem.bitmap();
        return bitmap != nullptr && bitmap->width() >= kPictureWidth && bitmap->height() >= kPictureHeight;
    }

    // Pixels of rows [first, end) (multiples of 4) of every column, on a
    // direct surface; several threads may write separate rows at once.
    void WriteRows(int first, int end) const { WriteBlock(*mem_.bitmap(), 0, kPictureWidth, first, end); }

    bool Heavy() const override { return !defer_; }

    // Runs while the workers compute the first columns.
    void Started() override {
        progress_.SetPos(0);
        position_ = 0;
        const std::int32_t entries = iter_ <= 0 ? 1 : std::min(iter_, kTableSize - 1) + 1;
        table_.assign(static_cast<std::size_t>(entries), 0);
        AddChannel(red_, 0);
        AddChannel(green_, 8);
        AddChannel(blue_, 16);
        interior_ = EscapeColor(iter_, iter_, red_, green_, blue_);
        stored_.resize(table_.size());
        for (std::size_t i = 0; i < table_.size(); ++i) stored_[i] = platform::Bitmap::toPixel(table_[i]);
    }

    void ColumnsReady(int first, int end) override {
        if (!defer_ && Direct(mem_)) {
            WriteBlock(*mem_.bitmap(), first, end, 0, kPictureHeight);
        } else if (!defer_) {
            for (int i = first; i < end; ++i)
                for (int j = 0; j < kPictureHeight; ++j) mem_.SetPixel(i, j, color(k_[PixelIndex(i, j)]));
        }
        // The bar follows how much is done; it steps through every position,
        // as the pixel loop's bar does.
        columnsDone_ += end - first;
        const int position = ProgressPosition(columnsDone_ - 1, kPictureHeight - 1);
        while (position_ < position) progress_.SetPos(++position_);
    }

private:
    // What SetPixel would store, row by row across columns [first, end) so
    // that the stores stay close together.
    void WriteBlock(platform::Bitmap& bitmap, int first, int end, int firstRow, int endRow) const {
        const std::uint32_t* stored = stored_.data();
        const std::uint32_t entries = static_cast<std::uint32_t>(stored_.size());
        auto pixel = [&](std::int32_t n) {
            return static_cast<std::uint32_t>(n) < entries ? stored[n] : platform::Bitmap::toPixel(color(n));
        };
        for (int tile = first; tile < end; tile += kTileColumns) {
            const int columns = std::min(end - tile, kTileColumns);
            const std::int32_t* counts = k_ + PixelIndex(tile, 0);
            // Four rows at a time: four neighbouring counts of a column
            // come in one load.
            static_assert(kPictureHeight % 4 == 0);
            for (int j = firstRow; j < endRow; j += 4) {
                std::uint32_t* row0 = bitmap.row(j) + tile;
                std::uint32_t* row1 = bitmap.row(j + 1) + tile;
                std::uint32_t* row2 = bitmap.row(j + 2) + tile;
                std::uint32_t* row3 = bitmap.row(j + 3) + tile;
                for (int c = 0; c < columns; ++c) {
                    const std::int32_t* n = counts + c * kPictureHeight + j;
                    row0[c] = pixel(n[0]);
                    row1[c] = pixel(n[1]);
                    row2[c] = pixel(n[2]);
                    row3[c] = pixel(n[3]);
                }
            }
        }
    }

    // ORs (slider * 100 * k / iter) & 0xFF, shifted, into table entry k.
    // The quotient grows by a fixed step and a carried remainder, which
    // needs no division per entry and gives exactly the truncated quotient.
    void AddChannel(int slider, int shift) {
        const std::int64_t numerator = std::int64_t{slider} * 100;
        if (iter_ <= 0 || numerator < 0) {
            for (std::size_t k = 0; k < table_.size(); ++k) {
                const std::int64_t value = iter_ == 0 ? 0 : numerator * static_cast<std::int64_t>(k) / iter_;
                table_[k] |= static_cast<platform::COLORREF>(value & 0xFF) << shift;
            }
            return;
        }
        const std::int64_t step = numerator / iter_;
        const std::int64_t carry = numerator % iter_;
        std::int64_t quotient = 0;
        std::int64_t remainder = 0;
        for (std::size_t k = 0; k < table_.size(); ++k) {
            table_[k] |= static_cast<platform::COLORREF>(quotient & 0xFF) << shift;
            quotient += step;
            remainder += carry;
            if (remainder >= iter_) {
                remainder -= iter_;
                ++quotient;
            }
        }
    }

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
    std::vector<std::uint32_t> stored_;  // the same colours as the bitmap stores them
    platform::COLORREF interior_ = 0;
    int position_ = 0;
    int columnsDone_ = 0;
    const bool defer_;
};

}  // namespace

namespace {

Rendered Render(Fractal fractal, const View& view, std::complex<double> c, std::int32_t iter, int red,
                int green, int blue, platform::DC& mem, platform::DC* screen, platform::Progress& progress,
                unsigned threads) {
    // Kept from draw to draw: a fresh half-megabyte block costs its page
    // faults every time.
    thread_local std::vector<std::int32_t> counts(kPixelCount);
    // With helpers, writing the pixels on the calling thread alone would
    // take longer than computing them: they are written by all, in bands
    // of rows, once the counts are in; and each band goes on to the screen
    // store at once, from the cache of the thread that wrote it.
    const unsigned asked = threads == 0 ? ~0u : threads - 1;
    const unsigned helpers = threads == 1 ? 0 : std::min(asked, WorkerPool::Shared().size());
    const bool spread = helpers >= kSpreadHelpers && iter >= kSpreadIter && PictureWriter::Direct(mem);
    // BitBlt does nothing and fails without a store on either side.
    const bool copy = screen != nullptr && screen->bitmap() != nullptr && mem.bitmap() != nullptr;
    PictureWriter writer(counts.data(), iter, red, green, blue, mem, progress, spread);
    ComputeCounts(fractal, view, c, iter, counts.data(), threads, writer);
    if (spread) {
        struct Bands {
            const PictureWriter* writer;
            platform::DC& mem;
            platform::DC* screen;
            Stripes bands;
        } bands{&writer, mem, copy ? screen : nullptr, Stripes(kPictureHeight / kBandRows, helpers + 1)};
        WorkerPool::Shared().Run(
            helpers,
            [](void* context, unsigned participant) {
                Bands& b = *static_cast<Bands*>(context);
                for (int band; (band = b.bands.Take(participant)) >= 0;) {
                    const int first = band * kBandRows;
                    b.writer->WriteRows(first, first + kBandRows);
                    // Rows apart from every other band's: the copies don't meet.
                    if (b.screen != nullptr) b.screen->BitBlt(0, first, kPictureWidth, kBandRows, b.mem, 0, first);
                }
            },
            &bands);
    } else if (copy) {
        screen->BitBlt(0, 0, kPictureWidth, kPictureHeight, mem, 0, 0);
    }
    // The Mandelbrot loop overwrites c at every pixel and leaves the last one's.
    if (fractal == Fractal::Mandelbrot) c = {PlaneRe(view, kPictureWidth - 1), PlaneIm(view, kPictureHeight - 1)};
    return {c, copy};
}

}  // namespace

std::complex<double> RenderPicture(Fractal fractal, const View& view, std::complex<double> c,
                                   std::int32_t iter, int red, int green, int blue,
                                   platform::DC& mem, platform::Progress& progress,
                                   unsigned threads) {
    return Render(fractal, view, c, iter, red, green, blue, mem, nullptr, progress, threads).c;
}

Rendered RenderOnScreen(Fractal fractal, const View& view, std::complex<double> c, std::int32_t iter,
                        int red, int green, int blue, platform::DC& mem, platform::DC& screen,
                        platform::Progress& progress, unsigned threads) {
    return Render(fractal, view, c, iter, red, green, blue, mem, &screen, progress, threads);
}

}  // namespace escape
