/*
 * Encodes RGBA frames into a WebM file through a GStreamer pipeline. start() builds the pipeline
 * and its part file, addFrame() pushes frames stamped with their times, and finish() sends end of
 * stream, waits for the encoder and gives the file its real name. All state sits in the object
 * behind p, which is null when nothing is being recorded. A failure in addFrame() or finish() ends
 * the recording and removes the part file, so the caller must call start() again.
 */
#include "webm_recorder.h"
#include "save_files.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Exists from a successful start() until finish() or abandon(). It holds one reference to the
// pipeline, which must be released by hand before the object goes.
struct WebmRecorder::Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr; // the appsrc, owned by the pipeline
    GstElement* rate = nullptr;   // the videorate, owned by the pipeline
    std::string path;
    int width = 0, height = 0;
    int frames = 0;
    // Below zero, so that a first frame at time 0 keeps its time.
    std::int64_t lastTimeNs = -1;
};

namespace {

// The text of the first error on the bus, waiting up to timeoutNs; empty when none came.
// With waitForEnd the wait also ends at end of stream.
std::string busError(GstElement* pipeline, GstClockTime timeoutNs, bool waitForEnd, bool* ended)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    const auto types =
        static_cast<GstMessageType>(GST_MESSAGE_ERROR | (waitForEnd ? GST_MESSAGE_EOS : 0));
    // A timeout of 0 only looks at what is already on the bus. The message taken off belongs to
    // this function and is released on both ways out.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, timeoutNs, types);
    gst_object_unref(bus);
    if (ended) *ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!message || GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) {
        if (message) gst_message_unref(message);
        return "";
    }
    GError* err = nullptr;
    gst_message_parse_error(message, &err, nullptr);
    std::string text = err && err->message ? err->message : "unknown GStreamer error";
    if (err) g_error_free(err);
    gst_message_unref(message);
    return text;
}

} // namespace

WebmRecorder::WebmRecorder() = default;

// A recording not finished by now is dropped together with its part file.
WebmRecorder::~WebmRecorder() { abandon(); }

bool WebmRecorder::recording() const { return p != nullptr; }
int WebmRecorder::width() const { return p ? p->width : 0; }
int WebmRecorder::height() const { return p ? p->height : 0; }
int WebmRecorder::frames() const { return p ? p->frames : 0; }

const std::string& WebmRecorder::path() const
{
    // Gives the returned reference something to refer to when nothing is being recorded.
    static const std::string none;
    return p ? p->path : none;
}

