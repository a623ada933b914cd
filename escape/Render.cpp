#include "escape/Render.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>
#include <vector>

#include "escape/PixelRow.h"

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

// The colour of every count for one iter and one set of sliders: from a
// table where it can, as the bitmap stores it.
class Palette {
public:
    // The palette for these settings. Each thread keeps its last one:
    // zooming keeps iter and the sliders, and the table of a large iter
    // takes a good part of a short draw to build.
    static const Palette& For(std::int32_t iter, int red, int green, int blue) {
        thread_local Palette last;
        if (!last.built_ || last.iter_ != iter || last.red_ != red || last.green_ != green || last.blue_ != blue)
            last.Build(iter, red, green, blue);
        return last;
    }

    // Entry k is count k's pixel, for k < entries(). The table runs on to
    // mask() + 1 entries, a power of two, so that a mask keeps any word
    // inside it.
    const std::uint32_t* stored() const { return stored_.data(); }
    std::uint32_t entries() const { return entries_; }
    std::uint32_t Mask() const { return static_cast<std::uint32_t>(stored_.size()) - 1; }

    platform::COLORREF color(std::int32_t k) const {
        if (k >= 0 && static_cast<std::uint32_t>(k) < entries_)
            return platform::Bitmap::ToColor(stored_[static_cast<std::size_t>(k)]);
        if (k == iter_) return interior_;
        return EscapeColor(k, iter_, red_, green_, blue_);
    }

private:
    // (slider * 100 * k / iter) & 0xFF for k = 0, 1, 2, ... in turn. The
    // quotient grows by a fixed step and a carried remainder, which needs
    // no division per entry and gives exactly the truncated quotient.
    class Channel {
    public:
        Channel(int slider, std::int32_t iter)
            : numerator_(std::int64_t{slider} * 100), iter_(iter), stepwise_(iter > 0 && numerator_ >= 0),
              step_(stepwise_ ? numerator_ / iter : 0), carry_(stepwise_ ? numerator_ % iter : 0) {}

        // The value at k, called with k = 0, 1, 2, ...
        int Next(std::int32_t k) {
            if (!stepwise_) {
                const std::int64_t value = iter_ == 0 ? 0 : numerator_ * k / iter_;
                return static_cast<int>(value & 0xFF);
            }
            const int value = static_cast<int>(quotient_ & 0xFF);
            quotient_ += step_;
            remainder_ += carry_;
            if (remainder_ >= iter_) {
                remainder_ -= iter_;
                ++quotient_;
            }
            return value;
        }

    private:
        const std::int64_t numerator_;
        const std::int32_t iter_;
        const bool stepwise_;
        const std::int64_t step_, carry_;
        std::int64_t quotient_ = 0, remainder_ = 0;
    };

    void Build(std::int32_t iter, int red, int green, int blue) {
        iter_ = iter;
        red_ = red;
        green_ = green;
        blue_ = blue;
        const std::int32_t entries = iter <= 0 ? 1 : std::min(iter, kTableSize - 1) + 1;
        entries_ = static_cast<std::uint32_t>(entries);
        stored_.resize(std::bit_ceil(static_cast<std::size_t>(entries)));
        // All three channels in one pass.
        Channel r(red, iter), g(green, iter), b(blue, iter);
        for (std::int32_t k = 0; k < entries; ++k)
            stored_[static_cast<std::size_t>(k)] =
                platform::Bitmap::ToPixel(platform::RGB(r.Next(k), g.Next(k), b.Next(k)));
        // No count comes here.
        std::fill(stored_.begin() + entries, stored_.end(), stored_[static_cast<std::size_t>(entries) - 1]);
        interior_ = EscapeColor(iter, iter, red, green, blue);
        built_ = true;
    }

    bool built_ = false;
    std::int32_t iter_ = 0;
    int red_ = 0, green_ = 0, blue_ = 0;
    std::uint32_t entries_ = 0;
    std::vector<std::uint32_t> stored_;
    platform::COLORREF interior_ = 0;
};

// A spare store the size of `like`, for the next contents of a surface.
// Each thread keeps its own per use, the size of the last one it drew on.
platform::Bitmap& Spare(std::unique_ptr<platform::Bitmap>& spare, const platform::Bitmap& like) {
    if (!spare || spare->width() != like.width() || spare->height() != like.height())
        spare = std::make_unique<platform::Bitmap>(like.width(), like.height());
    return *spare;
}

}  // namespace

