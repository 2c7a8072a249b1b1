/*
 * Turns PNG, PDF and WebM files into plain RGB pictures and figures that a test can compare. PDF
 * pages are rendered to a PNG by pdftoppm and then take the same path as any PNG, while video
 * frames come from a GStreamer pipeline and are copied out one by one. Failures don't throw: they
 * show as an empty picture, an empty string or an error text in the result. Listing a folder and
 * owning a temporary one complete the set.
 */
#include "media.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace media {

// The picture is filled in after both libpng steps have succeeded, so a failure in either returns
// it empty, never half read.
Picture readPng(const std::string& path)
{
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    // Has to be set between the two calls: PNG_IMAGE_SIZE and the final read both depend on it.
    // Transparent pixels are blended onto the buffer, which the vector has zeroed, so they come
    // out over black.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb = std::move(rgb);
    return picture;
}

namespace {
// Copies the pixels, so the picture outlives the sample, which the caller still has to release. If
// mapping fails, the size is set but rgb stays empty.
Picture pictureOf(GstSample* sample)
{
    Picture p;
    GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    gst_structure_get_int(s, "width", &p.width);
    gst_structure_get_int(s, "height", &p.height);
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // RGB rows of GStreamer's video frames are padded to 4 bytes.
        const size_t stride = (size_t(p.width) * 3 + 3) / 4 * 4;
        // Copies width * 3 bytes of each row and skips the padding: at width 5 a row holds 15
        // bytes but the next starts at 16.
        for (int y = 0; y < p.height; ++y)
            p.rgb.insert(p.rgb.end(), map.data + stride * y, map.data + stride * y + p.width * 3);
        gst_buffer_unmap(buffer, &map);
    }
    return p;
}
} // namespace

Video decodeWebm(const std::string& path)
{
    Video video;
    gst_init(nullptr, nullptr);
    GError* err = nullptr;
    // sync=false hands frames over as fast as they decode instead of at playing speed.
    const std::string description = "filesrc location=\"" + path +
        "\" ! matroskademux ! vp8dec ! videoconvert ! video/x-raw,format=RGB ! appsink name=out "
        "sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), &err);
    if (!pipeline) {
        video.error = err ? err->message : "cannot make the pipeline";
        if (err) g_error_free(err);
        return video;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Null means the end of the stream or 30 seconds without a frame; the end-of-stream check
    // after the loop tells them apart.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 30 * GST_SECOND)) {
        if (video.frames == 0)
            video.first = pictureOf(sample);
        else
            video.last = pictureOf(sample);
        const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
        // This is when the last frame starts, not when the video ends: 50 frames at 25 fps give
        // 1.96.
        if (GST_CLOCK_TIME_IS_VALID(pts)) video.lastSeconds = double(pts) / GST_SECOND;
        video.width = video.first.width;
        video.height = video.first.height;
        ++video.frames;
        gst_sample_unref(sample);
    }
    if (!gst_app_sink_is_eos(GST_APP_SINK(sink))) video.error = "decoding stopped before the end";
    GstBus* bus = gst_element_get_bus(pipeline);
    // An error on the bus names the cause, so it replaces the general message above.
    if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* e = nullptr;
        gst_message_parse_error(m, &e, nullptr);
        video.error = e ? e->message : "error";
        if (e) g_error_free(e);
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    // GStreamer requires the NULL state before the last reference to a pipeline is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    // The loop stores a lone frame as the first one only.
    if (video.frames == 1) video.last = video.first;
    return video;
}

// Joins ffprobe's output lines with spaces, as in "r_frame_rate=25/1 avg_frame_rate=25/1".
std::string frameRates(const std::string& path)
{
    const std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=r_frame_rate,avg_frame_rate -of default=noprint_wrappers=1 '" +
        path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string text;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string entry = line;
        while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
        if (entry.empty()) continue;
        text += (text.empty() ? "" : " ") + entry;
    }
    const int status = pclose(pipe);
    // Output of a failed run is dropped, even if some lines arrived.
    return status == 0 ? text : "";
}

Picture renderPdf(const std::string& path, int dpi)
{
    // Has no ending because pdftoppm adds ".png" itself.
    const std::string out = path + ".render";
    const std::string command = "pdftoppm -singlefile -png -r " + std::to_string(dpi) + " '" +
        path + "' '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    Picture p = readPng(out + ".png");
    unlink((out + ".png").c_str());
    return p;
}

std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives no particular order, so sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TempFolder::TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vistel-sketch.XXXXXX";
    // mkdtemp writes the real name over the X's. If it fails, path stays empty and the destructor
    // removes nothing.
    if (mkdtemp(&pattern[0])) path = pattern;
}

TempFolder::~TempFolder()
{
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
}

} // namespace media
