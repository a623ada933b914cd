// The double steps of the deep engine, compiled once per SIMD target and
// picked at run time (this file is re-included by hwy/foreach_target.h).
//
// Every step is dz' = (2 Z + dz) dz + dc = (Z + z) dz + dc, with z = Z + dz
// the pixel's value, in double and fused multiply-adds.
//
// Pixels start in blocks of neighbours of one row, which take every step
// together: one value Z of the reference for all lanes, loaded once. A block
// skips what its widest delta allows (AdvanceBlock), then steps in its lanes
// until a pixel may have escaped or must be rebased alone (|z| < |dz|); at
// the reference's end all are rebased at once and skip again.
//
// A pixel rebased alone goes on in the loose lanes, each at its own step of
// the reference (gathered); those rebase in the lane where the new delta is
// large, and give the pixel back to the skip engine where it is small
// enough for approximations. A freed loose lane is refilled at once.
//
// Every lane carries its pixel's drift (Frame.h) along; a pixel whose drift
// ends too large for its count is counted again exactly (Recount.cpp).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "escape/deep/Lanes.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#ifndef QUORBIN_DEEP_LANES_SHARED
#define QUORBIN_DEEP_LANES_SHARED

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "escape/EscapeKernel.h"
#include "escape/View.h"
#include "escape/WorkerPool.h"
#include "escape/deep/DeepEngine.h"
#include "escape/deep/Frame.h"
#include "escape/deep/Skip.h"

namespace escape::deep {
namespace lanes {

// One ComputeRows: rows handed out to the participants, and how many are
// done.
struct Work {
    const Frame* frame;
    std::int32_t* k;
    int stride;
    int columns, rows;  // of the picture, from its top left
    RowSink* sink;
    const std::atomic<bool>* stop;
    alignas(64) std::atomic<int> nextRow{0};
    alignas(64) std::atomic<int> rowsDone{0};
    alignas(64) std::atomic<bool> stopped{false};
    std::atomic<int> recounted{0};
    // The asking thread's own.
    alignas(64) int reported = 0;

    bool Stopping() {
        if (stopped.load(std::memory_order_relaxed)) return true;
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            stopped.store(true, std::memory_order_relaxed);
            return true;
        }
        return false;
    }

    // On the asking thread: tells the sink how many rows are done, if more
    // than it was last told.
    void Report() {
        const int done = rowsDone.load(std::memory_order_acquire);
        if (done == reported) return;
        reported = done;
        sink->RowsDone(done);
    }
};

// A loose pixel as a lane takes it.
struct LanePixel {
    std::int64_t index, end;
    double dzRe, dzIm, dcRe, dcIm, drift;
    std::int32_t k;
    std::int16_t i, j;
};

// Rebased lanes whose |z|^2 is below this go back to the skip engine: their
// next deltas may be small enough for an approximation, or for extended
// steps. The others are rebased in the lane and go on.
constexpr double kSkipBelow = 0x1p-50;
constexpr FloatExp kSkipNorm{1.0, -50};

// Steps between looks at the stop flag (and, on the asking thread, at the
// rows done), in both kinds of lanes.
constexpr std::int64_t kCheckSteps = kLaneCheckSteps;

}  // namespace lanes
}  // namespace escape::deep

#endif  // QUORBIN_DEEP_LANES_SHARED

HWY_BEFORE_NAMESPACE();
namespace escape::deep {
namespace lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using Di = hn::RebindToSigned<D>;
using VecD = hn::Vec<D>;
using VecI = hn::Vec<Di>;

// Independent vectors in flight, to hide the latency of a step's chain of
// additions and multiplications: three of eight lanes measured best, and
// their state fills most of the 32 registers.
constexpr size_t kVectors = hn::MaxLanes(D()) >= 8 ? 3 : 4;
constexpr size_t kMaxLanes = kVectors * hn::MaxLanes(D());
static_assert(kMaxLanes <= static_cast<size_t>(kMaxBlockLanes));

// Where the loose lanes get their pixels from: those they gave back, those
// blocks let go, and new blocks, which run to their end here. Writes final
// counts and tells the sink of finished rows.
class Feeder final : public BlockEvents {
public:
    Feeder(Work& work, bool reports)
        : work_(work), frame_(*work.frame), reports_(reports), blockLanes_(kVectors * hn::Lanes(D())) {}

