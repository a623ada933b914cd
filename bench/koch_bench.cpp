// The Draw button of the Koch window, and beside it the floor: the same
// curves built and their pieces rasterised with one fixed pen, with no box
// test, no colours and no pen changes. The full draw should stay within
// twice the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "koch/KochCurve.h"

namespace {

struct PassCounter final : koch::SnowflakeObserver {
    void OnEdge(int pass, double, int, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
        passes = pass + 1;
    }
    int passes = 0;
};

// Pieces one draw lays down: passes x 6 edges x 4^k.
double PiecesPerDraw(const koch::SnowflakeInputs& settings) {
    platform::Bitmap area(koch::kAreaWidth, koch::kAreaHeight);
    platform::DC areaDC(area);
    platform::MemorySurface mem;
    mem.Create(areaDC, koch::kAreaWidth, koch::kAreaHeight);
    platform::NoProgress progress;
    PassCounter counter;
    koch::SnowflakeInputs in = settings;
    bool drawn = false;
    koch::DrawSnowflakeOn(in, areaDC, mem, progress, drawn, &counter);
    const double piecesPerEdge = static_cast<double>(std::int64_t{1} << (2 * std::max(in.iterations, 0)));
    return counter.passes * 6.0 * piecesPerEdge;
}

void KochDraw(benchmark::State& state, koch::SnowflakeInputs settings) {
    platform::Bitmap area(koch::kAreaWidth, koch::kAreaHeight);
    area.fill(platform::RGB(255, 255, 255));
    platform::DC areaDC(area);
    platform::MemorySurface mem;
    mem.Create(areaDC, koch::kAreaWidth, koch::kAreaHeight);
    platform::NoProgress progress;
    for (auto _ : state) {
        koch::SnowflakeInputs in = settings;  // the stop test clears fill
        bool drawn = false;
        koch::DrawSnowflakeOn(in, areaDC, mem, progress, drawn);
        benchmark::DoNotOptimize(area.data());
    }
    state.counters["pieces/s"] = benchmark::Counter(PiecesPerDraw(settings) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}

constexpr std::int32_t kHexagon[6][4] = {{93, 20, 207, 20},   {207, 20, 265, 120}, {265, 120, 207, 220},
                                         {207, 220, 93, 220}, {93, 220, 35, 120},  {35, 120, 93, 20}};

void KochFloor(benchmark::State& state, koch::SnowflakeInputs settings) {
    platform::Bitmap area(koch::kAreaWidth, koch::kAreaHeight);
    area.fill(platform::RGB(255, 255, 255));
    platform::DC areaDC(area);
    platform::NoProgress progress;
    double pieces = 0;
    for (auto _ : state) {
        double s = 1.0;
        bool more = true;
        while (more) {
            more = settings.fill != 0;
            for (const auto& e : kHexagon) {
                const auto shrink = [s](std::int32_t v, std::int32_t centre) {
                    return static_cast<std::int32_t>(((s - 1.0) * centre + v) / s);
                };
                koch::BuildCurve(shrink(e[0], 150), shrink(e[1], 120), shrink(e[2], 150), shrink(e[3], 120),
                                 settings.iterations, settings.sign, progress);
                if (static_cast<double>(std::abs(e[0] - e[2])) / s < 1.0) more = false;
                const double* xs = koch::curveX.data();
                const double* ys = koch::curveY.data();
                for (std::int32_t j = 0; j + 1 < koch::curveCount; ++j) {
                    areaDC.MoveTo(static_cast<int>(xs[j]), static_cast<int>(ys[j]));
                    areaDC.LineTo(static_cast<int>(xs[j + 1]), static_cast<int>(ys[j + 1]));
                }
                pieces += koch::curveCount - 1;
                koch::ReleaseCurve();
            }
            s = s + s * s / 40.0;
        }
        benchmark::DoNotOptimize(area.data());
    }
    state.counters["pieces/s"] = benchmark::Counter(pieces, benchmark::Counter::kIsRate);
}

koch::SnowflakeInputs Defaults() { return {}; }
koch::SnowflakeInputs FillColorize() {
    koch::SnowflakeInputs in;
    in.fill = 1;
    in.colorize = 1;
    return in;
}
koch::SnowflakeInputs Fill9() {
    koch::SnowflakeInputs in;
    in.fill = 1;
    in.iterations = 9;
    return in;
}

}  // namespace

BENCHMARK_CAPTURE(KochDraw, Default, Defaults())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KochFloor, Default, Defaults())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KochDraw, FillColorize, FillColorize())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KochFloor, FillColorize, FillColorize())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KochDraw, Fill9, Fill9())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KochFloor, Fill9, Fill9())->Unit(benchmark::kMillisecond);
