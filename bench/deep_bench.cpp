// Deep-zoom speed: whole pictures from 1e-15 to 1e-1000 on one thread and on
// all (EscapeDeep), their reference orbits alone (EscapeDeepReference), the
// deep engine and the double kernel on one view both can draw
// (EscapeDeepOverKernel), and how soon a raised stop ends a draw
// (EscapeDeepStop), and renders of deep views at 1920 x 1080 against the
// window's picture of each and against a render with an orbit per tile, in
// the same run (EscapeDeepRender). steps_per_second counts the described
// loop's steps (k + 1 for a pixel that escaped, iter for one that didn't),
// whatever the engine skips, so the deep and double figures compare as time
// per step; recounted is how many pixels were counted again exactly.

#include <benchmark/benchmark.h>
#include <gmpxx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "escape/EscapeKernel.h"
#include "escape/LargeRender.h"
#include "escape/deep/DeepEngine.h"
#include "escape/deep/DeepRender.h"
#include "escape/deep/ExactView.h"
#include "escape/deep/Location.h"
#include "tests/escape/deep/MpfrOracle.h"

namespace {

using escape::Fractal;
using escape::deep::DeepPicture;
using escape::deep::DeepStatus;
using escape::deep::ExactView;
using escape::deep::Location;

enum class Spot { Seahorse, Spiral, Dendrite };

struct DeepBenchView {
    const char* name;
    Spot spot;
    int depth;  // the scale is 10^-depth
    std::int32_t iter;
};

// The Misiurewicz points z_25 = z_23 (seahorse valley: slow spirals, long
// orbits) and z_5 = z_4 (a fast spiral near 0.96i), and a Julia view: a
// point of c = i's dendrite whose 5th image is 0, whose orbit squares the
// deltas near it. Each a fraction of a pixel off, as the tests look at them.
const DeepBenchView kViews[] = {
    {"seahorse_1e_15", Spot::Seahorse, 15, 10000},   {"seahorse_1e_30", Spot::Seahorse, 30, 20000},
    {"seahorse_1e_100", Spot::Seahorse, 100, 100000}, {"spiral_1e_300", Spot::Spiral, 300, 10000},
    {"spiral_1e_1000", Spot::Spiral, 1000, 20000},    {"dendrite_1e_300", Spot::Dendrite, 300, 5000},
};

constexpr std::complex<double> kC{0.4, 0.4};

Fractal FractalOf(const DeepBenchView& b) { return b.spot == Spot::Dendrite ? Fractal::Julia : Fractal::Mandelbrot; }
std::complex<double> COf(const DeepBenchView& b) {
    return b.spot == Spot::Dendrite ? std::complex<double>{0.0, 1.0} : kC;
}

using escape::deep::testing::TenToMinus;

Location LocationOf(const DeepBenchView& b) {
    const long bits = (static_cast<long>(b.depth * 3.33) + 192) * (b.spot == Spot::Dendrite ? 2 : 1);
    const auto centre =
        b.spot == Spot::Seahorse ? escape::deep::testing::SeahorseSpot(bits)
        : b.spot == Spot::Spiral
            ? escape::deep::testing::SpiralSpot(bits)
            : escape::deep::testing::DendriteSpot(bits);
    const mpq_class scale = TenToMinus(b.depth);
    return Location(ExactView{centre.first + mpq_class(3711, 10000) * scale,
                              centre.second + mpq_class(2917, 10000) * scale, scale, scale});
}

class IgnoredRows final : public escape::RowSink {
public:
    void RowReady(int) override {}
};

class IgnoredBands final : public escape::BandSink {
public:
    bool Begin(int, int) override { return true; }
    bool Rows(int, int, const std::uint32_t*, std::size_t) override { return true; }
};

double UsefulSteps(const std::vector<std::int32_t>& k, std::int32_t iter) {
    double steps = 0;
    for (std::int32_t n : k) steps += n < iter ? n + 1 : iter;
    return steps;
}

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void ReportSteps(benchmark::State& state, const char* name, double steps) {
    state.counters[name] = benchmark::Counter(steps * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

// Names stay exactly "<Kind>/<view>[/threads:...]". The time is the calling
// thread's, which computes or waits until the helpers are done.
const bool kRegistered = [] {
    for (const DeepBenchView& b : kViews) {
        const std::string view = b.name;
        for (unsigned threads : {1u, 0u}) {
            const std::string suffix = threads == 1 ? "/threads:1" : "/threads:all";
            benchmark::RegisterBenchmark(("EscapeDeep/" + view + suffix).c_str(), [b, threads](benchmark::State& state) {
                const Location location = LocationOf(b);
                std::vector<std::int32_t> k(escape::kPixelCount);
                IgnoredRows sink;
                int recounted = 0;
                for (auto _ : state) {
                    DeepPicture picture;
                    if (picture.Prepare(FractalOf(b), location, COf(b), b.iter) != DeepStatus::Done ||
                        picture.ComputeRows(k.data(), escape::kPictureWidth, threads, sink) != DeepStatus::Done) {
                        state.SkipWithError("the deep engine did not finish");
                        return;
                    }
                    benchmark::DoNotOptimize(k.data());
                    recounted = picture.Recounted();
                }
                ReportSteps(state, "steps_per_second", UsefulSteps(k, b.iter));
                state.counters["recounted"] = recounted;
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }

        benchmark::RegisterBenchmark(("EscapeDeepReference/" + view).c_str(), [b](benchmark::State& state) {
            const Location location = LocationOf(b);
            std::int64_t length = 0;
            long bits = 0;
            for (auto _ : state) {
                DeepPicture picture;
                if (picture.Prepare(FractalOf(b), location, COf(b), b.iter) != DeepStatus::Done) {
                    state.SkipWithError("no reference orbit");
                    return;
                }
                length = picture.OrbitLength();
                bits = picture.Precision();
            }
            state.counters["orbit_steps"] = static_cast<double>(length);
            state.counters["bits"] = static_cast<double>(bits);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }

    // One view both engines draw: the seahorse spot at 1e-11, which the
    // double grid still holds. Both run in every iteration, one after the
    // other, so a machine whose speed drifts affects both alike.
    for (unsigned threads : {1u, 0u}) {
        const std::string suffix = threads == 1 ? "/threads:1" : "/threads:all";
        benchmark::RegisterBenchmark(("EscapeDeepOverKernel/seahorse_1e_11" + suffix).c_str(),
                                     [threads](benchmark::State& state) {
            constexpr std::int32_t kIter = 10000;
            escape::View view;
            view.offRe = -0.7766105925997018;
            view.offIm = 0.13460896167502817;
            view.scaleRe = view.scaleIm = 1e-11;
            const Location location(view);
            if (location.Deep()) {
                state.SkipWithError("the view must hold");
                return;
            }
            std::vector<std::int32_t> kernel(escape::kPixelCount), deep(escape::kPixelCount);
            std::vector<double> kernelMs, deepMs, referenceMs;
            IgnoredRows sink;
            int recounted = 0;
            for (auto _ : state) {
                const auto start = std::chrono::steady_clock::now();
                static_cast<void>(escape::ComputeRows(Fractal::Mandelbrot, view, kC, kIter, kernel.data(),
                                                      escape::kPictureWidth, threads, sink));
                const auto counted = std::chrono::steady_clock::now();
                DeepPicture picture;
                const bool prepared = picture.Prepare(Fractal::Mandelbrot, location, kC, kIter) == DeepStatus::Done;
                const auto referenced = std::chrono::steady_clock::now();
                if (!prepared ||
                    picture.ComputeRows(deep.data(), escape::kPictureWidth, threads, sink) != DeepStatus::Done) {
                    state.SkipWithError("the deep engine did not finish");
                    return;
                }
                const auto done = std::chrono::steady_clock::now();
                recounted = picture.Recounted();
                kernelMs.push_back(Milliseconds(counted - start));
                referenceMs.push_back(Milliseconds(referenced - counted));
                deepMs.push_back(Milliseconds(done - referenced));
            }
            const double kernelSteps = UsefulSteps(kernel, kIter), deepSteps = UsefulSteps(deep, kIter);
            const double kernelTime = Median(kernelMs), deepTime = Median(deepMs);
            const double referenceTime = Median(referenceMs);
            state.counters["kernel_steps_per_second"] = kernelSteps / (kernelTime / 1000);
            state.counters["deep_steps_per_second"] = deepSteps / (deepTime / 1000);
            // Time per step of the deep engine's pixels over the kernel's; the
            // reference orbit (and the skip fitted to it), once per picture,
            // apart, and the whole picture's per step too.
            state.counters["deep_over_kernel"] = (deepTime / deepSteps) / (kernelTime / kernelSteps);
            state.counters["reference_ms"] = referenceTime;
            state.counters["recounted"] = recounted;
            state.counters["picture_over_kernel"] =
                ((deepTime + referenceTime) / deepSteps) / (kernelTime / kernelSteps);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }

    // A render at 1920 x 1080 (24 tiles, the last row and column cut): the
    // window's picture of the same view, the render as the window makes it
    // (one reference orbit for all tiles), and the straightforward render
    // whose every tile is an exact view with an orbit of its own, on all
    // threads, one after the other.
    for (const int v : {1, 4}) {
        const std::string name = std::string("EscapeDeepRender/") + kViews[v].name + "/1920x1080";
        benchmark::RegisterBenchmark(name.c_str(), [v](benchmark::State& state) {
            const DeepBenchView b = kViews[v];
            const Location location = LocationOf(b);
            std::vector<std::int32_t> k(escape::kPixelCount);
            IgnoredRows rows;
            IgnoredBands bands;
            escape::LargeRenderSpec job;
            job.fractal = Fractal::Mandelbrot;
            job.view = location.view();
            job.iter = b.iter;
            job.width = 1920;
            job.height = 1080;
            job.tiles = escape::deep::DeepTiles(location);
            escape::LargeRenderSpec perTile = job;
            const ExactView exact = *location.exact();
            perTile.tiles = [&exact](const escape::LargeRenderSpec& j, int tx, int ty, int columns, int rowsIn,
                                     std::int32_t* counts, int stride, unsigned threads, escape::RowSink& sink,
                                     const std::atomic<bool>* cancel) {
                const Location tile(escape::deep::ExactTileView(exact, j.width, j.height, tx, ty));
                return escape::deep::ComputeDeepRows(j.fractal, tile, j.c, j.iter, counts, stride, threads, sink,
                                                     cancel, columns, rowsIn) == DeepStatus::Done
                           ? escape::TileEnd::Finished
                           : escape::TileEnd::Stopped;
            };
            std::vector<double> windowMs, renderMs, perTileMs;
            for (auto _ : state) {
                const auto start = std::chrono::steady_clock::now();
                if (escape::deep::ComputeDeepRows(Fractal::Mandelbrot, location, kC, b.iter, k.data(),
                                                  escape::kPictureWidth, 0, rows) != DeepStatus::Done) {
                    state.SkipWithError("the window's picture did not finish");
                    return;
                }
                const auto drawn = std::chrono::steady_clock::now();
                if (escape::RenderLarge(job, bands) != escape::RenderStatus::Ok) {
                    state.SkipWithError("the render did not finish");
                    return;
                }
                const auto rendered = std::chrono::steady_clock::now();
                if (escape::RenderLarge(perTile, bands) != escape::RenderStatus::Ok) {
                    state.SkipWithError("the render with an orbit per tile did not finish");
                    return;
                }
                const auto straightforward = std::chrono::steady_clock::now();
                windowMs.push_back(Milliseconds(drawn - start));
                renderMs.push_back(Milliseconds(rendered - drawn));
                perTileMs.push_back(Milliseconds(straightforward - rendered));
            }
            const double window = Median(windowMs), render = Median(renderMs), perTileRender = Median(perTileMs);
            state.counters["window_ms"] = window;
            state.counters["render_ms"] = render;
            state.counters["orbit_per_tile_ms"] = perTileRender;
            state.counters["render_over_orbit_per_tile"] = render / perTileRender;
            state.counters["megapixels_per_second"] = 1920.0 * 1080.0 / (render / 1000) / 1e6;
            // Time per pixel of the render over the window's picture's.
            state.counters["render_over_window_per_pixel"] =
                (render / (1920.0 * 1080.0)) / (window / static_cast<double>(escape::kPixelCount));
        })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    }

    // Work stopped 30 ms in: how long the stop takes to end it, in the
    // reference orbit (16 million steps asked for, at -0.1, whose orbit never
    // leaves) and among the pixels.
    for (const bool reference : {true, false}) {
        const std::string name = reference ? "EscapeDeepStop/reference_1e_100" : "EscapeDeepStop/pixels_1e_30/threads:1";
        benchmark::RegisterBenchmark(name.c_str(), [reference](benchmark::State& state) {
            const DeepBenchView b = kViews[1];
            const Location location =
                reference ? Location(ExactView{mpq_class(-1, 10), 0, TenToMinus(100), TenToMinus(100)}) : LocationOf(b);
            std::vector<std::int32_t> k(escape::kPixelCount);
            std::vector<double> latency;
            IgnoredRows sink;
            DeepPicture picture;
            if (!reference && picture.Prepare(Fractal::Mandelbrot, location, kC, b.iter) != DeepStatus::Done) {
                state.SkipWithError("no reference orbit");
                return;
            }
            for (auto _ : state) {
                std::atomic<bool> stop{false};
                std::chrono::steady_clock::time_point raised;
                std::thread stopper([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    raised = std::chrono::steady_clock::now();
                    stop.store(true);
                });
                DeepPicture stopped;
                const DeepStatus status =
                    reference ? stopped.Prepare(Fractal::Mandelbrot, location, kC, escape::deep::kMaxDeepIter, &stop)
                              : picture.ComputeRows(k.data(), escape::kPictureWidth, 1, sink, &stop);
                const auto ended = std::chrono::steady_clock::now();
                stopper.join();
                if (status != DeepStatus::Stopped) {
                    state.SkipWithError("the work ended before the stop");
                    return;
                }
                latency.push_back(Milliseconds(ended - raised));
            }
            state.counters["stop_ms_median"] = Median(latency);
            state.counters["stop_ms_max"] = *std::max_element(latency.begin(), latency.end());
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    return true;
}();

}  // namespace