    // The next pixel for a loose lane; false once there is none left, or the
    // work is stopping.
    bool Next(LanePixel& out) {
        for (;;) {
            if (reports_ && (++calls_ & 63) == 0) work_.Report();
            if (!ready_.empty()) {
                out = ready_.back();
                ready_.pop_back();
                return true;
            }
            PixelState p;
            if (!loose_.empty()) {
                p = loose_.back();
                loose_.pop_back();
            } else if (column_ < work_.columns) {
                const int lanes = std::min(blockLanes_, work_.columns - column_);
                BlockState block = StartBlock(frame_, column_, row_, lanes);
                column_ += lanes;
                if (!RunBlock(block)) return false;
                continue;
            } else {
                if (work_.Stopping()) return false;
                row_ = work_.nextRow.fetch_add(1, std::memory_order_relaxed);
                if (row_ >= work_.rows) return false;
                remaining_[row_] = work_.columns;
                column_ = 0;
                continue;
            }
            const ComplexExp dc = frame_.fractal == Fractal::Mandelbrot ? frame_.Delta(p.i, p.j) : ComplexExp{};
            // A delta this large has no approximation: straight to a lane.
            if (Below(p.dz.Norm(), kSkipNorm) || !FitForDouble(p.dz, dc)) {
                std::int32_t count = 0;
                switch (Advance(frame_, p, count, work_.stop)) {
                    case Advanced::Final:
                        Finish(p.i, p.j, count, p.drift.ToDouble());
                        continue;
                    case Advanced::Stopped:
                        work_.stopped.store(true, std::memory_order_relaxed);
                        return false;
                    case Advanced::ForLanes:
                        break;
                }
            }
            const Orbit& orbit = frame_.orbits[p.orbit];
            out.index = p.index;
            out.end = orbit.origin + orbit.length;
            out.dzRe = p.dz.Re();
            out.dzIm = p.dz.Im();
            out.dcRe = dc.Re();
            out.dcIm = dc.Im();
            out.drift = p.drift.ToDouble();
            out.k = p.k;
            out.i = p.i;
            out.j = p.j;
            return true;
        }
    }

    // A loose lane's pixel, rebased, for the skip engine.
    void GiveBack(double zRe, double zIm, double drift, std::int32_t k, std::int16_t i, std::int16_t j) {
        PixelState p;
        p.orbit = frame_.RebaseOrbit();
        p.index = frame_.orbits[p.orbit].origin;
        p.dz = ComplexExp::Of(zRe, zIm);
        p.drift = FloatExp::Of(drift);
        p.k = k;
        p.i = i;
        p.j = j;
        loose_.push_back(p);
    }

    // The pixel's count; one whose drift is too large for it is counted again
    // exactly first. Not finished if the work stopped meanwhile.
    void Finish(int i, int j, std::int32_t count, double drift) {
        if (!(drift <= kTrustedDrift)) {
            if (!Recount(frame_, i, j, drift, work_.stop, count)) {
                work_.stopped.store(true, std::memory_order_relaxed);
                return;
            }
            work_.recounted.fetch_add(1, std::memory_order_relaxed);
        }
        work_.k[static_cast<std::ptrdiff_t>(j) * work_.stride + i] = count;
        if (--remaining_[j] == 0) {
            work_.sink->RowReady(j);
            work_.rowsDone.fetch_add(1, std::memory_order_release);
        }
    }

    void Final(const BlockState& block, int lane, std::int32_t count) override {
        Finish(block.i[lane], block.j, count, block.drift[lane].ToDouble());
    }
    void Leave(const BlockState&, int, const PixelState& pixel) override { loose_.push_back(pixel); }

