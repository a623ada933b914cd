#include "escape/LargeRender.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "escape/Render.h"
#include "platform/gdi.h"

namespace escape {
namespace {

constexpr int kTileWidth = kPictureWidth;
constexpr int kTileHeight = kPictureHeight;

// Rows handed to the sink at a time, with a look at the flag in between: a
// band of the widest render takes the encoder some tens of milliseconds.
constexpr int kSinkChunkRows = 16;

// How long a wait goes before it looks at the flag again.
constexpr std::chrono::milliseconds kWaitSlice{5};

// Counts with an entry of their own; beyond it (only iter above this has
// such counts) each pixel's colour is worked out on its own.
constexpr std::int32_t kTableLimit = 1 << 20;

const std::uint32_t kEdgePixel = platform::Bitmap::ToPixel(platform::RGB(0, 0, 0));

// The stored pixel of every count, as the window's picture has it.
class Colors {
public:
    Colors(std::int32_t iter, int red, int green, int blue) : iter_(iter), red_(red), green_(green), blue_(blue) {
        const std::int32_t entries = iter <= 0 ? 1 : std::min(iter, kTableLimit - 1) + 1;
        table_.resize(static_cast<std::size_t>(entries));
        for (std::int32_t k = 0; k < entries; ++k)
            table_[static_cast<std::size_t>(k)] = platform::Bitmap::ToPixel(EscapeColor(k, iter, red, green, blue));
    }

    std::uint32_t Pixel(std::int32_t k) const {
        if (k >= 0 && static_cast<std::size_t>(k) < table_.size()) return table_[static_cast<std::size_t>(k)];
        return platform::Bitmap::ToPixel(EscapeColor(k, iter_, red_, green_, blue_));
    }

private:
    std::int32_t iter_;
    int red_, green_, blue_;
    std::vector<std::uint32_t> table_;
};

// The window's view of the tile whose top-left pixel is (360 tx, 348 ty):
// the grid of the header, one tile at a time.
View TileView(const LargeRenderSpec& job, int tx, int ty) {
    const View& v = job.view;
    View tile;
    tile.scaleRe = v.scaleRe * (static_cast<double>(kPictureWidth) / job.width);
    tile.scaleIm = v.scaleIm * (static_cast<double>(kPictureHeight) / job.height);
    const double dx = static_cast<double>(kTileWidth * tx + kReferenceX) - job.width / 2.0;
    const double dy = static_cast<double>(kTileHeight * ty + kReferenceY) - job.height / 2.0;
    tile.offRe = dx == 0 ? v.offRe : dx * tile.scaleRe + v.offRe;
    tile.offIm = dy == 0 ? v.offIm : dy * tile.scaleIm + v.offIm;
    return tile;
}

// Tells the caller how far the render is and how long the rest should take.
class Pace {
public:
    Pace(const RenderControl& control, int tiles) : control_(control), tiles_(tiles), start_(Now()) {}

    // tiles whole tiles and `rows` rows of the next are done.
    void Computed(int tiles, int rows) {
        // The last part only counts once the sink has it all.
        const double done = (tiles + static_cast<double>(rows) / kTileHeight) / tiles_;
        Tell(std::min(done, 1.0 - 0.5 / tiles_));
    }

    void Finished() { Tell(1.0); }

private:
    std::chrono::steady_clock::time_point Now() const {
        return control_.clock ? control_.clock() : std::chrono::steady_clock::now();
    }

    void Tell(double fraction) {
        if (!control_.progress) return;
        // A step of a thousandth, or the end, is worth a call.
        if (fraction < 1.0 && fraction < told_ + 1e-3) return;
        told_ = fraction;
        RenderProgress p{fraction, std::nullopt};
        if (fraction >= 1.0) {
            p.timeLeft = std::chrono::duration<double>(0);
        } else if (fraction > 0) {
            const std::chrono::duration<double> spent = Now() - start_;
            p.timeLeft = spent * ((1.0 - fraction) / fraction);
        }
        control_.progress(p);
    }

