#include "escape/deep/Skip.h"

#include <bit>
#include <cstddef>

namespace escape::deep {

namespace {

// Where the reference is no help any more: at its orbit's end, or where the
// pixel is nearer 0 than the reference is to it, which would cost the delta
// its precision (Zhuoran's rebasing). The pixel then goes on from the start
// of the rebasing orbit, whose Z_0 is 0, with its whole value as delta.
bool RebaseDue(const Frame& frame, int orbit, std::int64_t index, const ComplexExp& value, const ComplexExp& dz) {
    const Orbit& o = frame.orbits[orbit];
    return index - o.origin == o.length || Below(value.Norm(), dz.Norm());
}

void RebaseIfDue(const Frame& frame, PixelState& p, const ComplexExp& value) {
    if (!RebaseDue(frame, p.orbit, p.index, value, p.dz)) return;
    p.orbit = frame.RebaseOrbit();
    p.index = frame.orbits[p.orbit].origin;
    p.dz = value;
}

// The longest approximation from step `index` of the orbit that holds for a
// delta of this norm and ends by iter; null if none does.
const Approximation* Longest(const Frame& frame, int orbit, std::int64_t index, std::int32_t k, FloatExp norm,
                             std::int64_t& steps) {
    const Orbit& o = frame.orbits[orbit];
    const std::int64_t m = index - o.origin;
    if (m < o.alignment || o.levels.empty()) return nullptr;
    const std::int64_t from = m - o.alignment;
    int top = static_cast<int>(o.levels.size()) - 1;
    if (from != 0) top = std::min(top, std::countr_zero(static_cast<std::uint64_t>(from)));
    for (int l = top; l >= 0; --l) {
        const auto& level = o.levels[static_cast<std::size_t>(l)];
        const std::int64_t t = from >> l;
        const std::int64_t length = std::int64_t{1} << l;
        if (t >= static_cast<std::int64_t>(level.size()) || k + length > frame.iter) continue;
        const Approximation& a = level[static_cast<std::size_t>(t)];
        if (!Below(norm, a.r2)) continue;
        steps = length;
        return &a;
    }
    return nullptr;
}

// dz' = (2 Z + dz) dz + dc, Z the value at index.
ComplexExp Step(const Frame& frame, std::int64_t index, const ComplexExp& dz, const ComplexExp& dc) {
    ComplexExp twice = frame.z[static_cast<std::size_t>(index)];
    if (!twice.Zero()) twice.e += 1;
    return (twice + dz) * dz + dc;
}

bool Stopping(std::uint32_t rounds, const std::atomic<bool>* stop) {
    return (rounds & 4095) == 0 && stop != nullptr && stop->load(std::memory_order_relaxed);
}

}  // namespace

PixelState StartPixel(const Frame& frame, int i, int j) {
    PixelState p;
    p.orbit = 0;
    p.index = frame.orbits[0].origin;
    // Mandelbrot: z_0 = 0 = Z_0. Julia: z_0 is the pixel.
    if (frame.fractal == Fractal::Julia) {
        p.dz = frame.Delta(i, j);
        p.drift = StartDrift(p.dz);
    }
    p.i = static_cast<std::int16_t>(i);
    p.j = static_cast<std::int16_t>(j);
    return p;
}

Advanced Advance(const Frame& frame, PixelState& p, std::int32_t& count, const std::atomic<bool>* stop) {
    const ComplexExp dc = frame.fractal == Fractal::Mandelbrot ? frame.Delta(p.i, p.j) : ComplexExp{};
    for (std::uint32_t rounds = 1;; ++rounds) {
        if (Stopping(rounds, stop)) return Advanced::Stopped;
        std::int64_t steps = 0;
        if (const Approximation* a = Longest(frame, p.orbit, p.index, p.k, p.dz.Norm(), steps)) {
            p.drift = SkipDrift(p.drift, a->a.Norm(), a->b.Norm(), p.dz.Norm(), dc.Norm(), steps);
            p.dz = a->a * p.dz + a->b * dc;
            p.index += steps;
            p.k += static_cast<std::int32_t>(steps);
            if (p.k == frame.iter) {
                count = frame.iter;
                return Advanced::Final;
            }
            RebaseIfDue(frame, p, frame.z[static_cast<std::size_t>(p.index)] + p.dz);
            continue;
        }
        const Orbit& orbit = frame.orbits[p.orbit];
        if (p.index - orbit.origin >= orbit.alignment && FitForDouble(p.dz, dc)) return Advanced::ForLanes;

        const ComplexExp& reference = frame.z[static_cast<std::size_t>(p.index)];
        p.drift = StepDrift(p.drift, (reference + p.dz).Norm(), reference.Norm(), p.dz.Norm(), dc.Norm());
        p.dz = Step(frame, p.index, p.dz, dc);
        ++p.index;
        const ComplexExp value = frame.z[static_cast<std::size_t>(p.index)] + p.dz;
        if (Escaped(value.Re(), value.Im())) {
            count = p.k;
            return Advanced::Final;
        }
        if (++p.k == frame.iter) {
            count = frame.iter;
            return Advanced::Final;
        }
        RebaseIfDue(frame, p, value);
    }
}

BlockState StartBlock(const Frame& frame, int i, int j, int lanes) {
    BlockState b;
    b.orbit = 0;
    b.index = frame.orbits[0].origin;
    b.lanes = lanes;
    b.j = static_cast<std::int16_t>(j);
    for (int l = 0; l < lanes; ++l) {
        b.i[l] = static_cast<std::int16_t>(i + l);
        b.live[l] = true;
        if (frame.fractal == Fractal::Julia) {
            b.dz[l] = frame.Delta(i + l, j);
            b.drift[l] = StartDrift(b.dz[l]);
        } else {
            b.dc[l] = frame.Delta(i + l, j);
        }
    }
    return b;
}

PixelState Alone(const BlockState& block, int lane) {
    PixelState p;
    p.index = block.index;
    p.orbit = block.orbit;
    p.dz = block.dz[lane];
    p.drift = block.drift[lane];
    p.k = block.k;
    p.i = block.i[lane];
    p.j = block.j;
    return p;
}

Advanced AdvanceBlock(const Frame& frame, BlockState& b, BlockEvents& events, const std::atomic<bool>* stop) {
    for (std::uint32_t rounds = 1;; ++rounds) {
        if (Stopping(rounds, stop)) return Advanced::Stopped;
        FloatExp widest;
        bool fit = true, any = false;
        for (int l = 0; l < b.lanes; ++l) {
            if (!b.live[l]) continue;
            any = true;
            const FloatExp norm = b.dz[l].Norm();
            if (Below(widest, norm)) widest = norm;
            // A delta still 0 (no step taken) is fit when its first step,
            // which makes it dc, is.
            fit = fit && (FitForDouble(b.dz[l], b.dc[l]) || (b.dz[l].Zero() && FitForDouble(b.dc[l], b.dc[l])));
        }
        if (!any) return Advanced::Final;

        std::int64_t steps = 0;
        const Approximation* a = Longest(frame, b.orbit, b.index, b.k, widest, steps);
        const Orbit& orbit = frame.orbits[b.orbit];
        if (a == nullptr && fit) {
            if (b.index - orbit.origin >= orbit.alignment) return Advanced::ForLanes;
            // A block at the start of an orbit of 0, no step taken: its first
            // step makes every delta its dc. If the first approximation would
            // not hold for the widest, the lanes may as well take that step.
            FloatExp widestNext;
            bool fresh = true;
            for (int l = 0; l < b.lanes && fresh; ++l) {
                if (!b.live[l]) continue;
                fresh = b.dz[l].Zero();
                const FloatExp norm = b.dc[l].Norm();
                if (Below(widestNext, norm)) widestNext = norm;
            }
            if (fresh && (orbit.levels.empty() || !Below(widestNext, orbit.levels[0][0].r2)))
                return Advanced::ForLanes;
        }

        // Every live pixel one approximation or one extended step on.
        ComplexExp values[kMaxBlockLanes];
        const ComplexExp& from = frame.z[static_cast<std::size_t>(b.index)];
        const FloatExp fromNorm = from.Norm();
        const FloatExp aNorm = a != nullptr ? a->a.Norm() : FloatExp{};
        const FloatExp bNorm = a != nullptr ? a->b.Norm() : FloatExp{};
        for (int l = 0; l < b.lanes; ++l) {
            if (!b.live[l]) continue;
            if (a != nullptr) {
                b.drift[l] = SkipDrift(b.drift[l], aNorm, bNorm, b.dz[l].Norm(), b.dc[l].Norm(), steps);
                b.dz[l] = a->a * b.dz[l] + a->b * b.dc[l];
            } else {
                b.drift[l] = StepDrift(b.drift[l], (from + b.dz[l]).Norm(), fromNorm, b.dz[l].Norm(), b.dc[l].Norm());
                b.dz[l] = Step(frame, b.index, b.dz[l], b.dc[l]);
            }
        }
        b.index += a != nullptr ? steps : 1;
        const ComplexExp& reference = frame.z[static_cast<std::size_t>(b.index)];
        for (int l = 0; l < b.lanes; ++l) {
            if (!b.live[l]) continue;
            values[l] = reference + b.dz[l];
            // An approximation holds only inside the disc.
            if (a == nullptr && Escaped(values[l].Re(), values[l].Im())) {
                events.Final(b, l, b.k);
                b.live[l] = false;
            }
        }
        b.k += a != nullptr ? static_cast<std::int32_t>(steps) : 1;
        if (b.k == frame.iter) {
            for (int l = 0; l < b.lanes; ++l) {
                if (b.live[l]) events.Final(b, l, frame.iter);
                b.live[l] = false;
            }
            return Advanced::Final;
        }
        if (b.index - orbit.origin == orbit.length) {
            // The orbit's end: all start the rebasing orbit together.
            for (int l = 0; l < b.lanes; ++l)
                if (b.live[l]) b.dz[l] = values[l];
            b.orbit = frame.RebaseOrbit();
            b.index = frame.orbits[b.orbit].origin;
            continue;
        }
        for (int l = 0; l < b.lanes; ++l) {
            if (!b.live[l] || !Below(values[l].Norm(), b.dz[l].Norm())) continue;
            PixelState p = Alone(b, l);
            p.orbit = frame.RebaseOrbit();
            p.index = frame.orbits[p.orbit].origin;
            p.dz = values[l];
            events.Leave(b, l, p);
            b.live[l] = false;
        }
    }
}

}  // namespace escape::deep
