/*
 * Feeds generated RGB pictures through a GStreamer pipeline into an AVI file, and turns frame
 * numbers into grey levels and back. writeClip builds the pipeline from text, pushes one timed
 * buffer per picture, then ends the stream and waits for the pipeline to report it before tearing
 * everything down. numberedPicture and frameOfLevel undo each other for frames 1 to 33, so the
 * grey of a decoded pixel tells which frame it came from.
 */
#include "clips.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cmath>
#include <cstring>

namespace clips {

bool writeClip(const std::string& path, int width, int height, int fps, long frames,
    const Picture& picture, std::string* why)
{
    return writeClip(path, width, height, fps, frames, picture, why, "");
}

bool writeClip(const std::string& path, int width, int height, int fps, long frames,
    const Picture& picture, std::string* why, const std::string& encoder)
{
    gst_init(nullptr, nullptr);
    GError* err = nullptr;
    // Going from RGB to BGR only reorders bytes, so the raw clip loses nothing. I420 carries
    // colour at half the resolution each way, before the encoder adds its own loss.
    const std::string coding =
        encoder.empty() ? "video/x-raw,format=BGR" : "video/x-raw,format=I420 ! " + encoder;
    GstElement* p = gst_parse_launch(
        ("appsrc name=src format=time ! videoconvert ! " + coding + " ! avimux ! filesink name=out")
            .c_str(),
        &err);
    if (err) {
        *why = err->message;
        g_error_free(err);
        if (p) gst_object_unref(p);
        return false;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(p), "src");
    GstElement* out = gst_bin_get_by_name(GST_BIN(p), "out");
    g_object_set(out, "location", path.c_str(), nullptr);
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_RGB, guint(width), guint(height));
    GST_VIDEO_INFO_FPS_N(&info) = fps;
    GST_VIDEO_INFO_FPS_D(&info) = 1;
    GstCaps* caps = gst_video_info_to_caps(&info);
    g_object_set(src, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_element_set_state(p, GST_STATE_PLAYING);

    bool ok = true;
    const size_t row = size_t(width) * 3;
    for (long n = 1; n <= frames && ok; ++n) {
        const std::vector<unsigned char> rgb = picture(n);
        // The row copy below trusts this size; a shorter picture would be read past its end.
        if (rgb.size() != row * size_t(height)) {
            *why = "frame " + std::to_string(n) + " has the wrong size";
            ok = false;
            break;
        }
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        // Copied row by row because GStreamer pads RGB rows to a multiple of 4 bytes: a width of
        // 17 has 51 bytes of pixels in a stride of 52.
        for (int y = 0; y < height; ++y)
            std::memcpy(map.data + size_t(y) * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0),
                rgb.data() + size_t(y) * row, row);
        gst_buffer_unmap(buffer, &map);
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(guint64(n - 1), GST_SECOND, guint64(fps));
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, guint64(fps));
        // The push takes over the buffer, so it is not released here, not even on failure.
        ok = gst_app_src_push_buffer(GST_APP_SRC(src), buffer) == GST_FLOW_OK;
        if (!ok) *why = "the encoder refused frame " + std::to_string(n);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    GstBus* bus = gst_element_get_bus(p);
    GstMessage* m = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // With ok already false, the earlier reason stays in *why.
    if (ok && !(m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS)) {
        ok = false;
        *why = m ? "the writer failed" : "the writer did not finish within 60 s";
    }
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(out);
    gst_object_unref(p);
    return ok;
}

std::vector<unsigned char> numberedPicture(int width, int height, long n)
{
    return std::vector<unsigned char>(
        size_t(width) * size_t(height) * 3, (unsigned char)(20 + 7 * (n - 1)));
}

long frameOfLevel(int level)
{
    // Rounding forgives three levels either way: 34 is frame 3 exactly, and 37 still gives
    // lround(2.43) + 1 = 3.
    const long n = std::lround((level - 20) / 7.0) + 1;
    return n >= 1 && n <= 33 ? n : 0;
}

} // namespace clips
