// The tracker's cost per frame against the engine's update() and against vistel-track's
// default foreground stage on the same frames, in one run: frames are injected (hijackRGB,
// untimed), then update() (glob detection on), the tracking step (glob records to
// detections, Tracker::update) and the foreground stage (the single-Gaussian background,
// the opening and closing, the regions by area, all at their defaults) are timed one after
// the other, frame after frame. The foreground stage's own tracks are kept up, untimed, so
// that it holds their places as the tool does.
//
// Track/<scene>/<w>/<h>, scenes:
//   0 few    four discs crossing the picture, 3 pixels a frame
//   1 noise  every pixel white with probability 1/2, drawn anew each frame, glob
//            limit 0: thousands of small globs that are all new every frame
// Counters:
//   update_us      update() per frame
//   track_us       tracking the engine's globs per frame
//   foreground_us  the foreground stage per frame
//   x_update       tracking over update
//   x_foreground   tracking over the foreground stage (goals: at most 0.1 with few
//                  globs, at most 1 on noise)
//   globs          the engine's globs per frame
//   tracks         tracks with an id after a frame (seen, occluded or missing)
//   regions        the foreground stage's regions per frame
// The engine is started on a source that does not exist, so no capture runs beside the
// measurement; update() then takes the injected frames only.
// Run: taskset -c N bench_track --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "pipeline.h"
#include "tracker.h"
#include "vistel.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kFrames = 16;

std::vector<std::vector<unsigned char>> makeFrames(int scene, int w, int h)
{
    std::vector<std::vector<unsigned char>> frames;
    std::mt19937 rng(3);
    for (int k = 0; k < kFrames; ++k) {
        std::vector<unsigned char> rgb(size_t(w) * h * 3, 0);
        if (scene == 1) {
            for (size_t p = 0; p < size_t(w) * h; ++p)
                if (rng() & 1) rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = 255;
        } else {
            const float r = h / 20.0f;
            for (int d = 0; d < 4; ++d) {
                const float cx = d % 2 ? w * 0.8f - 3 * k : w * 0.2f + 3 * k;
                const float cy = h * (0.2f + 0.2f * d);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                            rgb[3 * (size_t(y) * w + x)] = rgb[3 * (size_t(y) * w + x) + 1] =
                                rgb[3 * (size_t(y) * w + x) + 2] = 255;
            }
        }
        frames.push_back(std::move(rgb));
    }
    return frames;
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void BM_Track(benchmark::State& state)
{
    const int scene = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    setenv("VISTEL_SOURCE", "/nonexistent/vistel-bench-no-source.mkv", 1);
    Vistel engine;
    engine.start(w, h);
    engine.findGlobs(1);
    engine.adaptivity(0.0f);
    engine.trackColor(255, 255, 255, 30);
    engine.minDensity(scene == 1 ? 0 : 30);
    auto frames = makeFrames(scene, w, h);
    Tracker tracker;
    TrackPipeline pipeline(PipelineSettings(), w, h);
    std::vector<Detection> detections;
    double updateTime = 0, trackTime = 0, foregroundTime = 0, globs = 0, tracks = 0, regions = 0,
           occluded = 0, missing = 0;
    long k = 0;
    for (auto _ : state) {
        unsigned char* frame = frames[k % kFrames].data();
        const double time = k / 30.0;
        engine.hijackRGB(w, h, frame);
        const auto t0 = Clock::now();
        engine.update();
        const auto t1 = Clock::now();
        detectionsFromGlobs(engine.globBoxes(), engine.globCount(), engine.globPixels(),
            engine.globPixelsCount(), detections);
        tracker.update(detections.data(), int(detections.size()), time);
        const auto t2 = Clock::now();
        pipeline.applyForeground(frame);
        pipeline.findRegions();
        const auto t3 = Clock::now();
        pipeline.track(time);
        benchmark::DoNotOptimize(tracker.globs().data());
        benchmark::DoNotOptimize(pipeline.tracker().globs().data());
        updateTime += seconds(t0, t1);
        trackTime += seconds(t1, t2);
        foregroundTime += seconds(t2, t3);
        globs += engine.globCount();
        tracks += double(tracker.globs().size());
        for (const TrackedGlob& g : tracker.globs()) {
            occluded += g.occludedIn >= 0;
            missing += g.missed > 0;
        }
        regions += double(pipeline.detections().size());
        state.SetIterationTime(seconds(t0, t3));
        ++k;
    }
    engine.stop();
    if (k == 0) return;
    state.counters["update_us"] = 1e6 * updateTime / k;
    state.counters["track_us"] = 1e6 * trackTime / k;
    state.counters["foreground_us"] = 1e6 * foregroundTime / k;
    state.counters["x_update"] = trackTime / updateTime;
    state.counters["x_foreground"] = trackTime / foregroundTime;
    state.counters["globs"] = globs / k;
    state.counters["tracks"] = tracks / k;
    state.counters["regions"] = regions / k;
    state.counters["occluded"] = occluded / k;
    state.counters["missing"] = missing / k;
}

} // namespace

BENCHMARK(BM_Track)
    ->ArgNames({"scene", "w", "h"})
    ->Args({0, 320, 240})
    ->Args({0, 1280, 720})
    ->Args({1, 320, 240})
    ->Args({1, 1280, 720})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
