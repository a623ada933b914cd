// The block engine of the escape-time kernel, for each SIMD target
// (re-included per target by hwy/foreach_target.h).
//
// It runs the short orbits, which are most of a usual picture. Each vector
// (a slot) holds neighbouring pixels of a line (a column, or a row for the
// renderer) and runs, with no exit from the loop, until all of them have left
// the disc; then it takes the next ones. It needs no per-lane bookkeeping
// because an orbit that has left the disc never comes back (kMonotoneC2), so
// counting the steps inside is counting the steps before the escape. From
// finite starts NaN comes only after an overflow, which is outside. A second
// count, of steps not surely outside, shows whether an orbit ever came near
// the circle, where only hypot may decide; such a pixel starts again in the
// lane engine, as do orbits still inside after their budget of steps, unless
// an attracting fixed point has caught them by then (Caught): those are
// final at iter.

#if defined(QUORBIN_ESCAPE_KERNEL_BLOCK_ENGINE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUORBIN_ESCAPE_KERNEL_BLOCK_ENGINE_INL_H_
#undef QUORBIN_ESCAPE_KERNEL_BLOCK_ENGINE_INL_H_
#else
#define QUORBIN_ESCAPE_KERNEL_BLOCK_ENGINE_INL_H_
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "escape/kernel/LineFeed.h"
#include "escape/kernel/Step-inl.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace escape::kernel::HWY_NAMESPACE {

// Runs pixels in vectors of neighbours in a line, each vector until all of
// its lanes have escaped or its budget of steps is spent. Finished counts go
// straight to the picture; the rest is queued for the lane engine. Resumable:
// Resume returns as soon as something is queued, with its vectors kept.
class BlockEngine {
public:
    // Enough vectors in flight to hide the step's latency, and no more: a
    // slot ends at its slowest lane, and every slot has its own code at
    // each end.
    static constexpr size_t kSlots = 3;
    static constexpr size_t kBlockLanes = kSlots * hn::MaxLanes(D());

    // remaining: pixels of each line not yet final, shared with the lane
    // engine; queue: where pixels for the lane engine go.
    BlockEngine(const Job& job, bool follows, int* remaining, std::vector<Orbit>& queue)
        : job_(job), follows_(follows), length_(job.Length()), remaining_(remaining), queue_(queue),
          budget_(job.iter <= kBlockWholeIter ? job.iter : kBlockSteps) {
        bool finite = true;
        for (int p = 0; p < length_; ++p) {
            along_[p] = job.Along(p);
            finite = finite && std::isfinite(along_[p]);
        }
        // Past the end: a vector that runs over the line's end gets NaN
        // there, which is never inside.
        for (size_t p = static_cast<size_t>(length_); p < sizeof along_ / sizeof along_[0]; ++p)
            along_[p] = std::numeric_limits<double>::quiet_NaN();
        const double c2 = job.cRe * job.cRe + job.cIm * job.cIm;
        // Julia with a large (or non-finite) c, or positions along the lines
        // that are not finite: every pixel goes to the lane engine.
        blocks_ = finite && (job.fractal == Fractal::Mandelbrot || c2 <= kMonotoneC2);
    }

    bool done() const { return done_; }

    void Resume() {
        if (done_) return;
        if (!blocks_) {
            if (NextLine()) {
                QueueLine();
            } else {
                done_ = true;
            }
            return;
        }
        if (job_.fractal == Fractal::Julia) {
            Run<true>();
        } else {
            Run<false>();
        }
    }

private:
    using Di = hn::RebindToSigned<D>;
    using VecI = hn::Vec<Di>;

