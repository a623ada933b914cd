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
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

#include "escape/EscapeKernel.h"
#include "escape/View.h"
#include "escape/WorkerPool.h"

namespace escape {
namespace kernel {

// Finished neighbouring columns the asking thread lets gather before it
// writes them out, while more are coming: it writes rows across them.
constexpr int kServeBatch = 16;

// Hands out whole columns to workers and records which are finished, so the
// asking thread can write them out while the others go on.
class ColumnFeed {
public:
    int Next() {
        const int column = next_.fetch_add(1, std::memory_order_relaxed);
        return column < kPictureWidth ? column : -1;
    }

    void Done(int column) { done_[column].store(1, std::memory_order_release); }

    // On the asking thread: passes finished columns to the sink, in runs of
    // at least `batch` neighbours (the sink writes rows across a run). Any
    // order: one slow column must not hold back the ones after it.
    void Serve(ColumnSink& sink, int batch = 1) {
        const int claimed = std::min(kPictureWidth, next_.load(std::memory_order_relaxed));
        for (int i = ready_; i < claimed;) {
            if (!finished(i)) {
                ++i;
                continue;
            }
            int end = i + 1;
            while (end < claimed && finished(end)) ++end;
            if (end - i >= batch) {
                std::fill(served_ + i, served_ + end, true);
                servedCount_ += end - i;
                sink.ColumnsReady(i, end);
            }
            i = end;
        }
        while (ready_ < kPictureWidth && served_[ready_]) ++ready_;
    }

    // Columns nobody has taken yet.
    int Unclaimed() const {
        return std::max(0, kPictureWidth - next_.load(std::memory_order_relaxed));
    }

