// The capture path on an emulated webcam whose only mode is 1280 x 720 at 30 fps (YUYV, or
// MJPEG), into a 640 x 480 engine:
//
// - BM_CaptureCpu: the process's CPU time per frame for the capture layer's grabber (polled
//   at 59 Hz, as an engine updating at a display's pace does), for a minimal pipeline
//   (v4l2src ! [jpegdec !] videoscale ! videoconvert ! RGB 640 x 480 ! appsink, pulled
//   frame by frame) and for the emulator alone (v4l2src ! appsink), in blocks of frames
//   that take turns, medians over the rounds. The emulator's own work is in every figure;
//   ratio_net takes it out.
// - BM_Latency: from a frame's readiness at the device (its V4L2 timestamp, which the
//   engine gives as frameTime() on CLOCK_MONOTONIC) to the end of the engine update that
//   first takes it (frameIsNew()), with updates at 59 Hz (a display's pace) and every
//   millisecond.
//
// Flags beyond Google Benchmark's: --frames=N per block (default 90), --rounds=N (default 3).
// The program runs itself under fakecam-run when the emulator is not preloaded.
#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "frames.h"
#include "grabber_internal.h"
#include "rig.h"
#include "vistel.h"

namespace {

// An engine's updates at about a display's pace; 59 Hz rather than 60 so that over a few
// seconds they meet the camera's 30 fps frames at every phase.
constexpr int kDisplayPeriodUs = 1000000 / 59;

int framesPerBlock = 90;
int rounds = 3;
const char* const kNode = "/dev/video42";

struct Format {
    const char* name;
    const char* profile;
    const char* mode; // the camera's caps, for the minimal pipelines
    const char* decode;
};
const Format kFormats[] = {
    {"YUYV", "yuyv720", "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1", ""},
    {"MJPEG", "mjpeg720", "image/jpeg,width=1280,height=720,framerate=30/1", "jpegdec ! "},
};

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
        1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

fakecam::Rig& rig()
{
    static fakecam::Rig r(std::getenv("FAKECAM_DIR"));
    return r;
}

double pipelineBlock(const std::string& description, int frames);

std::string alonePipeline(const Format& f)
{
    return std::string("v4l2src device=") + kNode + " ! " + f.mode + " ! appsink name=sink";
}

// Plugs the camera and streams one cycle of its scene: the emulator encodes each JPEG frame
// of the cycle once, so no block pays for that but the first would.
void plug(const Format& f)
{
    rig().plug(kNode, std::string(BENCH_PROFILES) + "/" + f.profile + ".txt");
    pipelineBlock(alonePipeline(f), fakecam::FrameMaker::kCycle + 8);
}

//------------------------------------------------------------------------------------------
// CPU time per frame
//------------------------------------------------------------------------------------------
// The capture layer's grabber into a 640 x 480 surface; -1 when it did not start.
double captureBlock(int frames)
{
    capture::Surface* surface = capture::newSurface(640, 480);
    capture::Grabber* g = capture::openGrabber();
    capture::setSurface(g, surface);
    capture::VideoChannel* channel = capture::newVideoChannel(g);
    capture::setFrameRate(channel, 30);
    capture::setChannelBounds(channel, 640, 480);
    double perFrame = -1;
    if (capture::startPreview(g) == capture::kOk) {
        auto waitFrames = [g](int n) {
            const std::uint64_t end = capture::framesCopied(g) + std::uint64_t(n);
            for (double stop = fakecam::Rig::now() + 30;
                 capture::framesCopied(g) < end && fakecam::Rig::now() < stop;) {
                capture::idle(g);
                usleep(kDisplayPeriodUs);
            }
        };
        waitFrames(5);
        const double cpu = cpuSeconds();
        const std::uint64_t first = capture::framesCopied(g);
        waitFrames(frames);
        perFrame = (cpuSeconds() - cpu) / double(capture::framesCopied(g) - first);
    }
    capture::disposeVideoChannel(g, channel);
    capture::closeGrabber(g);
    capture::disposeSurface(surface);
    return perFrame;
}

// A pipeline ending in an appsink named "sink", pulled frame by frame; -1 when it failed.
double pipelineBlock(const std::string& description, int frames)
{
    GError* error = nullptr;
    GstElement* pipe = gst_parse_launch(description.c_str(), &error);
    if (error) g_error_free(error);
    if (!pipe) return -1;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipe), "sink");
    double perFrame = -1;
    if (sink && gst_element_set_state(pipe, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        auto pull = [sink](int n) {
            int got = 0;
            for (; got < n; got++) {
                GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
                if (!s) break;
                gst_sample_unref(s);
            }
            return got;
        };
        pull(5);
        const double cpu = cpuSeconds();
        const int got = pull(frames);
        if (got > 0) perFrame = (cpuSeconds() - cpu) / got;
    }
    gst_element_set_state(pipe, GST_STATE_NULL);
    if (sink) gst_object_unref(sink);
    gst_object_unref(pipe);
    return perFrame;
}

