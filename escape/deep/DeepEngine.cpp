#include "escape/deep/DeepEngine.h"

#include <algorithm>
#include <cassert>

#include "escape/deep/ExactView.h"
#include "escape/deep/Frame.h"

namespace escape::deep {

namespace lanes {
DeepStatus Run(const Frame& frame, std::int32_t* k, int stride, int columns, int rows, unsigned threads,
               RowSink& sink, const std::atomic<bool>* stop, int& recounted);
const char* Target();
}  // namespace lanes

const char* DeepEngineTarget() { return lanes::Target(); }

const char* DeepStatusMessage(DeepStatus status) {
    switch (status) {
        case DeepStatus::Done: return "";
        case DeepStatus::Stopped: return "The drawing was stopped.";
        case DeepStatus::TooDeep: return "This view is too deep to draw: its scale is below 1e-1000000.";
        case DeepStatus::TooManyIterations:
            return "A view this deep draws with at most 16777216 iterations; lower No. ITER.";
        case DeepStatus::OutOfMemory: return "There is not enough memory to draw this view.";
    }
    return "";
}

DeepPicture::DeepPicture() = default;
DeepPicture::~DeepPicture() = default;
DeepPicture::DeepPicture(DeepPicture&&) noexcept = default;
DeepPicture& DeepPicture::operator=(DeepPicture&&) noexcept = default;

DeepStatus DeepPicture::Prepare(Fractal fractal, const Location& location, std::complex<double> c,
                                std::int32_t iter, const std::atomic<bool>* stop) {
    const ExactView exact = location.Deep() ? *location.exact() : ExactOf(location.view());
    return PrepareGrid(fractal, exact, kReferenceX, kReferenceY, c, iter, stop);
}

DeepStatus DeepPicture::PrepareGrid(Fractal fractal, const ExactView& grid, int reachX, int reachY,
                                    std::complex<double> c, std::int32_t iter, const std::atomic<bool>* stop) {
    frame_.reset();
    auto frame = std::make_unique<Frame>();
    const DeepStatus status = BuildFrame(fractal, grid, c, std::max(iter, 1), stop, *frame, reachX, reachY);
    if (status != DeepStatus::Done) return status;
    frame->iter = iter;
    reachX_ = reachX;
    reachY_ = reachY;
    frame_ = std::move(frame);
    return DeepStatus::Done;
}

void DeepPicture::Aim(int x, int y) {
    assert(frame_ != nullptr && "Aim after a Prepare that was done");
    // Every pixel of the part, (0, 0) to (359, 347), within the reach.
    assert(std::max(x, kPictureWidth - 1 - x) <= reachX_ && std::max(y, kPictureHeight - 1 - y) <= reachY_);
    deep::Aim(*frame_, x, y);
}

namespace {

// iter <= 0: no step is taken, every count is 0.
void Zeros(std::int32_t* k, int stride, int columns, int rows, RowSink& sink) {
    sink.Started();
    for (int j = 0; j < rows; ++j) {
        std::fill_n(k + static_cast<std::ptrdiff_t>(j) * stride, columns, 0);
        sink.RowReady(j);
    }
    sink.RowsDone(rows);
}

// What part of the picture is asked for, within it.
void Clamp(int& columns, int& rows) {
    columns = std::clamp(columns, 0, kPictureWidth);
    rows = std::clamp(rows, 0, kPictureHeight);
}

}  // namespace

DeepStatus DeepPicture::ComputeRows(std::int32_t* k, int stride, unsigned threads, RowSink& sink,
                                    const std::atomic<bool>* stop, int columns, int rows) {
    assert(frame_ != nullptr && "ComputeRows after a Prepare that was done");
    stride = std::max(stride, kPictureWidth);
    Clamp(columns, rows);
    if (frame_->iter <= 0 || columns == 0 || rows == 0) {
        Zeros(k, stride, columns, rows, sink);
        return DeepStatus::Done;
    }
    return lanes::Run(*frame_, k, stride, columns, rows, threads, sink, stop, recounted_);
}

long DeepPicture::Precision() const { return frame_ ? frame_->precision : 0; }
std::int64_t DeepPicture::OrbitLength() const { return frame_ ? frame_->orbits[0].length : 0; }
int DeepPicture::Recounted() const { return recounted_; }

DeepStatus ComputeDeepRows(Fractal fractal, const Location& location, std::complex<double> c, std::int32_t iter,
                           std::int32_t* k, int stride, unsigned threads, RowSink& sink,
                           const std::atomic<bool>* stop, int columns, int rows) {
    if (!location.Deep())
        return escape::ComputeRows(fractal, location.view(), c, iter, k, stride, threads, sink, stop) ==
                       KernelEnd::Finished
                   ? DeepStatus::Done
                   : DeepStatus::Stopped;
    Clamp(columns, rows);
    if (iter <= 0) {
        Zeros(k, std::max(stride, kPictureWidth), columns, rows, sink);
        return DeepStatus::Done;
    }
    DeepPicture picture;
    const DeepStatus status = picture.Prepare(fractal, location, c, iter, stop);
    if (status != DeepStatus::Done) return status;
    return picture.ComputeRows(k, stride, threads, sink, stop, columns, rows);
}

}  // namespace escape::deep
