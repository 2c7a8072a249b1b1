#include "run.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "duration_histogram.h"
#include "output_frame.h"
#include "pipeline.h"
#include "regions.h"
#include "run_outputs.h"
#include "tracker.h"
#include "vistel.h"
#include "web_session.h"

namespace {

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

//------------------------------------------------------------------------------------------
// Source: the engine started and set up for the selection
//------------------------------------------------------------------------------------------
// The engine's selection; with ignored parts, detection is left to the frame loop, which
// clears them from the mask first.
void configure(Vistel& e, const Options& o, bool ignoring)
{
    e.findGlobs(o.engineGlobs() && !ignoring ? 1 : 0);
    e.minDensity(o.minPixels);
    e.maxDensity(o.maxPixels);
    const int t = o.effectiveTolerance();
    switch (o.selection) {
    case Selection::Background:
        e.adaptivity(0.0f); // the engine's own background is not used
        break;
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

bool startSource(const Options& o, FrameSource& source, const Say& say)
{
    const int status = source.start(o.width, o.height);
    Vistel& engine = source.engine();
    if (engine.width() != o.width || engine.height() != o.height) {
        source.stop();
        say("cannot make a " + std::to_string(o.width) + "x" + std::to_string(o.height) +
            " picture (not enough memory)");
        return false;
    }
    if (status != 0) {
        source.stop();
        say("the source did not start: " + sourceName(o));
        return false;
    }
    return true;
}

//------------------------------------------------------------------------------------------
// Detection and tracking: the foreground stage's regions, or the engine's globs
//------------------------------------------------------------------------------------------
class Detector {
public:
    Detector(const Options& o, const std::vector<uint8_t>& ignore)
        : o_(o)
        , ignore_(ignore)
    {
        build();
    }
    // The engine's selection for these settings.
    void configureEngine(Vistel& engine) const { configure(engine, o_, !ignore_.empty()); }
    // Other settings (the live page's) from the next frame on. The tracker keeps its tracks,
    // except for another kind of selection, which starts afresh; its ids go on after the old
    // one's.
    void apply(const Options& next, const std::vector<uint8_t>& ignore, Vistel& engine);
    // The frame's detections (foreground stage, timed as foreground) and tracks.
    void frame(Vistel& engine, double time, double& foregroundSeconds, double& trackSeconds);
    // Shapes of the frame's detections that the outputs ask for.
    GlobShapes shapes(Vistel& engine);
    // The ids of a frame built from tracker() as the run's ids.
    void runIds(OutputFrame& frame) const;

    const Tracker& tracker() const { return pipeline_ ? pipeline_->tracker() : *tracker_; }
    const std::vector<Detection>& detections() const
    {
        return pipeline_ ? pipeline_->detections() : detections_;
    }
    int lastId() const { return idBase_ + tracker().lastId(); }
    // The masks of the last frame: the selection's own (channels per pixel) and the one the
    // regions come from.
    const uint8_t* rawMask(Vistel& engine, int& channels) const
    {
        channels = pipeline_ ? 1 : 3;
        return pipeline_ ? pipeline_->mask() : engine.differenceImage();
    }
    const uint8_t* cleanedMask(Vistel& engine) const
    {
        return pipeline_ ? pipeline_->regions().cleanedMask() : engine.globsImage();
    }

private:
    void build()
    {
        if (!o_.engineGlobs()) {
            pipeline_.reset(new TrackPipeline(o_.pipeline, o_.width, o_.height));
            pipeline_->setIgnore(ignore_);
        } else {
            tracker_.reset(new Tracker(o_.tracker));
        }
    }

    Options o_;
    std::vector<uint8_t> ignore_;
    int idBase_ = 0; // the ids of the trackers before this one
    std::unique_ptr<TrackPipeline> pipeline_;
    std::unique_ptr<Tracker> tracker_;
    std::vector<Detection> detections_;
    std::vector<int> quads_, outlineStart_, outline_, points_;
};

void Detector::apply(const Options& next, const std::vector<uint8_t>& ignore, Vistel& engine)
{
    const Options before = o_;
    o_ = next;
    ignore_ = ignore;
    if (next.engineGlobs() != before.engineGlobs()) {
        idBase_ += tracker().lastId();
        pipeline_.reset();
        tracker_.reset();
        build();
    } else if (pipeline_) {
        pipeline_->setSettings(next.pipeline);
        pipeline_->setIgnore(ignore_);
    } else {
        tracker_->setSettings(next.tracker);
    }
    configureEngine(engine);
    // What moves is measured against the engine's background: it starts from this picture.
    if (next.selection == Selection::Motion && before.selection != Selection::Motion)
        engine.adapt();
}

void Detector::runIds(OutputFrame& frame) const
{
    if (idBase_ == 0) return;
    for (OutputGlob& g : frame.globs) {
        g.id += idBase_;
        if (g.inside) g.inside += idBase_;
        if (g.splitFrom) g.splitFrom += idBase_;
    }
    for (int& id : frame.merged) id += idBase_;
}

void Detector::frame(Vistel& engine, double time, double& foregroundSeconds, double& trackSeconds)
{
    const double t0 = monotonicSeconds();
    if (pipeline_) {
        pipeline_->applyForeground(engine.image());
        pipeline_->findRegions();
        const double t1 = monotonicSeconds();
        pipeline_->track(time);
        foregroundSeconds = t1 - t0;
        trackSeconds = monotonicSeconds() - t1;
        return;
    }
    if (!ignore_.empty()) {
        // Detection after the ignored parts are cleared (update() left it out).
        unsigned char* mask = engine.globsImage();
        const size_t n = std::min(ignore_.size(), size_t(engine.width()) * engine.height());
        for (size_t i = 0; i < n; ++i)
            if (ignore_[i]) mask[i] = 0;
        engine.ProcessGlobIDs();
    }
    detectionsFromGlobs(engine.globBoxes(), engine.globCount(), engine.globPixels(),
        engine.globPixelsCount(), detections_);
    const double t1 = monotonicSeconds();
    tracker_->update(detections_.data(), int(detections_.size()), time);
    const double t2 = monotonicSeconds();
    // The filled areas, for the outputs (the engine lists outlines).
    setAreasOfGlobs(engine.globsImage(), engine.width(), engine.height(), engine.globPixels(),
        engine.globPixelsCount(), detections_);
    foregroundSeconds = monotonicSeconds() - t2;
    trackSeconds = t2 - t1 + (t1 - t0);
}

GlobShapes Detector::shapes(Vistel& engine)
{
    GlobShapes shapes;
    if (!pipeline_) {
        if (o_.quads) shapes.quads = engine.globQuads(4, 40);
        if (o_.edgeStep > 0) {
            shapes.edgeCount = engine.globEdgePoints(o_.edgeStep);
            shapes.edges = engine.globEdgePointsResult();
            shapes.pixels = engine.globPixels();
            shapes.pixelCount = engine.globPixelsCount();
        }
        return shapes;
    }
    // Only the regions that a track reports are measured.
    const RegionFinder& regions = pipeline_->regions();
    const int count = int(pipeline_->detections().size());
    std::vector<char> reported(count, 0);
    for (const TrackedGlob& g : pipeline_->tracker().globs())
        if (g.detection >= 0 && g.detection < count) reported[g.detection] = 1;
    if (o_.quads) {
        quads_.assign(8 * size_t(count), 0);
        for (int d = 0; d < count; ++d)
            if (reported[d]) regions.quad(d, &quads_[8 * size_t(d)]);
        shapes.regionQuads = quads_.data();
    }
    if (o_.edgeStep > 0) {
        outlineStart_.assign(size_t(count) + 1, 0);
        outline_.clear();
        for (int d = 0; d < count; ++d) {
            if (reported[d]) {
                regions.outline(d, o_.edgeStep, points_);
                outline_.insert(outline_.end(), points_.begin(), points_.end());
            }
            outlineStart_[d + 1] = int(outline_.size() / 2);
        }
        shapes.regionOutlineStart = outlineStart_.data();
        shapes.regionOutline = outline_.data();
    }
    return shapes;
}

//------------------------------------------------------------------------------------------
// Stats: time per frame of each stage, latency, and the progress line
//------------------------------------------------------------------------------------------
struct Stage { // seconds per frame of one stage: mean and worst
    const char* name;
    double sum = 0, worst = 0;
    void add(double s)
    {
        sum += s;
        worst = std::max(worst, s);
    }
};

class Stats {
public:
    Stage waiting{"waiting for the frame"}, update{"update"}, foreground{"foreground"},
        tracking{"tracking"}, output{"output"};
    DurationHistogram latency;

    void report(std::FILE* err, long frames, double first, double last, int ids, bool liveTimes)
    {
        if (frames <= 0) return;
        const double span = last - first;
        std::fprintf(err, "vistel-track: %ld frames in %.2f s", frames, span);
        if (frames > 1 && span > 0) std::fprintf(err, " (%.1f per second)", (frames - 1) / span);
        std::fprintf(err, ", %d ids\n%-24s %10s %10s\n", ids, "stage", "mean ms", "worst ms");
        for (const Stage* s : {&waiting, &update, &foreground, &tracking, &output})
            std::fprintf(
                err, "  %-22s %10.3f %10.3f\n", s->name, 1e3 * s->sum / frames, 1e3 * s->worst);
        std::fprintf(err, "latency from %s to output: median %.3f ms, worst %.3f ms\n",
            liveTimes ? "capture" : "decoding", 1e3 * latency.quantile(0.5),
            1e3 * latency.largest());
    }
};

// The progress line: frames done of the total (a video file's, or --frames), frames per
// second, and the time left.
class Progress {
public:
    Progress(std::FILE* err, const Options& o)
        : err_(err)
        , o_(o)
        , on_(isatty(fileno(err)))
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

//------------------------------------------------------------------------------------------
// The run: outputs, source, then the frame loop until a limit or the end, then the report
//------------------------------------------------------------------------------------------
int runTrack(
    const Options& o, FrameSource& source, std::FILE* err, const volatile std::sig_atomic_t* stop)
{
    const Say say = [&](const std::string& line) {
        std::fprintf(err, "vistel-track: %s\n", line.c_str());
        std::fflush(err);
    };

    // Outputs that clash stop the run before anything opens; TUIO receivers are resolved
    // before the camera starts, the files opened only once it has.
    std::string error = outputClash(o);
    if (!error.empty()) return say(error), 2;
    RunOutputs outputs;
    if (!outputs.openTuio(o, tuioSource(), error)) return say(error), 1;
    // The page's port, like a TUIO receiver, before the camera starts.
    std::unique_ptr<WebSession> web;
    if (o.web) {
        web.reset(new WebSession(o));
        if (!web->start(say, error)) return say(error), 1;
    }
    if (!startSource(o, source, say)) return 1;
    Vistel& engine = source.engine();
    if (!outputs.openFiles(o, error)) {
        source.stop();
        return say(error), 1;
    }

    PlaneMap map = normalisingMap(o.width, o.height);
    if (o.corners) mapFromCorners(o.corner, map);
    Detector detector(o, o.ignore);
    detector.configureEngine(engine);
    OutputFrame frame;
    frame.width = o.width;
    frame.height = o.height;
    frame.quads = o.quads;
    frame.edges = o.edgeStep > 0;
    frame.smoothed = o.tracker.smoothCutoff > 0;

    Stats stats;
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
    // The pages' changes, from the next frame on; also while the run waits for a frame.
    const auto takeChanges = [&] {
        if (!web) return;
        const WebSession::Changes changes = web->poll();
        if (!changes.settings && !changes.ignore) return;
        const Options& live = web->options();
        detector.apply(live, web->ignore(), engine);
        map = normalisingMap(o.width, o.height);
        if (live.corners) mapFromCorners(live.corner, map);
        frame.smoothed = live.tracker.smoothCutoff > 0;
    };
    const auto waitForFrame = [&] {
        takeChanges();
        return keepWaiting();
    };

    // Motion is measured against the engine's background, so the first picture becomes
    // that background before the first frame counts.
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
        takeChanges();
        if (!source.next(times, waitForFrame)) break;
        ++frames;
        const double t0 = monotonicSeconds();
        if (frames == 1) first = t0;
        double foregroundSeconds = 0, trackSeconds = 0;
        detector.frame(engine, times.captured, foregroundSeconds, trackSeconds);
        const double t1 = monotonicSeconds();

        buildOutputFrame(
            detector.tracker(), detector.detections(), map, detector.shapes(engine), frame);
        detector.runIds(frame);
        frame.number = frames;
        frame.captureTime = times.captured;
        frame.writeTime = monotonicSeconds();
        const bool written = outputs.write(frame, say, keepWaiting);
        const double t2 = monotonicSeconds();
        last = t2;
        stats.waiting.add(times.waited);
        stats.update.add(times.updated);
        stats.foreground.add(foregroundSeconds);
        stats.tracking.add(trackSeconds);
        stats.output.add(t2 - t1);
        if (o.stats) stats.latency.add(t2 - (liveTimes ? times.captured : times.arrived));
        if (web) {
            FrameReport report;
            report.output = &frame;
            report.tracks = &detector.tracker().globs();
            report.picture = engine.image();
            report.mask = detector.rawMask(engine, report.maskChannels);
            report.cleaned = detector.cleanedMask(engine);
            report.origin = liveTimes ? times.captured : times.arrived;
            const double stages[5] = {
                times.waited, times.updated, foregroundSeconds, trackSeconds, t2 - t1};
            std::copy(stages, stages + 5, report.stages);
            web->frame(report);
        }
        progress.frame(frames, t2, first);
        if (!written) break;
        if (o.seconds > 0 && t2 - first >= o.seconds) break;
    }
    progress.end(frames, last, first);
    outputs.finish(say);
    if (web) web->stop();
    source.stop();
    if (o.stats) stats.report(err, frames, first, last, detector.lastId(), liveTimes);
    return outputs.failed() ? 1 : 0;
}
