// The escape-time kernel, compiled once per SIMD target and picked at run
// time (this file is re-included by hwy/foreach_target.h).
//
// Each worker keeps a few vectors of pixels in flight. A lane that finishes
// is refilled with the next pixel at once, so lanes never wait for their
// slowest neighbour. The step is the plain double arithmetic, lane for lane,
// so every z equals the scalar loop's z bit for bit; only the escape test is
// cheapened: |z|^2 is compared with 4 outside a narrow band, and lanes inside
// the band (or NaN) are settled by std::hypot, the test the loop itself uses.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "escape/EscapeKernel.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#ifndef QUORBIN_ESCAPE_KERNEL_SHARED
#define QUORBIN_ESCAPE_KERNEL_SHARED

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "escape/EscapeKernel.h"
#include "escape/View.h"
#include "escape/WorkerPool.h"

namespace escape {
namespace kernel {

// Hands out whole columns to workers and records which are finished, so the
// asking thread can follow the picture in column order.
class ColumnFeed {
public:
    int Next() {
        const int column = next_.fetch_add(1, std::memory_order_relaxed);
        return column < kPictureWidth ? column : -1;
    }

    void Done(int column) {
        done_[column].store(1, std::memory_order_release);
        finished_.fetch_add(1, std::memory_order_release);
        finished_.notify_one();
    }

    // On the asking thread: passes finished columns to the sink in order,
    // sleeping while the next one is still being computed.
    void FollowInOrder(ColumnSink* sink) {
        int ready = 0;
        while (ready < kPictureWidth) {
            const std::uint32_t seen = finished_.load(std::memory_order_acquire);
            int end = ready;
            while (end < kPictureWidth && done_[end].load(std::memory_order_acquire) != 0) ++end;
            if (end > ready) {
                if (sink != nullptr) sink->ColumnsReady(ready, end);
                ready = end;
                continue;
            }
            finished_.wait(seen, std::memory_order_acquire);
        }
    }

private:
    std::atomic<int> next_{0};
    std::atomic<std::uint32_t> finished_{0};
    std::atomic<std::uint8_t> done_[kPictureWidth] = {};
};

struct Job {
    Fractal fractal;
    View view;
    double cRe;
    double cIm;
    std::int32_t iter;  // >= 1
    std::int32_t* k;
    ColumnFeed* feed;
};

// |z|^2 below this: certainly |z| <= 2 by hypot; above kOutsideAbove:
// certainly |z| > 2. The squares and their sum are off by at most a few
// units in the last place (2^-52 relative), the band is 2^-40 either side.
constexpr double kInsideBelow = 4.0 - 0x1p-38;
constexpr double kOutsideAbove = 4.0 + 0x1p-38;

// Steps between cycle checks. An orbit that comes back to a value it had
// before, without having left the disc, repeats for ever and never escapes;
// saved values are refreshed at checks 1, 2, 4, 8, ... of each pixel
// (Brent), so any cycle is caught soon after the orbit settles into it.
constexpr std::int64_t kCycleCheckSteps = 64;

}  // namespace kernel
}  // namespace escape

#endif  // QUORBIN_ESCAPE_KERNEL_SHARED

HWY_BEFORE_NAMESPACE();
namespace escape {
namespace kernel {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using VecD = hn::Vec<D>;

// Enough independent vectors to hide the latency of the step's dependent
// multiply, subtract and add.
constexpr size_t kVectors = hn::MaxLanes(D()) >= 8 ? 2 : 3;
constexpr size_t kMaxLanes = kVectors * hn::MaxLanes(D());
static_assert(kMaxLanes <= 64, "lane bits are kept in one 64-bit word");

class LaneEngine {
public:
    explicit LaneEngine(const Job& job) : job_(job), lanes_(kVectors * hn::Lanes(D())) {}

