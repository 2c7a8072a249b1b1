// GStreamer grabber: one pipeline per grabber (built in pipeline.cpp), polled from idle()
// on the caller's thread. GStreamer runs its own streaming threads; the only code of ours
// that runs on them is linkFirstVideoPad (links a decoded file's video pad).
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "grabber_internal.h"
#include "grabber_state.h"
#include "gst_helpers.h"

namespace capture {

namespace {

constexpr gint64 kStartWaitUs = 3 * G_USEC_PER_SEC; // startPreview waits this long for a frame
constexpr gint64 kRetryUs = 2 * G_USEC_PER_SEC;     // a failed source is tried again after this
constexpr gint64 kStallUs = 5 * G_USEC_PER_SEC;     // a source without a frame this long failed
constexpr gint64 kSettleUs = G_USEC_PER_SEC / 2;    // a changed file is opened once it stays put
constexpr gint64 kFileCheckUs = G_USEC_PER_SEC / 4; // a playing file is looked at this often
constexpr int kMaxSide = 16384;                     // largest channel bounds

//------------------------------------------------------------------------------------------
// Frames and messages
//------------------------------------------------------------------------------------------
constexpr gint64 kWaitSliceUs = 100 * 1000; // waitFrame looks at the bus at least this often

bool everyFrame(const Grabber* g) { return g->active.delivery != Delivery::Newest; }

// An every-frame file has no capture instants: its frames keep their places in the file,
// laid onto the monotonic clock from the moment the first one came.
double fileTime(Grabber* g, const GstSegment* segment, GstBuffer* buffer, double now)
{
    const GstClockTime at =
        gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(at)) return now;
    const double place = double(at) / GST_SECOND;
    if (!g->anchored) {
        g->anchored = true;
        g->firstPlace = place;
        g->fileAnchor = now - place;
    }
    g->lastPlace = place;
    g->lastSpan =
        GST_BUFFER_DURATION_IS_VALID(buffer) ? double(GST_BUFFER_DURATION(buffer)) / GST_SECOND : 0;
    return g->fileAnchor + place;
}

// When the sample was captured (see the Frames block of capture.h): its running time on the
// pipeline's clock, aged by that clock and subtracted from the monotonic clock's now.
double captureTime(Grabber* g, GstSample* sample)
{
    const double now = double(g_get_monotonic_time()) / G_USEC_PER_SEC;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (!g->pipeline || !buffer || !segment || !GST_BUFFER_PTS_IS_VALID(buffer)) return now;
    if (everyFrame(g)) return fileTime(g, segment, buffer, now);
    const GstClockTime running =
        gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    GstClock* clock = gst_element_get_clock(g->pipeline);
    if (!clock || !GST_CLOCK_TIME_IS_VALID(running)) {
        if (clock) gst_object_unref(clock);
        return now;
    }
    const GstClockTimeDiff age =
        GST_CLOCK_DIFF(gst_element_get_base_time(g->pipeline) + running, gst_clock_get_time(clock));
    gst_object_unref(clock);
    return age > 0 ? now - double(age) / GST_SECOND : now;
}

bool copySample(Grabber* g, GstSample* sample)
{
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return false;
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_ARGB) return false;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return false;
    copyToSurface(static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
        GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), GST_VIDEO_FRAME_WIDTH(&frame),
        GST_VIDEO_FRAME_HEIGHT(&frame), g->surface);
    gst_video_frame_unmap(&frame);
    g->frames++;
    g->lastFrameAt = g_get_monotonic_time();
    g->frameTime = captureTime(g, sample);
    g->rateNum = GST_VIDEO_INFO_FPS_N(&info);
    g->rateDen = GST_VIDEO_INFO_FPS_D(&info);
    g->looped = false;
    return true;
}

// Draws the sample into the surface and releases it.
bool drawSample(Grabber* g, GstSample* sample)
{
    if (!sample) return false;
    bool ok = copySample(g, sample);
    gst_sample_unref(sample);
    return ok;
}

// The newest frame into the surface, without waiting longer than timeout.
bool pullFrame(Grabber* g, GstClockTime timeout)
{
    if (!g->appsink) return false;
    return drawSample(g, gst_app_sink_try_pull_sample(GST_APP_SINK(g->appsink), timeout));
}

