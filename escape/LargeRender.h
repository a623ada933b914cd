// The current view at any size: the window's escape-time picture on a finer
// (or coarser) grid over the same region of the plane, with the same
// colours, streamed in bands of rows to a sink (an encoder) so that memory
// stays a few bands however large the picture.
//
// The grid. A render of width W and height H of a view v (its offsets and
// scales as the last draw left them; sel and selPending are not used) shows
// at pixel (x, y), 0 <= x < W, 0 <= y < H, the plane point (re, im) with
//
//     sRe = v.scaleRe * (360.0 / W)            sIm = v.scaleIm * (348.0 / H)
//     tx = x / 360, i = x % 360                ty = y / 348, j = y % 348
//     dx = 360 * tx + 180 - W / 2.0            dy = 348 * ty + 174 - H / 2.0
//     tileRe = dx == 0 ? v.offRe : dx * sRe + v.offRe
//     tileIm = dy == 0 ? v.offIm : dy * sIm + v.offIm
//     re = (i - 180) * sRe + tileRe            im = (j - 174) * sIm + tileIm
//
// every operation in double, in that order (the integer terms converted
// exactly). So the picture is cut into tiles of 360 x 348 pixels, each the
// window's own picture of a view centred on the tile, which the kernel
// computes as it computes the window's; within a tile the points step by
// exactly sRe and sIm, and from tile to tile the grid runs on to within a
// rounding of the offsets. Pixel (x, y) is the described escape loop at
// that point (z from the point with c for Julia, z from 0 with the point as
// c for Mandelbrot) and the described colour of its count.
//
// At 360 x 348 the grid is the window's own (sRe = scaleRe, tileRe = offRe),
// so the render is the window's picture; with surfaceEdge it also gets the
// window surface's unpainted column 360 and row 348, black as the window's
// memory surface holds them: the 361 x 349 surface the window saves, pixel
// for pixel.
#pragma once

#include <atomic>
#include <chrono>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "escape/EscapeKernel.h"
#include "escape/View.h"
#include "platform/gdi.h"

namespace escape {

struct LargeRenderSpec;

// How a tile counted by something other than the kernel ended.
enum class TileEnd {
    Finished,
    Stopped,      // by the cancel flag
    OutOfMemory,
    TooDeep,      // the grid is finer than the engine can reach
};

// Counts tile (tx, ty) of job's grid, the window's picture of the tile's
// view, into k[j * stride + i], telling sink of each row as ComputeRows
// does: how the deep engine takes the kernel's place for a view past the
// doubles' precision. Only the first `columns` of the first `rows` are in
// the picture (fewer at its right and bottom edges); the rest need not be
// counted.
using TileCounter =
    std::function<TileEnd(const LargeRenderSpec& job, int tx, int ty, int columns, int rows, std::int32_t* k,
                          int stride, unsigned threads, RowSink& sink, const std::atomic<bool>* cancel)>;

// The largest width or height a render takes: memory is a few bands of
// about 4 x side x 348 bytes, some 46 MB at this side.
constexpr int kMaxRenderSide = 32768;

struct LargeRenderSpec {
    Fractal fractal = Fractal::Mandelbrot;
    View view;                        // offsets and scales; sel and selPending are not used
    std::complex<double> c{0.4, 0.4}; // Julia's c; Mandelbrot ignores it
    std::int32_t iter = 100;          // as the window's: iter <= 0 gives k = 0, black everywhere
    int red = 30, green = 40, blue = 60;  // slider positions
    int width = kPictureWidth;        // picture pixels, 1 ... kMaxRenderSide
    int height = kPictureHeight;
    // Adds one black column and row, as the window's surface has them.
    bool surfaceEdge = false;
    // Counts the tiles instead of the kernel on TileView.
    TileCounter tiles;

    // The size of what the sink receives.
    int OutputWidth() const { return width + (surfaceEdge ? 1 : 0); }
    int OutputHeight() const { return height + (surfaceEdge ? 1 : 0); }
};

// Takes the finished picture, band by band, top to bottom.
class BandSink {
public:
    virtual ~BandSink() = default;
    // Once, before any rows, on the thread that called RenderLarge, with the
    // output size. false: the render stops at once and fails.
    virtual bool Begin(int width, int height) = 0;
    // Rows firstRow ... firstRow + rows - 1, in order, each exactly once;
    // pixel (x, firstRow + r) is pixels[r * stride + x], a 32-bit word as
    // platform::Bitmap stores it (0xFFRRGGBB). Called on one thread at a
    // time, not necessarily the caller's. false: the render stops and fails.
    virtual bool Rows(int firstRow, int rows, const std::uint32_t* pixels, std::size_t stride) = 0;
};

struct RenderProgress {
    double fraction;  // of the pixels done, 0 ... 1, never less than the last one told
    // Estimated from the pace so far; nothing until some work is done.
    std::optional<std::chrono::duration<double>> timeLeft;
};

struct RenderControl {
    // Checked before every tile and every few rows sent to the sink: once
    // set, the render stops within one tile's time (a few milliseconds for
    // the usual counts on all cores) and returns Cancelled.
    const std::atomic<bool>* cancel = nullptr;
    // On the thread that called RenderLarge, now and then, and with
    // fraction 1 once the sink has taken every row.
    std::function<void(const RenderProgress&)> progress;
    // As for ComputeRows: 0 uses every CPU the process may use.
    unsigned threads = 0;
    // The time for the estimate; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

enum class RenderStatus {
    Ok,
    BadSize,      // width or height outside 1 ... kMaxRenderSide: nothing was started
    OutOfMemory,  // the bands could not be had (the sink was not begun), or a tile counter's memory
    Cancelled,    // stopped by the flag; the sink has part of the picture at most
    SinkFailed,   // the sink said no; the render stopped
    TooDeep,      // the tile counter could not reach the grid's precision; the render stopped
};

// Computes the picture of job and hands it to sink. While a band is with
// the sink (on a thread of its own, where one can be had), the next one is
// computed.
[[nodiscard]] RenderStatus RenderLarge(const LargeRenderSpec& job, BandSink& sink,
                                       const RenderControl& control = {});

// The same into a bitmap of job's output size, made here (a picture small
// enough to hold whole: the window's at a screen's density, say).
[[nodiscard]] RenderStatus RenderToBitmap(const LargeRenderSpec& job, std::unique_ptr<platform::Bitmap>& out,
                                          const RenderControl& control = {});

}  // namespace escape