    bool reports() const { return reports_; }

private:
    // A pixel a block lets go, at step index of orbit, as the lanes hold it:
    // kept in double for a loose lane when its delta is too large for an
    // approximation, else for the skip engine.
    void LetGo(const BlockState& b, int l, int orbit, std::int64_t index, double dzRe, double dzIm, double dcRe,
               double dcIm, double drift) {
        if (dzRe * dzRe + dzIm * dzIm >= kSkipBelow) {
            const Orbit& o = frame_.orbits[orbit];
            ready_.push_back(LanePixel{index, o.origin + o.length, dzRe, dzIm, dcRe, dcIm, drift, b.k, b.i[l], b.j});
            return;
        }
        PixelState p = Alone(b, l);
        p.orbit = orbit;
        p.index = index;
        p.dz = ComplexExp::Of(dzRe, dzIm);
        p.drift = FloatExp::Of(drift);
        loose_.push_back(p);
    }

    // Runs a block until none of its pixels is left in it; false if the work
    // stopped meanwhile.
    bool RunBlock(BlockState& block) {
        for (;;) {
            switch (AdvanceBlock(frame_, block, *this, work_.stop)) {
                case Advanced::Final: return true;
                case Advanced::Stopped: work_.stopped.store(true, std::memory_order_relaxed); return false;
                case Advanced::ForLanes: break;
            }
            if (!Lockstep(block)) return !work_.Stopping();
        }
    }