// The length as far as the pipeline knows it, kept once known (the pipeline of an ended
// file is gone, and a live one has none).
SourceLength queryLength(Grabber* g)
{
    if (g->pipeline && g->active.kind == SourceKind::File) {
        gint64 ns = -1, frames = -1;
        if (g->length.seconds < 0 &&
            gst_element_query_duration(g->pipeline, GST_FORMAT_TIME, &ns) && ns >= 0)
            g->length.seconds = double(ns) / GST_SECOND;
        if (everyFrame(g) && g->length.frames < 0) {
            if (gst_element_query_duration(g->pipeline, GST_FORMAT_DEFAULT, &frames) && frames >= 0)
                g->length.frames = frames;
            else if (g->length.seconds >= 0 && g->rateNum > 0 && g->rateDen > 0)
                g->length.frames = (long long)(g->length.seconds * g->rateNum / g->rateDen + 0.5);
        }
    }
    return g->length;
}

// No frame follows the surface's: the pipeline goes, and so does every retry. The file's
// length is asked for first, while the pipeline can still answer, and kept.
void endFile(Grabber* g)
{
    queryLength(g);
    teardown(g);
    g->phase = Phase::Ended;
}

// An every-frame file whose frames have all been pulled: from the start again, or its end.
void atFileEnd(Grabber* g)
{
    if (g->active.delivery == Delivery::EveryFrameLoop && !g->looped) {
        auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT);
        g->looped = gst_element_seek_simple(g->pipeline, GST_FORMAT_TIME, flags, 0);
        if (g->looped) {
            // The next pass follows the last frame on the timeline.
            double span = g->lastSpan;
            if (span <= 0 && g->rateNum > 0) span = double(g->rateDen) / g->rateNum;
            g->fileAnchor += g->lastPlace + span - g->firstPlace;
            return;
        }
    } else if (g->looped) {
        return; // the seek back has not brought a frame yet
    }
    endFile(g);
}

// The next frame into the surface, without waiting: the newest (or the one waitFrame
// holds, when none is newer); with every-frame delivery the next in order, once the frame
// before it was taken.
bool drawNext(Grabber* g)
{
    if (!g->appsink) return false;
    GstAppSink* sink = GST_APP_SINK(g->appsink);
    if (everyFrame(g)) {
        if (g->frames != g->taken) return false;
        GstSample* next = g->held ? g->held : gst_app_sink_try_pull_sample(sink, 0);
        g->held = nullptr;
        if (!next && gst_app_sink_is_eos(sink)) atFileEnd(g);
        return drawSample(g, next);
    }
    GstSample* newest = gst_app_sink_try_pull_sample(sink, 0);
    if (newest && g->held) gst_sample_unref(g->held);
    if (!newest) newest = g->held;
    g->held = nullptr;
    return drawSample(g, newest);
}

// Pops every pending message. False, with the reason, when the pipeline failed; a file's
// end of stream loops it with a flushing seek to 0.
bool drainBus(Grabber* g, std::string* why, bool* notNegotiated)
{
    while (g->bus) {
        GstMessage* msg = gst_bus_pop(g->bus);
        if (!msg) break;
        bool failed = false;
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(msg, &err, &debug);
            *why = err ? err->message : "error";
            if (notNegotiated)
                *notNegotiated =
                    (err && g_error_matches(err, GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION)) ||
                    (debug && std::strstr(debug, "not-negotiated"));
            if (err) g_error_free(err);
            g_free(debug);
            failed = true;
        } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) {
            if (g->active.kind == SourceKind::File && everyFrame(g)) {
                // drawNext sees the end once the appsink's last frame has been pulled
            } else if (g->active.kind == SourceKind::File) {
                // A pass without a frame would loop as fast as the file can be read; a file
                // written to meanwhile is opened again (watchFile), not played on.
                drawNext(g);
                auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT);
                if (!g->filePath.empty() && !sameStamp(g->stamp, fileStamp(g->filePath))) {
                    *why = "the file changed";
                    failed = true;
                } else if (g->frames == g->framesAtLoop) {
                    *why = "no frame before the end of the file";
                    failed = true;
                } else if (!gst_element_seek_simple(g->pipeline, GST_FORMAT_TIME, flags, 0)) {
                    *why = "cannot seek back to the start";
                    failed = true;
                }
                g->framesAtLoop = g->frames;
            } else {
                *why = "end of stream";
                failed = true;
            }
        }
        gst_message_unref(msg);
        if (failed) return false;
    }
    return true;
}

