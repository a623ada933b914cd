// Escape-time speed: the plain std::complex pixel loop and a plain SIMD block
// kernel against the kernel on one and on all threads, and a whole draw,
// alone and paired with the kernel. Every variant but the paired one
// reports the same useful-iteration count per frame (k + 1 steps for a
// pixel that escaped, iter for one that didn't), so the iters_per_second
// ratios are time ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/escape_block.h"
#include "escape/EscapeKernel.h"
#include "escape/Quorbin2Dlg.h"
#include "escape/Render.h"
#include "escape/View.h"
#include "platform/gdi.h"
#include "platform/progress.h"
#include "resources/Templates.h"

namespace {

using escape::Fractal;

struct BenchView {
    const char* name;
    Fractal fractal;
    std::int32_t iter;
};

constexpr std::complex<double> kC{0.4, 0.4};

const BenchView kViews[] = {
    {"julia_default", Fractal::Julia, 100},
    {"mandelbrot_default", Fractal::Mandelbrot, 100},
    {"mandelbrot_iter10000", Fractal::Mandelbrot, 10000},
};

std::int32_t PlainCount(std::complex<double> z, std::complex<double> c, std::int32_t iter) {
    std::int32_t k = 0;
    while (k < iter) {
        z = z * z + c;
        if (std::abs(z) > 2.0) break;
        ++k;
    }
    return k;
}

void EscapeReference(const BenchView& b, std::int32_t* k) {
    const escape::View v;
    for (int i = 0; i < escape::kPictureWidth; ++i)
        for (int j = 0; j < escape::kPictureHeight; ++j) {
            const std::complex<double> p(escape::PlaneRe(v, i), escape::PlaneIm(v, j));
            k[escape::PixelIndex(i, j)] =
                b.fractal == Fractal::Julia ? PlainCount(p, kC, b.iter) : PlainCount({}, p, b.iter);
        }
}

double UsefulIterations(const BenchView& b) {
    std::vector<std::int32_t> k(escape::kPixelCount);
    escape::ComputeCounts(b.fractal, escape::View{}, kC, b.iter, k.data(), 0);
    double steps = 0;
    for (std::int32_t n : k) steps += n < b.iter ? n + 1 : b.iter;
    return steps;
}

void Report(benchmark::State& state, double useful) {
    state.counters["iters_per_second"] =
        benchmark::Counter(useful * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A real Julius or Mandelbrot window, open on the view with its iter.
void OpenFor(Quorbin2Dlg& window, const BenchView& b) {
    window.mode = b.fractal == Fractal::Julia ? 0 : 1;
    window.Open();
    window.iter = b.iter;
    window.UpdateData(false);
}

// Names stay exactly "<Kind>/<view>[/threads:...]": no modifiers that append
// to them. The time is the calling thread's CPU time, which is its wall time
// here too: it computes or spins until the helpers are done.
const bool kRegistered = [] {
    for (const BenchView& b : kViews) {
        const std::string view = b.name;

        benchmark::RegisterBenchmark(("EscapeReference/" + view).c_str(), [b](benchmark::State& state) {
            const double useful = UsefulIterations(b);
            std::vector<std::int32_t> k(escape::kPixelCount);
            for (auto _ : state) {
                EscapeReference(b, k.data());
                benchmark::DoNotOptimize(k.data());
            }
            Report(state, useful);
        })->Unit(benchmark::kMillisecond);

        // The yardstick a straightforward SIMD kernel sets, on one thread. Its
        // counts must be the kernel's, or the comparison means nothing.
        benchmark::RegisterBenchmark(("EscapeBlock/" + view).c_str(), [b](benchmark::State& state) {
            const double useful = UsefulIterations(b);
            std::vector<std::int32_t> k(escape::kPixelCount), expected(escape::kPixelCount);
            escape::ComputeCounts(b.fractal, escape::View{}, kC, b.iter, expected.data(), 0);
            bench::BlockCounts(b.fractal, escape::View{}, kC, b.iter, k.data());
            if (k != expected) {
                state.SkipWithError("block kernel counts differ from the kernel's");
                return;
            }
            for (auto _ : state) {
                bench::BlockCounts(b.fractal, escape::View{}, kC, b.iter, k.data());
                benchmark::DoNotOptimize(k.data());
            }
            Report(state, useful);
        })->Unit(benchmark::kMillisecond);

        for (unsigned threads : {1u, 0u}) {
            const std::string suffix = threads == 1 ? "/threads:1" : "/threads:all";
            benchmark::RegisterBenchmark(("EscapeKernel/" + view + suffix).c_str(),
                                         [b, threads](benchmark::State& state) {
                                             const double useful = UsefulIterations(b);
                                             std::vector<std::int32_t> k(escape::kPixelCount);
                                             for (auto _ : state) {
                                                 escape::ComputeCounts(b.fractal, escape::View{}, kC, b.iter,
                                                                       k.data(), threads);
                                                 benchmark::DoNotOptimize(k.data());
                                             }
                                             Report(state, useful);
                                         })
                ->Unit(benchmark::kMillisecond);
        }

        // The whole draw as the window does it: the Draw command of a real
        // Julius/Mandelbrot window, with its progress bar and the copy onto
        // the drawing area's screen store.
        benchmark::RegisterBenchmark(("EscapeDraw/" + view).c_str(), [b](benchmark::State& state) {
            const double useful = UsefulIterations(b);
            Quorbin2Dlg window;
            OpenFor(window, b);
            for (auto _ : state) window.SendCommand(resources::ids::kEscapeDraw);
            window.Close();
            Report(state, useful);
        })->Unit(benchmark::kMillisecond);

        // The same draw against the kernel on all threads, one after the
        // other in each iteration: on a shared machine whose speed drifts
        // from one minute to the next, both see the same conditions, so
        // draw_over_kernel is the steadier figure of what the draw adds.
        benchmark::RegisterBenchmark(("EscapeDrawOverKernel/" + view).c_str(), [b](benchmark::State& state) {
            Quorbin2Dlg window;
            OpenFor(window, b);
            std::vector<std::int32_t> k(escape::kPixelCount);
            std::vector<double> kernel, draw;
            for (auto _ : state) {
                const auto start = std::chrono::steady_clock::now();
                escape::ComputeCounts(b.fractal, escape::View{}, kC, b.iter, k.data(), 0);
                benchmark::DoNotOptimize(k.data());
                const auto counted = std::chrono::steady_clock::now();
                window.SendCommand(resources::ids::kEscapeDraw);
                const auto drawn = std::chrono::steady_clock::now();
                kernel.push_back(std::chrono::duration<double, std::micro>(counted - start).count());
                draw.push_back(std::chrono::duration<double, std::micro>(drawn - counted).count());
            }
            window.Close();
            auto median = [](std::vector<double>& v) {
                std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
                return v[v.size() / 2];
            };
            const double kernelUs = median(kernel), drawUs = median(draw);
            state.counters["kernel_us"] = kernelUs;
            state.counters["draw_us"] = drawUs;
            state.counters["draw_over_kernel"] = drawUs / kernelUs;
        })->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
