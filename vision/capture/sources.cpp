// Source strings, source order, caps decisions and the device list.
#include "sources.h"

#include <gst/gst.h>
#include <linux/videodev2.h>
#include <sys/stat.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "gst_helpers.h"
#include "v4l2_controls.h"

namespace capture {

//------------------------------------------------------------------------------------------
// Source strings
//------------------------------------------------------------------------------------------
namespace {
// Neither prefix begins with the other (they part at ':' against ','), so the order in which
// parseSource tries them makes no difference.
const char kEveryFrame[] = "every-frame:", kEveryFrameLoop[] = "every-frame,loop:";

// compare() cuts the requested length to what the text holds, so a text shorter than the prefix
// simply compares unequal.
bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}
} // namespace

SourceChoice parseSource(const std::string& text)
{
    for (const auto& [prefix, delivery] : {std::make_pair(kEveryFrame, Delivery::EveryFrame),
             std::make_pair(kEveryFrameLoop, Delivery::EveryFrameLoop)})
        if (startsWith(text, prefix)) {
            // The rest is parsed as a complete source of its own: "every-frame,loop:clip.mp4"
            // becomes the file URI of clip.mp4 with EveryFrameLoop. With stacked prefixes the
            // outermost one sets the delivery last and so wins.
            SourceChoice choice = parseSource(text.substr(std::strlen(prefix)));
            if (choice.kind == SourceKind::File) choice.delivery = delivery;
            return choice;
        }
    SourceChoice choice;
    if (text.empty()) return choice;
    if (text == "pattern" || text == "pattern:still") {
        choice.kind = SourceKind::Pattern;
        choice.text = text;
    } else if (text.compare(0, 5, "/dev/") == 0) {
        // Device paths have to be recognised before the last branch, which would turn them into
        // file URIs.
        choice.kind = SourceKind::Device;
        choice.text = text;
    } else if (gst_uri_is_valid(text.c_str())) {
        choice.kind = SourceKind::File;
        choice.text = text;
    } else {
        ensureGstreamer();
        // A relative name is resolved against the current directory, so the stored text keeps its
        // meaning if that directory changes later. When the conversion fails the choice stays
        // Unset. The returned string is ours to free.
        gchar* uri = gst_filename_to_uri(text.c_str(), nullptr);
        if (uri) {
            choice.kind = SourceKind::File;
            choice.text = uri;
            g_free(uri);
        }
    }
    return choice;
}

// Drops the delivery prefix, so "every-frame:pattern" gives "pattern"; text that names no source
// gives "".
std::string canonicalSource(const std::string& source) { return parseSource(source).text; }

std::vector<SourceChoice> sourceOrder(bool envSet, const std::string& env,
    const std::string& stored, std::string (*listFirstCamera)())
{
    std::vector<SourceChoice> order;
    // Duplicates are found by canonical text alone, so the earlier entry keeps its place and its
    // delivery. A stored "/dev/video0" that is also the first camera gives "/dev/video0",
    // "pattern"; a stored "pattern:still" differs from "pattern" and both stay.
    auto add = [&order](const SourceChoice& s) {
        if (s.kind == SourceKind::Unset) return;
        for (const SourceChoice& o : order)
            if (o.text == s.text) return;
        order.push_back(s);
    };
    // Returning here also avoids the camera listing. A set but empty value gives an empty order,
    // not a fall back to the stored source.
    if (envSet) {
        SourceChoice s = parseSource(env);
        if (s.kind != SourceKind::Unset) order.push_back(s);
        return order;
    }
    add(parseSource(stored));
    // The callback may be null, which leaves the camera step out; an empty result parses to Unset
    // and is dropped by add.
    if (listFirstCamera) add(parseSource(listFirstCamera()));
    add(parseSource("pattern"));
    return order;
}

//------------------------------------------------------------------------------------------
// Video files on disk
//------------------------------------------------------------------------------------------
bool sameStamp(const FileStamp& a, const FileStamp& b)
{
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
        a.modifiedNs == b.modifiedNs;
}