//------------------------------------------------------------------------------------------
// Starting, failing and retrying (the phases of grabber_state.h)
//------------------------------------------------------------------------------------------
void report(Grabber* g, const std::string& why)
{
    if (g->reported) return;
    g->reported = true;
    std::fprintf(stderr, "vistel: source %s: %s\n",
        g->active.text.empty() ? "(none)" : g->active.text.c_str(), why.c_str());
}

// Running -> Down, or a start or retry that found nothing: no pipeline, retry after wait.
void enterDown(Grabber* g, gint64 wait = kRetryUs)
{
    teardown(g);
    g->phase = Phase::Down;
    g->retryAt = g_get_monotonic_time() + wait;
}

// Sets the built pipeline playing. With wait, waits up to kStartWaitUs for the first frame:
// kOk when it came, kNoSource (pipeline kept) when none came in time. A failure tears the
// pipeline down and returns kNoSource or kNotNegotiated with the reason.
Status play(Grabber* g, bool wait, std::string* why)
{
    g->lastFrameAt = g_get_monotonic_time();
    g->framesAtLoop = g->frames;
    g->checkAt = g->lastFrameAt + kFileCheckUs;
    if (gst_element_set_state(g->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        bool notNegotiated = false;
        *why = "cannot start";
        drainBus(g, why, &notNegotiated);
        teardown(g);
        return notNegotiated ? kNotNegotiated : kNoSource;
    }
    if (!wait) return kOk;
    gint64 deadline = g_get_monotonic_time() + kStartWaitUs;
    while (g_get_monotonic_time() < deadline) {
        bool notNegotiated = false;
        if (pullFrame(g, 20 * GST_MSECOND)) return kOk;
        if (!drainBus(g, why, &notNegotiated)) {
            teardown(g);
            return notNegotiated ? kNotNegotiated : kNoSource;
        }
    }
    *why = "no frame yet";
    return kNoSource;
}

std::vector<SourceChoice> order(Grabber* g)
{
    return sourceOrder(
        g->envSet, g->env, g->envSet ? "" : storedSourceNow(g), g->envSet ? nullptr : firstCamera);
}

// Tries the sources in order (see startPreview in capture.h): Running, or Down with the
// first source kept for the retries.
Status startFromOrder(Grabber* g)
{
    teardown(g);
    const std::vector<SourceChoice> choices = order(g);
    Status last = kNoSource;
    for (const SourceChoice& choice : choices) {
        std::string why;
        g->active = choice;
        g->reported = false;
        g->attempts++;
        if (!buildPipeline(g, choice, &why)) {
            report(g, why);
            continue;
        }
        Status s = play(g, true, &why);
        if (g->pipeline) {
            g->phase = Phase::Running;
            if (s == kOk) g->reported = false;
            return s;
        }
        report(g, why);
        last = s;
    }
    g->active = choices.empty() ? SourceChoice{} : choices.front();
    g->reported = true;
    enterDown(g);
    return last;
}

// Down, once retryAt has passed: the same source again, without waiting for a frame. A file
// that changed since it was last seen is still being written, or has just come back: it is
// opened once it has stayed the same for a while.
void retry(Grabber* g)
{
    std::string why;
    const SourceChoice choice = g->active;
    const std::string path = localPath(choice);
    if (!path.empty()) {
        const FileStamp now = fileStamp(path);
        if (!sameStamp(now, g->stamp)) {
            g->stamp = now;
            g->retryAt = g_get_monotonic_time() + kSettleUs;
            return;
        }
    }
    g->attempts++;
    if (buildPipeline(g, choice, &why) && play(g, false, &why) == kOk && g->pipeline) {
        g->phase = Phase::Running;
        return;
    }
    g->active = choice;
    enterDown(g);
}

// Running, when the pipeline reports an error: release the device, report once, go Down.
void fail(Grabber* g, const std::string& why)
{
    g->probedPath.clear();
    enterDown(g);
    report(g, why + "; trying again");
}

// Running on a local file: a file removed, replaced or written to while it plays is closed
// (the surface keeps its last picture) and opened again once it stays put. Looked at every
// kFileCheckUs, and at once (now) when the pipeline fails: a file written over often makes
// it fail, and the change is the reason to tell.
bool watchFile(Grabber* g, gint64 now, bool atOnce = false)
{
    if (g->filePath.empty() || (!atOnce && now < g->checkAt)) return true;
    g->checkAt = now + kFileCheckUs;
    const FileStamp stamp = fileStamp(g->filePath);
    const std::string change = fileChange(g->stamp, stamp);
    if (change.empty()) return true;
    enterDown(g, kSettleUs);
    g->stamp = stamp;
    report(g, change + (stamp.exists ? " while playing; opening it again" : "; trying again"));
    return false;
}

} // namespace