bool WebmRecorder::start(
    const std::string& path, int width, int height, double framesPerSecond, std::string* error)
{
    abandon();
    if (width <= 0 || height <= 0) {
        *error = "cannot record: the window has no pixels";
        return false;
    }
    // Written as a negated range so that NaN is refused too, since comparisons with it are false.
    if (!(framesPerSecond > 0 && framesPerSecond <= 1000)) {
        *error = "cannot record: the frame rate must be above 0 and at most 1000";
        return false;
    }
    GError* initError = nullptr;
    if (!gst_init_check(nullptr, nullptr, &initError)) {
        *error = std::string("cannot record: GStreamer does not start: ") +
            (initError ? initError->message : "unknown error");
        if (initError) g_error_free(initError);
        return false;
    }
    // Make the part file here, so that a folder we cannot write is reported at once.
    const std::string part = partPath(path);
    // O_EXCL refuses a name that already exists. The descriptor is not needed further: filesink
    // opens the file itself by its location.
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        *error = "cannot write " + part + ": " + std::strerror(errno);
        return false;
    }
    close(fd);

    struct Element {
        const char* factory;
        const char* package;
        GstElement* made;
    } elements[] = {
        {"appsrc", "gstreamer1.0-plugins-base", nullptr},
        {"videorate", "gstreamer1.0-plugins-base", nullptr},
        {"capsfilter", "gstreamer1.0 (core elements)", nullptr},
        {"videoconvert", "gstreamer1.0-plugins-base", nullptr},
        {"vp8enc", "gstreamer1.0-plugins-good", nullptr},
        {"webmmux", "gstreamer1.0-plugins-good", nullptr},
        {"filesink", "gstreamer1.0 (core elements)", nullptr},
    };
    // Until they are added to the pipeline the elements belong to this function, so when one is
    // missing, those already made are released here.
    for (Element& e : elements) {
        e.made = gst_element_factory_make(e.factory, nullptr);
        if (!e.made) {
            *error = std::string("cannot record: GStreamer has no ") + e.factory + " (install " +
                e.package + ")";
            for (Element& made : elements)
                if (made.made) gst_object_unref(made.made);
            unlink(part.c_str());
            return false;
        }
    }
    GstElement* source = elements[0].made;
    GstElement* rate = elements[1].made;
    GstElement* rateFilter = elements[2].made;
    GstElement* encoder = elements[4].made;
    GstElement* sink = elements[6].made;

    // Frames come at the times they were drawn (a variable rate, 0/1); videorate makes the
    // constant rate of the file from them.
    GstCaps* caps =
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", G_TYPE_INT,
            width, "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
    // addFrame waits itself while frames queue up, so that it can see errors meanwhile.
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "block", FALSE, "max-bytes",
        static_cast<guint64>(0), nullptr);
    // The appsrc holds its own reference to the caps after the property is set.
    gst_caps_unref(caps);
    int rateNumerator = 0, rateDenominator = 1;
    // Caps need a fraction: 30 becomes 30/1 and 12.5 becomes 25/2.
    gst_util_double_to_fraction(framesPerSecond, &rateNumerator, &rateDenominator);
    GstCaps* rateCaps = gst_caps_new_simple(
        "video/x-raw", "framerate", GST_TYPE_FRACTION, rateNumerator, rateDenominator, nullptr);
    g_object_set(rateFilter, "caps", rateCaps, nullptr);
    gst_caps_unref(rateCaps);
    // Real-time encoding.
    g_object_set(encoder, "deadline", static_cast<gint64>(1), nullptr);
    g_object_set(sink, "location", part.c_str(), nullptr);

    GstElement* pipeline = gst_pipeline_new("recorder");
    // The pipeline takes over the elements here; from now on releasing the pipeline releases them
    // as well.
    for (Element& e : elements) gst_bin_add(GST_BIN(pipeline), e.made);
    bool linked = true;
    for (size_t k = 0; k + 1 < sizeof elements / sizeof elements[0]; ++k)
        linked = linked && gst_element_link(elements[k].made, elements[k + 1].made);
    if (!linked || gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // Read before the change to the NULL state, which discards the messages waiting on the
        // bus.
        const std::string why = busError(pipeline, 0, false, nullptr);
        *error = "cannot record: the GStreamer pipeline does not start" +
            (why.empty() ? std::string() : ": " + why);
        // GStreamer requires an element to be in the NULL state before its last reference goes.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        unlink(part.c_str());
        return false;
    }
    // Set only after everything has succeeded, so recording() stays false after a failed start.
    p = std::make_unique<Pipeline>();
    p->pipeline = pipeline;
    p->source = source;
    p->rate = rate;
    p->path = path;
    p->width = width;
    p->height = height;
    return true;
}