    // The block's steps in double, all lanes at the same step. True when the
    // block goes back to the skip engine after a rebase of all its pixels;
    // false when it is done (or has let its last few pixels go, or the work
    // is stopping).
    HWY_NOINLINE bool Lockstep(BlockState& b) {
        const D d;
        const size_t N = hn::Lanes(d);
        HWY_ALIGN double dzRe[kMaxLanes], dzIm[kMaxLanes], dcRe[kMaxLanes], dcIm[kMaxLanes];
        HWY_ALIGN double zRe[kMaxLanes], zIm[kMaxLanes], drift[kMaxLanes];
        std::int64_t end = frame_.orbits[b.orbit].origin + frame_.orbits[b.orbit].length;
        const double* tableRe = frame_.zRe.data();
        const double* tableIm = frame_.zIm.data();
        for (int l = 0; l < blockLanes_; ++l) {
            const bool live = l < b.lanes && b.live[l];
            // A lane without a pixel steps on the reference itself.
            dzRe[l] = live ? b.dz[l].Re() : 0.0;
            dzIm[l] = live ? b.dz[l].Im() : 0.0;
            dcRe[l] = live ? b.dc[l].Re() : 0.0;
            dcIm[l] = live ? b.dc[l].Im() : 0.0;
            drift[l] = live ? b.drift[l].ToDouble() : 0.0;
            zRe[l] = tableRe[b.index] + dzRe[l];
            zIm[l] = tableIm[b.index] + dzIm[l];
        }
        const VecD four = hn::Set(d, 4.0);
        const VecD inside = hn::Set(d, kInsideBelow);

        VecD deltaRe[kVectors], deltaIm[kVectors], cRe[kVectors], cIm[kVectors];
        // Per lane: its drift, |z|^2 and |dz|^2 before the step, and |dc|^2.
        VecD drifts[kVectors], norms[kVectors], deltaNorms[kVectors], cNorms[kVectors];
        // 2 Z, and |Z|^2.
        VecD twiceRe, twiceIm, refNorm;
        std::int64_t index = b.index;
        // Vectors from the lanes' dz, z, dc and drift.
        auto load = [&] {
            twiceRe = hn::Set(d, 2.0 * tableRe[index]);
            twiceIm = hn::Set(d, 2.0 * tableIm[index]);
            refNorm = hn::Set(d, tableRe[index] * tableRe[index] + tableIm[index] * tableIm[index]);
            for (size_t v = 0; v < kVectors; ++v) {
                deltaRe[v] = hn::Load(d, dzRe + v * N);
                deltaIm[v] = hn::Load(d, dzIm + v * N);
                cRe[v] = hn::Load(d, dcRe + v * N);
                cIm[v] = hn::Load(d, dcIm + v * N);
                drifts[v] = hn::Load(d, drift + v * N);
                const VecD valueRe = hn::Load(d, zRe + v * N);
                const VecD valueIm = hn::Load(d, zIm + v * N);
                norms[v] = hn::MulAdd(valueRe, valueRe, hn::Mul(valueIm, valueIm));
                deltaNorms[v] = hn::MulAdd(deltaRe[v], deltaRe[v], hn::Mul(deltaIm[v], deltaIm[v]));
                cNorms[v] = hn::MulAdd(cRe[v], cRe[v], hn::Mul(cIm[v], cIm[v]));
            }
        };
        load();
        std::int32_t k = b.k;
        for (;;) {
            // Steps until the reference ends, iter, or a look at the stop flag.
            const std::int64_t run = std::min<std::int64_t>({end - index, frame_.iter - k, kCheckSteps});
            const std::int64_t last = index + run;
            bool quiet = true;
            while (quiet && index != last) {
                ++index;
                const double re = tableRe[index], im = tableIm[index];
                const VecD nextRe = hn::Set(d, re);
                const VecD nextIm = hn::Set(d, im);
                hn::Mask<D> all;
                for (size_t v = 0; v < kVectors; ++v) {
                    // dz' = (Z + z) dz + dc, with Z + z = 2 Z + dz.
                    const VecD ar = hn::Add(twiceRe, deltaRe[v]);
                    const VecD ai = hn::Add(twiceIm, deltaIm[v]);
                    const VecD nr = hn::MulAdd(ar, deltaRe[v], hn::NegMulAdd(ai, deltaIm[v], cRe[v]));
                    const VecD ni = hn::MulAdd(ar, deltaIm[v], hn::MulAdd(ai, deltaRe[v], cIm[v]));
                    const VecD valueRe = hn::Add(nextRe, nr);
                    const VecD valueIm = hn::Add(nextIm, ni);
                    const VecD r2 = hn::MulAdd(valueRe, valueRe, hn::Mul(valueIm, valueIm));
                    const VecD d2 = hn::MulAdd(nr, nr, hn::Mul(ni, ni));
                    // 4 |z|^2 drift + (|Z|^2 + |z|^2) |dz|^2 + |dc|^2, as
                    // |z|^2 (4 drift + |dz|^2) + |Z|^2 |dz|^2 + |dc|^2: one
                    // operation fewer.
                    drifts[v] = hn::MulAdd(norms[v], hn::MulAdd(four, drifts[v], deltaNorms[v]),
                                           hn::MulAdd(refNorm, deltaNorms[v], cNorms[v]));
                    deltaRe[v] = nr;
                    deltaIm[v] = ni;
                    norms[v] = r2;
                    deltaNorms[v] = d2;
                    // Surely inside, and not to be rebased alone.
                    const auto ok = hn::And(hn::Lt(r2, inside), hn::Le(d2, r2));
                    all = v == 0 ? ok : hn::And(all, ok);
                }
                twiceRe = hn::Set(d, 2.0 * re);
                twiceIm = hn::Set(d, 2.0 * im);
                refNorm = hn::Set(d, re * re + im * im);
                ++k;
                quiet = hn::AllTrue(d, all);
            }
            const VecD half = hn::Set(d, 0.5);
            for (size_t v = 0; v < kVectors; ++v) {
                hn::Store(deltaRe[v], d, dzRe + v * N);
                hn::Store(deltaIm[v], d, dzIm + v * N);
                hn::Store(hn::MulAdd(half, twiceRe, deltaRe[v]), d, zRe + v * N);
                hn::Store(hn::MulAdd(half, twiceIm, deltaIm[v]), d, zIm + v * N);
                hn::Store(drifts[v], d, drift + v * N);
            }

            // Every live lane holds z after k steps, the last one untested.
            b.index = index;
            b.k = k;
            int live = 0, rebased = 0;
            bool rebasedInLanes = true;
            for (int l = 0; l < b.lanes; ++l) {
                if (!b.live[l]) continue;
                if (Escaped(zRe[l], zIm[l])) {
                    Finish(b.i[l], b.j, k - 1, drift[l]);
                    b.live[l] = false;
                } else if (k == frame_.iter) {
                    Finish(b.i[l], b.j, k, drift[l]);
                    b.live[l] = false;
                } else {
                    ++live;
                    const double norm = zRe[l] * zRe[l] + zIm[l] * zIm[l];
                    rebased += norm < dzRe[l] * dzRe[l] + dzIm[l] * dzIm[l];
                    rebasedInLanes = rebasedInLanes && norm >= lanes::kSkipBelow;
                }
            }
            if (live == 0) return false;
            if (index == end || rebased == live) {
                // All live pixels start the rebasing orbit together, where
                // Z = 0 and dz is all of z: at the reference's end, or when
                // every one of them is to be rebased (neighbours often are,
                // at the same step).
                for (int l = 0; l < b.lanes; ++l) {
                    if (!b.live[l]) continue;
                    b.dz[l] = ComplexExp::Of(zRe[l], zIm[l]);
                    b.drift[l] = FloatExp::Of(drift[l]);
                    dzRe[l] = zRe[l];
                    dzIm[l] = zIm[l];
                }
                b.orbit = frame_.RebaseOrbit();
                b.index = index = frame_.orbits[b.orbit].origin;
                // Deltas this small may take approximations or extended
                // steps: back to the skip engine. The others go on here.
                if (!rebasedInLanes) return true;
                end = index + frame_.orbits[b.orbit].length;
            } else if (rebased != 0) {
                for (int l = 0; l < b.lanes; ++l) {
                    if (!b.live[l] || !(zRe[l] * zRe[l] + zIm[l] * zIm[l] < dzRe[l] * dzRe[l] + dzIm[l] * dzIm[l]))
                        continue;
                    const int orbit = frame_.RebaseOrbit();
                    LetGo(b, l, orbit, frame_.orbits[orbit].origin, zRe[l], zIm[l], dcRe[l], dcIm[l], drift[l]);
                    b.live[l] = false;
                    --live;
                }
            }
            if (live * 4 <= b.lanes || work_.Stopping()) {
                // Too few to fill the lanes: the rest go on loose.
                for (int l = 0; l < b.lanes; ++l) {
                    if (!b.live[l]) continue;
                    LetGo(b, l, b.orbit, index, dzRe[l], dzIm[l], dcRe[l], dcIm[l], drift[l]);
                    b.live[l] = false;
                }
                return false;
            }
            // A lane let go (or finished) keeps stepping, on the reference.
            for (int l = 0; l < b.lanes; ++l) {
                if (b.live[l]) continue;
                dzRe[l] = dzIm[l] = dcRe[l] = dcIm[l] = drift[l] = 0.0;
                zRe[l] = tableRe[index];
                zIm[l] = tableIm[index];
            }
            if (reports_) work_.Report();
            load();
        }
    }