//------------------------------------------------------------------------------------------
// Grabber and channel
//------------------------------------------------------------------------------------------
Grabber* openGrabber()
{
    const char* env = std::getenv("VISTEL_SOURCE");
    return openGrabber(env ? env : "");
}

Grabber* openGrabber(const std::string& source)
{
    ensureGstreamer();
    auto* g = new Grabber;
    g->envSet = !source.empty();
    g->env = source;
    return g;
}

void closeGrabber(Grabber* g)
{
    if (!g) return;
    teardown(g);
    if (g->channel) g->channel->grabber = nullptr;
    delete g;
}

void setSurface(Grabber* g, Surface* s)
{
    if (g) g->surface = s;
}

VideoChannel* newVideoChannel(Grabber* g)
{
    auto* c = new VideoChannel;
    c->grabber = g;
    if (g) {
        if (g->channel) g->channel->grabber = nullptr;
        g->channel = c;
    }
    return c;
}

void disposeVideoChannel(Grabber*, VideoChannel* c)
{
    if (!c) return;
    if (Grabber* g = c->grabber) {
        teardown(g);
        g->phase = Phase::Closed;
        g->channel = nullptr;
    }
    delete c;
}

Status setFrameRate(VideoChannel* c, int fps)
{
    if (!c || !c->grabber || fps <= 0) return kParamErr;
    Grabber* g = c->grabber;
    g->fps = fps;
    Status status = kNoSource;
    for (const SourceChoice& choice : order(g)) {
        if (choice.kind != SourceKind::Device) {
            status = kOk; // the pattern is made at the rate; a file plays at its own, up to this
            break;
        }
        std::string caps;
        if (!probeDevice(g, choice.text, &caps)) continue;
        status = capsAllowRate(caps, fps) ? kOk : kRateRefused;
        break;
    }
    if (g->phase == Phase::Running) startFromOrder(g);
    return status;
}

void setChannelBounds(VideoChannel* c, int width, int height)
{
    if (!c || !c->grabber) return;
    Grabber* g = c->grabber;
    g->width = std::min(std::max(width, 1), kMaxSide);
    g->height = std::min(std::max(height, 1), kMaxSide);
    setOutCaps(g);
}

Status startPreview(Grabber* g)
{
    if (!g) return kParamErr;
    return startFromOrder(g);
}

Status idle(Grabber* g)
{
    if (!g) return kParamErr;
    if (g->phase == Phase::Down && g_get_monotonic_time() >= g->retryAt) retry(g);
    if (g->phase == Phase::Closed || g->phase == Phase::Ended) return kOk;
    if (g->phase != Phase::Running) return kNoSource;
    std::string why;
    if (!drainBus(g, &why, nullptr)) {
        if (everyFrame(g)) {
            // Tried again, the file would start over and repeat its frames.
            report(g, why + "; no more frames");
            endFile(g);
        } else if (watchFile(g, g_get_monotonic_time(), true)) {
            fail(g, why);
        }
        return kNoSource;
    }
    if (drawNext(g)) g->reported = false;
    if (everyFrame(g)) return kOk; // frames come as they are taken: no stall, no reopening
    const gint64 now = g_get_monotonic_time();
    if (!watchFile(g, now)) return kNoSource;
    if (now - g->lastFrameAt > kStallUs) {
        fail(g, "no frame for " + std::to_string(kStallUs / G_USEC_PER_SEC) + " s");
        return kNoSource;
    }
    return kOk;
}

std::uint64_t framesCopied(Grabber* g) { return g ? g->frames : 0; }

//------------------------------------------------------------------------------------------
// Frames
//------------------------------------------------------------------------------------------
FrameInfo takeFrame(Grabber* g)
{
    FrameInfo f;
    if (!g) return f;
    f.fresh = g->frames != g->taken;
    f.serial = g->frames;
    f.captureTime = g->frames ? g->frameTime : 0;
    g->taken = g->frames;
    return f;
}

