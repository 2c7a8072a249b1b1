// Building the grabber's pipeline: one source part per source kind, then the common tail
// that scales, converts, applies the picture controls and hands ARGB frames of the
// surface's size to an appsink.
#include <cstdio>

#include "grabber_state.h"
#include "gst_helpers.h"

namespace capture {

//------------------------------------------------------------------------------------------
// Controls and output format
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

void applyPicture(Grabber* g)
{
    if (!g->balance) return;
    g_object_set(g->balance, "brightness", g->settings.brightness, "contrast", g->settings.contrast,
        "saturation", g->settings.saturation, "hue", g->settings.hue, nullptr);
}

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

bool probeDevice(Grabber* g, const std::string& path, std::string* capsText)
{
    if (g->probedPath == path) {
        *capsText = g->probedCaps;
        return true;
    }
    GstElement* src = newCameraSource(path);
    if (!src) return false;
    gst_object_ref_sink(src);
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
    if (g->held) gst_sample_unref(g->held);
    g->pipeline = g->appsink = g->balance = g->outFilter = g->camera = nullptr;
    g->bus = nullptr;
    g->held = nullptr;
    g->looped = false;
}

//------------------------------------------------------------------------------------------
// Source parts: each adds its elements to the pipeline and returns the last one, or null
// with the reason
//------------------------------------------------------------------------------------------
namespace {

GstElement* patternPart(GstElement* pipe, const std::string& pattern, int fps, std::string* why)
{
    GstElement* bin = newPatternSource(pattern, fps, why);
    if (bin) gst_bin_add(GST_BIN(pipe), bin);
    return bin;
}

// The camera in the mode that suits the surface and the rate, decoded when it is MJPEG.
GstElement* devicePart(
    Grabber* g, GstElement* pipe, const std::string& path, GstElement** camera, std::string* why)
{
    std::string caps;
    if (!probeDevice(g, path, &caps)) {
        *why = "not found or cannot be opened";
        return nullptr;
    }
    CameraMode mode = chooseCameraMode(caps, boundsWidth(g), boundsHeight(g), g->fps);
    GstElement* src = newCameraSource(path);
    if (src) gst_bin_add(GST_BIN(pipe), src);
    GstElement* modeFilter = addElement(pipe, "capsfilter");
    GstElement* dec = mode.mjpeg ? addElement(pipe, "jpegdec") : nullptr;
    if (!src || !modeFilter || (mode.mjpeg && !dec)) {
        *why = "a GStreamer plugin is missing (plugins-good)";
        return nullptr;
    }
    if (mode.found) setCaps(modeFilter, mode.caps.c_str());
    if (!gst_element_link(src, modeFilter) || (dec && !gst_element_link(modeFilter, dec))) {
        *why = "the camera and its mode found no common format";
        return nullptr;
    }
    *camera = src;
    return dec ? dec : modeFilter;
}

// The file's first video stream at its own rate, frames above the frame rate dropped (never
// repeated, so each frame drawn is a new picture); with every-frame delivery all its frames.
GstElement* filePart(
    GstElement* pipe, const std::string& uri, int fps, bool everyFrame, std::string* why)
{
    GstElement* rate = everyFrame ? nullptr : addElement(pipe, "videorate");
    GstElement* rawFilter = addElement(pipe, "capsfilter");
    GstElement* first = everyFrame ? rawFilter : rate;
    GstElement* dec = first ? newFileDecoder(uri, first) : nullptr;
    if (dec) gst_bin_add(GST_BIN(pipe), dec);
    if (!dec || !rawFilter || (!everyFrame && (!rate || !gst_element_link(rate, rawFilter)))) {
        *why = "a GStreamer plugin is missing (plugins-base)";
        return nullptr;
    }
    if (rate) g_object_set(rate, "drop-only", TRUE, "max-rate", fps, nullptr);
    setCaps(rawFilter, "video/x-raw");
    return rawFilter;
}

} // namespace

bool buildPipeline(Grabber* g, const SourceChoice& choice, std::string* why)
{
    teardown(g);
    ensureGstreamer();
    GstElement* pipe = gst_pipeline_new("vistel-grabber");
    GstElement* scale = addElement(pipe, "videoscale");
    GstElement* convert = addElement(pipe, "videoconvert");
    GstElement* balance = addElement(pipe, "videobalance");
    GstElement* filter = addElement(pipe, "capsfilter");
    GstElement* sink = addElement(pipe, "appsink");
    GstElement* camera = nullptr;
    GstElement* last = nullptr; // the last element of the source part
    if (!scale || !convert || !balance || !filter || !sink)
        *why = "a GStreamer plugin is missing (plugins-base)";
    else if (choice.kind == SourceKind::Pattern)
        last = patternPart(pipe, choice.text, g->fps, why);
    else if (choice.kind == SourceKind::Device)
        last = devicePart(g, pipe, choice.text, &camera, why);
    else if (choice.kind == SourceKind::File)
        last = filePart(pipe, choice.text, g->fps, choice.delivery != Delivery::Newest, why);
    else
        *why = "no source";

    bool ok = last != nullptr;
    if (ok) {
        g_object_set(scale, "add-borders", FALSE, nullptr);
        // The newest frame only, a file paced by the clock; or, frame by frame, a short
        // queue that holds the decoder back while it is full, and no clock.
        const bool everyFrame = choice.delivery != Delivery::Newest;
        g_object_set(sink, "max-buffers", everyFrame ? 2u : 1u, "drop", !everyFrame, "emit-signals",
            FALSE, "sync", choice.kind == SourceKind::File && !everyFrame, "enable-last-sample",
            FALSE, nullptr);
        ok = gst_element_link_many(last, scale, convert, balance, filter, sink, nullptr);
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
    g->length = SourceLength();
    g->anchored = false;
    setOutCaps(g);
    applyPicture(g);
    applyControls(g);
    return true;
}

} // namespace capture
