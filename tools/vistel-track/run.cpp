#include "run.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "duration_histogram.h"
#include "output_frame.h"
#include "run_outputs.h"
#include "tracker.h"
#include "vistel.h"

namespace {

// Seconds per frame of one stage: mean and worst.
struct Stage {
    const char* name;
    double sum = 0, worst = 0;
    void add(double s)
    {
        sum += s;
        worst = std::max(worst, s);
    }
};

std::string sourceName(const Options& o)
{
    if (!o.source.empty()) return o.source;
    const char* env = std::getenv("VISTEL_SOURCE");
    if (env && *env) return env;
    return "the stored or first camera, or the pattern";
}

// The source message of TUIO bundles: "vistel-track@" and this machine's name.
std::string tuioSource()
{
    char host[256] = "localhost";
    gethostname(host, sizeof host - 1);
    host[sizeof host - 1] = 0;
    return std::string("vistel-track@") + host;
}

void configure(Vistel& e, const Options& o)
{
    e.findGlobs(1);
    e.minDensity(o.minPixels);
    e.maxDensity(o.maxPixels);
    const int t = o.effectiveTolerance();
    switch (o.selection) {
    case Selection::Color:
        e.adaptivity(0.0f); // the background stays black: the difference is the picture
        e.trackColor(o.red, o.green, o.blue, t);
        break;
    case Selection::NotColor:
        e.adaptivity(0.0f);
        e.trackNotColor(o.red, o.green, o.blue, t);
        break;
    case Selection::Motion:
        e.adaptivity(o.adapt);
        e.trackNotColor(0, 0, 0, t);
        break;
    }
}

// The progress line: frames done of the total (a video file's, or --frames), frames per
// second, and the time left.
class Progress {
public:
    Progress(std::FILE* err, const Options& o)
        : err_(err)
        , o_(o)
        // Not on the terminal that the JSON lines or CSV rows go to.
        , on_(isatty(fileno(err)) && !(o.writesToStandardOutput() && isatty(STDOUT_FILENO)))
    {
    }
    void setTotal(long total) { total_ = total; } // 0: unknown
    void frame(long n, double now, double first)
    {
        if (!on_ || now < next_) return;
        next_ = now + 0.25;
        show(n, now, first);
    }
    // The line once more with the last frame, ended.
    void end(long n, double now, double first)
    {
        if (!shown_) return;
        if (n != shownFrame_) show(n, now, first);
        std::fprintf(err_, "\n");
    }

private:
    void show(long n, double now, double first)
    {
        shownFrame_ = n;
        const double elapsed = now - first;
        const double fps = elapsed > 0 ? (n - 1) / elapsed : 0;
        std::string line = "frame " + std::to_string(n);
        if (total_ > 0) line += " of " + std::to_string(total_);
        char b[96];
        std::snprintf(b, sizeof b, ", %.1f frames/s", fps);
        line += b;
        double left = -1;
        if (total_ > 0 && fps > 0) left = (total_ - n) / fps;
        if (o_.seconds > 0)
            left = left < 0 ? o_.seconds - elapsed : std::min(left, o_.seconds - elapsed);
        if (left >= 0) {
            std::snprintf(b, sizeof b, ", %.0f s left", std::ceil(left));
            line += b;
        }
        std::fprintf(err_, "\r%s\033[K", line.c_str());
        std::fflush(err_);
        shown_ = true;
    }

    std::FILE* err_;
    const Options& o_;
    bool on_;
    bool shown_ = false;
    long shownFrame_ = 0;
    long total_ = 0;
    double next_ = 0;
};

} // namespace

