#include "escape/deep/DeepRender.h"

#include <memory>

#include "escape/deep/DeepEngine.h"
#include "escape/deep/ExactView.h"

namespace escape::deep {

ExactView ExactTileView(const ExactView& view, int width, int height, int tx, int ty) {
    ExactView tile;
    tile.scaleRe = view.scaleRe * kPictureWidth / width;
    tile.scaleIm = view.scaleIm * kPictureHeight / height;
    // The offsets in pixels, an odd size's half pixel kept exact (GMP takes
    // only canonical fractions).
    mpq_class dx(2 * (kPictureWidth * tx + kReferenceX) - width, 2);
    mpq_class dy(2 * (kPictureHeight * ty + kReferenceY) - height, 2);
    dx.canonicalize();
    dy.canonicalize();
    tile.offRe = view.offRe + dx * tile.scaleRe;
    tile.offIm = view.offIm + dy * tile.scaleIm;
    return tile;
}

TileCounter DeepTiles(const Location& location) {
    if (!location.Deep()) return {};
    const auto exact = std::make_shared<const ExactView>(*location.exact());
    return [exact](const LargeRenderSpec& job, int tx, int ty, int columns, int rows, std::int32_t* k, int stride,
                   unsigned threads, RowSink& sink, const std::atomic<bool>* cancel) {
        const Location tile(ExactTileView(*exact, job.width, job.height, tx, ty));
        switch (ComputeDeepRows(job.fractal, tile, job.c, job.iter, k, stride, threads, sink, cancel, columns, rows)) {
            case DeepStatus::Done: return TileEnd::Finished;
            case DeepStatus::Stopped: return TileEnd::Stopped;
            case DeepStatus::OutOfMemory: return TileEnd::OutOfMemory;
            case DeepStatus::TooDeep:
            case DeepStatus::TooManyIterations: return TileEnd::TooDeep;
        }
        return TileEnd::TooDeep;
    };
}

}  // namespace escape::deep
