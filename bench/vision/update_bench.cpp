// Speed of the per-frame pipeline, as a ratio to a memcpy measured in the same run.
//
// Traffic of one update at n = w * h pixels, retina adapting, globs off:
//   reads   surface 4n (A, R, G, B of each pixel) + retina 3n               =  7n
//   writes  camera 3n + retina 3n + difference 3n + mask n                    = 10n
// The baseline is one memcpy of 17n / 2 bytes, whose read plus write traffic is the same
// 17n. Each iteration times one update and then one baseline copy, so both see the same
// machine state; the "ratio" counter is total update time over total copy time.
//
// Update: the engine's update() at rate 5, frames taken from the surface (filled here;
//         the grabber runs the test pattern, so no camera is needed).
// Pipeline/<variant>: the pixel loops alone, without the grabber, per variant.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/capture.h"
#include "vistel.h"
#include "vistel_pipeline.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Baseline {
    explicit Baseline(std::size_t pixels)
        : bytes(pixels * 17 / 2), src(bytes, 1), dst(bytes, 0) {}
    void copy() {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    std::size_t bytes;
    std::vector<unsigned char> src, dst;
};

void fillPicture(unsigned char* p, std::size_t count) {
    unsigned state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        p[i] = (unsigned char)(state >> 16);
    }
}

template <typename Step>
void measure(benchmark::State& state, std::size_t pixels, Step step) {
    Baseline baseline(pixels);
    double stepNs = 0, copyNs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        step();
        auto t1 = Clock::now();
        baseline.copy();
        auto t2 = Clock::now();
        stepNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        copyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    double it = double(state.iterations());
    state.counters["ratio"] = stepNs / copyNs;
    state.counters["update_us"] = stepNs / it / 1000.0;
    state.counters["memcpy_us"] = copyNs / it / 1000.0;
    state.SetBytesProcessed(state.iterations() * int64_t(pixels) * 17);
}

void BM_Update(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    setenv("VISTEL_SOURCE", "pattern", 0);
    Vistel v;
    v.start(w, h);
    v.findGlobs(0);
    v.adaptivity(5.0f);
    fillPicture(capture::surfacePixels(v.gworld), std::size_t(w + 4) * h * 4);
    fillPicture(v.retinaImg, std::size_t(w) * h * 3);
    measure(state, std::size_t(w) * h, [&] { v.update(); });
    v.stop();
}

enum Variant { kScalar, kSse2, kAvx2, kDispatched };

void BM_Pipeline(benchmark::State& state) {
    const std::size_t w = std::size_t(state.range(0)), h = std::size_t(state.range(1));
    const Variant variant = Variant(state.range(2));
    if (variant == kAvx2 && !vistel_pipeline::avx2Available()) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    std::vector<unsigned char> surface((w + 4) * 4 * h), camera(3 * w * h), retina(3 * w * h),
        difference(3 * w * h), mask(w * h);
    fillPicture(surface.data(), surface.size());
    fillPicture(retina.data(), retina.size());
    vistel_pipeline::StepTable table;
    vistel_pipeline::buildStepTable(table, 5.0f);
    vistel_pipeline::Frame f{w, h, surface.data(), (w + 4) * 4, nullptr, camera.data(),
                             retina.data(), difference.data(), mask.data(), &table,
                             0, 0, 0, vistel_pipeline::hitLimit(10.0f), 0};
    void (*run)(const vistel_pipeline::Frame&) =
        variant == kScalar ? vistel_pipeline::runFrameScalar
        : variant == kSse2 ? vistel_pipeline::runFrameSse2
        : variant == kAvx2 ? vistel_pipeline::runFrameAvx2
                           : vistel_pipeline::runFrame;
    measure(state, w * h, [&] { run(f); });
}

const int kSizes[][2] = {{160, 120}, {640, 480}, {1280, 720}};

void updateArgs(benchmark::internal::Benchmark* b) {
    for (auto& s : kSizes) b->Args({s[0], s[1]});
}
void pipelineArgs(benchmark::internal::Benchmark* b) {
    for (int variant : {kScalar, kSse2, kAvx2})
        for (auto& s : kSizes) b->Args({s[0], s[1], variant});
}

}  // namespace

BENCHMARK(BM_Update)->Apply(updateArgs)->ArgNames({"w", "h"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pipeline)->Apply(pipelineArgs)->ArgNames({"w", "h", "variant"})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