    void Run() {
        const D d;
        const size_t N = hn::Lanes(d);

        for (size_t l = 0; l < lanes_; ++l) Fill(l);
        if (active_ == 0) return;
        nStop_ = n_ + job_.iter;
        nCheck_ = n_ + kCycleCheckSteps;

        const VecD inside = hn::Set(d, kInsideBelow);
        VecD re[kVectors], im[kVectors], cre[kVectors], cim[kVectors];
        VecD rr[kVectors], ii[kVectors], ri[kVectors];

        auto load = [&] {
            for (size_t v = 0; v < kVectors; ++v) {
                re[v] = hn::Load(d, re_ + v * N);
                im[v] = hn::Load(d, im_ + v * N);
                cre[v] = hn::Load(d, cre_ + v * N);
                cim[v] = hn::Load(d, cim_ + v * N);
                rr[v] = hn::Mul(re[v], re[v]);
                ii[v] = hn::Mul(im[v], im[v]);
                ri[v] = hn::Mul(re[v], im[v]);
            }
        };
        load();

        for (;;) {
            const std::int64_t nEvent = std::min(nStop_, nCheck_);
            hn::Mask<D> allInside;
            for (;;) {
                // z = z*z + c exactly as the scalar loop writes it, then the
                // squares of the new z, which the next step reuses.
                for (size_t v = 0; v < kVectors; ++v) {
                    re[v] = hn::Add(hn::Sub(rr[v], ii[v]), cre[v]);
                    im[v] = hn::Add(hn::Add(ri[v], ri[v]), cim[v]);
                    rr[v] = hn::Mul(re[v], re[v]);
                    ii[v] = hn::Mul(im[v], im[v]);
                    ri[v] = hn::Mul(re[v], im[v]);
                    const auto in = hn::Lt(hn::Add(rr[v], ii[v]), inside);
                    allInside = v == 0 ? in : hn::And(allInside, in);
                }
                ++n_;
                if (HWY_UNLIKELY(!hn::AllTrue(d, allInside)) || HWY_UNLIKELY(n_ == nEvent)) break;
            }

            std::uint64_t flagged = 0;
            for (size_t v = 0; v < kVectors; ++v) {
                hn::Store(re[v], d, re_ + v * N);
                hn::Store(im[v], d, im_ + v * N);
                const auto unsure = hn::Not(hn::Lt(hn::Add(rr[v], ii[v]), inside));
                std::uint8_t bits[8] = {};
                hn::StoreMaskBits(d, unsure, bits);
                std::uint64_t word = 0;
                std::memcpy(&word, bits, sizeof word);
                flagged |= (word & ((std::uint64_t{1} << N) - 1)) << (v * N);
            }
            Settle(flagged);
            if (active_ == 0) return;
            load();
        }
    }

private:
    // Loads the next pixel into lane l, or parks the lane (z = c = 0 stays
    // inside for ever and never asks for attention) when none is left.
    void Fill(size_t l) {
        if (row_ == kPictureHeight && !exhausted_) {
            column_ = job_.feed->Next();
            if (column_ < 0) {
                exhausted_ = true;
            } else {
                row_ = 0;
                remaining_[column_] = kPictureHeight;
                columnRe_ = PlaneRe(job_.view, column_);
            }
        }
        if (exhausted_) {
            re_[l] = im_[l] = cre_[l] = cim_[l] = 0.0;
            savedRe_[l] = savedIm_[l] = std::numeric_limits<double>::quiet_NaN();
            checks_[l] = 0.0;
            nextSave_[l] = std::numeric_limits<double>::quiet_NaN();  // never saves
            start_[l] = std::numeric_limits<std::int64_t>::max() / 2;
            pixel_[l] = -1;
            return;
        }
        const int j = row_++;
        const double im = PlaneIm(job_.view, j);
        if (job_.fractal == Fractal::Julia) {
            re_[l] = columnRe_;
            im_[l] = im;
            cre_[l] = job_.cRe;
            cim_[l] = job_.cIm;
        } else {
            re_[l] = 0.0;
            im_[l] = 0.0;
            cre_[l] = columnRe_;
            cim_[l] = im;
        }
        // The lane holds z0 at step n_; the loop steps before it tests.
        start_[l] = n_;
        savedRe_[l] = savedIm_[l] = std::numeric_limits<double>::quiet_NaN();
        checks_[l] = 0.0;
        nextSave_[l] = 1.0;
        pixel_[l] = PixelIndex(column_, j);
        columnOf_[l] = column_;
        ++active_;
    }