int waitFrame(Grabber* g, int timeoutMs)
{
    if (!g) return -1;
    const gint64 deadline = g_get_monotonic_time() + gint64(std::max(timeoutMs, 0)) * 1000;
    for (;;) {
        idle(g);
        if (g->frames != g->taken) return 1;
        if (g->phase == Phase::Ended || g->phase == Phase::Closed) return -1;
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0) return 0;
        const gint64 slice = std::min(left, kWaitSliceUs);
        GstAppSink* sink =
            g->phase == Phase::Running && g->appsink ? GST_APP_SINK(g->appsink) : nullptr;
        if (sink && !gst_app_sink_is_eos(sink))
            // The next idle draws it (for the newest frame, unless a newer one came).
            g->held = gst_app_sink_try_pull_sample(sink, GstClockTime(slice) * GST_USECOND);
        else
            // No pipeline, or a file at its end that the bus is about to loop: the next
            // look at the bus is the next step.
            g_usleep(gulong(sink ? std::min<gint64>(slice, 10 * 1000) : slice));
    }
}

bool sourceEnded(Grabber* g) { return g && g->phase == Phase::Ended && g->frames == g->taken; }

SourceLength sourceLength(Grabber* g) { return g ? queryLength(g) : SourceLength(); }

//------------------------------------------------------------------------------------------
// Settings
//------------------------------------------------------------------------------------------
Status setChannelSettings(Grabber* g, VideoChannel*, const ChannelSettings& in)
{
    if (!g) return kParamErr;
    const ChannelSettings s = clampedSettings(in);
    g->settings.brightness = s.brightness;
    g->settings.contrast = s.contrast;
    g->settings.saturation = s.saturation;
    g->settings.hue = s.hue;
    g->settings.controls.clear();
    for (const CameraControl& c : s.controls)
        if (validControlName(c.name)) g->settings.controls.push_back(c);
    g->controlsFor = {"", s.source, s.cameraCard, s.cameraBus};

    bool switchSource = false;
    if (!g->envSet && !s.source.empty()) {
        SourceChoice want = parseSource(s.source);
        if (want.kind != SourceKind::Unset) {
            if (want.text != g->stored || s.cameraCard != g->storedCard ||
                s.cameraBus != g->storedBus)
                g->storedFound.clear(); // another stored camera: not looked for yet
            g->stored = want.text;
            g->storedCard = s.cameraCard;
            g->storedBus = s.cameraBus;
            switchSource = !isActiveSource(g, g->controlsFor);
        }
    }
    if (g->phase == Phase::Closed || g->phase == Phase::Suspended) return kOk;
    if (switchSource) return startFromOrder(g);
    applyPicture(g);
    applyControls(g);
    return kOk;
}

const ChannelSettings& currentSettings(Grabber* g)
{
    static const ChannelSettings none; // trivially small; never touches GStreamer
    if (!g) return none;
    SourceInfo identity; // of the camera named, when known
    if (g->active.kind != SourceKind::Unset) {
        g->settings.source = g->active.text;
        if (g->activeCamera.source == g->active.text && !g->activeCamera.card.empty())
            identity = g->activeCamera;
        else if (g->active.text == g->stored)
            identity = {"", g->stored, g->storedCard, g->storedBus};
    } else if (g->envSet) {
        g->settings.source = parseSource(g->env).text;
    } else if (!g->stored.empty()) {
        g->settings.source = g->stored;
        identity = {"", g->stored, g->storedCard, g->storedBus};
    }
    const bool device = parseSource(g->settings.source).kind == SourceKind::Device;
    g->settings.cameraCard = device ? identity.card : "";
    g->settings.cameraBus = device ? identity.bus : "";
    return g->settings;
}

Status getChannelSettings(Grabber* g, VideoChannel*, ChannelSettings** out)
{
    if (!out) return kParamErr;
    if (!g) {
        *out = nullptr;
        return kParamErr;
    }
    *out = new ChannelSettings(currentSettings(g));
    return kOk;
}

void disposeSettings(ChannelSettings* s) { delete s; }

bool sourceFixed(const Grabber* g) { return g && g->envSet; }

void suspendGrabber(Grabber* g)
{
    if (!g) return;
    teardown(g);
    if (g->phase != Phase::Closed) g->phase = Phase::Suspended;
}

Status resumeGrabber(Grabber* g)
{
    if (!g) return kParamErr;
    if (g->phase != Phase::Suspended) return kOk;
    return startFromOrder(g);
}

} // namespace capture