// Turns the counts of each row into its pixels as soon as they are final,
// on the thread that computed them, while they are in its cache. On a
// surface that takes pixels straight into its rows the kernel puts the
// counts right there, and each pixel replaces its own count.
class alignas(64) ScreenDraw::Writer final : public RowSink {
public:
    // target: the store that takes the pixels straight into its rows, or
    // null, and then counts: room for the counts, row by row.
    // next: the screen store's next contents, where each finished row goes
    // on from target, if anywhere; screen: that store now.
    Writer(platform::Bitmap* target, std::int32_t* counts, std::int32_t iter, int red, int green, int blue,
           platform::Bitmap* next, const platform::Bitmap* screen, platform::Progress& progress)
        : iter_(iter), palette_(Palette::For(iter, red, green, blue)), target_(target), next_(next),
          screen_(screen), progress_(progress), direct_(target != nullptr),
          // Bitmap pixels are 32-bit words, as counts are.
          k_(direct_ ? reinterpret_cast<std::int32_t*>(target->Row(0)) : counts),
          stride_(direct_ ? target->width() : kPictureWidth) {}

    // Whether the surface takes pixels straight into its rows.
    static bool Direct(platform::DC& mem) {
        const platform::Bitmap* bitmap = mem.bitmap();
        return bitmap != nullptr && bitmap->width() >= kPictureWidth && bitmap->height() >= kPictureHeight;
    }

    bool direct() const { return direct_; }
    // Where the kernel puts the counts: pixel (i, j)'s at k()[j * stride() + i].
    std::int32_t* k() const { return k_; }
    int stride() const { return stride_; }

    // Runs before the workers start.
    void Started() override {
        progress_.SetPos(0);
        position_ = 0;
    }

    // What SetPixel would store, in place of the row's counts; rows apart,
    // so threads don't meet.
    void RowReady(int j) override {
        if (!direct_) return;
        const std::uint32_t* stored = palette_.stored();
        const std::uint32_t entries = palette_.entries();
        std::uint32_t* row = target_->Row(j);  // its counts, as unsigned words
        if (next_ != nullptr) {
            // The rest of the screen's row stays as it is.
            const std::uint32_t* now = screen_->Row(j);
            std::copy(now + kPictureWidth, now + screen_->width(), next_->Row(j) + kPictureWidth);
        }
        if (iter_ < kTableSize) {
            // Every count is 0 ... iter, all in the table; the mask only
            // keeps a stray one inside it, and costs less than a clamp.
            PixelRow(stored, palette_.Mask(), row, next_ != nullptr ? next_->Row(j) : nullptr, kPictureWidth);
            return;
        }
        for (int i = 0; i < kPictureWidth; ++i) {
            const std::uint32_t n = row[i];
            row[i] = n < entries ? stored[n]
                                 : platform::Bitmap::ToPixel(palette_.color(static_cast<std::int32_t>(n)));
        }
        if (next_ != nullptr) std::copy(row, row + kPictureWidth, next_->Row(j));
    }

    // The bar follows how much is done; it steps through every position,
    // as the pixel loop's bar does, and ends at the last pixel's.
    void RowsDone(int rows) override {
        const int position = ProgressPosition(rows * kPictureWidth);
        while (position_ < position) progress_.SetPos(++position_);
    }

    // A surface that is not direct gets every pixel through SetPixel, on
    // the calling thread, once all counts are in.
    void WriteThroughDC(platform::DC& mem) const {
        for (int i = 0; i < kPictureWidth; ++i)
            for (int j = 0; j < kPictureHeight; ++j) mem.SetPixel(i, j, palette_.color(k_[j * stride_ + i]));
    }

private:
    std::int32_t iter_;
    const Palette& palette_;
    platform::Bitmap* const target_;
    platform::Bitmap* const next_;
    const platform::Bitmap* const screen_;
    platform::Progress& progress_;
    const bool direct_;
    std::int32_t* const k_;
    const int stride_;
    // The asking thread's own, written at every progress step: on a line
    // of its own, away from what the other threads read at every row.
    alignas(64) int position_ = 0;
};