void BM_CaptureCpu(benchmark::State& state, const Format& f)
{
    plug(f);
    const std::string tail = std::string(kNode) + " ! " + f.mode + " ! ";
    const std::string minimal = "v4l2src device=" + tail + f.decode +
        "videoscale ! videoconvert ! video/x-raw,format=RGB,width=640,height=480 ! appsink "
        "name=sink";
    const std::string alone = alonePipeline(f);
    std::vector<double> ours, theirs, emulator;
    for (auto _ : state) {
        for (int r = 0; r < rounds; r++) {
            ours.push_back(captureBlock(framesPerBlock));
            theirs.push_back(pipelineBlock(minimal, framesPerBlock));
            emulator.push_back(pipelineBlock(alone, framesPerBlock));
        }
    }
    const double a = median(ours), b = median(theirs), e = median(emulator);
    if (a <= 0 || b <= 0 || e < 0) state.SkipWithError("a pipeline did not run");
    state.counters["capture_ms"] = 1e3 * a;
    state.counters["minimal_ms"] = 1e3 * b;
    state.counters["emulator_ms"] = 1e3 * e;
    state.counters["ratio"] = b > 0 ? a / b : 0;
    state.counters["ratio_net"] = b > e ? (a - e) / (b - e) : 0;
    rig().unplug(kNode);
}

//------------------------------------------------------------------------------------------
// Latency
//------------------------------------------------------------------------------------------
void BM_Latency(benchmark::State& state, const Format& f, int updateEveryUs)
{
    plug(f);
    std::vector<double> latencies;
    for (auto _ : state) {
        Vistel v;
        if (v.start(640, 480) != 0) {
            state.SkipWithError("the engine did not start on the camera");
            break;
        }
        const int want = framesPerBlock * rounds;
        gint64 next = g_get_monotonic_time();
        for (double stop = fakecam::Rig::now() + 60;
             int(latencies.size()) < want && fakecam::Rig::now() < stop;) {
            next += updateEveryUs;
            const gint64 wait = next - g_get_monotonic_time();
            if (wait > 0) g_usleep(gulong(wait));
            v.update();
            if (v.frameIsNew()) latencies.push_back(1e3 * (fakecam::Rig::now() - v.frameTime()));
        }
        v.stop();
    }
    if (latencies.empty()) {
        state.SkipWithError("no frame measured");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double l : latencies) sum += l;
    state.counters["mean_ms"] = sum / double(latencies.size());
    state.counters["p95_ms"] = latencies[latencies.size() * 95 / 100];
    state.counters["max_ms"] = latencies.back();
    state.counters["goal_ms"] = 1000.0 / 30 + 5;
    state.counters["frames"] = double(latencies.size());
    rig().unplug(kNode);
}

void registerAll()
{
    for (const Format& f : kFormats) {
        benchmark::RegisterBenchmark((std::string("BM_CaptureCpu/") + f.name).c_str(),
            [&f](benchmark::State& s) { BM_CaptureCpu(s, f); })
            ->Iterations(1)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
        for (int every : {kDisplayPeriodUs, 1000})
            benchmark::RegisterBenchmark((std::string("BM_Latency/") + f.name + "/updates_" +
                                             std::to_string(1000000 / every) + "Hz")
                                             .c_str(),
                [&f, every](benchmark::State& s) { BM_Latency(s, f, every); })
                ->Iterations(1)
                ->MeasureProcessCPUTime()
                ->Unit(benchmark::kMillisecond);
    }
}

// Takes --frames=N and --rounds=N out of argv.
void ownFlags(int* argc, char** argv)
{
    int out = 1;
    for (int i = 1; i < *argc; i++) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0)
            framesPerBlock = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else
            argv[out++] = argv[i];
    }
    *argc = out;
}

} // namespace

int main(int argc, char** argv)
{
    const char* dir = std::getenv("FAKECAM_DIR");
    if (!dir || !*dir) {
        std::vector<char*> args = {const_cast<char*>(FAKECAM_RUN)};
        for (int i = 0; i < argc; i++) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(FAKECAM_RUN, args.data());
        std::perror(FAKECAM_RUN);
        return 1;
    }
    setenv("VISTEL_SOURCE", kNode, 1);
    ownFlags(&argc, argv);
    gst_init(&argc, &argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