    // One loop per fractal: Julia's c is the same in every lane and stays
    // in two registers; Mandelbrot's is each pixel's own.
    template <bool kJulia>
    HWY_NOINLINE void Run() {
        const D d;
        const Di di;
        const size_t N = hn::Lanes(d);
        const VecD juliaRe = hn::Set(d, job_.cRe);
        const VecD juliaIm = hn::Set(d, job_.cIm);
        VecD re[kSlots], im[kSlots], cre[kSlots], cim[kSlots];
        // Per lane, steps inside in the low half, steps not surely outside
        // in the high half: one register for both.
        VecI counts[kSlots];

        if (!started_) {
            started_ = true;
            QUORBIN_UNROLL_ALL
            for (size_t v = 0; v < kSlots; ++v) Refill<kJulia>(v, n_ - 1, re[v], im[v], cre[v], cim[v], counts[v]);
            if (live_ == 0) {
                done_ = true;
                return;
            }
            nEvent_ = FirstEnd();
        } else {
            QUORBIN_UNROLL_ALL
            for (size_t v = 0; v < kSlots; ++v) {
                re[v] = hn::Load(d, re_ + v * N);
                im[v] = hn::Load(d, im_ + v * N);
                cre[v] = hn::Load(d, cre_ + v * N);
                cim[v] = hn::Load(d, cim_ + v * N);
                counts[v] = hn::Load(di, counts_ + v * N);
            }
        }

        // Each pass tests every slot's z, steps it, and only then looks at
        // what the tests found: slots hold z after s steps, untested.
        std::int64_t n = n_;
        std::int64_t nEvent = nEvent_;
        for (;;) {
            MaskD in[kSlots];
            bool anyOut = false;  // a slot with no lane inside
            const double* creMemory = cre_;
            const double* cimMemory = cim_;
            if constexpr (!kJulia && !kWideRegisterFile) {
                QUORBIN_OPAQUE(creMemory);
                QUORBIN_OPAQUE(cimMemory);
            }
            QUORBIN_UNROLL_ALL
            for (size_t v = 0; v < kSlots; ++v) {
                const VecD rr = hn::Mul(re[v], re[v]);
                const VecD ii = hn::Mul(im[v], im[v]);
                const VecD ri = hn::Mul(re[v], im[v]);
                const VecD r2 = hn::Add(rr, ii);
                in[v] = SurelyInside(r2);
                counts[v] = Tally(counts[v], in[v], NotSurelyOutside(r2));
                anyOut = anyOut | hn::AllFalse(d, in[v]);
                VecD cr = juliaRe, ci = juliaIm;
                if constexpr (!kJulia) {
                    cr = kWideRegisterFile ? cre[v] : hn::Load(d, creMemory + v * N);
                    ci = kWideRegisterFile ? cim[v] : hn::Load(d, cimMemory + v * N);
                }
                re[v] = NextRe(rr, ii, cr);
                im[v] = NextIm(ri, ci);
            }
            if (HWY_UNLIKELY(anyOut || n == nEvent)) {
                QUORBIN_UNROLL_ALL
                for (size_t v = 0; v < kSlots; ++v) {
                    if (!hn::AllFalse(d, in[v]) && n != end_[v]) continue;
                    if (!TakeCounts(v, n, counts[v])) {
                        hn::Store(re[v], d, re_ + v * N);
                        hn::Store(im[v], d, im_ + v * N);
                        hn::Store(counts[v], di, counts_ + v * N);
                        Harvest(v, n);
                    }
                    Refill<kJulia>(v, n, re[v], im[v], cre[v], cim[v], counts[v]);
                }
                nEvent = FirstEnd();
                if (HWY_UNLIKELY(live_ == 0 || !queue_.empty())) {
                    QUORBIN_UNROLL_ALL
                    for (size_t v = 0; v < kSlots; ++v) {
                        hn::Store(re[v], d, re_ + v * N);
                        hn::Store(im[v], d, im_ + v * N);
                        hn::Store(counts[v], di, counts_ + v * N);
                    }
                    n_ = n + 1;
                    nEvent_ = nEvent;
                    done_ = live_ == 0;
                    return;
                }
            }
            ++n;
        }
    }

    // The first pass at which a slot spends its budget.
    std::int64_t FirstEnd() const {
        std::int64_t first = end_[0];
        for (size_t v = 1; v < kSlots; ++v) first = std::min(first, end_[v]);
        return first;
    }

    // Adds one to the low half of the lanes that are inside and one to the
    // high half of those not surely outside.
    static HWY_INLINE VecI Tally(VecI counts, MaskD in, MaskD near) {
        const Di di;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
        // Masks live in mask registers here: two masked adds.
        counts = hn::IfThenElse(hn::RebindMask(di, in), hn::Add(counts, hn::Set(di, 1)), counts);
        return hn::IfThenElse(hn::RebindMask(di, near), hn::Add(counts, hn::Set(di, std::int64_t{1} << 32)), counts);
#else
        const D d;
        const VecI inside = hn::BitCast(di, hn::VecFromMask(d, in));  // -1 or 0
        const VecI close = hn::BitCast(di, hn::VecFromMask(d, near));
#if HWY_TARGET == HWY_SCALAR
        return hn::Sub(hn::Sub(counts, inside), hn::ShiftLeft<32>(close));
#else
        // One blend of the two masks' 32-bit halves, one subtraction.
        const hn::Repartition<std::int32_t, D> d32;
        return hn::BitCast(di, hn::Sub(hn::BitCast(d32, counts),
                                       hn::OddEven(hn::BitCast(d32, close), hn::BitCast(d32, inside))));
#endif
#endif
    }