    Work& work_;
    const Frame& frame_;
    const bool reports_;
    const int blockLanes_;
    std::uint32_t calls_ = 0;
    std::vector<PixelState> loose_;
    // Pixels let go by blocks, ready for a loose lane as they are.
    std::vector<LanePixel> ready_;
    int row_ = -1;
    int column_ = kPictureWidth;
    int remaining_[kPictureHeight] = {};
};

// The loose lanes: each at its own step of the reference.
class LaneEngine {
public:
    LaneEngine(Work& work, Feeder& feeder)
        : work_(work), frame_(*work.frame), feeder_(feeder), lanes_(kVectors * hn::Lanes(D())) {}

    void Run() {
        for (size_t l = 0; l < lanes_; ++l) Fill(l);
        nCheck_ = n_ + kCheckSteps;
        const D d;
        const Di di;
        const size_t N = hn::Lanes(d);
        const double* zRe = frame_.zRe.data();
        const double* zIm = frame_.zIm.data();
        const VecD inside = hn::Set(d, kInsideBelow);
        const VecD four = hn::Set(d, 4.0);
        const VecD skipBelow = hn::Set(d, kSkipBelow);
        const VecI one = hn::Set(di, 1);
        const Orbit& rebase = frame_.orbits[frame_.RebaseOrbit()];
        const VecI rebaseOrigin = hn::Set(di, rebase.origin);
        const VecI rebaseEnd = hn::Set(di, rebase.origin + rebase.length);

        while (active_ != 0) {
            VecD deltaRe[kVectors], deltaIm[kVectors], valueRe[kVectors], valueIm[kVectors];
            VecD refRe[kVectors], refIm[kVectors], drifts[kVectors], norms[kVectors], deltaNorms[kVectors];
            VecI index[kVectors], end[kVectors];
            for (size_t v = 0; v < kVectors; ++v) {
                deltaRe[v] = hn::Load(d, dzRe_ + v * N);
                deltaIm[v] = hn::Load(d, dzIm_ + v * N);
                refRe[v] = hn::Load(d, refRe_ + v * N);
                refIm[v] = hn::Load(d, refIm_ + v * N);
                drifts[v] = hn::Load(d, drift_ + v * N);
                valueRe[v] = hn::Add(refRe[v], deltaRe[v]);
                valueIm[v] = hn::Add(refIm[v], deltaIm[v]);
                norms[v] = hn::MulAdd(valueRe[v], valueRe[v], hn::Mul(valueIm[v], valueIm[v]));
                deltaNorms[v] = hn::MulAdd(deltaRe[v], deltaRe[v], hn::Mul(deltaIm[v], deltaIm[v]));
                index[v] = hn::Load(di, index_ + v * N);
                end[v] = hn::Load(di, end_ + v * N);
            }
            const std::int64_t nEvent = std::min(nStop_, nCheck_);
            std::int64_t n = n_;
            bool quiet;
            hn::Mask<D> flags[kVectors];
            do {
                hn::Mask<D> any;
                for (size_t v = 0; v < kVectors; ++v) {
                    const VecD ar = hn::Add(refRe[v], valueRe[v]);
                    const VecD ai = hn::Add(refIm[v], valueIm[v]);
                    const VecD nr = hn::MulAdd(ar, deltaRe[v], hn::NegMulAdd(ai, deltaIm[v], hn::Load(d, dcRe_ + v * N)));
                    const VecD ni = hn::MulAdd(ar, deltaIm[v], hn::MulAdd(ai, deltaRe[v], hn::Load(d, dcIm_ + v * N)));
                    const VecD refNorm = hn::MulAdd(refRe[v], refRe[v], hn::Mul(refIm[v], refIm[v]));
                    index[v] = hn::Add(index[v], one);
                    refRe[v] = hn::GatherIndex(d, zRe, index[v]);
                    refIm[v] = hn::GatherIndex(d, zIm, index[v]);
                    valueRe[v] = hn::Add(refRe[v], nr);
                    valueIm[v] = hn::Add(refIm[v], ni);
                    const VecD r2 = hn::MulAdd(valueRe[v], valueRe[v], hn::Mul(valueIm[v], valueIm[v]));
                    const VecD d2 = hn::MulAdd(nr, nr, hn::Mul(ni, ni));
                    drifts[v] = hn::MulAdd(norms[v], hn::MulAdd(four, drifts[v], deltaNorms[v]),
                                           hn::MulAdd(refNorm, deltaNorms[v], hn::Load(d, dcNorm_ + v * N)));
                    norms[v] = r2;
                    deltaNorms[v] = d2;
                    // Leaves the loop: maybe outside, or to be rebased so near
                    // 0 that approximations or extended steps may take over.
                    const auto rebased = hn::Or(hn::Lt(r2, d2), hn::RebindMask(d, hn::Eq(index[v], end[v])));
                    const auto flag = hn::Or(hn::Not(hn::Lt(r2, inside)), hn::And(rebased, hn::Lt(r2, skipBelow)));
                    // The other rebased lanes go on at the start of the
                    // rebasing orbit, where Z = 0 and dz is all of z.
                    const auto here = hn::AndNot(flag, rebased);
                    const auto hereI = hn::RebindMask(di, here);
                    deltaRe[v] = hn::IfThenElse(here, valueRe[v], nr);
                    deltaIm[v] = hn::IfThenElse(here, valueIm[v], ni);
                    refRe[v] = hn::IfThenZeroElse(here, refRe[v]);
                    refIm[v] = hn::IfThenZeroElse(here, refIm[v]);
                    index[v] = hn::IfThenElse(hereI, rebaseOrigin, index[v]);
                    end[v] = hn::IfThenElse(hereI, rebaseEnd, end[v]);
                    flags[v] = flag;
                    any = v == 0 ? flag : hn::Or(any, flag);
                }
                ++n;
                quiet = hn::AllFalse(d, any);
            } while (HWY_LIKELY(quiet) && HWY_LIKELY(n != nEvent));
            n_ = n;
            std::uint64_t flagged = 0;
            for (size_t v = 0; v < kVectors; ++v) {
                std::uint8_t bits[8] = {};
                hn::StoreMaskBits(d, flags[v], bits);
                std::uint64_t word = 0;
                std::memcpy(&word, bits, sizeof word);
                flagged |= (word & ((std::uint64_t{1} << N) - 1)) << (v * N);
            }
            for (size_t v = 0; v < kVectors; ++v) {
                hn::Store(deltaRe[v], d, dzRe_ + v * N);
                hn::Store(deltaIm[v], d, dzIm_ + v * N);
                hn::Store(refRe[v], d, refRe_ + v * N);
                hn::Store(refIm[v], d, refIm_ + v * N);
                hn::Store(drifts[v], d, drift_ + v * N);
                hn::Store(index[v], di, index_ + v * N);
                hn::Store(end[v], di, end_ + v * N);
            }
            Settle(flagged);
        }
    }

private:
    void Park(size_t l) {
        dzRe_[l] = dzIm_[l] = dcRe_[l] = dcIm_[l] = dcNorm_[l] = refRe_[l] = refIm_[l] = drift_[l] = 0.0;
        index_[l] = frame_.parking;
        end_[l] = -1;
        live_[l] = false;
    }

