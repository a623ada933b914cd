// Large renders to PNG. Every iteration runs, one after the other, the
// kernel alone over the render's tiles (all cores, counts only) and the
// whole render streamed into the PNG encoder. render_over_kernel is the
// ratio of their medians, the steadier figure on a machine whose speed
// drifts; kernel_s and render_s are the medians themselves, encode_s the
// time the encoder took of the render (on its own thread, beside the
// kernel), png_MiB the file's size and peak_extra_MiB the most memory the
// render added.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "escape/EscapeKernel.h"
#include "escape/LargeRender.h"
#include "export/SavePNG.h"
#include "koch/KochScaled.h"

namespace {

using Clock = std::chrono::steady_clock;

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// Counts the bytes and keeps none of them: the disk is not what is timed.
class Counting final : public png::Output {
public:
    bool Put(const std::uint8_t*, std::size_t size) override {
        bytes += size;
        return true;
    }
    std::size_t bytes = 0;
};

// The render's bands straight into the encoder, as the PNG save sends
// them, timing the encoder's share.
class EncodingSink final : public escape::BandSink {
public:
    explicit EncodingSink(png::Output& out) : encoder_(out) {}
    bool Begin(int w, int h) override { return encoder_.Begin(w, h) == png::PngStatus::Ok; }
    bool Rows(int, int rows, const std::uint32_t* pixels, std::size_t stride) override {
        const auto start = Clock::now();
        const bool ok = encoder_.Rows(pixels, stride, rows) == png::PngStatus::Ok;
        spent += Clock::now() - start;
        return ok;
    }
    bool Finish() {
        const auto start = Clock::now();
        const bool ok = encoder_.Finish() == png::PngStatus::Ok;
        spent += Clock::now() - start;
        return ok;
    }
    Clock::duration spent{};

private:
    png::Encoder encoder_;
};

class Nothing final : public escape::RowSink {
public:
    void RowReady(int) override {}
};

// The kernel over exactly the tiles the render computes, into one band.
void KernelAlone(const escape::LargeRenderSpec& job, std::vector<std::int32_t>& band) {
    const int across = (job.width + escape::kPictureWidth - 1) / escape::kPictureWidth;
    const int down = (job.height + escape::kPictureHeight - 1) / escape::kPictureHeight;
    const int stride = across * escape::kPictureWidth;
    band.resize(static_cast<std::size_t>(stride) * escape::kPictureHeight);
    const double sRe = job.view.scaleRe * (360.0 / job.width);
    const double sIm = job.view.scaleIm * (348.0 / job.height);
    Nothing nothing;
    for (int ty = 0; ty < down; ++ty)
        for (int tx = 0; tx < across; ++tx) {
            escape::View tile;
            tile.scaleRe = sRe;
            tile.scaleIm = sIm;
            tile.offRe = (360.0 * tx + 180 - job.width / 2.0) * sRe + job.view.offRe;
            tile.offIm = (348.0 * ty + 174 - job.height / 2.0) * sIm + job.view.offIm;
            static_cast<void>(escape::ComputeRows(job.fractal, tile, job.c, job.iter,
                                                  band.data() + tx * escape::kPictureWidth, stride, 0, nothing));
        }
    benchmark::DoNotOptimize(band.data());
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void RenderSize(benchmark::State& state, escape::LargeRenderSpec job) {
    std::vector<std::int32_t> band;
    std::vector<double> kernel, render, encode;
    double peakMiB = 0, pngMiB = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        KernelAlone(job, band);
        const auto counted = Clock::now();

        // The high-water mark restarts from what the process holds now.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKiB("VmRSS");
        Counting out;
        EncodingSink sink(out);
        const auto renderStart = Clock::now();
        if (escape::RenderLarge(job, sink) != escape::RenderStatus::Ok || !sink.Finish()) {
            state.SkipWithError("the render to PNG failed");
            return;
        }
        const auto rendered = Clock::now();
        peakMiB = std::max(peakMiB, (StatusKiB("VmHWM") - before) / 1024.0);
        pngMiB = static_cast<double>(out.bytes) / (1 << 20);

        kernel.push_back(Seconds(counted - start));
        render.push_back(Seconds(rendered - renderStart));
        encode.push_back(Seconds(sink.spent));
        state.SetIterationTime(Seconds(rendered - renderStart));
    }
    const double kernelS = Median(kernel), renderS = Median(render);
    state.counters["kernel_s"] = kernelS;
    state.counters["render_s"] = renderS;
    state.counters["encode_s"] = Median(encode);
    state.counters["render_over_kernel"] = renderS / kernelS;
    state.counters["png_MiB"] = pngMiB;
    state.counters["peak_extra_MiB"] = peakMiB;
}

// How long a render takes to stop once its flag is set halfway through: the
// time from the flag to the return, median and worst.
void RenderCancel(benchmark::State& state, escape::LargeRenderSpec job) {
    std::vector<double> stops;
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        Clock::time_point set{};
        escape::RenderControl control;
        control.cancel = &cancel;
        control.progress = [&](const escape::RenderProgress& p) {
            if (p.fraction > 0.5 && !cancel) {
                set = Clock::now();
                cancel = true;
            }
        };
        Counting out;
        EncodingSink sink(out);
        if (escape::RenderLarge(job, sink, control) != escape::RenderStatus::Cancelled) {
            state.SkipWithError("the render did not stop");
            return;
        }
        stops.push_back(Seconds(Clock::now() - set) * 1000);
    }
    state.counters["stop_ms"] = Median(stops);
    state.counters["worst_stop_ms"] = *std::max_element(stops.begin(), stops.end());
}

// The snowflake at 2x ... 8x: count 15, filled and coloured, with the most
// memory it added.
void KochScaled(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    platform::Bitmap surface(koch::ScaledAreaWidth(scale), koch::ScaledAreaHeight(scale));
    platform::NoProgress quiet;
    double peakMiB = 0;
    for (auto _ : state) {
        koch::SnowflakeInputs in;
        in.iterations = 15;
        in.fill = 1;
        in.colorize = 1;
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKiB("VmRSS");
        if (koch::DrawSnowflakeScaled(in, scale, surface, quiet) != koch::ScaledStatus::Ok) {
            state.SkipWithError("the draw failed");
            return;
        }
        peakMiB = std::max(peakMiB, (StatusKiB("VmHWM") - before) / 1024.0);
    }
    state.counters["peak_extra_MiB"] = peakMiB;
}
BENCHMARK(KochScaled)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

const bool kRegistered = [] {
    struct Size {
        int width, height;
        int iterations;  // fixed for the slowest, which takes seconds each
    };
    const Size sizes[] = {{3840, 2160, 0}, {7680, 4320, 5}, {16384, 16384, 2}};
    for (const Size& size : sizes) {
        escape::LargeRenderSpec job;
        job.fractal = escape::Fractal::Mandelbrot;
        job.iter = 1000;
        job.width = size.width;
        job.height = size.height;
        const std::string name = "RenderSize/mandelbrot_default_iter1000/" + std::to_string(size.width) + "x" +
                                 std::to_string(size.height);
        auto* b = benchmark::RegisterBenchmark(name.c_str(), [job](benchmark::State& state) { RenderSize(state, job); })
                      ->UseManualTime()
                      ->Unit(benchmark::kMillisecond);
        if (size.iterations > 0) b->Iterations(size.iterations);
        if (size.width == 16384)
            benchmark::RegisterBenchmark(("RenderCancel/mandelbrot_default_iter1000/16384x16384"),
                                         [job](benchmark::State& state) { RenderCancel(state, job); })
                ->Iterations(5)
                ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