    // The common end of a slot, in registers: every lane final (escaped, or
    // at iter), none came near the circle, no lane past the line's end.
    // Stores the counts and returns true; false leaves it to Harvest.
    HWY_INLINE bool TakeCounts(size_t v, std::int64_t n, VecI counts) {
#if HWY_TARGET == HWY_SCALAR
        (void)v, (void)n, (void)counts;
        return false;
#else
        const size_t N = hn::Lanes(D());
        if (!liveSlot_[v] || valid_[v] != static_cast<int>(N)) return false;
        const hn::Repartition<std::int32_t, D> d32;
        const auto halves = hn::BitCast(d32, counts);
        if (!hn::AllTrue(d32, hn::Eq(halves, hn::Shuffle2301(halves)))) return false;
        // Lanes inside all along are final only at iter.
        const std::int64_t steps = n - start_[v] + 1;
        const hn::RebindToUnsigned<Di> du;
        const hn::Rebind<std::uint32_t, decltype(du)> d32n;
        const auto inside = hn::TruncateTo(d32n, hn::BitCast(du, counts));
        if (steps < job_.iter &&
            !hn::AllFalse(d32n, hn::Eq(inside, hn::Set(d32n, static_cast<std::uint32_t>(steps)))))
            return false;
        hn::StoreU(inside, d32n, reinterpret_cast<std::uint32_t*>(job_.Count(pixel_[v], lineOf_[v])));
        Finished(lineOf_[v], static_cast<int>(N));
        return true;
#endif
    }

    // Whether one lane's z, inside and with c, is caught for good.
    static bool CaughtLane(double re, double im, double cre, double cim) {
        const hn::CappedTag<double, 1> d1;
        return !hn::AllFalse(d1, Caught(d1, hn::Set(d1, re), hn::Set(d1, im), hn::Set(d1, cre), hn::Set(d1, cim)));
    }

    // Line bookkeeping shared with the lane engine.
    void Finished(int line, int pixels) {
        remaining_[line] -= pixels;
        if (remaining_[line] == 0) LineFinished(job_, line);
    }

    // Takes the next line from the feed; false when there is none left.
    HWY_NOINLINE bool NextLine() {
        // Between lines the asking thread reports what is done.
        if (follows_) job_.feed->Report(*job_.sink);
        line_ = job_.feed->Next(job_.participant);
        if (line_ < 0) return false;
        position_ = 0;
        remaining_[line_] = length_;
        across_ = job_.Across(line_);
        return true;
    }

    // The next line whose pixels the vectors can take; lines with an
    // infinite or NaN coordinate go to the lane engine whole.
    HWY_NOINLINE bool NextBlockLine() {
        while (NextLine()) {
            if (std::isfinite(across_)) return true;
            QueueLine();
        }
        return false;
    }

    // The lane engine's start for the pixel at `position` of `line`: z0 and c.
    void QueueRaw(int line, int position) {
        const double across = job_.Across(line);
        const double re = job_.rows ? along_[position] : across;
        const double im = job_.rows ? across : along_[position];
        const std::int32_t pixel = job_.Pixel(line, position);
        if (job_.fractal == Fractal::Julia) {
            queue_.push_back({re, im, job_.cRe, job_.cIm, 0, pixel});
        } else {
            queue_.push_back({0.0, 0.0, re, im, 0, pixel});
        }
    }

    void QueueLine() {
        for (int p = 0; p < length_; ++p) QueueRaw(line_, p);
        position_ = length_;
    }

