// Speed of the per-frame pipeline, as a ratio to memcpy measured in the same run.
//
// Traffic of one update at n = w * h pixels, retina adapting, globs off:
//   reads   surface 4n (A, R, G, B of each pixel) + retina 3n               =  7n
//   writes  camera 3n + retina 3n + difference 3n + mask n                    = 10n
// The baseline, the four-memcpy floor: one memcpy into a buffer of each size update writes
// (3n, 3n, 3n and n bytes), each from a buffer of its own, so it writes what update writes,
// to as many buffers, and reads a little more than update reads.
//   ratio              update time over floor time, each measured alone in a loop (the
//                      benchmark's own loop for update; the floor timed just before and
//                      after it, the mean of the two), so both run with their data as warm
//                      as repetition makes it. The headline figure.
//   ratio_alternating  the same, with one update and one floor alternating, so each evicts
//                      the other's data from the caches (as a new frame does).
// Update: update()'s frame step at rate 5 on the camera-free core, frames taken from a
//         surface filled here (no capture layer runs beside it).
// Pipeline/<variant>: the pixel loops alone, without the grabber: 0 reference (the steps
//         one after the other), 1 scalar, 2 SSE2, 3 SSSE3, 4 AVX2 (update() takes the best
//         the processor runs).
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
    {
        const std::size_t sizes[4] = {3 * pixels, 3 * pixels, 3 * pixels, pixels};
        for (int k = 0; k < 4; ++k) {
            src[k].assign(sizes[k], 1);
            dst[k].assign(sizes[k], 0);
        }
    }
    void copy()
    {
        for (int k = 0; k < 4; ++k) std::memcpy(dst[k].data(), src[k].data(), dst[k].size());
        benchmark::ClobberMemory();
    }
    std::vector<unsigned char> src[4], dst[4];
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

// Mean time of one floor (four copies) over a batch of at least 20 ms, after one warm-up copy.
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
    state.counters["floor_us"] = copyNs / 1000.0;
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

using vistel_pipeline::Variant;

void BM_Pipeline(benchmark::State& state)
{
    const std::size_t w = std::size_t(state.range(0)), h = std::size_t(state.range(1));
    const Variant variant = Variant(state.range(2));
    if (!vistel_pipeline::variantAvailable(variant)) {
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
    void (*const runs[])(const vistel_pipeline::Frame&) = {vistel_pipeline::runFrameReference,
        vistel_pipeline::runFrameScalar, vistel_pipeline::runFrameSse2,
        vistel_pipeline::runFrameSsse3, vistel_pipeline::runFrameAvx2};
    const auto run = runs[int(variant)];
    measure(state, w * h, [&] { run(f); });
}

const int kSizes[][2] = {{160, 120}, {640, 480}, {1280, 720}};

void updateArgs(benchmark::internal::Benchmark* b)
{
    for (auto& s : kSizes) b->Args({s[0], s[1]});
}
void pipelineArgs(benchmark::internal::Benchmark* b)
{
    for (Variant variant :
        {Variant::Reference, Variant::Scalar, Variant::Sse2, Variant::Ssse3, Variant::Avx2})
        for (auto& s : kSizes) b->Args({s[0], s[1], int(variant)});
}

} // namespace

BENCHMARK(BM_Update)->Apply(updateArgs)->ArgNames({"w", "h"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pipeline)
    ->Apply(pipelineArgs)
    ->ArgNames({"w", "h", "variant"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