    void Finish(size_t l, std::int32_t count) {
        job_.k[pixel_[l]] = count;
        if (--remaining_[columnOf_[l]] == 0) job_.feed->Done(columnOf_[l]);
        pixel_[l] = -1;
        --active_;
    }

    // Every lane holds z after step s = n_ - start_ (s >= 1) and every
    // earlier z of its orbit was inside. Decides the flagged lanes exactly,
    // ends lanes that reached iter or closed a cycle, refills ended lanes.
    HWY_NOINLINE void Settle(std::uint64_t flagged) {
        const std::int32_t iter = job_.iter;
        std::uint64_t ended = 0;

        for (std::uint64_t bits = flagged; bits != 0; bits &= bits - 1) {
            const size_t l = static_cast<size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(bits));
            if (pixel_[l] < 0) continue;
            const double x = re_[l];
            const double y = im_[l];
            const double r2 = x * x + y * y;
            const bool escaped = r2 > kOutsideAbove || (!(r2 < kInsideBelow) && std::hypot(x, y) > 2.0);
            if (escaped) {
                Finish(l, static_cast<std::int32_t>(n_ - start_[l] - 1));
                ended |= std::uint64_t{1} << l;
            } else if (std::isnan(x) && std::isnan(y)) {
                // NaN in both parts stays NaN in both and never compares
                // greater than 2: the loop would run to the end.
                Finish(l, iter);
                ended |= std::uint64_t{1} << l;
            }
        }

        if (n_ == nStop_) {
            std::int64_t nextStop = std::numeric_limits<std::int64_t>::max();
            for (size_t l = 0; l < lanes_; ++l) {
                if (pixel_[l] < 0) continue;
                if (n_ - start_[l] == iter) {
                    Finish(l, iter);
                    ended |= std::uint64_t{1} << l;
                } else {
                    nextStop = std::min(nextStop, start_[l] + iter);
                }
            }
            nStop_ = nextStop;
        }

        if (n_ == nCheck_) {
            ended |= CheckCycles(ended);
            nCheck_ = n_ + kCycleCheckSteps;
        }

        for (std::uint64_t bits = ended; bits != 0; bits &= bits - 1) {
            Fill(static_cast<size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(bits)));
        }
        // A lane filled now ends at n_ + iter, never before the others.
        if (ended != 0 && active_ != 0) nStop_ = std::min(nStop_, n_ + iter);
    }