    const RenderControl& control_;
    const int tiles_;
    const std::chrono::steady_clock::time_point start_;
    double told_ = -1.0;
};

// One band of rows: the counts of its tiles side by side, which become
// pixels in place.
struct Band {
    std::vector<std::uint32_t> pixels;
    bool busy = false;  // with the sink
};

// What goes to the sink next, in order.
struct Delivery {
    const std::uint32_t* pixels;
    std::size_t stride;
    int firstRow;
    int rows;
    Band* band;  // freed once sent; null for the edge row
};

// Hands the bands to the sink, on a thread of its own where one can be had,
// so that the next band is computed meanwhile.
class Courier {
public:
    Courier(BandSink& sink, const std::atomic<bool>* cancel) : sink_(sink), cancel_(cancel) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread: the caller's thread delivers each band itself.
        }
    }

    ~Courier() { Close(); }

    bool Cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }
    bool Stopped() const { return failed_.load(std::memory_order_relaxed) || Cancelled(); }
    bool Failed() const { return failed_.load(std::memory_order_relaxed); }

    // Waits until the band is no longer with the sink; false when the render
    // is to stop.
    bool Reclaim(Band& band) {
        std::unique_lock lock(mutex_);
        while (band.busy) {
            if (Stopped()) return false;
            changed_.wait_for(lock, kWaitSlice);
        }
        return !Stopped();
    }

    void Send(const Delivery& d) {
        if (!thread_.joinable()) {
            Deliver(d);
            return;
        }
        std::lock_guard lock(mutex_);
        if (d.band != nullptr) d.band->busy = true;
        queue_.push_back(d);
        changed_.notify_all();
    }

    // Waits for everything sent to be delivered (or for the stop).
    void Close() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                closed_ = true;
                changed_.notify_all();
            }
            thread_.join();
        }
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                if (closed_ || Stopped()) return;
                changed_.wait_for(lock, kWaitSlice);
                continue;
            }
            const Delivery d = queue_.front();
            queue_.pop_front();
            lock.unlock();
            Deliver(d);
            lock.lock();
            if (d.band != nullptr) d.band->busy = false;
            changed_.notify_all();
        }
    }

    void Deliver(const Delivery& d) {
        for (int done = 0; done < d.rows; done += kSinkChunkRows) {
            if (Stopped()) return;
            const int rows = std::min(kSinkChunkRows, d.rows - done);
            if (!sink_.Rows(d.firstRow + done, rows, d.pixels + static_cast<std::size_t>(done) * d.stride, d.stride))
                failed_.store(true, std::memory_order_relaxed);
        }
    }

    BandSink& sink_;
    const std::atomic<bool>* const cancel_;
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Delivery> queue_;
    bool closed_ = false;
    std::thread thread_;
};

// Turns each row of one tile's counts into pixels as soon as it is final,
// on the thread that computed it, and follows the tile's progress.
class TileRows final : public RowSink {
public:
    TileRows(std::uint32_t* band, std::size_t stride, int x0, int columns, int rows, const Colors& colors,
             Pace& pace, int tilesDone)
        : band_(band), stride_(stride), x0_(x0), columns_(columns), rows_(rows), colors_(colors), pace_(pace),
          tilesDone_(tilesDone) {}

    void RowReady(int j) override {
        if (j >= rows_) return;  // below the picture: never sent
        std::uint32_t* row = band_ + static_cast<std::size_t>(j) * stride_ + x0_;
        for (int i = 0; i < columns_; ++i) row[i] = colors_.Pixel(static_cast<std::int32_t>(row[i]));
    }

    void RowsDone(int rows) override { pace_.Computed(tilesDone_, rows); }

private:
    std::uint32_t* const band_;
    const std::size_t stride_;
    const int x0_, columns_, rows_;
    const Colors& colors_;
    Pace& pace_;
    const int tilesDone_;
};

}  // namespace

