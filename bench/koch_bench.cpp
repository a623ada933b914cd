// The Draw button of the Koch window at growing counts, filled and
// coloured, beside the brute-force draw it replaced: every curve built in
// full with BuildCurve and every piece rasterised in order. Both give the
// same pixels; the ratio at count 11 shows what walking the pieces last to
// first buys. Each benchmark reports the peak memory it added to the
// process.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "koch/KochCurve.h"

namespace {

// The Koch window's drawing area: the client of its bordered edit.
constexpr int kAreaPxWidth = 318;

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// The process's peak resident memory, restarted from what it holds now
// (Linux: writing 5 to clear_refs resets the high-water mark).
class PeakMemory {
public:
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        startKiB_ = StatusKiB("VmRSS");
    }
    double ExtraKiB() const {
        const long peak = StatusKiB("VmHWM");
        if (peak < 0 || startKiB_ < 0) return -1;
        return static_cast<double>(std::max(peak - startKiB_, 0L));
    }

private:
    long startKiB_;
};

koch::SnowflakeInputs Settings(std::int32_t iterations, bool fillAndColour) {
    koch::SnowflakeInputs in;
    in.iterations = iterations;
    in.fill = fillAndColour ? 1 : 0;
    in.colorize = fillAndColour ? 1 : 0;
    return in;
}

void KochDraw(benchmark::State& state, koch::SnowflakeInputs settings) {
    platform::Bitmap area(kAreaPxWidth, koch::kAreaHeight);
    area.Fill(platform::RGB(200, 200, 200));
    platform::DC areaDC(area);
    platform::NoProgress progress;
    const PeakMemory memory;
    for (auto _ : state) {
        koch::SnowflakeInputs in = settings;  // the stop test clears fill
        if (koch::DrawSnowflakeOn(in, areaDC, progress) != koch::KochStatus::Ok) state.SkipWithError("draw failed");
        benchmark::DoNotOptimize(area.data());
    }
    state.counters["peak_extra_KiB"] = memory.ExtraKiB();
}

constexpr std::int32_t kHexagon[6][4] = {{93, 20, 207, 20},   {207, 20, 265, 120}, {265, 120, 207, 220},
                                         {207, 220, 93, 220}, {93, 220, 35, 120},  {35, 120, 93, 20}};

// The draw as it was: per edge the whole curve in the curve buffers, then
// its pieces in order with a pen per coloured piece.
void KochBruteForce(benchmark::State& state, koch::SnowflakeInputs settings) {
    platform::Bitmap area(kAreaPxWidth, koch::kAreaHeight);
    area.Fill(platform::RGB(200, 200, 200));
    platform::DC areaDC(area);
    platform::NoProgress progress;
    platform::Pen* const stockPen = areaDC.pen();
    const PeakMemory memory;
    for (auto _ : state) {
        double s = 1.0;
        for (bool more = true; more; s = s + s * s / 40.0) {
            more = settings.fill != 0;
            for (const auto& e : kHexagon) {
                const auto shrink = [s](std::int32_t v, std::int32_t centre) {
                    return static_cast<std::int32_t>(((s - 1.0) * centre + v) / s);
                };
                if (koch::BuildCurve(shrink(e[0], 150), shrink(e[1], 120), shrink(e[2], 150), shrink(e[3], 120),
                                     settings.iterations, settings.sign, progress) != koch::KochStatus::Ok)
                    state.SkipWithError("curve failed");
                if (static_cast<double>(std::abs(e[0] - e[2])) / s < 1.0) more = false;
                const double* xs = koch::curveX.data();
                const double* ys = koch::curveY.data();
                for (std::int32_t j = 0; j + 1 < koch::curveCount; ++j) {
                    if (!(xs[j] > 0 && xs[j] < koch::kAreaWidth && ys[j] > 0 && ys[j] < koch::kAreaHeight)) continue;
                    platform::Pen pen(settings.colorize == 1
                                          ? koch::PieceColor(settings.red, settings.green, settings.blue,
                                                             settings.factor, koch::curveLevel[j], s)
                                          : platform::RGB(0, 0, 0));
                    areaDC.SelectObject(&pen);
                    areaDC.MoveTo(static_cast<int>(xs[j]), static_cast<int>(ys[j]));
                    areaDC.LineTo(static_cast<int>(xs[j + 1]), static_cast<int>(ys[j + 1]));
                }
                koch::ReleaseCurve();
            }
        }
        areaDC.SelectObject(stockPen);
        benchmark::DoNotOptimize(area.data());
    }
    state.counters["peak_extra_KiB"] = memory.ExtraKiB();
}

}  // namespace

BENCHMARK_CAPTURE(KochDraw, Default, Settings(6, false))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KochDraw, Fill6, Settings(6, true))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KochDraw, Fill11, Settings(11, true))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KochBruteForce, Fill11, Settings(11, true))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(KochDraw, Fill13, Settings(13, true))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KochDraw, Fill15, Settings(15, true))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KochDraw, NoFill15, Settings(15, false))->Unit(benchmark::kMillisecond);