    void Fill(size_t l) {
        LanePixel p;
        if (!feeder_.Next(p)) {
            Park(l);
            return;
        }
        index_[l] = p.index;
        end_[l] = p.end;
        dzRe_[l] = p.dzRe;
        dzIm_[l] = p.dzIm;
        dcRe_[l] = p.dcRe;
        dcIm_[l] = p.dcIm;
        dcNorm_[l] = p.dcRe * p.dcRe + p.dcIm * p.dcIm;
        drift_[l] = p.drift;
        refRe_[l] = frame_.zRe[static_cast<size_t>(p.index)];
        refIm_[l] = frame_.zIm[static_cast<size_t>(p.index)];
        start_[l] = n_ - p.k;
        i_[l] = p.i;
        j_[l] = p.j;
        live_[l] = true;
        ++active_;
        nStop_ = std::min(nStop_, start_[l] + frame_.iter);
    }

    void Finish(size_t l, std::int32_t count) {
        feeder_.Finish(i_[l], j_[l], count, drift_[l]);
        live_[l] = false;
        --active_;
    }

    // Every live lane holds z = Z + dz after n_ - start steps, the last one
    // untested: decides escapes exactly, ends lanes at iter, gives rebased
    // pixels back to the skip engine, refills ended lanes. Only the flagged
    // lanes need a look, unless iter or a check is due.
    HWY_NOINLINE void Settle(std::uint64_t flagged) {
        const std::int32_t iter = frame_.iter;
        const bool check = n_ == nCheck_;
        const bool all = check || n_ == nStop_;
        std::int64_t nextStop = all ? std::numeric_limits<std::int64_t>::max() : nStop_;
        for (std::uint64_t bits = all ? (std::uint64_t{1} << lanes_) - 1 : flagged; bits != 0; bits &= bits - 1) {
            const size_t l = static_cast<size_t>(std::countr_zero(bits));
            if (!live_[l]) {
                if (check) index_[l] = frame_.parking;
                continue;
            }
            const double zr = refRe_[l] + dzRe_[l];
            const double zi = refIm_[l] + dzIm_[l];
            const std::int64_t steps = n_ - start_[l];
            if (Escaped(zr, zi)) {
                Finish(l, static_cast<std::int32_t>(steps - 1));
            } else if (steps == iter) {
                Finish(l, iter);
            } else if (index_[l] == end_[l] || zr * zr + zi * zi < dzRe_[l] * dzRe_[l] + dzIm_[l] * dzIm_[l]) {
                feeder_.GiveBack(zr, zi, drift_[l], static_cast<std::int32_t>(steps), i_[l], j_[l]);
                live_[l] = false;
                --active_;
            } else {
                nextStop = std::min(nextStop, start_[l] + iter);
                continue;
            }
            Fill(l);
            if (live_[l]) nextStop = std::min(nextStop, start_[l] + iter);
        }
        nStop_ = nextStop;
        if (check) {
            nCheck_ = n_ + kCheckSteps;
            if (feeder_.reports()) work_.Report();
            if (work_.Stopping()) {
                for (size_t l = 0; l < lanes_; ++l) live_[l] = false;
                active_ = 0;
            }
        }
    }