ScreenDraw::ScreenDraw(platform::DC& mem, platform::DC* screen) : mem_(mem), screen_(screen) {
    // BitBlt does nothing and fails without a store on either side.
    copy_ = screen != nullptr && screen->bitmap() != nullptr && mem.bitmap() != nullptr;
    direct_ = Writer::Direct(mem);
    platform::Bitmap* const store = copy_ ? screen->bitmap() : nullptr;
    // Where the whole picture lands on a screen store of its own, the
    // threads that finish the rows also build the store's next contents.
    swap_ = copy_ && direct_ && store != mem.bitmap() && store->width() >= kPictureWidth &&
            store->height() >= kPictureHeight;
}

bool ScreenDraw::Compute(Fractal fractal, const View& view, std::complex<double> c, std::int32_t iter, int red,
                         int green, int blue, platform::Progress& progress, unsigned threads,
                         const std::atomic<bool>* stop) {
    // The Mandelbrot loop overwrites c at every pixel and leaves the last one's.
    const std::complex<double> after = fractal == Fractal::Mandelbrot
                                           ? std::complex<double>{PlaneRe(view, kPictureWidth - 1),
                                                                  PlaneIm(view, kPictureHeight - 1)}
                                           : c;
    return Compute(
        [&](std::int32_t* k, int stride, RowSink& sink) {
            return ComputeRows(fractal, view, c, iter, k, stride, threads, sink, stop);
        },
        iter, red, green, blue, progress, after);
}

bool ScreenDraw::Compute(const Counter& count, std::int32_t iter, int red, int green, int blue,
                         platform::Progress& progress, std::complex<double> cAfter) {
    c_ = cAfter;
    // The memory surface's next contents: the counts go into its rows and
    // become pixels there. Its edge beyond the picture is the surface's own.
    thread_local std::unique_ptr<platform::Bitmap> nextMem, nextScreen;
    std::vector<std::int32_t>& counts = counts_;
    if (direct_) {
        const platform::Bitmap& now = *mem_.bitmap();
        nextMem_ = &Spare(nextMem, now);
        for (int j = 0; j < kPictureHeight; ++j)
            std::copy(now.Row(j) + kPictureWidth, now.Row(j) + now.width(), nextMem_->Row(j) + kPictureWidth);
        for (int j = kPictureHeight; j < now.height(); ++j)
            std::copy(now.Row(j), now.Row(j) + now.width(), nextMem_->Row(j));
    } else {
        counts.resize(kPixelCount);
    }
    platform::Bitmap* const store = copy_ ? screen_->bitmap() : nullptr;
    nextScreen_ = swap_ ? &Spare(nextScreen, *store) : nullptr;
    writer_ = std::make_unique<Writer>(direct_ ? nextMem_ : nullptr, counts.data(), iter, red, green, blue,
                                       nextScreen_, store, progress);
    computed_ = count(writer_->k(), writer_->stride(), *writer_) == KernelEnd::Finished;
    return computed_;
}

Rendered ScreenDraw::Commit() {
    if (!computed_) return {c_, false};
    if (direct_) {
        // The context keeps pointing at the same store; only the pixels
        // change places.
        std::swap(*mem_.bitmap(), *nextMem_);
    } else {
        writer_->WriteThroughDC(mem_);
    }
    if (swap_) {
        platform::Bitmap* const store = screen_->bitmap();
        for (int j = kPictureHeight; j < store->height(); ++j)
            std::copy(store->Row(j), store->Row(j) + store->width(), nextScreen_->Row(j));
        std::swap(*store, *nextScreen_);
    } else if (copy_) {
        screen_->BitBlt(0, 0, kPictureWidth, kPictureHeight, mem_, 0, 0);
    }
    computed_ = false;
    return {c_, copy_};
}

ScreenDraw::~ScreenDraw() = default;

std::complex<double> RenderPicture(Fractal fractal, const View& view, std::complex<double> c,
                                   std::int32_t iter, int red, int green, int blue,
                                   platform::DC& mem, platform::Progress& progress,
                                   unsigned threads) {
    ScreenDraw draw(mem, nullptr);
    (void)draw.Compute(fractal, view, c, iter, red, green, blue, progress, threads);
    return draw.Commit().c;
}

Rendered RenderOnScreen(Fractal fractal, const View& view, std::complex<double> c, std::int32_t iter,
                        int red, int green, int blue, platform::DC& mem, platform::DC& screen,
                        platform::Progress& progress, unsigned threads) {
    ScreenDraw draw(mem, &screen);
    (void)draw.Compute(fractal, view, c, iter, red, green, blue, progress, threads);
    return draw.Commit();
}

}  // namespace escape
