// GStreamer grabber: one pipeline per grabber,
//   source ! videoscale ! videoconvert ! videobalance ! capsfilter(ARGB, w x h) ! appsink
// polled from idle() on the caller's thread. GStreamer runs its own streaming threads; the
// only code of ours that runs on them is linkFirstVideoPad (links a decoded file's video pad).
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "capture.h"
#include "grabber_internal.h"
#include "settings.h"
#include "sources.h"

namespace capture {

class Surface {
public:
    int width = 0, height = 0;
    unsigned char* pixels = nullptr;
};

class VideoChannel {
public:
    Grabber* grabber = nullptr;
};

class Grabber {
public:
    Surface* surface = nullptr;
    VideoChannel* channel = nullptr;
    bool envSet = false;
    std::string env;          // VISTEL_SOURCE as read when the grabber opened
    std::string stored;       // source given through setChannelSettings (canonical)
    ChannelSettings settings; // source in use, picture controls, camera controls
    std::string controlsFor;  // the source the camera controls were given for
    int fps = 30;
    int width = 0, height = 0; // channel bounds; 0: the surface's size
    bool previewing = false;   // startPreview was called (and the channel not disposed)
    bool suspended = false;

    GstElement* pipeline = nullptr;
    GstElement* appsink = nullptr;
    GstElement* balance = nullptr;
    GstElement* outFilter = nullptr; // ARGB, w x h
    GstElement* camera = nullptr;    // v4l2src of a device source
    GstBus* bus = nullptr;
    SourceChoice active;   // the source built last (or to retry)
    bool down = false;     // no pipeline: retry at retryAt
    bool reported = false; // the current failure was written to stderr
    gint64 retryAt = 0;
    std::uint64_t frames = 0;

