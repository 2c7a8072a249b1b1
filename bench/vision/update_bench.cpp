// Speed of the per-frame pipeline, as a ratio to a memcpy measured in the same run.
//
// Traffic of one update at n = w * h pixels, retina adapting, globs off:
//   reads   surface 4n (A, R, G, B of each pixel) + retina 3n               =  7n
//   writes  camera 3n + retina 3n + difference 3n + mask n                    = 10n
// The baseline is one memcpy of 17n / 2 bytes, whose read plus write traffic is the same
// 17n.
//   ratio              update time over copy time, each measured alone in a loop (the
//                      benchmark's own loop for update; copies timed just before and after
//                      it, the mean of the two), so both run with their data as warm as
//                      repetition makes it. The headline figure.
//   ratio_alternating  the same, with one update and one copy alternating, so each evicts
//                      the other's data from the caches (as a new frame does).
// Update: update()'s frame step at rate 5 on the camera-free core, frames taken from a
//         surface filled here (no capture layer runs beside it).
// Pipeline/<variant>: the pixel loops alone, without the grabber: 0 scalar reference,
//         1 SSE2, 2 SSSE3, 3 AVX2 (update() takes the best the processor runs).
// Run: bench_vision --benchmark_filter=BM_Update --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vistel.h"
#include "vistel_core.h"
#include "vistel_pipeline.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Baseline {
    explicit Baseline(std::size_t pixels)
        : bytes(pixels * 17 / 2)
        , src(bytes, 1)
        , dst(bytes, 0)
    {
    }
    void copy()
    {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    std::size_t bytes;
    std::vector<unsigned char> src, dst;
};

void fillPicture(unsigned char* p, std::size_t count)
{
    unsigned state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        p[i] = (unsigned char)(state >> 16);
    }
}

double nanosSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

// Mean time of one copy over a batch of at least 20 ms, after one warm-up copy.
double copyNanos(Baseline& baseline)
{
    baseline.copy();
    long copies = 0;
    auto t0 = Clock::now();
    do {
        baseline.copy();
        ++copies;
    } while (nanosSince(t0) < 2e7);
    return nanosSince(t0) / double(copies);
}

template <typename Step> void measure(benchmark::State& state, std::size_t pixels, Step step)
{
    Baseline baseline(pixels);
    double copyBefore = copyNanos(baseline);
    step();
    auto t0 = Clock::now();
    for (auto _ : state) step();
    double stepNs = nanosSince(t0) / double(state.iterations());
    double copyNs = (copyBefore + copyNanos(baseline)) / 2.0;

    double alternatingStep = 0, alternatingCopy = 0;
    const long rounds = state.iterations() < 200 ? long(state.iterations()) : 200;
    for (long i = 0; i < rounds; ++i) {
        auto a = Clock::now();
        step();
        auto b = Clock::now();
        baseline.copy();
        alternatingStep += std::chrono::duration<double, std::nano>(b - a).count();
        alternatingCopy += nanosSince(b);
    }
    state.counters["ratio"] = stepNs / copyNs;
    state.counters["ratio_alternating"] = alternatingStep / alternatingCopy;
    state.counters["update_us"] = stepNs / 1000.0;
    state.counters["memcpy_us"] = copyNs / 1000.0;
    state.SetBytesProcessed(state.iterations() * int64_t(pixels) * 17);
}

void BM_Update(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    Vistel v;
    vistel_core::allocate(v, w, h);
    v.findGlobs(0);
    v.adaptivity(5.0f);
    std::vector<unsigned char> surface(vistel_core::surfaceStride(w) * h);
    fillPicture(surface.data(), surface.size());
    fillPicture(v.retinaImg, std::size_t(w) * h * 3);
    measure(state, std::size_t(w) * h, [&] { vistel_core::process(v, surface.data()); });
    vistel_core::release(v);
}

enum Variant { kScalar, kSse2, kSsse3, kAvx2 };

void BM_Pipeline(benchmark::State& state)
{
    const std::size_t w = std::size_t(state.range(0)), h = std::size_t(state.range(1));
    const Variant variant = Variant(state.range(2));
    if ((variant == kAvx2 && !vistel_pipeline::avx2Available()) ||
        (variant == kSsse3 && !vistel_pipeline::ssse3Available())) {
        state.SkipWithError("this processor lacks the variant's instructions");
        return;
    }
    std::vector<unsigned char> surface((w + 4) * 4 * h), camera(3 * w * h), retina(3 * w * h),
        difference(3 * w * h), mask(w * h);
    fillPicture(surface.data(), surface.size());
    fillPicture(retina.data(), retina.size());
    vistel_pipeline::StepTable table;
    vistel_pipeline::buildStepTable(table, 5.0f);
    vistel_pipeline::Frame f{w, h, surface.data(), (w + 4) * 4, nullptr, camera.data(),
        retina.data(), difference.data(), mask.data(), &table, 0, 0, 0,
        vistel_pipeline::hitLimit(10.0f), 0};
    void (*run)(const vistel_pipeline::Frame&) = variant == kScalar
        ? vistel_pipeline::runFrameScalar
        : variant == kSse2  ? vistel_pipeline::runFrameSse2
        : variant == kSsse3 ? vistel_pipeline::runFrameSsse3
                            : vistel_pipeline::runFrameAvx2;
    measure(state, w * h, [&] { run(f); });
}

const int kSizes[][2] = {{160, 120}, {640, 480}, {1280, 720}};

void updateArgs(benchmark::internal::Benchmark* b)
{
    for (auto& s : kSizes) b->Args({s[0], s[1]});
}
void pipelineArgs(benchmark::internal::Benchmark* b)
{
    for (int variant : {kScalar, kSse2, kSsse3, kAvx2})
        for (auto& s : kSizes) b->Args({s[0], s[1], variant});
}

} // namespace

BENCHMARK(BM_Update)->Apply(updateArgs)->ArgNames({"w", "h"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pipeline)
    ->Apply(pipelineArgs)
    ->ArgNames({"w", "h", "variant"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
