// Brings a grabber up in the engine's order and looks at what it draws.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "capture.h"
#include "grabber_internal.h"
#include "grabber_state.h"
#include "settings.h"
#include "wait.h"

namespace capturetest {

using namespace capture;

// The engine's start order: grabber, surface, channel, rate, bounds, settings, preview.
struct Rig {
    Grabber* grabber = nullptr;
    VideoChannel* channel = nullptr;
    Surface* surface = nullptr;
    Status rate = 0;
    Status start = 0;
    int w = 0, h = 0;

    Rig(int width, int height, const char* source, const ChannelSettings* stored = nullptr)
        : w(width)
        , h(height)
    {
        if (source)
            setenv("VISTEL_SOURCE", source, 1);
        else
            unsetenv("VISTEL_SOURCE");
        grabber = openGrabber();
        surface = newSurface(w, h);
        setSurface(grabber, surface);
        channel = newVideoChannel(grabber);
        rate = setFrameRate(channel, 30);
        setChannelBounds(channel, w, h);
        if (stored) setChannelSettings(grabber, channel, *stored);
        start = startPreview(grabber);
    }
    ~Rig()
    {
        disposeVideoChannel(grabber, channel);
        closeGrabber(grabber);
        disposeSurface(surface);
        unsetenv("VISTEL_SOURCE");
    }

    const unsigned char* px(int x, int y) const
    {
        return surfacePixels(surface) + (size_t(y) * (w + 4) + x) * 4;
    }

    // Calls idle, every 5 ms as an engine at a display's pace would, until check holds.
    testing::AssertionResult idleUntil(const std::string& awaited,
        const std::function<bool(std::string* seen)>& check, int timeoutMs = harness::kPatienceMs)
    {
        return harness::waitUntil(
            awaited,
            [&](std::string* seen) {
                idle(grabber);
                return check(seen);
            },
            timeoutMs, 5);
    }

    // Calls idle until `count` more frames were drawn; false (a failure, with how many came)
    // after timeoutMs.
    bool frames(int count, int timeoutMs = harness::kPatienceMs)
    {
        const std::uint64_t first = framesCopied(grabber), want = first + count;
        const testing::AssertionResult drawn = idleUntil(
            std::to_string(count) + " new frames",
            [&](std::string* seen) {
                *seen = std::to_string(framesCopied(grabber) - first) + " new frames";
                return framesCopied(grabber) >= want;
            },
            timeoutMs);
        if (!drawn) ADD_FAILURE() << drawn.message();
        return bool(drawn);
    }

    // Calls idle until the grabber has tried its failed source again (at its retry
    // interval), and each() after every idle call before that try; false (a failure) after
    // timeoutMs.
    bool throughRetry(
        const std::function<void()>& each = nullptr, int timeoutMs = harness::kPatienceMs)
    {
        const std::uint64_t tries = grabber->attempts;
        const testing::AssertionResult tried = idleUntil(
            "the grabber to try its source again",
            [&](std::string* seen) {
                if (grabber->attempts > tries) return true;
                if (each) each();
                *seen = "phase " + std::to_string(int(grabber->phase)) + ", " +
                    std::to_string(tries) + " tries";
                return false;
            },
            timeoutMs);
        if (!tried) ADD_FAILURE() << tried.message();
        return bool(tried);
    }

    // Calls idle for ms milliseconds.
    void run(int ms)
    {
        const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
        while (g_get_monotonic_time() < end) {
            idle(grabber);
            usleep(5000);
        }
    }

    double meanLuma() const
    {
        double sum = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) sum += px(x, y)[1] + px(x, y)[2] + px(x, y)[3];
        return sum / (3.0 * w * h);
    }
    bool allZero() const
    {
        const unsigned char* p = surfacePixels(surface);
        for (size_t i = 0; i < size_t(w + 4) * h * 4; i++)
            if (p[i]) return false;
        return true;
    }
    std::string snapshot() const
    {
        return std::string(
            reinterpret_cast<const char*>(surfacePixels(surface)), size_t(w + 4) * h * 4);
    }
};

// Posts an error on the grabber's running pipeline, as an unplugged camera's v4l2src does.
inline void postSourceError(Grabber* g, const char* why)
{
    if (!g->pipeline) return;
    GError* err = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, why);
    gst_element_post_message(
        g->pipeline, gst_message_new_error(GST_OBJECT(g->pipeline), err, nullptr));
    g_error_free(err);
}

// Writes a video file made by a GStreamer pipeline description ending in "filesink location=path".
inline bool makeVideo(const std::string& description)
{
    gst_init(nullptr, nullptr);
    GError* err = nullptr;
    GstElement* p = gst_parse_launch(description.c_str(), &err);
    if (err) {
        ADD_FAILURE() << err->message;
        g_error_free(err);
        if (p) gst_object_unref(p);
        return false;
    }
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(p);
    GstMessage* m = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    return ok;
}

// What a video file test needs of the installed plugins that is not there: the elements of
// a pipeline description ("x264enc ! mp4mux name=m") and a decoder taking the coded stream's
// caps ("video/x-h264"). "" when all is there; else, for instance, "no x264enc". Formats that
// come with optional plugin sets (libav, ugly) are left out, saying so, where those are not
// installed.
inline std::string missingPlugins(const std::string& description, const std::string& coded)
{
    gst_init(nullptr, nullptr);
    std::string missing;
    std::size_t at = 0;
    while (at < description.size()) {
        const std::size_t bang = std::min(description.find('!', at), description.size());
        const std::size_t begin = description.find_first_not_of(' ', at);
        const std::size_t end = std::min(description.find(' ', begin), bang);
        const std::string name = begin < bang ? description.substr(begin, end - begin) : "";
        // Caps ("video/x-raw,...") and pads of named elements ("m.") are no elements.
        if (!name.empty() && name.find('/') == std::string::npos && name.back() != '.') {
            GstElementFactory* factory = gst_element_factory_find(name.c_str());
            if (factory)
                gst_object_unref(factory);
            else
                missing += (missing.empty() ? "no " : ", no ") + name;
        }
        at = bang + 1;
    }
    if (!coded.empty()) {
        GstCaps* caps = gst_caps_from_string(coded.c_str());
        GList* decoders = gst_element_factory_list_get_elements(
            GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
        GList* fit =
            caps ? gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE) : nullptr;
        if (!fit) missing += (missing.empty() ? "no decoder for " : ", no decoder for ") + coded;
        gst_plugin_feature_list_free(fit);
        gst_plugin_feature_list_free(decoders);
        if (caps) gst_caps_unref(caps);
    }
    return missing;
}

// A scratch directory removed at the end of the test.
struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/vistel-capture.XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

} // namespace capturetest