    // Loads slot v with the next pixels of the line, stepped once (z1), to
    // be tested from pass n + 1 on; or parks it when none are left.
    template <bool kJulia>
    HWY_INLINE void Refill(size_t v, std::int64_t n, VecD& re, VecD& im, VecD& cre, VecD& cim, VecI& counts) {
        const D d;
        const Di di;
        const size_t N = hn::Lanes(d);
        const size_t o = v * N;
        if (liveSlot_[v]) {
            liveSlot_[v] = false;
            --live_;
        }
        counts = hn::Zero(di);
        if (HWY_UNLIKELY(position_ >= length_) && (exhausted_ || !NextBlockLine())) {
            exhausted_ = true;
            // Parked: z = c = 0 stays inside for ever and never asks for
            // attention.
            re = im = cre = cim = hn::Zero(d);
            hn::Store(cre, d, cre_ + o);
            hn::Store(cim, d, cim_ + o);
            end_[v] = std::numeric_limits<std::int64_t>::max();
            return;
        }
        const int p0 = position_;
        position_ += static_cast<int>(N);
        const VecD across = hn::Set(d, across_);
        const VecD along = hn::LoadU(d, along_ + p0);
        const VecD planeRe = job_.rows ? along : across;
        const VecD planeIm = job_.rows ? across : along;
        VecD z0re, z0im;
        if constexpr (kJulia) {
            z0re = planeRe;
            z0im = planeIm;
            cre = hn::Set(d, job_.cRe);
            cim = hn::Set(d, job_.cIm);
        } else {
            z0re = z0im = hn::Zero(d);
            cre = planeRe;
            cim = planeIm;
        }
        re = NextRe(hn::Mul(z0re, z0re), hn::Mul(z0im, z0im), cre);
        im = NextIm(hn::Mul(z0re, z0im), cim);
        hn::Store(cre, d, cre_ + o);
        hn::Store(cim, d, cim_ + o);
        start_[v] = n + 1;
        end_[v] = n + budget_;
        pixel_[v] = job_.Pixel(line_, p0);
        lineOf_[v] = line_;
        valid_[v] = std::min(static_cast<int>(N), length_ - p0);
        liveSlot_[v] = true;
        ++live_;
    }

    // Slot v was tested in pass n and has no lane inside, or has spent its
    // budget: final counts to the picture, the rest to the queue. The slot
    // (in memory here) already holds z one step further than its tests.
    HWY_NOINLINE void Harvest(size_t v, std::int64_t n) {
        if (!liveSlot_[v]) return;
        const size_t o = v * hn::Lanes(D());
        const std::int64_t steps = n - start_[v] + 1;
        int finished = 0;
        for (int l = 0; l < valid_[v]; ++l) {
            const std::int32_t inside = static_cast<std::int32_t>(counts_[o + l] & 0xFFFFFFFF);
            const std::int32_t pixel = pixel_[v] + l;
            std::int32_t k = inside;
            if (inside != static_cast<std::int32_t>(counts_[o + l] >> 32)) {
                // Came near the circle: the lane engine decides it from z0.
                QueueRaw(lineOf_[v], pixel - job_.Pixel(lineOf_[v], 0));
                continue;
            }
            if (inside == steps && steps < job_.iter) {
                // Inside all along; the next z is tested here, exactly.
                const double x = re_[o + l];
                const double y = im_[o + l];
                const bool escaped = Escapes(x, y);
                if (!escaped && steps + 1 < job_.iter && !CaughtLane(x, y, cre_[o + l], cim_[o + l])) {
                    const auto taken = static_cast<std::int32_t>(steps + 1);
                    queue_.push_back({x, y, cre_[o + l], cim_[o + l], taken, pixel});
                    continue;
                }
                k = escaped ? inside : job_.iter;
            }
            *job_.Count(pixel, lineOf_[v]) = k;
            ++finished;
        }
        if (finished != 0) Finished(lineOf_[v], finished);
    }

    const Job& job_;
    const bool follows_;  // reports progress: the asking thread's
    const int length_;
    int* const remaining_;
    std::vector<Orbit>& queue_;
    const std::int32_t budget_;
    bool blocks_ = true;
    bool started_ = false;
    bool done_ = false;
    bool exhausted_ = false;

    // Slots between two calls of Resume, and the c the slow paths read.
    HWY_ALIGN double re_[kBlockLanes];
    HWY_ALIGN double im_[kBlockLanes];
    HWY_ALIGN double cre_[kBlockLanes];
    HWY_ALIGN double cim_[kBlockLanes];
    // Per lane: steps inside (low half), steps near or inside (high half).
    HWY_ALIGN std::int64_t counts_[kBlockLanes];
    std::int64_t start_[kSlots] = {};
    std::int64_t end_[kSlots] = {};
    std::int32_t pixel_[kSlots] = {};
    int lineOf_[kSlots] = {};
    int valid_[kSlots] = {};
    bool liveSlot_[kSlots] = {};
    size_t live_ = 0;

    std::int64_t n_ = 0;
    std::int64_t nEvent_ = std::numeric_limits<std::int64_t>::max();
    int line_ = -1;
    int position_ = std::numeric_limits<int>::max();  // in line_; past its end: take the next
    double across_ = 0.0;
    double along_[kPictureWidth + 16];
};

}  // namespace escape::kernel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QUORBIN_ESCAPE_KERNEL_BLOCK_ENGINE_INL_H_