int runTrack(
    const Options& o, FrameSource& source, std::FILE* err, const volatile std::sig_atomic_t* stop)
{
    const auto say = [&](const std::string& line) {
        std::fprintf(err, "vistel-track: %s\n", line.c_str());
        std::fflush(err);
    };

    // Outputs that clash stop the run before anything opens; TUIO receivers are resolved
    // before the camera starts, the files opened only once it has.
    std::string error = outputClash(o);
    if (!error.empty()) return say(error), 2;
    RunOutputs outputs;
    if (!outputs.openTuio(o, tuioSource(), error)) return say(error), 1;

    const int status = source.start(o.width, o.height);
    Vistel& engine = source.engine();
    if (engine.width() != o.width || engine.height() != o.height) {
        source.stop();
        return say("cannot make a " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                   " picture (not enough memory)"),
               1;
    }
    if (status != 0) {
        source.stop();
        return say("the source did not start: " + sourceName(o)), 1;
    }
    if (!outputs.openFiles(o, error)) {
        source.stop();
        return say(error), 1;
    }
    configure(engine, o);

    PlaneMap map = normalisingMap(o.width, o.height);
    if (o.corners) mapFromCorners(o.corner, map);
    Tracker tracker(o.tracker);
    std::vector<Detection> detections;
    OutputFrame frame;
    frame.width = o.width;
    frame.height = o.height;
    frame.quads = o.quads;
    frame.edges = o.edgeStep > 0;

    Stage waiting{"waiting for the frame"}, update{"update"}, tracking{"tracking"},
        output{"output"};
    DurationHistogram latency;
    Progress progress(err, o);
    long frames = 0;
    double first = 0, last = 0;
    FrameTimes times;

    // A video file read frame by frame has a length and an end; its frame times are its
    // own timeline, so latency counts from the moment each frame was ready.
    const long long fileFrames = source.fromFeed() ? -1 : engine.sourceFrameCount();
    const bool liveTimes = source.fromFeed() || engine.sourceDuration() < 0;
    if (!liveTimes) source.setRealtime(o.realtime);
    if (!liveTimes && !o.realtime && !o.tuio.empty())
        say("TUIO: the video file is read as fast as it is tracked, faster than a receiver "
            "may take the bundles; --realtime sends its frames at the file's own pace");
    const auto keepWaiting = [&] {
        return !(stop && *stop) &&
            !(o.seconds > 0 && frames > 0 && monotonicSeconds() - first >= o.seconds);
    };

    // Motion is measured against the background, so the first picture becomes the
    // background before the first frame counts.
    bool ended = false;
    if (o.selection == Selection::Motion) {
        ended = !source.next(times, keepWaiting);
        engine.adapt();
    }
    long total = o.frames;
    if (fileFrames > 0 && !o.loop) {
        const long left = long(fileFrames) - (o.selection == Selection::Motion ? 1 : 0);
        total = total > 0 ? std::min(total, left) : left;
    }
    progress.setTotal(total);
    while (!ended && !(stop && *stop)) {
        if (o.frames > 0 && frames >= o.frames) break;
        if (!source.next(times, keepWaiting)) break;
        ++frames;
        const double t0 = monotonicSeconds();
        if (frames == 1) first = t0;
        detectionsFromGlobs(engine.globBoxes(), engine.globCount(), engine.globPixels(),
            engine.globPixelsCount(), detections);
        tracker.update(detections.data(), int(detections.size()), times.captured);
        const double t1 = monotonicSeconds();

        GlobShapes shapes;
        if (o.quads) shapes.quads = engine.globQuads(4, 40);
        if (o.edgeStep > 0) {
            shapes.edgeCount = engine.globEdgePoints(o.edgeStep);
            shapes.edges = engine.globEdgePointsResult();
            shapes.pixels = engine.globPixels();
            shapes.pixelCount = engine.globPixelsCount();
        }
        buildOutputFrame(tracker, detections, map, shapes, frame);
        frame.number = frames;
        frame.captureTime = times.captured;
        frame.writeTime = monotonicSeconds();
        const bool failed = !outputs.write(frame, say, keepWaiting);
        const double t2 = monotonicSeconds();
        last = t2;
        waiting.add(times.waited);
        update.add(times.updated);
        tracking.add(t1 - t0);
        output.add(t2 - t1);
        if (o.stats) latency.add(t2 - (liveTimes ? times.captured : times.arrived));
        progress.frame(frames, t2, first);
        if (failed) break;
        if (o.seconds > 0 && t2 - first >= o.seconds) break;
    }
    progress.end(frames, last, first);
    outputs.finish(say);
    source.stop();
    if (o.stats && frames > 0) {
        const double span = last - first;
        std::fprintf(err, "vistel-track: %ld frames in %.2f s", frames, span);
        if (frames > 1 && span > 0) std::fprintf(err, " (%.1f per second)", (frames - 1) / span);
        std::fprintf(
            err, ", %d ids\n%-24s %10s %10s\n", tracker.lastId(), "stage", "mean ms", "worst ms");
        for (const Stage* s : {&waiting, &update, &tracking, &output})
            std::fprintf(
                err, "  %-22s %10.3f %10.3f\n", s->name, 1e3 * s->sum / frames, 1e3 * s->worst);
        std::fprintf(err, "latency from %s to output: median %.3f ms, worst %.3f ms\n",
            liveTimes ? "capture" : "decoding", 1e3 * latency.quantile(0.5),
            1e3 * latency.largest());
    }
    return outputs.failed() ? 1 : 0;
}
