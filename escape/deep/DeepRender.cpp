#include "escape/deep/DeepRender.h"

#include <algorithm>
#include <complex>
#include <memory>
#include <mutex>

#include "escape/deep/DeepEngine.h"
#include "escape/deep/ExactView.h"

namespace escape::deep {

namespace {

// The exact point of pixel (x, y) of a width x height render of view, with
// the render's pixel steps.
ExactView ExactPixelView(const ExactView& view, int width, int height, int x, int y) {
    ExactView pixel;
    pixel.scaleRe = view.scaleRe * kPictureWidth / width;
    pixel.scaleIm = view.scaleIm * kPictureHeight / height;
    // The offsets in pixels, an odd size's half pixel kept exact (GMP takes
    // only canonical fractions).
    mpq_class dx(2 * x - width, 2);
    mpq_class dy(2 * y - height, 2);
    dx.canonicalize();
    dy.canonicalize();
    pixel.offRe = view.offRe + dx * pixel.scaleRe;
    pixel.offIm = view.offIm + dy * pixel.scaleIm;
    return pixel;
}

TileEnd EndOf(DeepStatus status) {
    switch (status) {
        case DeepStatus::Done: return TileEnd::Finished;
        case DeepStatus::Stopped: return TileEnd::Stopped;
        case DeepStatus::OutOfMemory: return TileEnd::OutOfMemory;
        case DeepStatus::TooDeep:
        case DeepStatus::TooManyIterations: return TileEnd::TooDeep;
    }
    return TileEnd::TooDeep;
}

// One reference orbit for all the deep tiles of a render, at its middle
// pixel: computed with the first of them, let go after the last one (or
// the first that does not finish).
class SharedReference {
public:
    explicit SharedReference(const ExactView& view) : view_(view) {}

    TileEnd Count(const LargeRenderSpec& job, int tx, int ty, int columns, int rows, std::int32_t* k, int stride,
                  unsigned threads, RowSink& sink, const std::atomic<bool>* cancel) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const bool last = (tx + 1) * kPictureWidth >= job.width && (ty + 1) * kPictureHeight >= job.height;
        // A tile that the doubles hold is the kernel's, as the window's
        // picture of its view would be.
        const Location tile(ExactTileView(view_, job.width, job.height, tx, ty));
        if (!tile.Deep()) {
            if (last) Release();
            return EndOf(ComputeDeepRows(job.fractal, tile, job.c, job.iter, k, stride, threads, sink, cancel,
                                         columns, rows));
        }
        const int middleX = job.width / 2, middleY = job.height / 2;
        const Key key{job.fractal, job.c, job.iter, job.width, job.height};
        if (!prepared_ || !(key == key_)) {
            prepared_ = false;
            // Every pixel of every tile, the columns and rows past the
            // render's edges included, within reach.
            const int across = (job.width + kPictureWidth - 1) / kPictureWidth * kPictureWidth;
            const int down = (job.height + kPictureHeight - 1) / kPictureHeight * kPictureHeight;
            const int reachX = std::max(middleX, across - 1 - middleX);
            const int reachY = std::max(middleY, down - 1 - middleY);
            const DeepStatus status =
                picture_.PrepareGrid(job.fractal, ExactPixelView(view_, job.width, job.height, middleX, middleY),
                                     reachX, reachY, job.c, job.iter, cancel);
            if (status != DeepStatus::Done) return EndOf(status);
            prepared_ = true;
            key_ = key;
        }
        picture_.Aim(middleX - kPictureWidth * tx, middleY - kPictureHeight * ty);
        const DeepStatus status = picture_.ComputeRows(k, stride, threads, sink, cancel, columns, rows);
        if (last || status != DeepStatus::Done) Release();
        return EndOf(status);
    }

private:
    // The orbit's tables may take a lot of memory: none kept past the
    // render.
    void Release() {
        picture_ = DeepPicture();
        prepared_ = false;
    }

    struct Key {
        Fractal fractal;
        std::complex<double> c;
        std::int32_t iter;
        int width, height;
        bool operator==(const Key&) const = default;
    };

    const ExactView view_;
    std::mutex mutex_;
    DeepPicture picture_;
    bool prepared_ = false;
    Key key_{};
};

}  // namespace

ExactView ExactTileView(const ExactView& view, int width, int height, int tx, int ty) {
    return ExactPixelView(view, width, height, kPictureWidth * tx + kReferenceX, kPictureHeight * ty + kReferenceY);
}

TileCounter DeepTiles(const Location& location) {
    if (!location.Deep()) return {};
    const auto shared = std::make_shared<SharedReference>(*location.exact());
    return [shared](const LargeRenderSpec& job, int tx, int ty, int columns, int rows, std::int32_t* k, int stride,
                    unsigned threads, RowSink& sink, const std::atomic<bool>* cancel) {
        return shared->Count(job, tx, ty, columns, rows, k, stride, threads, sink, cancel);
    };
}

}  // namespace escape::deep
