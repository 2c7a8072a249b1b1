// V4L2 camera controls on our own file descriptor.
#include "v4l2_controls.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace capture {

namespace {

// Opens a V4L2 node, reads its identity, lists the controls a program can change and writes stored
// values back. The constructor settles the descriptor, and the other methods test it for a
// negative value before they use the device. For a restore, list supplies the controls to match
// against, isAutomaticMode splits them into modes and the rest, and active is asked just before
// each dependent write, because writing a mode changes what the driver accepts. storedControls
// turns a listing into the form that setStored takes.
constexpr std::int64_t kMaxMenuItems = 64;

// A signal can interrupt an ioctl, which shows as -1 with EINTR; the call is then made again.
// Other failures go back to the caller.
int xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do r = ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

// A full array may carry no terminating zero, so the length is bounded by size.
std::string fixedString(const char* s, std::size_t size)
{
    return std::string(s, strnlen(s, size));
}

// Compares ASCII ranges directly, so the locale has no say and bytes above 127 count as separators
// in a name.
bool isAlnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A QUERYCAP text field, with control characters (a hostile or broken driver's) as spaces.
std::string capText(const unsigned char* s, std::size_t size)
{
    std::string text = fixedString(reinterpret_cast<const char*>(s), size);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

} // namespace

std::string normaliseControlName(const std::string& label)
{
    std::string name;
    bool gap = false;
    for (unsigned char c : label) {
        if (!isAlnum(c)) {
            // A separator only sets gap; the '_' is written when the next letter or digit arrives.
            // So "Gain (dB)" gives "gain_db": the space and bracket make one '_', and the closing
            // bracket leaves none.
            gap = !name.empty();
            continue;
        }
        if (gap) name += '_';
        gap = false;
        name += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name;
}

bool isAutomaticMode(std::uint32_t id)
{
    switch (id) {
    case V4L2_CID_AUTO_WHITE_BALANCE:
    case V4L2_CID_AUTOGAIN:
    case V4L2_CID_HUE_AUTO:
    case V4L2_CID_AUTOBRIGHTNESS:
    case V4L2_CID_EXPOSURE_AUTO:
    case V4L2_CID_FOCUS_AUTO:
    case V4L2_CID_AUTO_N_PRESET_WHITE_BALANCE: return true;
    default: return false;
    }
}

ControlDevice::ControlDevice(const std::string& path)
{
    fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct v4l2_capability cap;
    std::memset(&cap, 0, sizeof cap);
    // A node that opens but does not answer QUERYCAP is closed again, and fd returns to -1, the
    // sign of failure that isOpen reports.
    if (fd >= 0 && xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) return;
    // capabilities describes the whole physical device, device_caps this node alone. The node's
    // own set is preferred, so that a metadata node beside a video node does not pass for a
    // capture node.
    const std::uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    id_.card = capText(cap.card, sizeof cap.card);
    id_.bus = capText(cap.bus_info, sizeof cap.bus_info);
    id_.capture = (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) &&
        !(caps & (V4L2_CAP_VIDEO_M2M | V4L2_CAP_VIDEO_M2M_MPLANE));
}

ControlDevice::~ControlDevice()
{
    if (fd >= 0) close(fd);
}

bool ControlDevice::isOpen() const { return fd >= 0; }

const CameraIdentity& ControlDevice::identity() const { return id_; }

std::vector<V4l2Control> ControlDevice::list() const
{
    std::vector<V4l2Control> out;
    if (fd < 0) return out;
    struct v4l2_query_ext_ctrl q;
    std::memset(&q, 0, sizeof q);
    // With this flag the driver answers with the next control above the given id, so a start from
    // 0 reaches the lowest one first. The query fails after the last control, which ends the loop.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (out.size() < kMaxControls && xioctl(fd, VIDIOC_QUERY_EXT_CTRL, &q) == 0) {
        std::uint32_t id = q.id;
        // Values are read and written through v4l2_control, which holds one 32-bit number, so
        // arrays and wider ranges are left out.
        bool usable = !(q.flags &
                          (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY |
                              V4L2_CTRL_FLAG_WRITE_ONLY | V4L2_CTRL_FLAG_VOLATILE)) &&
            q.elems == 1 && q.minimum >= INT32_MIN && q.maximum <= INT32_MAX &&
            q.minimum <= q.maximum;
        V4l2Control c{};
        switch (q.type) {
        case V4L2_CTRL_TYPE_INTEGER: c.kind = ControlKind::Integer; break;
        case V4L2_CTRL_TYPE_BOOLEAN: c.kind = ControlKind::Boolean; break;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU: c.kind = ControlKind::Menu; break;
        case V4L2_CTRL_TYPE_BUTTON: c.kind = ControlKind::Button; break;
        default: usable = false;
        }
        c.id = id;
        c.label = fixedString(q.name, sizeof q.name);
        c.name = normaliseControlName(c.label);
        if (c.name.empty() || c.name.size() > kMaxControlNameBytes) usable = false;
        c.minimum = q.minimum;
        c.maximum = q.maximum;
        c.step = q.step > 0 ? std::int64_t(q.step) : 1;
        c.defaultValue = q.default_value;
        c.inactive = q.flags & V4L2_CTRL_FLAG_INACTIVE;

        // A button has no value to read. For the other kinds a failed read drops the control.
        if (usable && c.kind != ControlKind::Button) {
            struct v4l2_control value = {id, 0};
            usable = xioctl(fd, VIDIOC_G_CTRL, &value) == 0;
            c.value = value.value;
        }
        if (usable && c.kind == ControlKind::Menu) {
            for (std::int64_t i = c.minimum;
                 i <= c.maximum && std::int64_t(c.menu.size()) < kMaxMenuItems; i++) {
                struct v4l2_querymenu m;
                std::memset(&m, 0, sizeof m);
                m.id = id;
                m.index = std::uint32_t(i);
                // A menu may have holes: the driver refuses an index it does not offer. An item's
                // position in the vector can therefore differ from its value.
                if (xioctl(fd, VIDIOC_QUERYMENU, &m) != 0) continue;
                if (q.type == V4L2_CTRL_TYPE_INTEGER_MENU)
                    c.menu.push_back({i, std::to_string(m.value)});
                else
                    c.menu.push_back(
                        {i, fixedString(reinterpret_cast<const char*>(m.name), sizeof m.name)});
            }
            usable = !c.menu.empty();
        }
        if (usable) out.push_back(std::move(c));
        // The driver has put the plain id into q.id, so the flag is added anew; without it the
        // next query would return this same control.
        q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return out;
}

bool ControlDevice::set(std::uint32_t id, std::int32_t value) const
{
    if (fd < 0) return false;
    struct v4l2_control c = {id, value};
    return xioctl(fd, VIDIOC_S_CTRL, &c) == 0;
}

bool ControlDevice::active(std::uint32_t id) const
{
    struct v4l2_query_ext_ctrl q;
    std::memset(&q, 0, sizeof q);
    q.id = id;
    return fd >= 0 && xioctl(fd, VIDIOC_QUERY_EXT_CTRL, &q) == 0 &&
        !(q.flags & (V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_DISABLED));
}

int ControlDevice::setStored(const std::vector<CameraControl>& values, ControlOrder order) const
{
    if (fd < 0 || values.empty()) return 0;
    struct Write {
        std::uint32_t id;
        std::int32_t value;
        bool done;
    };
    std::vector<Write> modes, others;
    const std::vector<V4l2Control> controls = list();
    for (const CameraControl& v : values) {
        const V4l2Control* match = nullptr;
        // An id match wins; the name is compared only when no id fits, and then the first control
        // of that name is taken.
        for (const V4l2Control& c : controls)
            if (c.id == v.id) match = &c;
        for (const V4l2Control& c : controls)
            if (!match && c.name == v.name) match = &c;
        if (!match || match->kind == ControlKind::Button) continue;
        (isAutomaticMode(match->id) ? modes : others).push_back({match->id, v.value, false});
    }
    int taken = 0;
    auto writeActive = [&] {
        for (Write& w : others)
            if (!w.done && active(w.id)) {
                // Marked before the write, so the second pass neither repeats nor recounts a
                // value, even a refused one.
                w.done = true;
                taken += set(w.id, w.value);
            }
    };
    // Suppose the camera is in manual exposure and the stored state is automatic with exposure
    // 200. Writing 200 first succeeds, then the mode changes; the other order would make exposure
    // inactive and 200 would be skipped.
    if (order == ControlOrder::ValuesFirst) writeActive();
    for (const Write& m : modes) taken += set(m.id, m.value);
    writeActive();
    return taken;
}

std::vector<CameraControl> storedControls(const std::vector<V4l2Control>& controls)
{
    std::vector<CameraControl> out;
    // Inactive controls are kept too, since setStored decides at writing time whether the device
    // can take them.
    for (const V4l2Control& c : controls)
        if (c.kind != ControlKind::Button) out.push_back({c.id, c.name, c.value});
    return out;
}

} // namespace capture