    // Ends lanes whose z equals their saved z; then saves z in the lanes
    // whose check count reached the next power of two. Returns the lanes
    // ended here.
    std::uint64_t CheckCycles(std::uint64_t alreadyEnded) {
        const D d;
        const size_t N = hn::Lanes(d);
        const VecD one = hn::Set(d, 1.0);
        std::uint64_t cycled = 0;
        for (size_t v = 0; v < kVectors; ++v) {
            const size_t o = v * N;
            const VecD re = hn::Load(d, re_ + o);
            const VecD im = hn::Load(d, im_ + o);
            VecD savedRe = hn::Load(d, savedRe_ + o);
            VecD savedIm = hn::Load(d, savedIm_ + o);
            const auto same = hn::And(hn::Eq(re, savedRe), hn::Eq(im, savedIm));
            if (!hn::AllFalse(d, same)) {
                std::uint8_t bits[8] = {};
                hn::StoreMaskBits(d, same, bits);
                std::uint64_t word = 0;
                std::memcpy(&word, bits, sizeof word);
                cycled |= (word & ((std::uint64_t{1} << N) - 1)) << o;
            }
            const VecD checks = hn::Add(hn::Load(d, checks_ + o), one);
            const VecD nextSave = hn::Load(d, nextSave_ + o);
            const auto save = hn::Eq(checks, nextSave);
            savedRe = hn::IfThenElse(save, re, savedRe);
            savedIm = hn::IfThenElse(save, im, savedIm);
            hn::Store(savedRe, d, savedRe_ + o);
            hn::Store(savedIm, d, savedIm_ + o);
            hn::Store(checks, d, checks_ + o);
            hn::Store(hn::IfThenElse(save, hn::Add(nextSave, nextSave), nextSave), d, nextSave_ + o);
        }
        cycled &= ~alreadyEnded;
        for (std::uint64_t bits = cycled; bits != 0; bits &= bits - 1) {
            const size_t l = static_cast<size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(bits));
            if (pixel_[l] >= 0) Finish(l, job_.iter);
        }
        return cycled;
    }

    const Job& job_;
    const size_t lanes_;

    HWY_ALIGN double re_[kMaxLanes];
    HWY_ALIGN double im_[kMaxLanes];
    HWY_ALIGN double cre_[kMaxLanes];
    HWY_ALIGN double cim_[kMaxLanes];
    HWY_ALIGN double savedRe_[kMaxLanes];
    HWY_ALIGN double savedIm_[kMaxLanes];
    HWY_ALIGN double checks_[kMaxLanes];
    HWY_ALIGN double nextSave_[kMaxLanes];
    std::int64_t start_[kMaxLanes];
    std::int32_t pixel_[kMaxLanes];  // -1: the lane is parked
    std::int32_t columnOf_[kMaxLanes];

    std::int64_t n_ = 0;       // steps taken by the engine
    std::int64_t nStop_ = 0;   // the first lane reaches iter here
    std::int64_t nCheck_ = 0;  // next cycle check
    size_t active_ = 0;

    int column_ = -1;
    int row_ = kPictureHeight;
    bool exhausted_ = false;
    double columnRe_ = 0.0;
    int remaining_[kPictureWidth] = {};
};

void CountPixels(const Job& job) {
    LaneEngine engine(job);
    engine.Run();
}

}  // namespace HWY_NAMESPACE
}  // namespace kernel
}  // namespace escape
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace escape {
namespace kernel {

HWY_EXPORT(CountPixels);

namespace {

// Below this many steps per pixel a frame is over before the pool wakes.
constexpr std::int32_t kSmallestPooledIter = 16;

void RunWorker(void* context, unsigned /*worker*/) {
    HWY_DYNAMIC_DISPATCH(CountPixels)(*static_cast<const Job*>(context));
}

}  // namespace
}  // namespace kernel

void ComputeCounts(Fractal fractal, const View& view, std::complex<double> c, std::int32_t iter,
                   std::int32_t* k, unsigned threads, ColumnSink& sink) {
    if (iter <= 0) {
        sink.Started();
        std::fill(k, k + kPixelCount, 0);
        sink.ColumnsReady(0, kPictureWidth);
        return;
    }

    kernel::ColumnFeed feed;
    const kernel::Job job{fractal, view, c.real(), c.imag(), iter, k, &feed};

    if (threads == 1 || iter < kernel::kSmallestPooledIter) {
        sink.Started();
        HWY_DYNAMIC_DISPATCH(kernel::CountPixels)(job);
        feed.FollowInOrder(&sink);
        return;
    }

    WorkerPool& pool = WorkerPool::Shared();
    const unsigned workers = threads == 0 ? pool.size() : std::min(threads, pool.size());
    WorkerPool::Batch batch(pool, workers, &kernel::RunWorker, const_cast<kernel::Job*>(&job));
    sink.Started();
    feed.FollowInOrder(&sink);
}

void ComputeCounts(Fractal fractal, const View& view, std::complex<double> c, std::int32_t iter,
                   std::int32_t* k, unsigned threads) {
    struct Ignore final : ColumnSink {
        void ColumnsReady(int, int) override {}
    } ignore;
    ComputeCounts(fractal, view, c, iter, k, threads, ignore);
}

}  // namespace escape
#endif  // HWY_ONCE
