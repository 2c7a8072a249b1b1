// Speed of glob detection and of the quadrilateral search.
//
// Detect/<mask>/<w>/<h>: one ProcessGlobIDs() pass (limits 0 and 0, so every glob is
// accepted and the mask stays the same from pass to pass). After the timed passes, the
// baseline and (with OpenCV, on one thread) findContours and connectedComponentsWithStats
// run as many times on the same mask, each in its own loop. Counters:
//   ns_px         detection time per pixel
//   x_pass        detection over the baseline: one pass that reads the mask and writes
//                 the id map (ids[p] = mask[p])
//   x_contours    detection over findContours (list mode, no approximation)     [OpenCV]
//   x_components  detection over connectedComponentsWithStats, 4-connected        [OpenCV]
//   globs         globs found
// Quads/<mask>/<w>/<h>: globQuads(0, 12) after one detection; us_glob per glob.
//
// Masks: "regions" (a few large discs and rectangles), "noise" (each pixel selected with
// probability 1/2), "checker" (a checkerboard of single pixels: every selected pixel is
// its own glob, the most globs and fills a mask can hold) and "checker8" (8-pixel cells).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "vistel.h"
#include "vistel_core.h"

#ifdef VISTEL_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

enum Kind { kRegions, kNoise, kChecker, kChecker8 };
const char* const kNames[] = {"regions", "noise", "checker", "checker8"};

std::vector<unsigned char> makeMask(Kind kind, int w, int h)
{
    std::vector<unsigned char> m(std::size_t(w) * h, 0);
    if (kind == kNoise) {
        std::mt19937 rng(1);
        for (auto& b : m) b = (rng() & 1) ? 255 : 0;
    } else if (kind == kChecker || kind == kChecker8) {
        const int cell = kind == kChecker ? 1 : 8;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                m[std::size_t(y) * w + x] = ((x / cell + y / cell) & 1) ? 255 : 0;
    } else {
        // Three discs and two rectangles, sized with the frame.
        const struct {
            float cx, cy, r;
        } discs[] = {{0.2f, 0.3f, 0.15f}, {0.55f, 0.6f, 0.2f}, {0.85f, 0.25f, 0.1f}};
        for (const auto& d : discs) {
            const float cx = d.cx * w, cy = d.cy * h, r = d.r * h;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                        m[std::size_t(y) * w + x] = 255;
        }
        const struct {
            float x0, y0, x1, y1;
        } rects[] = {{0.05f, 0.7f, 0.3f, 0.95f}, {0.75f, 0.55f, 0.97f, 0.9f}};
        for (const auto& r : rects)
            for (int y = int(r.y0 * h); y < int(r.y1 * h); ++y)
                for (int x = int(r.x0 * w); x < int(r.x1 * w); ++x) m[std::size_t(y) * w + x] = 255;
    }
    return m;
}

// A camera-free engine holding the mask, with every glob accepted.
struct Engine {
    Engine(Kind kind, int w, int h)
        : mask(makeMask(kind, w, h))
    {
        vistel_core::allocate(v, w, h);
        v.minDensity(0);
        v.maxDensity(0);
        std::memcpy(v.globsImg, mask.data(), mask.size());
    }
    ~Engine() { vistel_core::release(v); }
    std::vector<unsigned char> mask;
    Vistel v;
};

double ns(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::nano>(b - a).count();
}

// Runs step `times` times; its time per run in ns.
template <typename Step> double timeRuns(std::int64_t times, Step step)
{
    const auto t0 = Clock::now();
    for (std::int64_t i = 0; i < times; ++i) {
        step();
        benchmark::ClobberMemory();
    }
    return ns(t0, Clock::now()) / double(times);
}

void BM_Detect(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const int w = int(state.range(1)), h = int(state.range(2));
    const std::size_t n = std::size_t(w) * h;
    Engine e(kind, w, h);
    std::vector<int> ids(n);
    e.v.ProcessGlobIDs(); // the first pass clears the whole id map; later ones do not
    double detectNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        e.v.ProcessGlobIDs();
        benchmark::ClobberMemory();
        detectNs += ns(t0, Clock::now());
    }
    const std::int64_t runs = state.iterations();
    detectNs /= double(runs);
    // The references, each as many times as the detection ran, right after it.
    const unsigned char* m = e.v.globsImg;
    int* out = ids.data();
    const double passNs = timeRuns(runs, [&] {
        for (std::size_t p = 0; p < n; ++p) out[p] = m[p];
        benchmark::DoNotOptimize(out);
    });
    state.counters["ns_px"] = detectNs / double(n);
    state.counters["x_pass"] = detectNs / passNs;
    state.counters["globs"] = e.v.globCount();
    state.counters["members"] = e.v.globPixelsCount();
#ifdef VISTEL_BENCH_OPENCV
    cv::setNumThreads(1); // the detection runs on one thread; so do the references
    const cv::Mat src(h, w, CV_8UC1, e.mask.data());
    std::vector<std::vector<cv::Point>> contours;
    cv::Mat labels, stats, centroids;
    const double contoursNs = timeRuns(
        runs, [&] { cv::findContours(src, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE); });
    const double componentsNs = timeRuns(
        runs, [&] { cv::connectedComponentsWithStats(src, labels, stats, centroids, 4, CV_32S); });
    state.counters["contours_ns_px"] = contoursNs / double(n);
    state.counters["components_ns_px"] = componentsNs / double(n);
    state.counters["x_contours"] = detectNs / contoursNs;
    state.counters["x_components"] = detectNs / componentsNs;
#endif
    state.SetLabel(kNames[kind]);
}

void BM_Quads(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const int w = int(state.range(1)), h = int(state.range(2));
    Engine e(kind, w, h);
    e.v.ProcessGlobIDs();
    double quadsNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(e.v.globQuads(0, 12));
        benchmark::ClobberMemory();
        quadsNs += ns(t0, Clock::now());
    }
    const int globs = e.v.globCount();
    state.counters["globs"] = globs;
    state.counters["us_glob"] =
        globs > 0 ? quadsNs / 1000.0 / double(state.iterations()) / globs : 0.0;
    state.SetLabel(kNames[kind]);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int kind = kRegions; kind <= kChecker8; ++kind) {
        b->Args({kind, 640, 480});
        b->Args({kind, 1280, 720});
    }
    b->ArgNames({"mask", "w", "h"});
}

BENCHMARK(BM_Detect)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Quads)->Apply(sizes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