    // On the asking thread, once it has no more columns of its own to
    // compute: serves the rest as the other workers finish them. Returns
    // false when columns are left that no worker came for; the asking
    // thread must compute those itself.
    bool ServeToEnd(ColumnSink& sink) {
        auto idleSince = std::chrono::steady_clock::now();
        int unclaimed = Unclaimed();
        while (ready_ < kPictureWidth) {
            const int before = servedCount_;
            // Whole runs while columns are still being handed out, then
            // whatever is done.
            Serve(sink, unclaimed > 0 ? kServeBatch : 1);
            const int nowUnclaimed = Unclaimed();
            if (servedCount_ != before || nowUnclaimed != unclaimed) {
                unclaimed = nowUnclaimed;
                idleSince = std::chrono::steady_clock::now();
                continue;
            }
            const auto idle = std::chrono::steady_clock::now() - idleSince;
            // Nobody took a column for a good while: no helper is coming.
            if (unclaimed > 0 && idle > std::chrono::microseconds(200)) return false;
            // Look now and then, not constantly: each look pulls the flags'
            // cache line away from the workers that are about to write it.
            // Sleep only through long waits: a sleeping thread wakes late.
            if (idle < std::chrono::milliseconds(20)) {
                for (int i = 0; i < 32; ++i) Relax();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        return true;
    }

private:
    // Done and not yet passed on.
    bool finished(int column) const {
        return !served_[column] && done_[column].load(std::memory_order_acquire) != 0;
    }

    static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

    // Apart from each other: every worker takes columns, the asking thread
    // watches the flags.
    alignas(64) std::atomic<int> next_{0};
    alignas(64) std::atomic<std::uint8_t> done_[kPictureWidth] = {};
    // The asking thread's own: every column before ready_ was served.
    alignas(64) int ready_ = 0;
    bool served_[kPictureWidth] = {};
    int servedCount_ = 0;
};

struct Job {
    Fractal fractal;
    View view;
    double cRe;
    double cIm;
    std::int32_t iter;  // >= 1
    std::int32_t* k;
    ColumnFeed* feed;
    ColumnSink* sink;  // followed by the asking thread's engine; may be null
    // Columns the asking thread leaves to the helpers at the end, so that
    // it is free to write out the last ones as soon as they are done.
    int reserve;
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
// subtract, add and multiply; four AVX2 vectors measured best.
constexpr size_t kVectors = hn::MaxLanes(D()) >= 8 ? 2 : 4;
constexpr size_t kMaxLanes = kVectors * hn::MaxLanes(D());
static_assert(kMaxLanes <= 64, "lane bits are kept in one 64-bit word");

// The vectors must live in registers side by side, not in a stack array.
#if defined(__clang__)
#define QUORBIN_UNROLL_ALL _Pragma("unroll")
#elif defined(__GNUC__)
#define QUORBIN_UNROLL_ALL _Pragma("GCC unroll 8")
#else
#define QUORBIN_UNROLL_ALL
#endif

// c is read from memory at every step rather than held in registers, which
// the carried products need; hiding the pointer keeps the compiler from
// hoisting the loads out of the loop.
#if defined(__GNUC__)
#define QUORBIN_OPAQUE(pointer) __asm__ volatile("" : "+r"(pointer))
#else
#define QUORBIN_OPAQUE(pointer)
#endif

class LaneEngine {
public:
    LaneEngine(const Job& job, bool follows)
        : job_(job), lanes_(kVectors * hn::Lanes(D())), sink_(follows ? job.sink : nullptr) {}

    void Run() {
        const D d;
        const size_t N = hn::Lanes(d);

        for (size_t l = 0; l < lanes_; ++l) Fill(l);
        if (active_ == 0) return;
        nStop_ = n_ + job_.iter;
        nCheck_ = n_ + kCycleCheckSteps;

        const VecD inside = hn::Set(d, kInsideBelow);
        // Only the products of z are carried from step to step; z itself is
        // rebuilt from them and stored on the side, which keeps the loop in
        // registers.
        VecD rr[kVectors], ii[kVectors], ri[kVectors];

        auto load = [&] {
            QUORBIN_UNROLL_ALL
            for (size_t v = 0; v < kVectors; ++v) {
                const VecD x = hn::Load(d, re_ + v * N);
                const VecD y = hn::Load(d, im_ + v * N);
                rr[v] = hn::Mul(x, x);
                ii[v] = hn::Mul(y, y);
                ri[v] = hn::Mul(x, y);
            }
        };
        load();

        std::int64_t n = n_;
        for (;;) {
            const std::int64_t nEvent = std::min(nStop_, nCheck_);
            bool allInside;
            do {
                // z = z*z + c exactly as the scalar loop writes it, then the
                // products of the new z, which the next step uses.
                hn::Mask<D> all;
                const double* cre = cre_;
                const double* cim = cim_;
                QUORBIN_OPAQUE(cre);
                QUORBIN_OPAQUE(cim);
                QUORBIN_UNROLL_ALL
                for (size_t v = 0; v < kVectors; ++v) {
                    const VecD re = hn::Add(hn::Sub(rr[v], ii[v]), hn::Load(d, cre + v * N));
                    const VecD im = hn::Add(hn::Add(ri[v], ri[v]), hn::Load(d, cim + v * N));
                    hn::Store(re, d, re_ + v * N);
                    hn::Store(im, d, im_ + v * N);
                    rr[v] = hn::Mul(re, re);
                    ii[v] = hn::Mul(im, im);
                    ri[v] = hn::Mul(re, im);
                    const auto in = hn::Lt(hn::Add(rr[v], ii[v]), inside);
                    all = v == 0 ? in : hn::And(all, in);
                }
                allInside = hn::AllTrue(d, all);
                ++n;
            } while (HWY_LIKELY(allInside) && HWY_LIKELY(n != nEvent));
            n_ = n;

            std::uint64_t flagged = 0;
            if (!allInside) {
                QUORBIN_UNROLL_ALL
                for (size_t v = 0; v < kVectors; ++v) {
                    std::uint8_t bits[8] = {};
                    hn::StoreMaskBits(d, hn::Not(hn::Lt(hn::Add(rr[v], ii[v]), inside)), bits);
                    std::uint64_t word = 0;
                    std::memcpy(&word, bits, sizeof word);
                    flagged |= (word & ((std::uint64_t{1} << N) - 1)) << (v * N);
                }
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
            // Between columns the asking thread writes out what is done, a
            // few columns at a time: pixels go to the surface row by row.
            if (sink_ != nullptr) job_.feed->Serve(*sink_, kServeBatch);
            column_ = sink_ != nullptr && job_.feed->Unclaimed() <= job_.reserve ? -1 : job_.feed->Next();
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

        // Long orbits keep the asking thread in one column for a while; it
        // still writes out and reports what the others finished.
        if (sink_ != nullptr && (++settles_ & (exhausted_ ? 15 : 1023)) == 0)
            job_.feed->Serve(*sink_, exhausted_ ? 1 : kServeBatch);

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

    // A copy: read at every pixel, and the original sits on the asking
    // thread's stack among data that thread keeps writing.
    const Job job_;
    const size_t lanes_;
    ColumnSink* const sink_;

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
    std::uint32_t settles_ = 0;

    int column_ = -1;
    int row_ = kPictureHeight;
    bool exhausted_ = false;
    double columnRe_ = 0.0;
    int remaining_[kPictureWidth] = {};
};

// participant 0 is the thread that asked for the counts.
void CountPixels(const Job& job, unsigned participant) {
    LaneEngine engine(job, participant == 0);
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

// Columns per helper that the asking thread leaves to the helpers.
constexpr int kReservePerHelper = 8;

void RunParticipant(void* context, unsigned participant) {
    const Job& job = *static_cast<const Job*>(context);
    const bool follows = participant == 0 && job.sink != nullptr;
    // The colour table and the like get built while the helpers compute.
    if (follows) job.sink->Started();
    HWY_DYNAMIC_DISPATCH(CountPixels)(job, participant);
    if (!follows) return;
    Job rest = job;
    rest.reserve = 0;
    while (!job.feed->ServeToEnd(*job.sink)) HWY_DYNAMIC_DISPATCH(CountPixels)(rest, participant);
}

}  // namespace
}  // namespace kernel

namespace {

// sink == nullptr: nobody follows the columns, the caller just waits.
void Count(Fractal fractal, const View& view, std::complex<double> c, std::int32_t iter,
           std::int32_t* k, unsigned threads, ColumnSink* sink) {
    if (iter <= 0) {
        if (sink != nullptr) sink->Started();
        std::fill(k, k + kPixelCount, 0);
        if (sink != nullptr) sink->ColumnsReady(0, kPictureWidth);
        return;
    }

    kernel::ColumnFeed feed;
    kernel::Job job{fractal, view, c.real(), c.imag(), iter, k, &feed, sink, 0};

    // The asking thread computes too; the pool adds the other cores.
    unsigned helpers = 0;
    if (threads != 1 && iter >= kernel::kSmallestPooledIter) {
        const unsigned available = WorkerPool::Shared().size();
        helpers = threads == 0 ? available : std::min(threads - 1, available);
    }
    if (helpers == 0) {
        kernel::RunParticipant(&job, 0);
    } else {
        // The asking thread computes only the first part of the picture;
        // then it just writes out and reports, rather than sit in a column
        // while finished ones pile up at the end.
        job.reserve = std::min(kPictureWidth, static_cast<int>(helpers) * kernel::kReservePerHelper);
        WorkerPool::Shared().Run(helpers, &kernel::RunParticipant, &job);
    }
}

}  // namespace

void ComputeCounts(Fractal fractal, const View& view, std::complex<double> c, std::int32_t iter,
                   std::int32_t* k, unsigned threads, ColumnSink& sink) {
    Count(fractal, view, c, iter, k, threads, &sink);
}

void ComputeCounts(Fractal fractal, const View& view, std::complex<double> c, std::int32_t iter,
                   std::int32_t* k, unsigned threads) {
    Count(fractal, view, c, iter, k, threads, nullptr);
}

}  // namespace escape
#endif  // HWY_ONCE