RenderStatus RenderLarge(const LargeRenderSpec& job, BandSink& sink, const RenderControl& control) {
    if (job.width < 1 || job.height < 1 || job.width > kMaxRenderSide || job.height > kMaxRenderSide)
        return RenderStatus::BadSize;
    const int outWidth = job.OutputWidth();
    const int tilesAcross = (job.width + kTileWidth - 1) / kTileWidth;
    const int tilesDown = (job.height + kTileHeight - 1) / kTileHeight;
    // The kernel fills whole tiles; the columns past the picture land in the
    // band's spare room and are never sent.
    const std::size_t stride = std::max<std::size_t>(static_cast<std::size_t>(tilesAcross) * kTileWidth,
                                                     static_cast<std::size_t>(outWidth));

    // Two bands: one with the sink while the other is computed.
    std::vector<Band> bands;
    std::vector<std::uint32_t> edgeRow;
    try {
        bands.resize(2);
        for (Band& b : bands) b.pixels.resize(stride * kTileHeight);
        if (job.surfaceEdge) edgeRow.assign(static_cast<std::size_t>(outWidth), kEdgePixel);
    } catch (const std::bad_alloc&) {
        return RenderStatus::OutOfMemory;
    }
    const Colors colors(job.iter, job.red, job.green, job.blue);

    if (!sink.Begin(outWidth, job.OutputHeight())) return RenderStatus::SinkFailed;
    Pace pace(control, tilesAcross * tilesDown);
    Courier courier(sink, control.cancel);
    int tilesDone = 0;
    TileEnd ended = TileEnd::Finished;
    for (int ty = 0; ty < tilesDown && ended == TileEnd::Finished; ++ty) {
        Band& band = bands[static_cast<std::size_t>(ty % 2)];
        if (!courier.Reclaim(band)) break;
        const int rows = std::min(kTileHeight, job.height - ty * kTileHeight);
        for (int tx = 0; tx < tilesAcross && !courier.Stopped() && ended == TileEnd::Finished; ++tx) {
            const int x0 = tx * kTileWidth;
            const int columns = std::min(kTileWidth, job.width - x0);
            TileRows writer(band.pixels.data(), stride, x0, columns, rows, colors, pace, tilesDone);
            // Counts and stored pixels are both 32-bit words. A tile cut
            // short leaves its band unsent.
            std::int32_t* const k = reinterpret_cast<std::int32_t*>(band.pixels.data() + x0);
            if (job.tiles) {
                ended = job.tiles(job, tx, ty, columns, rows, k, static_cast<int>(stride), control.threads, writer,
                                  control.cancel);
            } else if (ComputeRows(job.fractal, TileView(job, tx, ty), job.c, job.iter, k, static_cast<int>(stride),
                                   control.threads, writer, control.cancel) == KernelEnd::Stopped) {
                ended = TileEnd::Stopped;
            }
            if (ended != TileEnd::Finished) break;
            pace.Computed(++tilesDone, 0);
        }
        if (courier.Stopped() || ended != TileEnd::Finished) break;
        if (job.surfaceEdge)
            for (int j = 0; j < rows; ++j) band.pixels[static_cast<std::size_t>(j) * stride + job.width] = kEdgePixel;
        courier.Send({band.pixels.data(), stride, ty * kTileHeight, rows, &band});
    }
    if (!courier.Stopped() && ended == TileEnd::Finished && job.surfaceEdge)
        courier.Send({edgeRow.data(), edgeRow.size(), job.height, 1, nullptr});
    courier.Close();

    if (courier.Cancelled() || ended == TileEnd::Stopped) return RenderStatus::Cancelled;
    if (courier.Failed()) return RenderStatus::SinkFailed;
    if (ended == TileEnd::OutOfMemory) return RenderStatus::OutOfMemory;
    if (ended == TileEnd::TooDeep) return RenderStatus::TooDeep;
    pace.Finished();
    return RenderStatus::Ok;
}

namespace {

class BitmapSink final : public BandSink {
public:
    explicit BitmapSink(platform::Bitmap& out) : out_(out) {}
    bool Begin(int width, int height) override { return width == out_.width() && height == out_.height(); }
    bool Rows(int firstRow, int rows, const std::uint32_t* pixels, std::size_t stride) override {
        for (int r = 0; r < rows; ++r)
            std::copy(pixels + static_cast<std::size_t>(r) * stride,
                      pixels + static_cast<std::size_t>(r) * stride + out_.width(), out_.Row(firstRow + r));
        return true;
    }

private:
    platform::Bitmap& out_;
};

}  // namespace

RenderStatus RenderToBitmap(const LargeRenderSpec& job, std::unique_ptr<platform::Bitmap>& out,
                            const RenderControl& control) {
    if (job.width < 1 || job.height < 1 || job.width > kMaxRenderSide || job.height > kMaxRenderSide)
        return RenderStatus::BadSize;
    try {
        out = std::make_unique<platform::Bitmap>(job.OutputWidth(), job.OutputHeight());
    } catch (const std::bad_alloc&) {
        return RenderStatus::OutOfMemory;
    }
    BitmapSink sink(*out);
    const RenderStatus status = RenderLarge(job, sink, control);
    if (status != RenderStatus::Ok) out.reset();
    return status;
}

}  // namespace escape