std::string localPath(const SourceChoice& choice)
{
    if (choice.kind != SourceKind::File) return "";
    // Undoes the URI's escaping ("%20" becomes a space). A URI that is no local file, such as an
    // http one, gives null and so "", which fileStamp treats as no file. g_free accepts the null.
    gchar* path = g_filename_from_uri(choice.text.c_str(), nullptr, nullptr);
    std::string out = path ? path : "";
    g_free(path);
    return out;
}

FileStamp fileStamp(const std::string& path)
{
    FileStamp stamp;
    struct stat st;
    // A file that cannot be examined gets the default stamp, whatever the cause, so two failed
    // looks compare equal in sameStamp.
    if (path.empty() || stat(path.c_str(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.device = std::uint64_t(st.st_dev);
    stamp.inode = std::uint64_t(st.st_ino);
    stamp.size = std::uint64_t(st.st_size);
    // Widened to 64 bits before the multiplication: present-day times are about 1.7e18 ns, below
    // the limit of about 9.2e18. The nanoseconds reveal a rewrite of equal size within the same
    // second.
    stamp.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

// Returns "" for a regular file with content, else a phrase to show the user. Nothing is opened,
// so a named pipe cannot block the caller, and the content is not judged.
std::string fileProblem(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a dangling link reports the missing target. errno is read at
    // once, before another call can overwrite it.
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISREG(st.st_mode)) return st.st_size > 0 ? "" : "an empty file";
    if (S_ISDIR(st.st_mode)) return "a directory, not a video file";
    if (S_ISFIFO(st.st_mode)) return "a named pipe, not a video file";
    return "a device or socket, not a video file";
}

std::string fileChange(const FileStamp& before, const FileStamp& now)
{
    if (sameStamp(before, now)) return "";
    // Removal is tested first, because a missing file's device and inode would differ too and read
    // as a replacement.
    if (!now.exists) return "the file was removed";
    // Another inode means another file under the same name, as when a new version is renamed over
    // the old one. A file that appears where there was none also counts as replaced; the same
    // inode with a new size or time counts as changed.
    if (!before.exists || before.device != now.device || before.inode != now.inode)
        return "the file was replaced";
    return "the file was changed";
}

//------------------------------------------------------------------------------------------
// Caps decisions
//------------------------------------------------------------------------------------------
namespace {

// The frame rates that count as framesPerSecond: within 0.1 %.
void rateWindow(GValue* range, int fps)
{
    g_value_init(range, GST_TYPE_FRACTION_RANGE);
    // Whole thousandths keep the bounds exact: for 30 the range is 29970/1000 to 30030/1000, ends
    // included, so 2997/100 lies just on the lower bound and 30000/1001 just above it.
    gst_value_set_fraction_range_full(range, fps * 999, 1000, fps * 1001, 1000);
}

// A fixed rate out of an intersection with the window: the one nearest framesPerSecond.
void fixRate(const GValue* v, int fps, int* num, int* den)
{
    *num = fps;
    *den = 1;
    if (GST_VALUE_HOLDS_FRACTION(v)) {
        *num = gst_value_get_fraction_numerator(v);
        *den = gst_value_get_fraction_denominator(v);
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(v)) {
        const GValue* lo = gst_value_get_fraction_range_min(v);
        const GValue* hi = gst_value_get_fraction_range_max(v);
        GValue want = G_VALUE_INIT;
        g_value_init(&want, GST_TYPE_FRACTION);
        gst_value_set_fraction(&want, fps, 1);
        // The exact rate is taken when the range holds it: a camera range of 1/1 to 60/1 is cut by
        // the window to 29.97 to 30.03, which contains 30, so the result is 30/1.
        bool inside = gst_value_compare(lo, &want) != GST_VALUE_GREATER_THAN &&
            gst_value_compare(hi, &want) != GST_VALUE_LESS_THAN;
        g_value_unset(&want);
        if (!inside) {
            *num = gst_value_get_fraction_numerator(lo);
            *den = gst_value_get_fraction_denominator(lo);
        }
    } else if (GST_VALUE_HOLDS_LIST(v) && gst_value_list_get_size(v) > 0) {
        // Picks the smallest distance to fps: for 30, a list of 30000/1001 and 30/1 gives 30/1. On
        // a tie the earlier entry stays, and a zero denominator gets the starting distance, so it
        // cannot win.
        double best = 1e9;
        for (guint i = 0; i < gst_value_list_get_size(v); i++) {
            const GValue* e = gst_value_list_get_value(v, i);
            if (!GST_VALUE_HOLDS_FRACTION(e)) continue;
            int n = gst_value_get_fraction_numerator(e), d = gst_value_get_fraction_denominator(e);
            double diff = d > 0 ? double(n) / d - fps : 1e9;
            if (diff < 0) diff = -diff;
            if (diff < best) {
                best = diff;
                *num = n;
                *den = d;
            }
        }
    }
}

// Whether structure s offers fps; the fixed rate it offers in *num / *den.
bool structureRate(const GstStructure* s, int fps, int* num, int* den)
{
    *num = 0;
    *den = 1;
    // A missing field puts no limit on the rate, so the requested rate itself is reported, as
    // fps/1.
    const GValue* rate = gst_structure_get_value(s, "framerate");
    if (!rate) {
        *num = fps;
        return true;
    }
    GValue window = G_VALUE_INIT, common = G_VALUE_INIT;
    rateWindow(&window, fps);
    // The intersection initialises common only when it succeeds, hence the unset inside the
    // branch; window is released on both paths.
    bool ok = gst_value_intersect(&common, rate, &window);
    if (ok) {
        fixRate(&common, fps, num, den);
        g_value_unset(&common);
    }
    g_value_unset(&window);
    return ok;
}

// A width or height field: fixed, or a range from which the nearest value to want is taken.
bool dimension(const GstStructure* s, const char* field, int want, int* out)
{
    // False makes chooseCameraMode skip the structure: the field is missing, not positive, or of
    // another type, such as a list.
    const GValue* v = gst_structure_get_value(s, field);
    if (!v) return false;
    if (G_VALUE_HOLDS_INT(v)) {
        *out = g_value_get_int(v);
        return *out > 0;
    }
    if (GST_VALUE_HOLDS_INT_RANGE(v)) {
        // Clamps the wanted size into the range: from 320 to 1920, a wish of 640 gives 640 and a
        // wish of 4000 gives 1920.
        int lo = gst_value_get_int_range_min(v), hi = gst_value_get_int_range_max(v);
        *out = want < lo ? lo : (want > hi ? hi : want);
        return *out > 0;
    }
    return false;
}

// One caps structure reduced to a single size and rate, so that the tiers in chooseCameraMode can
// compare plain values.
struct Candidate {
    bool mjpeg = false, rateOk = false, big = false;
    int width = 0, height = 0, rateNum = 0, rateDen = 1;
    std::string format;
};

} // namespace

bool capsAllowRate(const std::string& capsText, int fps)
{
    if (fps <= 0 || capsText.empty()) return false;
    ensureGstreamer();
    GstCaps* caps = gst_caps_from_string(capsText.c_str());
    if (!caps) return false;
    // ANY caps hold no structures, so the loop would find nothing in them; they are accepted here
    // instead.
    bool ok = gst_caps_is_any(caps);
    for (guint i = 0; !ok && i < gst_caps_get_size(caps); i++) {
        int n, d;
        ok = structureRate(gst_caps_get_structure(caps, i), fps, &n, &d);
    }
    gst_caps_unref(caps);
    return ok;
}

CameraMode chooseCameraMode(const std::string& deviceCaps, int width, int height, int fps)
{
    CameraMode mode;
    if (deviceCaps.empty()) return mode;
    ensureGstreamer();
    GstCaps* caps = gst_caps_from_string(deviceCaps.c_str());
    if (!caps) return mode;
    std::vector<Candidate> all;
    for (guint i = 0; i < gst_caps_get_size(caps); i++) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        Candidate c;
        if (gst_structure_has_name(s, "image/jpeg"))
            c.mjpeg = true;
        else if (!gst_structure_has_name(s, "video/x-raw"))
            continue;
        if (!dimension(s, "width", width, &c.width) || !dimension(s, "height", height, &c.height))
            continue;
        // With fps of zero or less no rate is asked for: rateOk stays false and the caps built
        // below carry no framerate.
        c.rateOk = fps > 0 && structureRate(s, fps, &c.rateNum, &c.rateDen);
        c.big = c.width >= width && c.height >= height;
        // A list of formats is no string and gives null, so the format is then left out of the
        // chosen caps.
        const char* format = gst_structure_get_string(s, "format");
        if (format && !c.mjpeg) c.format = format;
        all.push_back(c);
    }
    gst_caps_unref(caps);

    // Tiers in order of preference; within a tier the smallest (or largest) area wins.
    struct Tier {
        int mjpeg;
        int rateOk;
        int big;
        bool smallest;
    };
    // In the first three columns 1 means required, 0 excluded and -1 either. The first four tiers
    // take up each candidate with rateOk, so a mode from the last three has no matching rate. The
    // order matters: a raw mode that is too small comes after an MJPEG mode that is large enough.
    const Tier tiers[] = {
        {0, 1, 1, true},
        {1, 1, 1, true},
        {0, 1, -1, false},
        {1, 1, -1, false},
        {0, -1, 1, true},
        {0, -1, -1, false},
        {1, -1, -1, false},
    };
    auto matches = [](int want, bool have) { return want < 0 || (want == 1) == have; };
    const Candidate* best = nullptr;
    // For 640x480 at 30, with raw 1280x720 at 10 and MJPEG 640x480 and 1280x720 at 30, the first
    // tier finds nothing and the second takes MJPEG 640x480.
    for (const Tier& t : tiers) {
        for (const Candidate& c : all) {
            if (!matches(t.mjpeg, c.mjpeg) || !matches(t.rateOk, c.rateOk) ||
                !matches(t.big, c.big))
                continue;
            long area = long(c.width) * c.height;
            long bestArea = best ? long(best->width) * best->height : 0;
            // Strict comparisons keep the earlier of two equal areas, so the device's own order
            // decides. The pointer stays valid because the vector no longer grows.
            if (!best || (t.smallest ? area < bestArea : area > bestArea)) best = &c;
        }
        if (best) break;
    }
    if (!best) return mode;

    GstStructure* s = gst_structure_new_empty(best->mjpeg ? "image/jpeg" : "video/x-raw");
    if (!best->format.empty())
        gst_structure_set(s, "format", G_TYPE_STRING, best->format.c_str(), nullptr);
    gst_structure_set(
        s, "width", G_TYPE_INT, best->width, "height", G_TYPE_INT, best->height, nullptr);
    if (best->rateOk)
        gst_structure_set(s, "framerate", GST_TYPE_FRACTION, best->rateNum, best->rateDen, nullptr);
    GstCaps* fixed = gst_caps_new_full(s, nullptr); // takes s
    gchar* text = gst_caps_to_string(fixed);
    gst_caps_unref(fixed);
    mode.found = true;
    mode.mjpeg = best->mjpeg;
    mode.rateOk = best->rateOk;
    mode.caps = text;
    g_free(text);
    return mode;
}

//------------------------------------------------------------------------------------------
// Camera identity
//------------------------------------------------------------------------------------------
IdentityMatch matchIdentity(const SourceInfo& stored, const SourceInfo& camera)
{
    // Without a stored card name there is nothing to recognise; otherwise two nameless devices
    // would count as the same camera.
    if (stored.card.empty() || camera.card != stored.card) return IdentityMatch::None;
    return camera.bus == stored.bus ? IdentityMatch::Exact : IdentityMatch::Card;
}

std::string findStoredCamera(
    const SourceInfo& stored, const SourceInfo& atPath, const std::vector<SourceInfo>& cameras)
{
    if (stored.card.empty() && stored.bus.empty()) return stored.source;
    // An exact match anywhere beats a card match at the stored path: if the path now holds the
    // same model on another bus and /dev/video2 has the stored bus, /dev/video2 is returned.
    // Within one strength the stored path goes first, so a camera moved to another port keeps its
    // path if it still answers there.
    for (IdentityMatch want : {IdentityMatch::Exact, IdentityMatch::Card}) {
        if (matchIdentity(stored, atPath) == want) return stored.source;
        for (const SourceInfo& c : cameras)
            if (matchIdentity(stored, c) == want) return c.source;
    }
    // No camera matches. This is also the result for a stored bus without a card, since
    // matchIdentity needs the card.
    return std::string();
}

//------------------------------------------------------------------------------------------
// Devices
//------------------------------------------------------------------------------------------
SourceInfo cameraAt(const std::string& path)
{
    SourceInfo info;
    // The path is filled in even when the device does not open or does not capture; callers tell
    // by the empty card.
    info.source = path;
    ControlDevice device(path);
    if (device.isOpen() && device.identity().capture) {
        info.card = device.identity().card;
        info.bus = device.identity().bus;
        info.name = info.card.empty() ? path : info.card;
    }
    return info;
}

std::vector<SourceInfo> scanVideoNodes()
{
    std::vector<SourceInfo> cameras;
    // Gaps in the numbering are skipped, not taken as the end, because unplugging a camera can
    // leave a hole. The check for a character device comes before cameraAt opens the node.
    for (int n = 0; n < 256; n++) {
        const std::string path = "/dev/video" + std::to_string(n);
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        SourceInfo info = cameraAt(path);
        if (!info.card.empty()) cameras.push_back(info);
    }
    return cameras;
}

namespace {

// A device property as text, "" when missing.
std::string property(const GstStructure* props, const char* name)
{
    const char* value = gst_structure_get_string(props, name);
    return value ? value : "";
}

// The V4L2 cameras of GStreamer's device monitor, by path, without duplicates.
std::vector<SourceInfo> monitorCameras()
{
    ensureGstreamer();
    std::vector<SourceInfo> cameras;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    // A PipeWire provider hides the V4L2 devices it also offers: show all, keep V4L2 only.
    gst_device_monitor_set_show_all_devices(monitor, TRUE);
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* l = devices; l; l = l->next) {
        GstDevice* device = GST_DEVICE(l->data);
        GstStructure* props = gst_device_get_properties(device);
        if (!props) continue;
        const std::string api = property(props, "device.api");
        const std::string path = property(props, "device.path");
        guint caps = 0;
        // One camera can own several nodes, some without video capture. A node that reports its
        // capabilities needs one of the two capture bits; one that reports none gets the benefit
        // of the doubt.
        const bool capture = !gst_structure_get_uint(props, "v4l2.device.device_caps", &caps) ||
            (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE));
        bool seen = false;
        for (const SourceInfo& c : cameras) seen = seen || c.source == path;
        if (!path.empty() && (api.empty() || api == "v4l2") && capture && !seen) {
            SourceInfo info;
            gchar* name = gst_device_get_display_name(device);
            info.name = name ? name : path;
            g_free(name);
            info.source = path;
            info.card = property(props, "v4l2.device.card");
            info.bus = property(props, "v4l2.device.bus_info");
            // The monitor may not give a card name, so the device is asked directly; otherwise
            // matchIdentity could not find this camera again. The monitor's display name is kept.
            if (info.card.empty()) {
                SourceInfo asked = cameraAt(path);
                info.card = asked.card;
                info.bus = asked.bus;
            }
            cameras.push_back(info);
        }
        gst_structure_free(props);
    }
    // The list owns a reference to each device, so both are released together, after the strings
    // have been copied into cameras.
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return cameras;
}

} // namespace

std::vector<SourceInfo> listCameras()
{
    std::vector<SourceInfo> cameras = monitorCameras();
    // The direct scan of the nodes is the fallback for a monitor that finds nothing; the two lists
    // are not merged.
    return cameras.empty() ? scanVideoNodes() : cameras;
}

std::string locateStoredCamera(const SourceInfo& stored)
{
    if (stored.card.empty() && stored.bus.empty()) return stored.source;
    // The stored path is tried alone first, so the usual case of an unmoved camera opens one
    // device and skips the full listing.
    const SourceInfo atPath = cameraAt(stored.source);
    if (matchIdentity(stored, atPath) == IdentityMatch::Exact) return stored.source;
    return findStoredCamera(stored, atPath, listCameras());
}

std::string firstCamera()
{
    std::vector<SourceInfo> cameras = listCameras();
    return cameras.empty() ? std::string() : cameras.front().source;
}

std::vector<SourceInfo> listSources()
{
    std::vector<SourceInfo> sources = listCameras();
    // Added last, so the list has an entry even without a camera. With card and bus empty,
    // locateStoredCamera returns its source unchanged and opens no device.
    sources.push_back({"Test pattern", "pattern", "", ""});
    return sources;
}

} // namespace capture