    Work& work_;
    const Frame& frame_;
    Feeder& feeder_;
    const size_t lanes_;

    HWY_ALIGN double dzRe_[kMaxLanes];
    HWY_ALIGN double dzIm_[kMaxLanes];
    HWY_ALIGN double dcRe_[kMaxLanes];
    HWY_ALIGN double dcIm_[kMaxLanes];
    // Z at each lane's index.
    HWY_ALIGN double refRe_[kMaxLanes];
    HWY_ALIGN double refIm_[kMaxLanes];
    HWY_ALIGN double drift_[kMaxLanes];
    HWY_ALIGN double dcNorm_[kMaxLanes];
    HWY_ALIGN std::int64_t index_[kMaxLanes];
    HWY_ALIGN std::int64_t end_[kMaxLanes];
    std::int64_t start_[kMaxLanes] = {};
    std::int16_t i_[kMaxLanes] = {};
    std::int16_t j_[kMaxLanes] = {};
    bool live_[kMaxLanes] = {};
    size_t active_ = 0;

    std::int64_t n_ = 0;
    std::int64_t nStop_ = std::numeric_limits<std::int64_t>::max();
    std::int64_t nCheck_ = 0;
};

void RunParticipant(Work& work, unsigned participant) {
    Feeder feeder(work, participant == 0);
    LaneEngine engine(work, feeder);
    engine.Run();
}

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace lanes
}  // namespace escape::deep
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace escape::deep {
namespace lanes {

HWY_EXPORT(RunParticipant);
HWY_EXPORT(TargetName);

namespace {

void Participate(void* context, unsigned participant) {
    Work& work = *static_cast<Work*>(context);
    const bool asking = participant == 0;
    if (asking) work.sink->Started();
    HWY_DYNAMIC_DISPATCH(RunParticipant)(work, participant);
    if (!asking) return;
    // Every row is taken by now; the others finish theirs.
    for (int polls = 0;; ++polls) {
        work.Report();
        if (work.reported == work.rows || work.Stopping()) return;
        if (polls < 256) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
}

}  // namespace

const char* Target() { return HWY_DYNAMIC_DISPATCH(TargetName)(); }

DeepStatus Run(const Frame& frame, std::int32_t* k, int stride, int columns, int rows, unsigned threads,
               RowSink& sink, const std::atomic<bool>* stop, int& recounted) {
    Work work;
    work.frame = &frame;
    work.k = k;
    work.stride = stride;
    work.columns = columns;
    work.rows = rows;
    work.sink = &sink;
    work.stop = stop;
    unsigned helpers = 0;
    if (threads != 1) {
        const unsigned available = WorkerPool::Shared().size();
        helpers = threads == 0 ? available : std::min(threads - 1, available);
    }
    if (helpers == 0) {
        Participate(&work, 0);
    } else {
        WorkerPool::Shared().Run(helpers, &Participate, &work);
    }
    recounted = work.recounted.load(std::memory_order_relaxed);
    if (work.stopped.load(std::memory_order_relaxed)) return DeepStatus::Stopped;
    return DeepStatus::Done;
}

}  // namespace lanes
}  // namespace escape::deep
#endif  // HWY_ONCE
