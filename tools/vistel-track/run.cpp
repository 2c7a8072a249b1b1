#include "run.h"

#include <algorithm>
#include <array>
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

// Used for the error message only. When neither the option nor the variable has text, it can only
// list what the engine may have tried.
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

    // One frame's seconds per stage, in the order above.
    void add(const double (&seconds)[5])
    {
        const auto all = stages();
        for (size_t i = 0; i < all.size(); ++i) all[i]->add(seconds[i]);
    }
    void report(std::FILE* err, long frames, double first, double last, int ids, bool liveTimes)
    {
        if (frames <= 0) return;
        const double span = last - first;
        std::fprintf(err, "vistel-track: %ld frames in %.2f s", frames, span);
        if (frames > 1 && span > 0) std::fprintf(err, " (%.1f per second)", (frames - 1) / span);
        std::fprintf(err, ", %d ids\n%-24s %10s %10s\n", ids, "stage", "mean ms", "worst ms");
        for (const Stage* s : stages())
            std::fprintf(
                err, "  %-22s %10.3f %10.3f\n", s->name, 1e3 * s->sum / frames, 1e3 * s->worst);
        std::fprintf(err, "latency from %s to output: median %.3f ms, worst %.3f ms\n",
            liveTimes ? "capture" : "decoding", 1e3 * latency.quantile(0.5),
            1e3 * latency.largest());
    }

private:
    std::array<Stage*, 5> stages() { return {&waiting, &update, &foreground, &tracking, &output}; }
};

