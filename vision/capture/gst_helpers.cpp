// GStreamer pieces shared by the grabber and the settings dialog.
#include "gst_helpers.h"

#include <cstdio>
#include <mutex>

namespace capture {

// The three source makers below call this first, so their callers need not. A failed start is
// printed, not returned, and is not tried again, because call_once counts the run as done.
void ensureGstreamer()
{
    static std::once_flag once; // trivially destructible: nothing of ours runs at exit
    std::call_once(once, [] {
        GError* err = nullptr;
        // Unlike gst_init, the checked form returns on failure instead of ending the process.
        if (!gst_init_check(nullptr, nullptr, &err) && err) {
            std::fprintf(stderr, "vistel: GStreamer: %s\n", err->message);
        }
        if (err) g_error_free(err);
    });
}

GstElement* addElement(GstElement* bin, const char* factory)
{
    GstElement* e = gst_element_factory_make(factory, nullptr);
    // The bin takes over the new element's floating reference, so the pointer returned is borrowed
    // and must not be unreferenced by the caller.
    if (e) gst_bin_add(GST_BIN(bin), e);
    return e;
}

void setCaps(GstElement* filter, const char* text)
{
    GstCaps* caps = gst_caps_from_string(text);
    g_object_set(filter, "caps", caps, nullptr);
    // The filter holds its own reference by now. Text that does not parse gives null caps, which
    // leaves the filter open to any format.
    if (caps) gst_caps_unref(caps);
}

namespace {

constexpr int kPatternWidth = 320, kPatternHeight = 240;

std::string patternDescription(int fps, bool still)
{
    char caps[128];
    std::snprintf(
        caps, sizeof caps, "width=%d,height=%d,framerate=%d/1", kPatternWidth, kPatternHeight, fps);
    const std::string c = caps;
    // For a still, each source ends after one buffer and imagefreeze, placed behind the mixer,
    // repeats the blended picture at the caps' rate.
    const std::string src = still ? "videotestsrc num-buffers=1" : "videotestsrc is-live=true";
    // The ripples at alpha 0.35 let the gradient show through. The ball's branch is AYUV because
    // its background relies on an alpha of 0 to leave both visible.
    return src + " pattern=gradient ! video/x-raw," + c + " ! mix.sink_0 " + src +
        " pattern=zone-plate kx2=5 ky2=5 kt=4 ! video/x-raw," + c + " ! mix.sink_1 " + src +
        " pattern=ball motion=wavy background-color=0x00000000"
        " foreground-color=0xffffd060 ! video/x-raw,format=AYUV," +
        c +
        " ! mix.sink_2"
        " compositor name=mix background=black sink_1::alpha=0.35 ! " +
        (still ? "imagefreeze is-live=true ! " : "") + "capsfilter caps=\"video/x-raw," + c + "\"";
}

} // namespace

GstElement* newPatternSource(const std::string& pattern, int fps, std::string* why)
{
    ensureGstreamer();
    GError* err = nullptr;
    const std::string description = patternDescription(fps, pattern == "pattern:still");
    // TRUE gives the bin a ghost pad for the last capsfilter's unlinked source pad, so it links
    // like a single element.
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &err);
    if (err) {
        if (why) *why = err->message;
        g_error_free(err);
    }
    return bin;
}

// The device is not opened here but on the change to READY, so a missing camera still yields an
// element. The reference is floating: add it to a bin or sink it.
GstElement* newCameraSource(const std::string& devicePath)
{
    ensureGstreamer();
    GstElement* e = gst_element_factory_make("v4l2src", nullptr);
    if (e) g_object_set(e, "device", devicePath.c_str(), nullptr);
    return e;
}

GstElement* newFileDecoder(const std::string& uri, GstElement* next)
{
    ensureGstreamer();
    GstElement* e = gst_element_factory_make("uridecodebin", nullptr);
    if (!e) return nullptr;
    // Raw video with any caps features: decoders whose templates also list features (such as
    // format:Interlaced) are not final for a plain video/x-raw, and their files would fail.
    GstCaps* video = gst_caps_from_string("video/x-raw(ANY)");
    g_object_set(e, "uri", uri.c_str(), "caps", video, "expose-all-streams", FALSE, nullptr);
    gst_caps_unref(video);
    // The handler gets next without a reference, so next has to live as long as the decoder can
    // add pads; filePart keeps both in one pipeline.
    g_signal_connect(e, "pad-added", G_CALLBACK(linkFirstVideoPad), next);
    return e;
}

void linkFirstVideoPad(GstElement*, GstPad* pad, void* data)
{
    GstPad* sinkpad = gst_element_get_static_pad(GST_ELEMENT(data), "sink");
    if (!sinkpad) return;
    // A file's second video stream finds the sink taken and stays unlinked.
    if (!gst_pad_is_linked(sinkpad)) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        // A pad may have no negotiated caps yet; what it could offer then decides. ANY or empty
        // caps have size 0 and are skipped before structure 0 is read.
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        if (caps && gst_caps_get_size(caps) > 0 &&
            g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/"))
            gst_pad_link(pad, sinkpad);
        if (caps) gst_caps_unref(caps);
    }
    gst_object_unref(sinkpad);
}

} // namespace capture