    std::string probedPath, probedCaps; // last device probe
};

namespace {

constexpr gint64 kStartWaitUs = 3 * G_USEC_PER_SEC; // startPreview waits this long for a frame
constexpr gint64 kRetryUs = 2 * G_USEC_PER_SEC;     // a failed source is tried again after this
constexpr int kMaxSide = 16384;
constexpr int kPatternWidth = 320, kPatternHeight = 240;

//------------------------------------------------------------------------------------------
// Picture and camera controls
//------------------------------------------------------------------------------------------
double clampProperty(GObject* object, const char* name, double v, double lo, double hi, double def)
{
    if (object) {
        GParamSpec* ps = g_object_class_find_property(G_OBJECT_GET_CLASS(object), name);
        if (ps && G_IS_PARAM_SPEC_DOUBLE(ps)) {
            GParamSpecDouble* d = G_PARAM_SPEC_DOUBLE(ps);
            lo = d->minimum;
            hi = d->maximum;
            def = d->default_value;
        }
    }
    if (std::isnan(v)) return def;
    return std::min(hi, std::max(lo, v));
}

// Picture controls clamped to videobalance's own ranges; NaN becomes the default.
void clampBalance(ChannelSettings& s)
{
    ensureGstreamer();
    GstElement* e = gst_element_factory_make("videobalance", nullptr);
    if (e) gst_object_ref_sink(e);
    GObject* o = e ? G_OBJECT(e) : nullptr;
    s.brightness = clampProperty(o, "brightness", s.brightness, -1, 1, 0);
    s.contrast = clampProperty(o, "contrast", s.contrast, 0, 2, 1);
    s.saturation = clampProperty(o, "saturation", s.saturation, 0, 2, 1);
    s.hue = clampProperty(o, "hue", s.hue, -1, 1, 0);
    if (e) gst_object_unref(e);
}

bool validControlName(const std::string& name)
{
    if (name.empty() || name.size() > 31) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

void applyBalance(Grabber* g)
{
    if (!g->balance) return;
    g_object_set(g->balance, "brightness", g->settings.brightness, "contrast", g->settings.contrast,
        "saturation", g->settings.saturation, "hue", g->settings.hue, nullptr);
}

// The camera controls as v4l2src extra-controls; only for the camera they were given for.
void applyControls(Grabber* g)
{
    if (!g->camera || g->settings.controls.empty()) return;
    if (!g->controlsFor.empty() && parseSource(g->controlsFor).text != g->active.text) return;
    GstStructure* s = gst_structure_new_empty("controls");
    for (const CameraControl& c : g->settings.controls)
        gst_structure_set(s, c.name.c_str(), G_TYPE_INT, int(c.value), nullptr);
    g_object_set(g->camera, "extra-controls", s, nullptr);
    gst_structure_free(s);
}

//------------------------------------------------------------------------------------------
// Building the pipeline
//------------------------------------------------------------------------------------------
int boundsWidth(const Grabber* g)
{
    if (g->width > 0) return g->width;
    return g->surface && g->surface->width > 0 ? g->surface->width : 160;
}
int boundsHeight(const Grabber* g)
{
    if (g->height > 0) return g->height;
    return g->surface && g->surface->height > 0 ? g->surface->height : 120;
}

void setOutCaps(Grabber* g)
{
    if (!g->outFilter) return;
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "ARGB", "width",
        G_TYPE_INT, boundsWidth(g), "height", G_TYPE_INT, boundsHeight(g), nullptr);
    g_object_set(g->outFilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

GstElement* addElement(GstElement* bin, const char* factory)
{
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (e) gst_bin_add(GST_BIN(bin), e);
    return e;
}

void setCaps(GstElement* filter, const char* text)
{
    GstCaps* caps = gst_caps_from_string(text);
    g_object_set(filter, "caps", caps, nullptr);
    if (caps) gst_caps_unref(caps);
}

// The test pattern: a gradient with slow ripples and a ball moving over them, made at a
// fixed size so that it looks the same at any surface size. Still: its first frame, made
// once and repeated at the rate, so that every frame is the same picture.
std::string patternDescription(int fps, bool still)
{
    char caps[128];
    std::snprintf(
        caps, sizeof caps, "width=%d,height=%d,framerate=%d/1", kPatternWidth, kPatternHeight, fps);
    const std::string c = caps;
    const std::string src = still ? "videotestsrc num-buffers=1" : "videotestsrc is-live=true";
    return src + " pattern=gradient ! video/x-raw," + c + " ! mix.sink_0 " + src +
        " pattern=zone-plate kx2=5 ky2=5 kt=4 ! video/x-raw," + c + " ! mix.sink_1 " + src +
        " pattern=ball motion=wavy background-color=0x00000000"
        " foreground-color=0xffffd060 ! video/x-raw,format=AYUV," +
        c +
        " ! mix.sink_2"
        " compositor name=mix background=black sink_1::alpha=0.35 ! " +
        (still ? "imagefreeze is-live=true ! " : "") + "capsfilter caps=\"video/x-raw," + c + "\"";
}

// The device's caps, read with the device open (READY) and closed again. False: it cannot
// be opened (missing, not a camera, or no permission).
bool probeDevice(Grabber* g, const std::string& path, std::string* capsText)
{
    if (g->probedPath == path) {
        *capsText = g->probedCaps;
        return true;
    }
    ensureGstreamer();
    GstElement* src = gst_element_factory_make("v4l2src", nullptr);
    if (!src) return false;
    gst_object_ref_sink(src);
    g_object_set(src, "device", path.c_str(), nullptr);
    bool ok = gst_element_set_state(src, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    if (ok) {
        GstPad* pad = gst_element_get_static_pad(src, "src");
        GstCaps* caps = pad ? gst_pad_query_caps(pad, nullptr) : nullptr;
        gchar* text = caps ? gst_caps_to_string(caps) : nullptr;
        *capsText = text ? text : "";
        g_free(text);
        if (caps) gst_caps_unref(caps);
        if (pad) gst_object_unref(pad);
        g->probedPath = path;
        g->probedCaps = *capsText;
    }
    gst_element_set_state(src, GST_STATE_NULL);
    gst_object_unref(src);
    return ok;
}

void teardown(Grabber* g)
{
    if (g->pipeline) {
        gst_element_set_state(g->pipeline, GST_STATE_NULL);
        gst_object_unref(g->pipeline);
    }
    if (g->bus) gst_object_unref(g->bus);
    g->pipeline = g->appsink = g->balance = g->outFilter = g->camera = nullptr;
    g->bus = nullptr;
}

// Builds the pipeline for choice (state NULL). False, with the reason, when it cannot be built.
bool build(Grabber* g, const SourceChoice& choice, std::string* why)
{
    teardown(g);
    ensureGstreamer();
    GstElement* pipe = gst_pipeline_new("vistel-grabber");
    GstElement* scale = addElement(pipe, "videoscale");
    GstElement* convert = addElement(pipe, "videoconvert");
    GstElement* balance = addElement(pipe, "videobalance");
    GstElement* filter = addElement(pipe, "capsfilter");
    GstElement* sink = addElement(pipe, "appsink");
    GstElement* first = nullptr; // the last element of the source part
    GstElement* camera = nullptr;
    bool ok = scale && convert && balance && filter && sink;
    if (!ok) *why = "a GStreamer plugin is missing (plugins-base)";

    if (ok && choice.kind == SourceKind::Pattern) {
        GError* err = nullptr;
        const bool still = choice.text == "pattern:still";
        first =
            gst_parse_bin_from_description(patternDescription(g->fps, still).c_str(), TRUE, &err);
        if (first) gst_bin_add(GST_BIN(pipe), first);
        if (err) {
            *why = err->message;
            g_error_free(err);
        }
        ok = first != nullptr;
    } else if (ok && choice.kind == SourceKind::Device) {
        std::string caps;
        if (!probeDevice(g, choice.text, &caps)) {
            *why = "not found or cannot be opened";
            ok = false;
        } else {
            CameraMode mode = chooseCameraMode(caps, boundsWidth(g), boundsHeight(g), g->fps);
            camera = addElement(pipe, "v4l2src");
            GstElement* modeFilter = addElement(pipe, "capsfilter");
            GstElement* dec = mode.mjpeg ? addElement(pipe, "jpegdec") : nullptr;
            ok = camera && modeFilter && (dec || !mode.mjpeg);
            if (!ok) *why = "a GStreamer plugin is missing (plugins-good)";
            if (ok) {
                g_object_set(camera, "device", choice.text.c_str(), nullptr);
                if (mode.found) setCaps(modeFilter, mode.caps.c_str());
                ok = gst_element_link(camera, modeFilter) &&
                    (!dec || gst_element_link(modeFilter, dec));
                first = dec ? dec : modeFilter;
            }
        }
    } else if (ok && choice.kind == SourceKind::File) {
        GstElement* dec = addElement(pipe, "uridecodebin");
        GstElement* rate = addElement(pipe, "videorate");
        GstElement* rateFilter = addElement(pipe, "capsfilter");
        ok = dec && rate && rateFilter;
        if (!ok) *why = "a GStreamer plugin is missing (plugins-base)";
        if (ok) {
            GstCaps* video = gst_caps_from_string("video/x-raw");
            g_object_set(dec, "uri", choice.text.c_str(), "caps", video, "expose-all-streams",
                FALSE, nullptr);
            gst_caps_unref(video);
            char rateCaps[64];
            std::snprintf(rateCaps, sizeof rateCaps, "video/x-raw,framerate=%d/1", g->fps);
            setCaps(rateFilter, rateCaps);
            g_signal_connect(dec, "pad-added", G_CALLBACK(linkFirstVideoPad), rate);
            ok = gst_element_link(rate, rateFilter);
            first = rateFilter;
        }
    } else if (ok) {
        *why = "no source";
        ok = false;
    }

    if (ok) {
        g_object_set(scale, "add-borders", FALSE, nullptr);
        g_object_set(sink, "max-buffers", 1u, "drop", TRUE, "emit-signals", FALSE, "sync",
            choice.kind == SourceKind::File ? TRUE : FALSE, "enable-last-sample", FALSE, nullptr);
        ok = gst_element_link_many(first, scale, convert, balance, filter, sink, nullptr);
        if (!ok) *why = "the source and the surface found no common format";
    }
    if (!ok) {
        gst_object_unref(pipe);
        return false;
    }
    g->pipeline = pipe;
    g->appsink = sink;
    g->balance = balance;
    g->outFilter = filter;
    g->camera = camera;
    g->bus = gst_element_get_bus(pipe);
    g->active = choice;
    setOutCaps(g);
    applyBalance(g);
    applyControls(g);
    return true;
}

//------------------------------------------------------------------------------------------
// Running
//------------------------------------------------------------------------------------------
void report(Grabber* g, const std::string& why)
{
    if (g->reported) return;
    g->reported = true;
    std::fprintf(stderr, "vistel: source %s: %s\n",
        g->active.text.empty() ? "(none)" : g->active.text.c_str(), why.c_str());
}

// The pipeline failed: release the device, report once, try again later.
void fail(Grabber* g, const std::string& why)
{
    teardown(g);
    g->probedPath.clear();
    g->down = true;
    g->retryAt = g_get_monotonic_time() + kRetryUs;
    report(g, why + "; trying again");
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

// Tries the sources in order; see startPreview in capture.h.
Status startFromOrder(Grabber* g, bool wait)
{
    teardown(g);
    std::vector<SourceChoice> order =
        sourceOrder(g->envSet, g->env, g->stored, g->envSet ? nullptr : firstCamera);
    Status last = kNoSource;
    for (const SourceChoice& choice : order) {
        std::string why;
        g->active = choice;
        g->reported = false;
        if (!build(g, choice, &why)) {
            report(g, why);
            continue;
        }
        Status s = play(g, wait, &why);
        if (g->pipeline) {
            g->down = false;
            if (s == kOk) g->reported = false;
            return s;
        }
        report(g, why);
        last = s;
    }
    g->active = order.empty() ? SourceChoice{} : order.front();
    g->down = true;
    g->reported = true;
    g->retryAt = g_get_monotonic_time() + kRetryUs;
    return last;
}

// A failed source, tried again from idle without waiting for it.
void retry(Grabber* g)
{
    std::string why;
    SourceChoice choice = g->active;
    if (build(g, choice, &why) && play(g, false, &why) == kOk && g->pipeline) {
        g->down = false;
        return;
    }
    g->active = choice;
    g->down = true;
    g->retryAt = g_get_monotonic_time() + kRetryUs;
}

} // namespace

void linkFirstVideoPad(GstElement*, GstPad* pad, void* data)
{
    GstPad* sinkpad = gst_element_get_static_pad(GST_ELEMENT(data), "sink");
    if (!sinkpad) return;
    if (!gst_pad_is_linked(sinkpad)) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        if (caps && gst_caps_get_size(caps) > 0 &&
            g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/"))
            gst_pad_link(pad, sinkpad);
        if (caps) gst_caps_unref(caps);
    }
    gst_object_unref(sinkpad);
}

//------------------------------------------------------------------------------------------
// Start-up
//------------------------------------------------------------------------------------------
void ensureGstreamer()
{
    static std::once_flag once; // trivially destructible: nothing of ours runs at exit
    std::call_once(once, [] {
        GError* err = nullptr;
        if (!gst_init_check(nullptr, nullptr, &err) && err) {
            std::fprintf(stderr, "vistel: GStreamer: %s\n", err->message);
        }
        if (err) g_error_free(err);
    });
}

//------------------------------------------------------------------------------------------
// Surface
//------------------------------------------------------------------------------------------
Surface* newSurface(int width, int height)
{
    auto* s = new Surface;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return s;
    s->width = width;
    s->height = height;
    std::size_t bytes = std::size_t(width + 4) * std::size_t(height) * 4;
    s->pixels = new unsigned char[bytes]();
    return s;
}

void disposeSurface(Surface* s)
{
    if (!s) return;
    delete[] s->pixels;
    delete s;
}

unsigned char* surfacePixels(Surface* s) { return s ? s->pixels : nullptr; }

void copyToSurface(const unsigned char* src, int srcStride, int srcWidth, int srcHeight, Surface* s)
{
    if (!src || !s || !s->pixels) return;
    int rows = std::min(srcHeight, s->height), cols = std::min(srcWidth, s->width);
    if (rows <= 0 || cols <= 0 || srcStride < cols * 4) return;
    std::size_t dstStride = std::size_t(s->width + 4) * 4;
    for (int y = 0; y < rows; y++)
        std::memcpy(
            s->pixels + y * dstStride, src + std::size_t(y) * srcStride, std::size_t(cols) * 4);
}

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
        g->previewing = false;
        g->down = false;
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
    for (const SourceChoice& choice :
        sourceOrder(g->envSet, g->env, g->stored, g->envSet ? nullptr : firstCamera)) {
        if (choice.kind != SourceKind::Device) {
            status = kOk; // the pattern is made at the rate; videorate paces a file
            break;
        }
        std::string caps;
        if (!probeDevice(g, choice.text, &caps)) continue;
        status = capsAllowRate(caps, fps) ? kOk : kRateRefused;
        break;
    }
    if (g->previewing && !g->suspended && g->pipeline) startFromOrder(g, true);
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
    g->previewing = true;
    g->suspended = false;
    return startFromOrder(g, true);
}

Status idle(Grabber* g)
{
    if (!g) return kParamErr;
    if (!g->pipeline && g->down && g->previewing && !g->suspended &&
        g_get_monotonic_time() >= g->retryAt)
        retry(g);
    if (!g->pipeline) return g->previewing ? kNoSource : kOk;
    std::string why;
    if (!drainBus(g, &why, nullptr)) {
        fail(g, why);
        return kNoSource;
    }
    if (pullFrame(g, 0)) g->reported = false;
    return kOk;
}

std::uint64_t framesCopied(Grabber* g) { return g ? g->frames : 0; }

void simulateSourceError(Grabber* g, const char* why)
{
    if (!g || !g->pipeline) return;
    GError* err =
        g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, why ? why : "error");
    gst_element_post_message(
        g->pipeline, gst_message_new_error(GST_OBJECT(g->pipeline), err, nullptr));
    g_error_free(err);
}

//------------------------------------------------------------------------------------------
// Settings
//------------------------------------------------------------------------------------------
Status setChannelSettings(Grabber* g, VideoChannel*, const ChannelSettings& in)
{
    if (!g) return kParamErr;
    ChannelSettings s = in;
    clampBalance(s);
    g->settings.brightness = s.brightness;
    g->settings.contrast = s.contrast;
    g->settings.saturation = s.saturation;
    g->settings.hue = s.hue;
    g->settings.controls.clear();
    for (const CameraControl& c : s.controls)
        if (validControlName(c.name)) g->settings.controls.push_back(c);
    g->controlsFor = s.source;

    bool switchSource = false;
    if (!g->envSet && !s.source.empty()) {
        SourceChoice want = parseSource(s.source);
        if (want.kind != SourceKind::Unset) {
            g->stored = want.text;
            switchSource = want.text != g->active.text;
        }
    }
    if (!g->previewing || g->suspended) return kOk;
    if (switchSource) return startFromOrder(g, true);
    applyBalance(g);
    applyControls(g);
    return kOk;
}

const ChannelSettings& currentSettings(Grabber* g)
{
    static const ChannelSettings none; // trivially small; never touches GStreamer
    if (!g) return none;
    if (g->active.kind != SourceKind::Unset)
        g->settings.source = g->active.text;
    else if (g->envSet)
        g->settings.source = parseSource(g->env).text;
    else if (!g->stored.empty())
        g->settings.source = g->stored;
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

void suspendGrabber(Grabber* g)
{
    if (!g) return;
    teardown(g);
    g->suspended = true;
}

Status resumeGrabber(Grabber* g)
{
    if (!g) return kParamErr;
    g->suspended = false;
    if (!g->previewing) return kOk;
    return startFromOrder(g, true);
}

} // namespace capture
