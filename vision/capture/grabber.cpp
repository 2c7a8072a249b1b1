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
constexpr int kMaxSide = 16384;                     // largest channel bounds

//------------------------------------------------------------------------------------------
// Frames and messages
//------------------------------------------------------------------------------------------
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
    return true;
}

// The newest frame into the surface, without waiting longer than timeout.
bool pullFrame(Grabber* g, GstClockTime timeout)
{
    if (!g->appsink) return false;
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(g->appsink), timeout);
    if (!sample) return false;
    bool ok = copySample(g, sample);
    gst_sample_unref(sample);
    return ok;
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
            if (g->active.kind == SourceKind::File) {
                auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT);
                if (!gst_element_seek_simple(g->pipeline, GST_FORMAT_TIME, flags, 0)) {
                    *why = "cannot seek back to the start";
                    failed = true;
                }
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

// Running -> Down, or a start or retry that found nothing: no pipeline, retry later.
void enterDown(Grabber* g)
{
    teardown(g);
    g->phase = Phase::Down;
    g->retryAt = g_get_monotonic_time() + kRetryUs;
}

// Sets the built pipeline playing. With wait, waits up to kStartWaitUs for the first frame:
// kOk when it came, kNoSource (pipeline kept) when none came in time. A failure tears the
// pipeline down and returns kNoSource or kNotNegotiated with the reason.
Status play(Grabber* g, bool wait, std::string* why)
{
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
        if (!drainBus(g, why, &notNegotiated)) {
            teardown(g);
            return notNegotiated ? kNotNegotiated : kNoSource;
        }
        if (pullFrame(g, 20 * GST_MSECOND)) return kOk;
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

// Down, once retryAt has passed: the same source again, without waiting for a frame.
void retry(Grabber* g)
{
    std::string why;
    const SourceChoice choice = g->active;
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

} // namespace

//------------------------------------------------------------------------------------------
// Grabber and channel
//------------------------------------------------------------------------------------------
Grabber* openGrabber()
{
    ensureGstreamer();
    auto* g = new Grabber;
    const char* env = std::getenv("VISTEL_SOURCE");
    g->envSet = env && *env;
    g->env = g->envSet ? env : "";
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
            status = kOk; // the pattern is made at the rate; videorate paces a file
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
    if (g->phase == Phase::Closed) return kOk;
    if (g->phase != Phase::Running) return kNoSource;
    std::string why;
    if (!drainBus(g, &why, nullptr)) {
        fail(g, why);
        return kNoSource;
    }
    if (pullFrame(g, 0)) g->reported = false;
    return kOk;
}

std::uint64_t framesCopied(Grabber* g) { return g ? g->frames : 0; }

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
