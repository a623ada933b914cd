// Escape counts for deep views: one reference orbit per picture in MPFR, and
// every pixel's difference to it in double (extended past the doubles'
// exponents), with rebasing against glitches and bilinear approximations
// that skip the steps where a pixel's difference stays linear.
//
// The counts are those of the described loop on the exact plane values: k
// steps of z -> z*z + c after which z was still inside the disc of radius 2
// (std::hypot's test), iter for a point that never left. They come row by
// row into a RowSink, as escape::ComputeRows gives them, so the renderer
// colours and shows them as it does the kernel's.
#pragma once

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>

#include "escape/EscapeKernel.h"
#include "escape/deep/Location.h"

namespace escape::deep {

enum class DeepStatus {
    Done,
    Stopped,  // the stop flag was raised: the counts and rows are incomplete
    TooDeep,  // the view's reference orbits would need more than kMaxReferenceBits
    TooManyIterations,  // iter above kMaxDeepIter
    OutOfMemory,
};

// What the window tells the user for a status that is neither Done nor
// Stopped.
const char* DeepStatusMessage(DeepStatus status);

// Steps of one orbit kept for the pixels: each costs about 100 bytes.
constexpr std::int32_t kMaxDeepIter = 1 << 24;
// A reference of this many bits already takes milliseconds per step: views
// down to about 1e-1000000.
constexpr long kMaxReferenceBits = 1L << 22;

struct ExactView;
struct Frame;

// The reference orbits and approximations of one picture, then its counts.
class DeepPicture {
public:
    DeepPicture();
    ~DeepPicture();
    DeepPicture(DeepPicture&&) noexcept;
    DeepPicture& operator=(DeepPicture&&) noexcept;

    // Computes the reference orbits for the location (its exact view when
    // deep, its double view otherwise), c (Julia only) and iter. Looks at
    // stop between steps; Stopped leaves nothing prepared.
    [[nodiscard]] DeepStatus Prepare(Fractal fractal, const Location& location, std::complex<double> c,
                                     std::int32_t iter, const std::atomic<bool>* stop = nullptr);

    // For a picture larger than the window, counted in parts of at most the
    // window's size that share one reference orbit: as Prepare, for the
    // reference at the exact point and pixel steps of grid, and every pixel
    // of every part within reachX and reachY pixel steps of it. Aimed at the
    // window's picture of grid until Aim.
    [[nodiscard]] DeepStatus PrepareGrid(Fractal fractal, const ExactView& grid, int reachX, int reachY,
                                         std::complex<double> c, std::int32_t iter,
                                         const std::atomic<bool>* stop = nullptr);
    // The next ComputeRows counts the part whose pixel (x, y) lies on the
    // reference (which may be outside it); each of its pixels must lie
    // within PrepareGrid's reach.
    void Aim(int x, int y);

    // After a Done Prepare: pixel (i, j)'s count into k[j * stride + i]
    // (stride at least kPictureWidth; the rest of each stride is not
    // touched), telling sink of each row as ComputeRows does. Only the
    // first `columns` of the first `rows` are counted and told of (a tile
    // that a render cuts); the rest of k is not touched. threads: 0
    // uses every CPU the worker pool has, 1 the calling thread alone. A raised
    // stop ends the work within a few milliseconds with Stopped; the rows
    // told of by then are final, the others are not.
    [[nodiscard]] DeepStatus ComputeRows(std::int32_t* k, int stride, unsigned threads, RowSink& sink,
                                         const std::atomic<bool>* stop = nullptr, int columns = kPictureWidth,
                                         int rows = kPictureHeight);

    // Bits of the reference orbits (Julia's run at twice these), and the main
    // orbit's length in steps.
    long Precision() const;
    std::int64_t OrbitLength() const;
    // Pixels the last ComputeRows counted again exactly, their drift being
    // too large for double deltas.
    int Recounted() const;

private:
    std::unique_ptr<Frame> frame_;
    int reachX_ = 0, reachY_ = 0;
    int recounted_ = 0;
};

// The SIMD instruction set the deep engine's lanes run on on this CPU,
// picked at run time as the kernel's is.
const char* DeepEngineTarget();

// What a draw calls: for a location that is not deep, escape::ComputeRows,
// bit for bit, stop included; for a deep one, Prepare then ComputeRows.
// iter <= 0 gives k = 0 everywhere. columns and rows as for
// DeepPicture::ComputeRows; the kernel counts the whole picture regardless.
[[nodiscard]] DeepStatus ComputeDeepRows(Fractal fractal, const Location& location, std::complex<double> c,
                                         std::int32_t iter, std::int32_t* k, int stride, unsigned threads,
                                         RowSink& sink, const std::atomic<bool>* stop = nullptr,
                                         int columns = kPictureWidth, int rows = kPictureHeight);

}  // namespace escape::deep