bool WebmRecorder::addFrame(const unsigned char* rgba, std::int64_t timeNs, std::string* error)
{
    if (!p) {
        *error = "not recording";
        return false;
    }
    // Wait while four frames queue for the encoder, watching for errors; a minute without
    // progress counts as a failure.
    const size_t row = static_cast<size_t>(p->width) * 4;
    // At 640 x 480 a row is 2560 bytes and a frame 1228800, so the limit is 4915200 bytes.
    const guint64 limit = 4 * row * p->height;
    std::string failure;
    // Each round looks for an error, leaves when the queue is below the limit, and otherwise waits
    // up to 2 ms on the bus, so an error ends the wait early. waited counts these milliseconds,
    // and the limit applies to one call, not to the whole recording.
    for (int waited = 0; failure.empty(); waited += 2) {
        failure = busError(p->pipeline, 0, false, nullptr);
        if (!failure.empty() || gst_app_src_get_current_level_bytes(GST_APP_SRC(p->source)) < limit)
            break;
        if (waited > 60000)
            failure = "the encoder made no progress for a minute";
        else
            failure = busError(p->pipeline, 2 * GST_MSECOND, false, nullptr);
    }
    if (!failure.empty()) {
        *error = "recording failed: " + failure;
        abandon();
        return false;
    }
    // Timestamps must grow; a clock that did not move gets a millisecond.
    if (timeNs <= p->lastTimeNs) timeNs = p->lastTimeNs + GST_MSECOND;
    p->lastTimeNs = timeNs;

    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, row * p->height, nullptr);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        if (buffer) gst_buffer_unref(buffer);
        *error = "recording failed: out of memory";
        abandon();
        return false;
    }
    // The input has its bottom row first and video its top row first: at height 480, output row 0
    // comes from input row 479.
    for (int y = 0; y < p->height; ++y)
        std::memcpy(map.data + row * y, rgba + row * (p->height - 1 - y), row);
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(timeNs);
    // The push takes ownership of the buffer even when it fails, so it is not released here.
    const GstFlowReturn flow = gst_app_src_push_buffer(GST_APP_SRC(p->source), buffer);
    if (flow != GST_FLOW_OK) {
        const std::string why = busError(p->pipeline, 0, false, nullptr);
        *error = "recording failed: " + (why.empty() ? gst_flow_get_name(flow) : why);
        abandon();
        return false;
    }
    ++p->frames;
    return true;
}

bool WebmRecorder::finish(std::string* error, int* videoFrames)
{
    if (!p) {
        *error = "not recording";
        return false;
    }
    // Lets the queued frames pass through the encoder and webmmux complete the file. The end
    // reaches the bus once filesink has seen it.
    gst_app_src_end_of_stream(GST_APP_SRC(p->source));
    bool ended = false;
    const std::string why = busError(p->pipeline, 60 * GST_SECOND, true, &ended);
    guint64 written = 0; // read before the state change, which resets it
    g_object_get(p->rate, "out", &written, nullptr);
    gst_element_set_state(p->pipeline, GST_STATE_NULL);
    // Copied because both p.reset() and abandon() destroy the original.
    const std::string path = p->path;
    const std::string part = partPath(path);
    if (!ended) {
        *error = "recording failed: " +
            (why.empty() ? std::string("the encoder did not finish within a minute") : why);
        // Sets the NULL state a second time, which changes nothing, then releases the pipeline and
        // removes the part file.
        abandon();
        return false;
    }
    // Counts the frames that videorate put out. It repeats or drops frames to hold the constant
    // rate, so this can differ from the number of addFrame calls.
    if (videoFrames) *videoFrames = static_cast<int>(written);
    gst_object_unref(p->pipeline);
    p.reset();
    // filesink closed the file on the way to the NULL state. fsync works on the file and not on
    // one descriptor, so a newly opened one also brings the data written earlier to the disk,
    // before finishSaving gives the file its real name.
    const int fd = open(part.c_str(), O_WRONLY);
    const bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!synced) {
        *error = "cannot write " + part + ": " + std::strerror(errno);
        unlink(part.c_str());
        return false;
    }
    return finishSaving(path, error);
}

void WebmRecorder::abandon()
{
    // Does nothing without a recording, so start() and the destructor can call it unconditionally.
    if (!p) return;
    // The pipeline stops before the part file is removed, so nothing is still writing to it.
    gst_element_set_state(p->pipeline, GST_STATE_NULL);
    gst_object_unref(p->pipeline);
    unlink(partPath(p->path).c_str());
    p.reset();
}