// The progress line: frames done of the total (a video file's, or --frames), frames per
// second, and the time left.
class Progress {
public:
    // on_ is true only for a terminal, which keeps the line's control codes out of a log file. The
    // options are held by reference and must outlive this object.
    Progress(std::FILE* err, const Options& o)
        : err_(err)
        , o_(o)
        , on_(isatty(fileno(err)))
    {
    }
    void setTotal(long total) { total_ = total; } // 0: unknown
    void frame(long n, double now, double first)
    {
        // Redraws at most four times a second. next_ starts at 0, so the first frame shows at
        // once.
        if (!on_ || now < next_) return;
        next_ = now + 0.25;
        show(n, now, first);
    }
    // The line once more with the last frame, ended.
    void end(long n, double now, double first)
    {
        // If no line was drawn, there is none to end, and a log gets no stray line break.
        if (!shown_) return;
        if (n != shownFrame_) show(n, now, first);
        std::fprintf(err_, "\n");
    }

private:
    void show(long n, double now, double first)
    {
        shownFrame_ = n;
        const double elapsed = now - first;
        // first is taken at frame 1, so n frames span n - 1 intervals: frame 31 after 1 s means 30
        // frames/s. Frame 1 itself has no rate yet.
        const double fps = elapsed > 0 ? (n - 1) / elapsed : 0;
        std::string line = "frame " + std::to_string(n);
        if (total_ > 0) line += " of " + std::to_string(total_);
        char b[96];
        std::snprintf(b, sizeof b, ", %.1f frames/s", fps);
        line += b;
        double left = -1;
        // At frame 120 of 300 and 60 frames/s this gives 180 / 60 = 3 s. A time limit below can
        // only shorten it; -1 means that neither is known.
        if (total_ > 0 && fps > 0) left = (total_ - n) / fps;
        if (o_.seconds > 0)
            left = left < 0 ? o_.seconds - elapsed : std::min(left, o_.seconds - elapsed);
        if (left >= 0) {
            std::snprintf(b, sizeof b, ", %.0f s left", std::ceil(left));
            line += b;
        }
        // The carriage return goes back over the old line, and the escape code clears what a
        // longer one left behind.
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

//------------------------------------------------------------------------------------------
// Opening: the outputs, the page and the source
//------------------------------------------------------------------------------------------
// Outputs that clash stop the run before anything opens; TUIO receivers are resolved and the
// page's port taken before the camera starts, the files opened only once it has. 0 when all
// are open, else the run's exit status (after saying why).
int openRun(const Options& o, FrameSource& source, RunOutputs& outputs,
    std::unique_ptr<WebSession>& web, const Say& say)
{
    std::string error = outputClash(o);
    if (!error.empty()) return say(error), 2;
    if (!outputs.openTuio(o, tuioSource(), error)) return say(error), 1;
    if (o.web) {
        web.reset(new WebSession(o));
        if (!web->start(say, error)) return say(error), 1;
    }
    if (!startSource(o, source, say)) return 1;
    if (!outputs.openFiles(o, error)) {
        source.stop();
        return say(error), 1;
    }
    return 0;
}

// The map from pixels to output coordinates: the normalised picture, or the --corners
// quadrilateral of s.
PlaneMap outputMap(int width, int height, const Options& s)
{
    PlaneMap map = normalisingMap(width, height);
    if (s.corners) mapFromCorners(s.corner, map);
    return map;
}

//------------------------------------------------------------------------------------------
// One run from the source's start to its end
//------------------------------------------------------------------------------------------
class TrackRun {
public:
    // Sets the engine's selection and the output frame up; outputs and source are open.
    TrackRun(const Options& o, FrameSource& source, RunOutputs& outputs, WebSession* web,
        std::FILE* err, const volatile std::sig_atomic_t* stop, const Say& say);
    // Frames until a limit, a stop request, an output that fails or the end of the input.
    void loop();
    // Ends the outputs, stops the page and the source, prints the stats; the exit status.
    int end();

private:
    void setUpFrame();
    bool stopped() const { return stop_ && *stop_; }
    bool keepWaiting() const;
    void takeChanges();
    bool adaptToFirstPicture();
    long totalFrames() const;
    bool runFrame();
    bool writeFrame();
    void reportToPage(const double (&stages)[5]);
    // Where a frame's latency counts from.
    double latencyOrigin() const { return liveTimes_ ? times_.captured : times_.arrived; }

    const Options& o_;
    FrameSource& source_;
    Vistel& engine_;
    RunOutputs& outputs_;
    WebSession* web_; // null without --web
    std::FILE* err_;
    const volatile std::sig_atomic_t* stop_;
    const Say& say_;

    PlaneMap map_;
    Detector detector_;
    OutputFrame frame_;
    Stats stats_;
    Progress progress_;
    long frames_ = 0;
    double first_ = 0, last_ = 0; // when the first frame began, and the last one's end
    FrameTimes times_;
    long long fileFrames_ = -1; // a video file's length in frames; -1 when unknown
    bool liveTimes_ = true;     // frame times on the monotonic clock, not a file's timeline
};

TrackRun::TrackRun(const Options& o, FrameSource& source, RunOutputs& outputs, WebSession* web,
    std::FILE* err, const volatile std::sig_atomic_t* stop, const Say& say)
    : o_(o)
    , source_(source)
    , engine_(source.engine())
    , outputs_(outputs)
    , web_(web)
    , err_(err)
    , stop_(stop)
    , say_(say)
    , map_(outputMap(o.width, o.height, o))
    , detector_(o, o.ignore)
    , progress_(err, o)
{
    detector_.configureEngine(engine_);
    setUpFrame();
    // A video file read frame by frame has a length and an end; its frame times are its
    // own timeline, so latency counts from the moment each frame was ready.
    fileFrames_ = source_.fromFeed() ? -1 : engine_.sourceFrameCount();
    liveTimes_ = source_.fromFeed() || engine_.sourceDuration() < 0;
    if (!liveTimes_) source_.setRealtime(o_.realtime);
    if (!liveTimes_ && !o_.realtime && !o_.tuio.empty())
        say_("TUIO: the video file is read as fast as it is tracked, faster than a receiver "
             "may take the bundles; --realtime sends its frames at the file's own pace");
}

void TrackRun::setUpFrame()
{
    frame_.width = o_.width;
    frame_.height = o_.height;
    frame_.quads = o_.quads;
    frame_.edges = o_.edgeStep > 0;
    frame_.smoothed = o_.tracker.smoothCutoff > 0;
}

// False once a stop is asked for or --seconds have passed since the first frame.
bool TrackRun::keepWaiting() const
{
    return !stopped() &&
        !(o_.seconds > 0 && frames_ > 0 && monotonicSeconds() - first_ >= o_.seconds);
}

// The pages' changes, from the next frame on; also while the run waits for a frame.
void TrackRun::takeChanges()
{
    if (!web_) return;
    const WebSession::Changes changes = web_->poll();
    if (!changes.settings && !changes.ignore) return;
    const Options& live = web_->options();
    detector_.apply(live, web_->ignore(), engine_);
    map_ = outputMap(o_.width, o_.height, live);
    frame_.smoothed = live.tracker.smoothCutoff > 0;
}

// Motion is measured against the engine's background, so the first picture becomes that
// background before the first frame counts. False when the input ended there.
bool TrackRun::adaptToFirstPicture()
{
    if (o_.selection != Selection::Motion) return true;
    const bool taken = source_.next(times_, [this] { return keepWaiting(); });
    engine_.adapt();
    return taken;
}

// The frames the progress line counts to: --frames, or what is left of a video file that
// does not loop, whichever is fewer; 0 when unknown.
long TrackRun::totalFrames() const
{
    long total = o_.frames;
    if (fileFrames_ > 0 && !o_.loop) {
        const long left = long(fileFrames_) - (o_.selection == Selection::Motion ? 1 : 0);
        total = total > 0 ? std::min(total, left) : left;
    }
    return total;
}

void TrackRun::loop()
{
    const bool ended = !adaptToFirstPicture();
    progress_.setTotal(totalFrames());
    const auto waitForFrame = [this] {
        takeChanges();
        return keepWaiting();
    };
    while (!ended && !stopped()) {
        if (o_.frames > 0 && frames_ >= o_.frames) break;
        takeChanges();
        if (!source_.next(times_, waitForFrame)) break;
        if (!runFrame()) break;
    }
}

// One frame: detection and tracking, the outputs, the stats, the page and the progress
// line. False when the run ends after it.
bool TrackRun::runFrame()
{
    ++frames_;
    const double t0 = monotonicSeconds();
    if (frames_ == 1) first_ = t0;
    double foregroundSeconds = 0, trackSeconds = 0;
    detector_.frame(engine_, times_.captured, foregroundSeconds, trackSeconds);
    const double t1 = monotonicSeconds();
    const bool written = writeFrame();
    const double t2 = monotonicSeconds();
    last_ = t2;
    const double stages[5] = {
        times_.waited, times_.updated, foregroundSeconds, trackSeconds, t2 - t1};
    stats_.add(stages);
    if (o_.stats) stats_.latency.add(t2 - latencyOrigin());
    if (web_) reportToPage(stages);
    progress_.frame(frames_, t2, first_);
    return written && !(o_.seconds > 0 && t2 - first_ >= o_.seconds);
}

// The frame's tracks, numbered and timed, to every output; false when an output ends the run.
bool TrackRun::writeFrame()
{
    buildOutputFrame(
        detector_.tracker(), detector_.detections(), map_, detector_.shapes(engine_), frame_);
    detector_.runIds(frame_);
    frame_.number = frames_;
    frame_.captureTime = times_.captured;
    frame_.writeTime = monotonicSeconds();
    return outputs_.write(frame_, say_, [this] { return keepWaiting(); });
}

void TrackRun::reportToPage(const double (&stages)[5])
{
    FrameReport report;
    report.output = &frame_;
    report.tracks = &detector_.tracker().globs();
    report.picture = engine_.image();
    report.mask = detector_.rawMask(engine_, report.maskChannels);
    report.cleaned = detector_.cleanedMask(engine_);
    report.origin = latencyOrigin();
    std::copy(stages, stages + 5, report.stages);
    web_->frame(report);
}

int TrackRun::end()
{
    progress_.end(frames_, last_, first_);
    outputs_.finish(say_);
    if (web_) web_->stop();
    source_.stop();
    if (o_.stats) stats_.report(err_, frames_, first_, last_, detector_.lastId(), liveTimes_);
    return outputs_.failed() ? 1 : 0;
}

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
    RunOutputs outputs;
    std::unique_ptr<WebSession> web;
    const int failed = openRun(o, source, outputs, web, say);
    if (failed != 0) return failed;
    TrackRun run(o, source, outputs, web.get(), err, stop, say);
    run.loop();
    return run.end();
}
