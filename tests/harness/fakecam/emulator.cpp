// The emulated cameras: plugged nodes, open files, the V4L2 ioctls as a UVC camera answers
// them, buffers, frame pacing and readiness.
#include "emulator.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <sys/timerfd.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frames.h"
#include "profile.h"

#ifndef FAKECAM_PROFILE_DIR
// Used when the build names no profile directory: profiles are then looked for in the current
// directory, unless FAKECAM_PROFILES names another.
#define FAKECAM_PROFILE_DIR "."
#endif

namespace fakecam {

//------------------------------------------------------------------------------------------
// Real calls
//------------------------------------------------------------------------------------------
namespace {

// RTLD_NEXT searches the objects loaded after this one, so the slot gets the next definition of
// the name, normally the C library's, and not one from this library. A name that is not found
// leaves a null pointer.
template <typename F> void find(F* slot, const char* name)
{
    *slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

Real makeReal()
{
    Real r;
    find(&r.open, "open");
    find(&r.openat, "openat");
    find(&r.close, "close");
    find(&r.dup, "dup");
    find(&r.dup2, "dup2");
    find(&r.dup3, "dup3");
    find(&r.fcntl, "fcntl");
    find(&r.ioctl, "ioctl");
    find(&r.read, "read");
    find(&r.write, "write");
    find(&r.mmap, "mmap");
    find(&r.munmap, "munmap");
    find(&r.poll, "poll");
    find(&r.ppoll, "ppoll");
    find(&r.stat, "stat");
    find(&r.lstat, "lstat");
    find(&r.fstat, "fstat");
    find(&r.fstatat, "fstatat");
    find(&r.access, "access");
    find(&r.syscall, "syscall");
    find(&r.epoll_ctl, "epoll_ctl");
    find(&r.epoll_pwait, "epoll_pwait");
    return r;
}

} // namespace

// Looked up once, at the first use. The code below opens, reads, writes, maps and closes its own
// files through this table, often with the state lock held; a plain call could come back in
// through a replacement of the same name and try to take that lock a second time.
const Real& real()
{
    static const Real r = makeReal();
    return r;
}

namespace {

//------------------------------------------------------------------------------------------
// State
//------------------------------------------------------------------------------------------
constexpr std::uint32_t kMaxBuffers = 32;
// Descriptors below this number are classified by one atomic load from g_fast; those from it
// upwards are looked up in the maps under the lock.
constexpr int kFastFds = 4096;
// Marks a node's registration in a real epoll set. The upper 32 bits are the mark and the lower 32
// must stay zero, because epollControl puts the descriptor there and epollWait recognises its own
// events by the upper half.
constexpr std::uint64_t kEpollTag = 0xfa4ecafe00000000ull;
constexpr std::uint32_t kCapsCapture =
    V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
constexpr std::uint32_t kCapsMeta = V4L2_CAP_META_CAPTURE | V4L2_CAP_EXT_PIX_FORMAT;
constexpr std::uint32_t kMetaBufferSize = 10240;

// QBUF takes a buffer from Dequeued to Queued, a due frame takes it to Done, and DQBUF takes it
// back to Dequeued; STREAMOFF returns every buffer to Dequeued. Node::queued and Node::done hold
// the indexes of the buffers in those two states, oldest first.
enum class BufState { Dequeued, Queued, Done };

// Owns a memfd and a mapping of it but has no destructor, and is copied by value into the node's
// vector; freeBuffers is what releases both. A memfd is used so that the application can map the
// same pages the frames are drawn into.
struct Buffer {
    int memfd = -1;
    std::uint8_t* data = nullptr; // our own mapping, for filling
    std::uint32_t length = 0;     // sizeimage at allocation
    // Not a position within the memfd: it is the key that QUERYBUF hands out and nodeMmap compares
    // with, and it differs for each buffer of a node.
    std::uint32_t offset = 0;     // mmap offset
    BufState state = BufState::Dequeued;
    std::uint32_t bytesused = 0, sequence = 0;
    timeval timestamp{};
    // Application mappings still in place, counted up by nodeMmap and down by noteMunmap; above
    // zero the buffer is reported as mapped.
    int mappings = 0;
};

struct OpenFile;

// One plugged camera or metadata node, with its mode, control values and queue. State::nodes and
// each open file share it, so after unplugging it lives on with gone set until the last open file
// lets go, and calls on old descriptors can still be answered. Plugging the same path again makes
// a new Node.
struct Node {
    std::string path, name, profileName;
    unsigned minor = 0;
    bool meta = false, gone = false;
    timespec plugged{};
    std::shared_ptr<const Profile> profile;
    // Mode
    size_t format = 0, size = 0;
    // The interval the next stream will use. STREAMON copies it to streamInterval, which the frame
    // timestamps are computed from.
    Interval interval;
    // The current value of each control by id. makeNode enters every control of the profile, which
    // the lookups with at() depend on, since at() throws for an id that is not there.
    std::map<std::uint32_t, std::int32_t> values;
    // Queue
    OpenFile* owner = nullptr;
    // Buffers exist only while some open file owns the queue; closing that file, or its REQBUFS
    // with a count of 0, frees them and gives up the ownership.
    std::vector<Buffer> buffers;
    std::uint32_t generation = 0; // bumped whenever buffers are freed
    // waitingForBuffers is set by REQBUFS and STREAMOFF and cleared by the first QBUF after them;
    // while it is set, polling for input reports an error.
    bool streaming = false, waitingForBuffers = true;
    std::deque<std::uint32_t> queued, done;
    // ticks counts every frame time since STREAMON, dropped frames included, and so gives the next
    // sequence number; delivered counts the buffers the application has taken.
    std::uint64_t ticks = 0, delivered = 0;
    timespec streamStart{};
    Interval streamInterval;
    FrameMaker maker;
    // Plain pointers to the open files of this node: openNode adds one, and releaseFile removes it
    // before the OpenFile is destroyed.
    std::vector<OpenFile*> files;
};

struct Subscription {
    std::uint32_t id, flags;
};

// One open of a node, shared by all descriptors duplicated from it. Those descriptors refer to one
// timerfd, so the timer can be armed and read through whichever stands first in fds. Queue
// ownership, priority and events belong to the open file and not to a single descriptor.
struct OpenFile {
    std::shared_ptr<Node> node;
    std::vector<int> fds;
    std::uint32_t priority = V4L2_PRIORITY_DEFAULT;
    std::vector<Subscription> subs;
    std::deque<v4l2_event> events;
    std::uint32_t eventSequence = 0;
};

// A mapping the application made of a buffer. It may outlast the buffer, and after a new REQBUFS
// the same index means different memory; the weak pointer and the generation let noteMunmap tell
// an old mapping from a current one.
struct Mapping {
    std::uintptr_t start;
    size_t length;
    std::weak_ptr<Node> node;
    std::uint32_t generation, index;
};

// What the caller asked epoll to watch on a node. The real epoll set holds a tagged value instead,
// so the caller's own data has to be kept here to be handed back by epollWait.
struct EpollReg {
    int fd;
    std::uint32_t events;
    epoll_data_t data;
};

// Everything the emulation knows in this process. The settings, from active to profileDir, are
// written once in state() and may then be read without the lock; the cameras, nodes, files,
// mappings and epoll registrations are used with the lock held.
struct State {
    std::mutex lock;
    bool active = false;
    bool trace = false; // FAKECAM_TRACE: every ioctl goes to the log
    pid_t pid = 0;      // the process the state belongs to (not a forked child)
    std::string dir, camerasPath, logPath, profileDir;
    bool camerasRead = false;
    struct stat camerasId {};
    std::map<std::string, std::shared_ptr<Node>> nodes; // plugged, by path
    std::map<int, std::shared_ptr<OpenFile>> files;     // by descriptor
    std::vector<Mapping> mappings;
    std::map<int, std::vector<EpollReg>> epolls;
};

// Holds two separate bits, so that most descriptors can be passed over without taking the lock.
std::atomic<std::uint8_t> g_fast[kFastFds]; // 1: a node's fd, 2: an epoll fd with nodes
// Set when the first descriptor of kFastFds or above is marked, and not cleared again. Until then
// large descriptors are answered without the lock as well.
std::atomic<bool> g_anyLarge{false};

// Runs its setup once, at the first call, so a later change of the environment has no effect. An
// unset or empty FAKECAM_DIR leaves active false and the log path empty; an unset or empty
// FAKECAM_PROFILES falls back to the directory fixed at build time.
State& state()
{
    static State* s = [] {
        State* st = new State; // never freed: hooks run until the process ends
        st->pid = getpid();
        const char* dir = std::getenv("FAKECAM_DIR");
        if (dir && *dir) {
            st->active = true;
            st->trace = std::getenv("FAKECAM_TRACE") != nullptr;
            st->dir = dir;
            st->camerasPath = st->dir + "/cameras";
            st->logPath = st->dir + "/log";
            const char* profiles = std::getenv("FAKECAM_PROFILES");
            st->profileDir = profiles && *profiles ? profiles : FAKECAM_PROFILE_DIR;
        }
        return st;
    }();
    return *s;
}

// Sets or clears bits atomically, so that threads changing different bits of one descriptor do not
// undo each other. Clearing a large descriptor does nothing here: the maps decide about it.
void markFd(int fd, std::uint8_t bit, bool on)
{
    if (fd < 0) return;
    if (fd < kFastFds) {
        if (on)
            g_fast[fd].fetch_or(bit);
        else
            g_fast[fd].fetch_and(std::uint8_t(~bit));
    } else if (on) {
        g_anyLarge = true;
    }
}

timespec monotonicNow()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

//------------------------------------------------------------------------------------------
// Log
//------------------------------------------------------------------------------------------
void logLine(State& s, const std::string& path, const std::string& text)
{
    if (s.logPath.empty()) return;
    char head[32];
    std::snprintf(head, sizeof head, "%d ", int(getpid()));
    std::string line = head + path + " " + text + "\n";
    // Opened for each line and in append mode, so that several processes can share one log; the
    // process id at the head tells their lines apart. When the log cannot be opened, the line is
    // dropped and the call being emulated goes on.
    int fd = real().open(s.logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t n = real().write(fd, line.data(), line.size()); // one write: lines never mix
    (void)n;
    real().close(fd);
}

std::string modeText(std::uint32_t fourcc, std::uint32_t w, std::uint32_t h)
{
    return fourccText(fourcc) + " " + std::to_string(w) + "x" + std::to_string(h);
}

std::string intervalText(const Interval& i)
{
    return std::to_string(i.numerator) + "/" + std::to_string(i.denominator);
}

//------------------------------------------------------------------------------------------
// Plugging
//------------------------------------------------------------------------------------------
bool readWhole(const std::string& path, std::string* out)
{
    int fd = real().open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    out->clear();
    for (;;) {
        ssize_t n = real().read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out->append(buf, size_t(n));
    }
    real().close(fd);
    return true;
}

std::string baseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The number a node's name ends with (video42 -> 42); -1 for none.
long trailingNumber(const std::string& name)
{
    size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') i--;
    // A name without digits at its end, or with more than six, has no number: video42 stops at
    // index 5 and gives 42, while seven digits give -1.
    if (i == name.size() || name.size() - i > 6) return -1;
    return std::strtol(name.c_str() + i, nullptr, 10);
}

// The metadata node beside a capture node: its number plus one; "" without a number.
std::string metaPathOf(const std::string& path)
{
    long number = trailingNumber(baseName(path));
    if (number < 0) return "";
    // The old digits are cut off by their printed length before the new number is added, so the
    // number may grow a digit: /dev/video9 loses one character and becomes /dev/video10.
    return path.substr(0, path.size() - std::to_string(number).size()) + std::to_string(number + 1);
}

// Builds a node in its starting state, which is the first format, the first size of it and the
// first interval of that. The profile must therefore have at least one of each. The profile object
// is shared between a camera and its metadata node.
std::shared_ptr<Node> makeNode(const std::string& path, const std::string& profileName,
    std::shared_ptr<const Profile> profile, bool meta)
{
    auto n = std::make_shared<Node>();
    n->path = path;
    n->name = baseName(path);
    n->profileName = profileName;
    long number = trailingNumber(n->name);
    // video42 gets minor 42; a name without a number, or with one above 255, gets 255.
    n->minor = number >= 0 && number < 256 ? unsigned(number) : 255;
    n->meta = meta;
    n->plugged = monotonicNow();
    n->profile = profile;
    n->interval = profile->formats[0].sizes[0].intervals[0];
    for (const Control& c : profile->controls) n->values[c.id] = c.defaultValue;
    n->maker.setMode(profile->formats[0].fourcc, profile->formats[0].sizes[0].width,
        profile->formats[0].sizes[0].height);
    return n;
}

// Only marks the node. Its open files keep it alive, and from now on their ioctls and new mappings
// fail with ENODEV and polling reports an error and a hangup. Buffers stay allocated until the
// owning file is closed.
void unplug(State& s, Node& n)
{
    n.gone = true;
    logLine(s, n.path, "unplugged");
}

// Reads "cameras" again when it changed: new lines plug, missing lines unplug.
void refresh(State& s)
{
    // Called with the lock held, at the start of the calls that look at nodes. There is no
    // watching thread: a change of the file takes effect when the next such call comes in, which
    // is also why the waits below look again at short intervals.
    if (!s.active) return;
    struct stat st {};
    // A missing file counts as an empty list, which unplugs every node.
    bool exists = real().stat(s.camerasPath.c_str(), &st) == 0;
    // All three are compared because the file can change in different ways: replacing it by a
    // rename gives a new inode, and writing in place changes the time or the size.
    if (s.camerasRead && st.st_ino == s.camerasId.st_ino && st.st_size == s.camerasId.st_size &&
        st.st_mtim.tv_sec == s.camerasId.st_mtim.tv_sec &&
        st.st_mtim.tv_nsec == s.camerasId.st_mtim.tv_nsec)
        return;
    std::string text;
    if (exists && !readWhole(s.camerasPath, &text)) return; // try again on the next call
    s.camerasRead = true;
    s.camerasId = st;

    // The new set is built beside the old one. Nodes taken over are the same objects, so a running
    // stream is not disturbed when another camera's line is added or removed.
    std::map<std::string, std::shared_ptr<Node>> next;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        char path[512], prof[512];
        // A line needs two words, the node's path and its profile; blank lines and lines that were
        // only a comment have fewer and are passed over. The width 511 leaves room for the
        // terminator in both arrays.
        if (std::sscanf(line.c_str(), "%511s %511s", path, prof) != 2) continue;
        auto old = s.nodes.find(path);
        // The same path with the same profile keeps its node, with its open files, mode and
        // control values. With another profile the line goes on to make a new node, and the old
        // one is unplugged at the end. A metadata node that happens to stand at this path does not
        // count as the camera.
        if (old != s.nodes.end() && old->second->profileName == prof && !old->second->meta) {
            next[path] = old->second;
            auto oldMeta = s.nodes.find(metaPathOf(path));
            // The metadata node has no line of its own in the file, so it must be carried over
            // together with its camera; otherwise the loop at the end would unplug it.
            if (old->second->profile->metadataNode && oldMeta != s.nodes.end())
                next[oldMeta->first] = oldMeta->second;
            continue;
        }
        // A profile with a slash is taken as a path, and a bare word is looked up in the profile
        // directory: cam becomes cam.txt there.
        std::string file =
            std::strchr(prof, '/') ? std::string(prof) : s.profileDir + "/" + prof + ".txt";
        auto profile = std::make_shared<Profile>();
        std::string error;
        // A profile that fails to load costs only its own camera. The file's identity is already
        // stored, so the load is not tried again until the file of cameras changes.
        if (!loadProfile(file, profile.get(), &error)) {
            std::fprintf(stderr, "fakecam: %s\n", error.c_str());
            logLine(s, path, "profile-error " + error);
            continue;
        }
        next[path] = makeNode(path, prof, profile, false);
        logLine(s, path, std::string("plugged ") + prof);
        std::string metaPath = metaPathOf(path);
        if (profile->metadataNode && !metaPath.empty()) {
            next[metaPath] = makeNode(metaPath, prof, profile, true);
            logLine(s, metaPath, std::string("plugged ") + prof + " metadata");
        }
    }
    // Compares the node objects and not just the paths, so a path whose node was replaced also
    // unplugs its old node. In the log the new node's "plugged" line comes before the old one's
    // "unplugged".
    for (auto& [path, node] : s.nodes)
        if (next.find(path) == next.end() || next[path] != node) unplug(s, *node);
    s.nodes.swap(next);
}

std::shared_ptr<OpenFile> fileOf(State& s, int fd)
{
    auto it = s.files.find(fd);
    return it == s.files.end() ? nullptr : it->second;
}

//------------------------------------------------------------------------------------------
// Formats
//------------------------------------------------------------------------------------------
std::uint32_t bytesPerLine(std::uint32_t fourcc, std::uint32_t w)
{
    // YUYV stores two pixels in four bytes, so 640 pixels take 1280. A compressed picture has no
    // fixed line length, which is reported as 0.
    return fourcc == V4L2_PIX_FMT_YUYV ? w * 2 : 0;
}

// Two bytes per pixel whatever the format: the exact size for YUYV, and for MJPEG the room that a
// compressed frame gets. A 640x480 buffer is 614400 bytes.
std::uint32_t sizeImage(std::uint32_t w, std::uint32_t h) { return w * h * 2; }

void fillPix(const Format& f, const FrameSize& sz, v4l2_pix_format* pix)
{
    std::memset(pix, 0, sizeof *pix);
    pix->width = sz.width;
    pix->height = sz.height;
    pix->pixelformat = f.fourcc;
    pix->field = V4L2_FIELD_NONE;
    pix->bytesperline = bytesPerLine(f.fourcc, sz.width);
    pix->sizeimage = sizeImage(sz.width, sz.height);
    pix->colorspace = V4L2_COLORSPACE_SRGB;
    // This value tells the application that the fields after priv, such as ycbcr_enc and
    // quantization, are filled in.
    pix->priv = V4L2_PIX_FMT_PRIV_MAGIC;
    pix->xfer_func = V4L2_XFER_FUNC_SRGB;
    pix->ycbcr_enc = V4L2_YCBCR_ENC_601;
    pix->quantization = V4L2_QUANTIZATION_DEFAULT;
}

// The format asked for (else the first) and its frame size nearest the one asked for, as
// the UVC driver picks them.
void chooseMode(const Profile& p, const v4l2_pix_format& want, size_t* format, size_t* size)
{
    *format = 0;
    for (size_t i = 0; i < p.formats.size(); i++)
        if (p.formats[i].fourcc == want.pixelformat) *format = i;
    const Format& f = p.formats[*format];
    std::uint64_t best = UINT64_MAX;
    *size = 0;
    for (size_t i = 0; i < f.sizes.size(); i++) {
        std::uint64_t w = f.sizes[i].width, h = f.sizes[i].height;
        std::uint64_t rw = want.width, rh = want.height;
        std::uint64_t common = std::min(w, rw) * std::min(h, rh);
        // The distance is the area the two rectangles do not share when laid corner on corner. For
        // a wish of 800x600, 640x480 gives 307200 + 480000 - 2 * 307200 = 172800 and 1280x720
        // gives 921600 + 480000 - 2 * 480000 = 441600, so 640x480 wins. A wish of 0x0 picks the
        // smallest size, and a tie keeps the earlier one.
        std::uint64_t d = w * h + rw * rh - 2 * common;
        if (d < best) {
            best = d;
            *size = i;
        }
    }
}

// The frame interval of the list nearest the one asked for.
Interval nearestInterval(const std::vector<Interval>& list, const v4l2_fract& want)
{
    // A zero denominator counts as an enormously long interval, so the longest of the list is
    // chosen and nothing is divided by zero. Otherwise the nearest duration wins: asked for 1/25
    // s, a list of 1/30 and 1/15 gives 1/30, which is 0.007 s away against 0.027 s.
    double asked = want.denominator ? double(want.numerator) / want.denominator : 1e9;
    Interval best = list[0];
    double bestDiff = 1e18;
    for (const Interval& i : list) {
        double d = std::abs(double(i.numerator) / i.denominator - asked);
        if (d < bestDiff) {
            bestDiff = d;
            best = i;
        }
    }
    return best;
}

//------------------------------------------------------------------------------------------
// Controls
//------------------------------------------------------------------------------------------
std::uint32_t classOf(std::uint32_t id) { return V4L2_CTRL_ID2CLASS(id); }

const char* className(std::uint32_t cls)
{
    return cls == V4L2_CTRL_CLASS_USER ? "User Controls" : "Camera Controls";
}

// Every id a node answers for, class controls included, in increasing order.
std::vector<std::uint32_t> controlIds(const Node& n)
{
    std::vector<std::uint32_t> ids;
    if (n.meta) return ids;
    for (const Control& c : n.profile->controls) {
        ids.push_back(c.id);
        // The id of a class control is the class number with the lowest bit set: brightness,
        // 0x00980900, is in class 0x00980000, whose own control is 0x00980001. It is added once
        // per class.
        std::uint32_t cls = classOf(c.id) | 1;
        if (std::find(ids.begin(), ids.end(), cls) == ids.end()) ids.push_back(cls);
    }
    // queryControl takes the first id above the one it is given, which is the next one only in a
    // sorted list.
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool isClassId(const Node& n, std::uint32_t id)
{
    std::vector<std::uint32_t> ids = controlIds(n);
    // The low half alone is not enough: the node must also have a control in that class. Metadata
    // nodes have no ids, so this is false for them.
    return (id & 0xffff) == 1 && std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool controlActive(const Node& n, const Control& c)
{
    if (!c.masterId) return true;
    // A control with a master can be set only while the master holds manualValue. masterId must
    // name a control of the same profile, because at() throws for an unknown id.
    return n.values.at(c.masterId) == c.manualValue;
}

bool isMaster(const Node& n, std::uint32_t id)
{
    for (const Control& c : n.profile->controls)
        if (c.masterId == id) return true;
    return false;
}

std::uint32_t controlFlags(const Node& n, const Control& c)
{
    std::uint32_t flags = 0;
    if (!controlActive(n, c)) flags |= V4L2_CTRL_FLAG_INACTIVE;
    // Tells the application that setting this control may change the flags of others, so that it
    // reads them again.
    if (isMaster(n, c.id)) flags |= V4L2_CTRL_FLAG_UPDATE;
    return flags;
}

// Fills q for id (a control or a class); false when the node has no such id.
bool describe(const Node& n, std::uint32_t id, v4l2_query_ext_ctrl* q)
{
    std::memset(q, 0, sizeof *q);
    q->id = id;
    q->elems = 1;
    q->elem_size = 4;
    if (isClassId(n, id)) {
        q->type = V4L2_CTRL_TYPE_CTRL_CLASS;
        std::snprintf(q->name, sizeof q->name, "%s", className(classOf(id)));
        // Both flags together are how V4L2 marks a class heading, which can be neither read nor
        // written; getControl and setControl answer EACCES for it accordingly.
        q->flags = V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;
        q->elem_size = 0;
        return true;
    }
    const Control* c = n.meta ? nullptr : findControl(*n.profile, id);
    if (!c) return false;
    q->type = c->type;
    std::snprintf(q->name, sizeof q->name, "%s", c->name.c_str());
    q->minimum = c->minimum;
    q->maximum = c->maximum;
    q->step = std::uint64_t(c->step);
    q->default_value = c->defaultValue;
    q->flags = controlFlags(n, *c);
    return true;
}

void queueEvent(OpenFile& f, const v4l2_event& ev)
{
    for (v4l2_event& e : f.events)
        if (e.type == ev.type && e.id == ev.id) { // one pending event per control, merged
            // A newer event replaces the waiting one in its place in the queue but keeps the older
            // reasons: a value change still waiting, followed by a flags change, becomes one event
            // with both bits and the newest value. The queue thus holds at most one event per
            // control, however slowly it is read.
            std::uint32_t changes = e.u.ctrl.changes | ev.u.ctrl.changes;
            e = ev;
            e.u.ctrl.changes = changes;
            return;
        }
    f.events.push_back(ev);
}

// Takes the value and flags from the node as they are now, so a caller must store the new value
// before it builds the event.
v4l2_event controlEvent(const Node& n, const Control& c, std::uint32_t changes)
{
    v4l2_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = V4L2_EVENT_CTRL;
    ev.id = c.id;
    ev.u.ctrl.changes = changes;
    ev.u.ctrl.type = c.type;
    ev.u.ctrl.value = n.values.at(c.id);
    ev.u.ctrl.flags = controlFlags(n, c);
    ev.u.ctrl.minimum = c.minimum;
    ev.u.ctrl.maximum = c.maximum;
    ev.u.ctrl.step = c.step;
    ev.u.ctrl.default_value = c.defaultValue;
    ev.timestamp = monotonicNow();
    return ev;
}

void sendControlEvent(Node& n, const Control& c, std::uint32_t changes, const OpenFile* origin)
{
    for (OpenFile* f : n.files)
        for (const Subscription& sub : f->subs) {
            if (sub.id != c.id) continue;
            // The file that made the change is not told of it unless it subscribed with feedback
            // allowed. A null origin leaves nobody out.
            if (f == origin && !(sub.flags & V4L2_EVENT_SUB_FL_ALLOW_FEEDBACK)) continue;
            v4l2_event ev = controlEvent(n, c, changes);
            // The number is used up even when the event is then merged into a waiting one, so a
            // reader may see gaps.
            ev.sequence = f->eventSequence++;
            queueEvent(*f, ev);
        }
}

void applyImageControls(Node& n)
{
    const Control* b = findControl(*n.profile, V4L2_CID_BRIGHTNESS);
    // Equal limits would make the division below a division by zero.
    if (!b || b->maximum == b->minimum) return;
    // Scales the distance from the default so that the control's whole range spans 128 luma steps.
    // With a range of 0 to 255 and a default of 128, the value 255 gives 127 * 128 / 255 = 63. The
    // product is computed in 64 bits.
    int offset =
        int(std::int64_t(n.values[b->id] - b->defaultValue) * 128 / (b->maximum - b->minimum));
    n.maker.setLumaOffset(offset);
}

// The value a set would store (clamped and stepped as UVC does), or an errno.
int checkValue(const Control& c, std::int32_t* value)
{
    std::int64_t v = *value;
    if (c.type == V4L2_CTRL_TYPE_MENU) {
        // A menu index outside the limits is ERANGE; one inside them that the menu does not list
        // is EINVAL.
        if (v < c.minimum || v > c.maximum) return ERANGE;
        bool listed = false;
        for (const MenuItem& m : c.items) listed = listed || m.index == std::uint32_t(v);
        if (!listed) return EINVAL;
    } else if (c.type == V4L2_CTRL_TYPE_BOOLEAN) {
        v = v ? 1 : 0;
    } else {
        v = std::clamp<std::int64_t>(v, c.minimum, c.maximum);
        // Rounds to the nearest step counted from the minimum, not from zero, and steps back when
        // that passes the maximum. With 0 to 250 in steps of 100, 250 becomes (250 + 50) / 100 *
        // 100 = 300 and then 200. The step must not be 0.
        v = c.minimum + (v - c.minimum + c.step / 2) / c.step * c.step;
        if (v > c.maximum) v -= c.step;
    }
    *value = std::int32_t(v);
    return 0;
}

// Stores a value that passed checkValue and tells subscribers, slaves included.
void storeValue(State& s, Node& n, const Control& c, std::int32_t value, const OpenFile* origin,
    const char* how)
{
    // Which dependent controls are active must be noted before the value is stored, since that can
    // no longer be worked out afterwards.
    std::vector<std::pair<const Control*, bool>> slaves;
    for (const Control& o : n.profile->controls)
        if (o.masterId == c.id) slaves.push_back({&o, controlActive(n, o)});
    bool changed = n.values[c.id] != value;
    n.values[c.id] = value;
    logLine(s, n.path, std::string(how) + " " + c.key + " " + std::to_string(value));
    // A set to the value already held is logged but sends no event.
    if (changed) sendControlEvent(n, c, V4L2_EVENT_CTRL_CH_VALUE, origin);
    // Only the dependent controls whose state really flipped send an event. It goes out without an
    // origin, because the file that set the master did not set these and has to hear of them too.
    for (auto& [o, wasActive] : slaves)
        if (controlActive(n, *o) != wasActive)
            sendControlEvent(n, *o, V4L2_EVENT_CTRL_CH_FLAGS, nullptr);
    if (c.id == V4L2_CID_BRIGHTNESS) applyImageControls(n);
}

//------------------------------------------------------------------------------------------
// Buffers and frames
//------------------------------------------------------------------------------------------
std::uint32_t pageAlign(std::uint32_t v)
{
    std::uint32_t page = std::uint32_t(sysconf(_SC_PAGESIZE));
    // With pages of 4096 bytes, 5000 becomes 8192 and 614400, which is exactly 150 pages, stays as
    // it is.
    return (v + page - 1) / page * page;
}

// Releases this library's mapping and descriptor of each buffer. Mappings the application made
// stay valid, since the memory of a memfd lives as long as something maps it; that is the
// orphaned-buffer support reqbufs announces. The new generation makes such mappings count as old.
void freeBuffers(Node& n)
{
    for (Buffer& b : n.buffers) {
        if (b.data) real().munmap(b.data, pageAlign(b.length));
        if (b.memfd >= 0) real().close(b.memfd);
    }
    n.buffers.clear();
    n.queued.clear();
    n.done.clear();
    n.generation++;
}

// Makes all the buffers or none: a failure frees those already made. They are sized for the mode
// set at this moment, which is why format refuses a new mode while buffers exist. The caller must
// have emptied the list before.
bool allocBuffers(Node& n, std::uint32_t count)
{
    const FrameSize& sz = n.profile->formats[n.format].sizes[n.size];
    std::uint32_t length = sizeImage(sz.width, sz.height);
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < count; i++) {
        Buffer b;
        b.length = length;
        b.offset = offset;
        // With 4096-byte pages, 640x480 buffers get the offsets 0, 614400, 1228800 and so on.
        // Rounding up matters because mmap takes only offsets that are whole pages.
        offset += pageAlign(length);
        b.memfd = memfd_create("fakecam-buffer", MFD_CLOEXEC);
        if (b.memfd < 0 || ftruncate(b.memfd, pageAlign(length)) != 0) {
            // This buffer is not in the list yet, so freeBuffers would not close it.
            if (b.memfd >= 0) real().close(b.memfd);
            freeBuffers(n);
            return false;
        }
        void* p =
            real().mmap(nullptr, pageAlign(length), PROT_READ | PROT_WRITE, MAP_SHARED, b.memfd, 0);
        if (p == MAP_FAILED) {
            real().close(b.memfd);
            freeBuffers(n);
            return false;
        }
        b.data = static_cast<std::uint8_t*>(p);
        n.buffers.push_back(b);
    }
    return true;
}

// A one-shot "<node>.corrupt" request, taken (removed) by this frame: how to spoil it.
bool takeCorruptRequest(State& s, const Node& n, Damage* how)
{
    std::string path = s.dir + "/" + n.name + ".corrupt";
    std::string text;
    if (!readWhole(path, &text)) return false;
    // The lock covers this process only. Between processes the removal decides, since it succeeds
    // for just one of them, and so a request spoils one frame.
    if (unlink(path.c_str()) != 0) return false; // another process took it
    *how = text.find("truncated") != std::string::npos ? Damage::Truncated : Damage::Garbage;
    return true;
}

void fillBuffer(State& s, Node& n, Buffer& b, std::uint64_t frame)
{
    b.bytesused = std::uint32_t(n.maker.render(frame, b.data, b.length));
    b.sequence = std::uint32_t(frame);
    // The frame was complete at its due time: start + (frame + 1) intervals.
    std::uint64_t ns = std::uint64_t(n.streamStart.tv_sec) * 1000000000ull +
        std::uint64_t(n.streamStart.tv_nsec) +
        (frame + 1) * 1000000000ull * n.streamInterval.numerator / n.streamInterval.denominator;
    // Worked out from the start of the stream and not from the clock, so timestamps stay evenly
    // spaced however late the frame is collected. At 1/30 s frame 0 is 33333333 ns after the start
    // and frame 2 exactly 100 ms.
    b.timestamp.tv_sec = time_t(ns / 1000000000ull);
    b.timestamp.tv_usec = suseconds_t(ns % 1000000000ull / 1000);
    const Format& f = n.profile->formats[n.format];
    Damage how;
    // The format is tested first, so a request made during a YUYV stream stays on disk until an
    // MJPEG frame takes it.
    if (f.fourcc == V4L2_PIX_FMT_MJPEG && takeCorruptRequest(s, n, &how)) {
        b.bytesused = std::uint32_t(damageJpeg(how, b.data, b.bytesused));
        logLine(s, n.path,
            std::string("corrupt ") + (how == Damage::Truncated ? "truncated" : "garbage") +
                " sequence " + std::to_string(frame));
    }
    b.state = BufState::Done;
}

std::uint64_t readTimer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // A node opened without O_NONBLOCK has a blocking timer, and reading it before it has expired
    // would hang with the state lock held. Looking first with a zero timeout avoids that. The read
    // returns the expirations since the last one and resets the count.
    if (real().poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) return 0;
    std::uint64_t expirations = 0;
    if (real().read(fd, &expirations, sizeof expirations) != ssize_t(sizeof expirations)) return 0;
    return expirations;
}

// Frames that came due since the last look fill queued buffers; frames without a buffer
// are dropped (their sequence numbers stay unused, as with a real camera).
void advance(State& s, Node& n)
{
    // Frames are made only here, by whichever call asks for a buffer or for readiness; no thread
    // runs in the background. The owner may have lost its last descriptor already, and with it the
    // timer.
    if (!n.streaming || n.gone || !n.owner || n.owner->fds.empty()) return;
    std::uint64_t due = readTimer(n.owner->fds.front());
    for (std::uint64_t i = 0; i < due; i++) {
        std::uint64_t frame = n.ticks++;
        if (n.queued.empty()) {
            // With ticks at 10, five frames due and one buffer queued, frame 10 fills the buffer,
            // frame 11 finds none and ticks goes to 12, and this adds 5 - 1 - 1 = 3. The next
            // frame is 15, so the gap in the sequence shows that four were lost.
            n.ticks += due - i - 1; // the rest are dropped too
            break;
        }
        std::uint32_t index = n.queued.front();
        n.queued.pop_front();
        fillBuffer(s, n, n.buffers[index], frame);
        n.done.push_back(index);
    }
}

// With an interval, starts a periodic timer whose first expiry comes one interval from now, just
// when fillBuffer says frame 0 is complete: 1/30 s is 33333333 ns. Without one, the all-zero
// setting stops the timer.
void armTimer(int fd, const Interval* interval)
{
    itimerspec t{};
    if (interval) {
        std::uint64_t ns = 1000000000ull * interval->numerator / interval->denominator;
        t.it_interval.tv_sec = time_t(ns / 1000000000ull);
        t.it_interval.tv_nsec = long(ns % 1000000000ull);
        t.it_value = t.it_interval;
    }
    timerfd_settime(fd, 0, &t, nullptr);
}

void stopStreaming(State& s, Node& n, bool log)
{
    // When the last descriptor is being closed, noteClose has already taken it out of fds, and the
    // timer is left alone.
    if (n.streaming && n.owner && !n.owner->fds.empty()) {
        armTimer(n.owner->fds.front(), nullptr);
        readTimer(n.owner->fds.front());
    }
    // Logged only when a stream was running, so a STREAMOFF on an idle node leaves no line.
    if (n.streaming && log) logLine(s, n.path, "STREAMOFF frames " + std::to_string(n.delivered));
    n.streaming = false;
    n.waitingForBuffers = true;
    n.queued.clear();
    n.done.clear();
    // The buffers themselves stay allocated; the application has to queue them again before the
    // next stream can deliver.
    for (Buffer& b : n.buffers) b.state = BufState::Dequeued;
}

// Overwrites the caller's whole structure, so whatever is needed from it, such as the index, must
// be read before the call. The index must be valid, as it is not checked here.
void fillBufferInfo(const Node& n, std::uint32_t index, v4l2_buffer* out)
{
    const Buffer& b = n.buffers[index];
    std::memset(out, 0, sizeof *out);
    out->index = index;
    out->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    out->memory = V4L2_MEMORY_MMAP;
    out->m.offset = b.offset;
    out->length = b.length;
    out->field = V4L2_FIELD_NONE;
    out->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
    if (b.mappings > 0) out->flags |= V4L2_BUF_FLAG_MAPPED;
    if (b.state == BufState::Queued) out->flags |= V4L2_BUF_FLAG_QUEUED;
    if (b.state == BufState::Done) out->flags |= V4L2_BUF_FLAG_DONE;
    // While a buffer waits to be filled, its size, sequence and time would be those of an earlier
    // frame, so they are left at zero.
    if (b.state != BufState::Queued) {
        out->bytesused = b.bytesused;
        out->sequence = b.sequence;
        out->timestamp = b.timestamp;
    }
}

//------------------------------------------------------------------------------------------
// Open files
//------------------------------------------------------------------------------------------
std::uint32_t maxPriority(const Node& n)
{
    // Starts from the lowest priority, so a node without open files gives UNSET. The asking file
    // is counted too, and so it is refused only when another file stands higher.
    std::uint32_t p = V4L2_PRIORITY_UNSET;
    for (const OpenFile* f : n.files) p = std::max(p, f->priority);
    return p;
}

void releaseFile(State& s, OpenFile& f)
{
    Node& n = *f.node;
    // Only the file that owns the queue takes the stream and buffers with it; other files on the
    // same node can come and go during a stream.
    if (n.owner == &f) {
        stopStreaming(s, n, true);
        freeBuffers(n);
        n.owner = nullptr;
    }
    // The node holds a plain pointer, which must be gone before the caller lets go of the last
    // reference to the file.
    n.files.erase(std::remove(n.files.begin(), n.files.end(), &f), n.files.end());
    logLine(s, n.path, "close");
}

//------------------------------------------------------------------------------------------
// Ioctls
//------------------------------------------------------------------------------------------
bool needsPriority(unsigned long request)
{
    // The requests that change the node. dispatch refuses them with EBUSY for a file whose
    // priority is below the highest one open on the node; queries, trials and the passing of
    // buffers are not held back.
    switch (request) {
    case VIDIOC_S_FMT:
    case VIDIOC_S_PARM:
    case VIDIOC_S_CTRL:
    case VIDIOC_S_EXT_CTRLS:
    case VIDIOC_S_INPUT:
    case VIDIOC_REQBUFS:
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
    case VIDIOC_S_PRIORITY: return true;
    default: return false;
    }
}

// The ioctls a node answers; ENOTTY for every other, as the kernel does.
bool known(const Node& n, unsigned long request)
{
    switch (request) {
    case VIDIOC_QUERYCAP:
    case VIDIOC_G_PRIORITY:
    case VIDIOC_S_PRIORITY:
    case VIDIOC_ENUM_FMT:
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: return true;
    // From here on the requests are for capture nodes: a metadata node runs down to the same
    // return and says no, which becomes ENOTTY.
    case VIDIOC_ENUM_FRAMESIZES:
    case VIDIOC_ENUM_FRAMEINTERVALS:
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM:
    case VIDIOC_ENUMINPUT:
    case VIDIOC_G_INPUT:
    case VIDIOC_S_INPUT:
    case VIDIOC_CROPCAP:
    case VIDIOC_G_CROP:
    case VIDIOC_G_SELECTION:
    case VIDIOC_QUERYCTRL:
    case VIDIOC_QUERY_EXT_CTRL:
    case VIDIOC_QUERYMENU:
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL:
    case VIDIOC_G_EXT_CTRLS:
    case VIDIOC_S_EXT_CTRLS:
    case VIDIOC_TRY_EXT_CTRLS:
    case VIDIOC_SUBSCRIBE_EVENT:
    case VIDIOC_UNSUBSCRIBE_EVENT:
    case VIDIOC_DQEVENT:
    case VIDIOC_REQBUFS:
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF:
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: return !n.meta;
    default: return false;
    }
}

int querycap(const Node& n, v4l2_capability* cap)
{
    std::memset(cap, 0, sizeof *cap);
    const Profile& p = *n.profile;
    std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "%s", p.driver.c_str());
    std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", p.card.c_str());
    std::snprintf(
        reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "%s", p.bus.c_str());
    utsname u;
    unsigned a = 0, b = 0, c = 0;
    if (uname(&u) == 0) std::sscanf(u.release, "%u.%u.%u", &a, &b, &c);
    // Packs the running kernel's release the way drivers report it: 6.8.0 gives 0x060800. The last
    // part is held to 255 so that it does not run into the middle one.
    cap->version = (a << 16) | (b << 8) | std::min(c, 255u);
    // device_caps describes this node alone and capabilities the whole device. A metadata node
    // therefore shows video capture in capabilities but not in device_caps, and a program has to
    // look at the latter to tell the two nodes apart.
    cap->device_caps = n.meta ? kCapsMeta : kCapsCapture;
    cap->capabilities =
        kCapsCapture | V4L2_CAP_DEVICE_CAPS | (p.metadataNode ? V4L2_CAP_META_CAPTURE : 0);
    return 0;
}

int metaFormat(unsigned long request, v4l2_format* f)
{
    // There is one fixed metadata format, so reading, trying and setting it all give the same
    // answer.
    if (f->type != V4L2_BUF_TYPE_META_CAPTURE) return EINVAL;
    (void)request;
    std::memset(&f->fmt, 0, sizeof f->fmt);
    f->fmt.meta.dataformat = V4L2_META_FMT_UVC;
    f->fmt.meta.buffersize = kMetaBufferSize;
    return 0;
}

int format(State& s, Node& n, OpenFile& f, unsigned long request, v4l2_format* fmt)
{
    if (n.meta) return metaFormat(request, fmt);
    if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    const Profile& p = *n.profile;
    if (request == VIDIOC_G_FMT) {
        fillPix(p.formats[n.format], p.formats[n.format].sizes[n.size], &fmt->fmt.pix);
        return 0;
    }
    size_t fi, si;
    // Trying and setting both go through this choice and return its result instead of an error
    // when the wish cannot be met exactly; only setting changes the node.
    chooseMode(p, fmt->fmt.pix, &fi, &si);
    if (request == VIDIOC_S_FMT) {
        // The existing buffers were sized for the old mode, so they have to be freed with a
        // REQBUFS of 0 first.
        if (!n.buffers.empty() || n.streaming) return EBUSY;
        if (n.owner && n.owner != &f) return EBUSY;
        n.format = fi;
        n.size = si;
        // The old interval may not be offered at the new size, so it starts over from the first
        // one. An application that wants another rate has to send S_PARM after S_FMT.
        n.interval = p.formats[fi].sizes[si].intervals[0];
        n.maker.setMode(
            p.formats[fi].fourcc, p.formats[fi].sizes[si].width, p.formats[fi].sizes[si].height);
        logLine(s, n.path,
            "S_FMT " +
                modeText(p.formats[fi].fourcc, p.formats[fi].sizes[si].width,
                    p.formats[fi].sizes[si].height));
    }
    fillPix(p.formats[fi], p.formats[fi].sizes[si], &fmt->fmt.pix);
    return 0;
}

int enumFormat(const Node& n, v4l2_fmtdesc* d)
{
    // Saved because the structure is cleared before it is filled. An index past the end gives
    // EINVAL, which is how a caller counting upwards learns that the list is finished.
    std::uint32_t index = d->index, type = d->type;
    if (n.meta) {
        if (type != V4L2_BUF_TYPE_META_CAPTURE || index > 0) return EINVAL;
        std::memset(d, 0, sizeof *d);
        d->index = index;
        d->type = type;
        d->pixelformat = V4L2_META_FMT_UVC;
        std::snprintf(reinterpret_cast<char*>(d->description), sizeof d->description,
            "UVC Payload Header Metadata");
        return 0;
    }
    if (type != V4L2_BUF_TYPE_VIDEO_CAPTURE || index >= n.profile->formats.size()) return EINVAL;
    const Format& f = n.profile->formats[index];
    std::memset(d, 0, sizeof *d);
    d->index = index;
    d->type = type;
    d->pixelformat = f.fourcc;
    bool mjpeg = f.fourcc == V4L2_PIX_FMT_MJPEG;
    d->flags = mjpeg ? V4L2_FMT_FLAG_COMPRESSED : 0;
    std::snprintf(reinterpret_cast<char*>(d->description), sizeof d->description, "%s",
        mjpeg ? "Motion-JPEG" : "YUYV 4:2:2");
    return 0;
}

const Format* formatOf(const Node& n, std::uint32_t fourcc)
{
    if (n.meta) return nullptr;
    for (const Format& f : n.profile->formats)
        if (f.fourcc == fourcc) return &f;
    return nullptr;
}

int enumSizes(const Node& n, v4l2_frmsizeenum* e)
{
    const Format* f = formatOf(n, e->pixel_format);
    if (!f || e->index >= f->sizes.size()) return EINVAL;
    std::uint32_t index = e->index, fourcc = e->pixel_format;
    std::memset(e, 0, sizeof *e);
    e->index = index;
    e->pixel_format = fourcc;
    e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
    e->discrete.width = f->sizes[index].width;
    e->discrete.height = f->sizes[index].height;
    return 0;
}

int enumIntervals(const Node& n, v4l2_frmivalenum* e)
{
    const Format* f = formatOf(n, e->pixel_format);
    if (!f) return EINVAL;
    for (const FrameSize& sz : f->sizes) {
        // Only sizes the format lists exactly have intervals; nothing is rounded here, unlike in
        // chooseMode.
        if (sz.width != e->width || sz.height != e->height) continue;
        if (e->index >= sz.intervals.size()) return EINVAL;
        v4l2_frmivalenum out;
        std::memset(&out, 0, sizeof out);
        out.index = e->index;
        out.pixel_format = e->pixel_format;
        out.width = e->width;
        out.height = e->height;
        out.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        out.discrete.numerator = sz.intervals[e->index].numerator;
        out.discrete.denominator = sz.intervals[e->index].denominator;
        *e = out;
        return 0;
    }
    return EINVAL;
}

int streamParm(State& s, Node& n, unsigned long request, v4l2_streamparm* parm)
{
    if (parm->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    const FrameSize& sz = n.profile->formats[n.format].sizes[n.size];
    if (request == VIDIOC_S_PARM) {
        // A running stream keeps its rate: its timer is armed and its timestamps follow the
        // interval it started with.
        if (n.streaming) return EBUSY;
        v4l2_fract asked = parm->parm.capture.timeperframe;
        // The nearest listed interval is taken and reported back below, so the caller has to read
        // the answer to learn the real rate.
        n.interval = nearestInterval(sz.intervals, asked);
        logLine(s, n.path,
            "S_PARM " + std::to_string(asked.numerator) + "/" + std::to_string(asked.denominator) +
                " got " + intervalText(n.interval));
    }
    std::uint32_t type = parm->type;
    std::memset(parm, 0, sizeof *parm);
    parm->type = type;
    parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    parm->parm.capture.timeperframe.numerator = n.interval.numerator;
    parm->parm.capture.timeperframe.denominator = n.interval.denominator;
    return 0;
}

int selection(const Node& n, unsigned long request, void* arg)
{
    const FrameSize& sz = n.profile->formats[n.format].sizes[n.size];
    // The picture is never cropped, so the bounds and the default rectangle are both the full
    // frame of the current mode.
    v4l2_rect all{0, 0, sz.width, sz.height};
    if (request == VIDIOC_CROPCAP) {
        auto* c = static_cast<v4l2_cropcap*>(arg);
        if (c->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
        c->bounds = all;
        c->defrect = all;
        c->pixelaspect = {1, 1};
        return 0;
    }
    if (request == VIDIOC_G_CROP) return EINVAL; // no crop rectangle of its own, as UVC
    auto* sel = static_cast<v4l2_selection*>(arg);
    if (sel->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    if (sel->target != V4L2_SEL_TGT_CROP_DEFAULT && sel->target != V4L2_SEL_TGT_CROP_BOUNDS)
        return EINVAL;
    sel->r = all;
    return 0;
}

int queryControl(const Node& n, std::uint32_t rawId, v4l2_query_ext_ctrl* q)
{
    const std::uint32_t next = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
    std::uint32_t id = rawId & ~next;
    // The usual way to walk the controls: start with id 0 and the NEXT flag, then pass back each
    // id received. The first id above the given one answers, headings included, and EINVAL after
    // the last one ends the walk.
    if (rawId & V4L2_CTRL_FLAG_NEXT_CTRL) {
        for (std::uint32_t candidate : controlIds(n))
            if (candidate > id) return describe(n, candidate, q) ? 0 : EINVAL;
        return EINVAL;
    }
    if (rawId & next) return EINVAL; // compound controls only: there are none
    return describe(n, id, q) ? 0 : EINVAL;
}

int queryMenu(const Node& n, v4l2_querymenu* m)
{
    const Control* c = n.meta ? nullptr : findControl(*n.profile, m->id);
    if (!c || c->type != V4L2_CTRL_TYPE_MENU) return EINVAL;
    // Menus may have holes, so the item is looked for by its index and not by its place in the
    // list; a caller walking the range gets EINVAL for each hole.
    for (const MenuItem& item : c->items)
        if (item.index == m->index) {
            std::uint32_t id = m->id, index = m->index;
            std::memset(m, 0, sizeof *m);
            m->id = id;
            m->index = index;
            std::snprintf(
                reinterpret_cast<char*>(m->name), sizeof m->name, "%s", item.name.c_str());
            return 0;
        }
    return EINVAL;
}

int getControl(const Node& n, v4l2_control* c)
{
    if (isClassId(n, c->id)) return EACCES;
    const Control* ctl = n.meta ? nullptr : findControl(*n.profile, c->id);
    if (!ctl) return EINVAL;
    c->value = n.values.at(ctl->id);
    return 0;
}

int setControl(State& s, Node& n, OpenFile& f, v4l2_control* c)
{
    if (isClassId(n, c->id)) return EACCES;
    const Control* ctl = n.meta ? nullptr : findControl(*n.profile, c->id);
    if (!ctl) return EINVAL;
    std::int32_t v = c->value;
    // The value is checked before the state of the master, so a menu value out of range gives
    // ERANGE even when the control is inactive.
    int err = checkValue(*ctl, &v);
    if (err) return err;
    if (!controlActive(n, *ctl)) {
        logLine(
            s, n.path, "S_CTRL " + ctl->key + " " + std::to_string(c->value) + " refused EACCES");
        return EACCES; // the camera refuses a manual value while its auto mode is on
    }
    storeValue(s, n, *ctl, v, &f, "S_CTRL");
    // Returns the value really stored, which may differ from the one asked for after limiting and
    // rounding.
    c->value = v;
    return 0;
}

int extControls(State& s, Node& n, OpenFile& f, unsigned long request, v4l2_ext_controls* cs)
{
    const bool set = request == VIDIOC_S_EXT_CTRLS, get = request == VIDIOC_G_EXT_CTRLS;
    const char* name = set ? "S_EXT_CTRLS" : "TRY_EXT_CTRLS";
    std::uint32_t which = cs->which;
    if (which == V4L2_CTRL_WHICH_REQUEST_VAL) return EINVAL;
    if (which == V4L2_CTRL_WHICH_DEF_VAL && !get) return EINVAL;
    if (which != V4L2_CTRL_WHICH_CUR_VAL && which != V4L2_CTRL_WHICH_DEF_VAL) {
        // An old-style control class: it has to be one of ours.
        if (!isClassId(n, which | 1)) return EINVAL;
    }
    if (cs->count == 0) return 0;
    // A check that fails before any control is touched: error_idx is count for G and S
    // (nothing was read or changed), the failing index for TRY.
    auto refuse = [&](std::uint32_t i, int err) {
        cs->error_idx = request == VIDIOC_TRY_EXT_CTRLS ? i : cs->count;
        return err;
    };
    if (cs->count > 1024 || !cs->controls) return refuse(0, cs->controls ? EINVAL : EFAULT);
    // Every id is checked before anything is read or stored, so one unknown id refuses the whole
    // request. With an old-style class in which, each id must also belong to that class.
    for (std::uint32_t i = 0; i < cs->count; i++) {
        std::uint32_t id = cs->controls[i].id;
        const Control* ctl = n.meta ? nullptr : findControl(*n.profile, id);
        bool classOk = which == V4L2_CTRL_WHICH_CUR_VAL || which == V4L2_CTRL_WHICH_DEF_VAL ||
            classOf(id) == which;
        if (isClassId(n, id) && classOk) return refuse(i, EACCES); // write-only and read-only
        if (!ctl || !classOk) return refuse(i, EINVAL);
    }
    if (get) {
        for (std::uint32_t i = 0; i < cs->count; i++) {
            const Control* ctl = findControl(*n.profile, cs->controls[i].id);
            cs->controls[i].value =
                which == V4L2_CTRL_WHICH_DEF_VAL ? ctl->defaultValue : n.values.at(ctl->id);
        }
        return 0;
    }
    std::vector<std::int32_t> values(cs->count);
    // Dependent controls are judged against these values and not the current ones, so one request
    // can switch a master to its manual value and set the control below it, in either order.
    std::map<std::uint32_t, std::int32_t> after = n.values; // masters as this request leaves them
    for (std::uint32_t i = 0; i < cs->count; i++) {
        const Control* ctl = findControl(*n.profile, cs->controls[i].id);
        values[i] = cs->controls[i].value;
        int err = checkValue(*ctl, &values[i]);
        if (err) return refuse(i, err);
        after[ctl->id] = values[i];
    }
    // By now all values are checked, and the controls are stored one by one. A refusal at index i
    // leaves those before it changed when setting, and error_idx names the first that was not
    // applied.
    for (std::uint32_t i = 0; i < cs->count; i++) {
        const Control* ctl = findControl(*n.profile, cs->controls[i].id);
        if (ctl->masterId && after[ctl->masterId] != ctl->manualValue) {
            cs->error_idx = i;
            if (set)
                logLine(s, n.path,
                    std::string(name) + " " + ctl->key + " " +
                        std::to_string(cs->controls[i].value) + " refused EACCES");
            return EACCES;
        }
        if (set) storeValue(s, n, *ctl, values[i], &f, name);
        cs->controls[i].value = values[i];
    }
    cs->error_idx = 0;
    return 0;
}

int subscribe(Node& n, OpenFile& f, unsigned long request, v4l2_event_subscription* sub)
{
    if (request == VIDIOC_UNSUBSCRIBE_EVENT) {
        if (sub->type == V4L2_EVENT_ALL) {
            f.subs.clear();
            f.events.clear();
            return 0;
        }
        auto match = [sub](const Subscription& x) { return x.id == sub->id; };
        f.subs.erase(std::remove_if(f.subs.begin(), f.subs.end(), match), f.subs.end());
        // Events still waiting for this control go together with the subscription, so none arrives
        // after the caller has unsubscribed.
        f.events.erase(
            std::remove_if(f.events.begin(), f.events.end(),
                [sub](const v4l2_event& e) { return e.type == sub->type && e.id == sub->id; }),
            f.events.end());
        return 0;
    }
    if (sub->type != V4L2_EVENT_CTRL) return EINVAL;
    const Control* ctl = findControl(*n.profile, sub->id);
    if (!ctl && !isClassId(n, sub->id)) return EINVAL;
    bool found = false;
    // Subscribing again replaces the flags instead of adding an entry; with two entries each
    // change would use two sequence numbers and be queued twice.
    for (Subscription& x : f.subs)
        if (x.id == sub->id) {
            x.flags = sub->flags;
            found = true;
        }
    if (!found) f.subs.push_back({sub->id, sub->flags});
    if (ctl && (sub->flags & V4L2_EVENT_SUB_FL_SEND_INITIAL)) { // a class never changes
        // The first event carries both reasons, so that the subscriber learns the current value
        // and flags without a separate query.
        v4l2_event ev = controlEvent(n, *ctl, V4L2_EVENT_CTRL_CH_VALUE | V4L2_EVENT_CTRL_CH_FLAGS);
        ev.sequence = f.eventSequence++;
        queueEvent(f, ev);
    }
    return 0;
}

int dequeueEvent(OpenFile& f, v4l2_event* ev)
{
    // Answers at once when nothing is waiting, on a blocking descriptor too; a caller that wants
    // to wait polls for POLLPRI.
    if (f.events.empty()) return ENOENT;
    *ev = f.events.front();
    f.events.pop_front();
    ev->pending = std::uint32_t(f.events.size());
    return 0;
}

int reqbufs(State& s, Node& n, OpenFile& f, v4l2_requestbuffers* rb)
{
    // Filled in before the first check, so a caller can learn what is supported even from a
    // request that fails.
    rb->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP | V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
    rb->flags = 0;
    std::memset(rb->reserved, 0, sizeof rb->reserved);
    if (rb->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || rb->memory != V4L2_MEMORY_MMAP) return EINVAL;
    if (n.owner && n.owner != &f) return EBUSY;
    if (n.streaming) return EBUSY;
    // Old buffers go before new ones are made, so each successful request starts from a fresh set.
    // A count of 0 stops after that and gives up the queue, so that another file can claim it.
    freeBuffers(n);
    if (rb->count == 0) {
        n.owner = nullptr;
        return 0;
    }
    // The application may get fewer buffers than it asked for and has to read the granted number
    // back from count.
    std::uint32_t count = std::min(rb->count, kMaxBuffers);
    if (!allocBuffers(n, count)) return ENOMEM;
    n.owner = &f;
    n.waitingForBuffers = true;
    rb->count = count;
    logLine(s, n.path, "REQBUFS " + std::to_string(count));
    return 0;
}

int bufferIndex(const Node& n, const v4l2_buffer* b)
{
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
    if (b->memory != V4L2_MEMORY_MMAP || b->index >= n.buffers.size()) return -EINVAL;
    return int(b->index);
}

int queryBuffer(const Node& n, v4l2_buffer* b)
{
    int index = bufferIndex(n, b);
    // Unlike QBUF, a query does not insist on the memory type: with the right buffer type a valid
    // index is enough.
    if (index < 0 && b->type == V4L2_BUF_TYPE_VIDEO_CAPTURE && b->index < n.buffers.size())
        index = int(b->index);
    if (index < 0) return EINVAL;
    fillBufferInfo(n, std::uint32_t(index), b);
    return 0;
}

int queueBuffer(Node& n, OpenFile& f, v4l2_buffer* b)
{
    // Another file's queue is EBUSY; with no owner there are no buffers at all, which is EINVAL.
    if (n.owner != &f) return n.owner ? EBUSY : EINVAL;
    if (b->flags & V4L2_BUF_FLAG_REQUEST_FD) return EBADR;
    int index = bufferIndex(n, b);
    if (index < 0) return EINVAL;
    Buffer& buf = n.buffers[std::size_t(index)];
    // A buffer that is waiting or filled belongs to the node until it is dequeued; accepting it
    // twice would put its index in the queue twice.
    if (buf.state != BufState::Dequeued) return EINVAL;
    buf.state = BufState::Queued;
    // Buffers are filled in the order they were queued. This also works before STREAMON, and
    // applications normally queue all of them first so that the earliest frames are not dropped.
    n.queued.push_back(std::uint32_t(index));
    n.waitingForBuffers = false;
    fillBufferInfo(n, std::uint32_t(index), b);
    return 0;
}

int streamOn(State& s, Node& n, OpenFile& f, const int* type, bool on)
{
    if (*type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    if (n.owner && n.owner != &f) return EBUSY;
    if (!on) {
        stopStreaming(s, n, true);
        return 0;
    }
    if (n.buffers.empty()) return EINVAL;
    // A second STREAMON changes nothing; restarting the count and the clock here would break the
    // sequence numbers of the running stream.
    if (n.streaming) return 0;
    n.streaming = true;
    n.ticks = 0;
    n.delivered = 0;
    n.streamInterval = n.interval;
    // Taken right before the timer is armed, so that the computed timestamps and the timer's
    // expirations run from nearly the same moment.
    n.streamStart = monotonicNow();
    armTimer(f.fds.front(), &n.interval);
    const Format& fmt = n.profile->formats[n.format];
    logLine(s, n.path,
        "STREAMON " + modeText(fmt.fourcc, fmt.sizes[n.size].width, fmt.sizes[n.size].height) +
            " " + intervalText(n.interval));
    return 0;
}

// Takes a finished buffer: 0, EAGAIN when none is ready yet, or another errno.
int takeBuffer(State& s, Node& n, OpenFile& f, v4l2_buffer* b)
{
    if (n.owner != &f) return n.owner ? EBUSY : EINVAL;
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP) return EINVAL;
    if (!n.streaming) return EINVAL;
    // Fills whatever has come due before looking, since nothing else may have done so since the
    // last call.
    advance(s, n);
    if (n.done.empty()) return EAGAIN;
    std::uint32_t index = n.done.front();
    n.done.pop_front();
    // Changed before the information is filled in, so that the returned flags no longer show the
    // buffer as done.
    n.buffers[index].state = BufState::Dequeued;
    fillBufferInfo(n, index, b);
    if (n.delivered++ == 0)
        logLine(s, n.path, "first-frame sequence " + std::to_string(n.buffers[index].sequence));
    return 0;
}

int dispatch(State& s, Node& n, OpenFile& f, unsigned long request, void* arg)
{
    // The order of the checks decides the error: an unknown request is ENOTTY even with a null
    // argument, and a null argument comes before the priority check. DQBUF is absent from the
    // switches below because nodeIoctl handles it itself, as it may have to wait.
    if (!known(n, request)) return ENOTTY;
    if (!arg) return EFAULT;
    if (needsPriority(request) && f.priority < maxPriority(n)) return EBUSY;
    switch (request) {
    case VIDIOC_QUERYCAP: return querycap(n, static_cast<v4l2_capability*>(arg));
    case VIDIOC_G_PRIORITY: *static_cast<std::uint32_t*>(arg) = maxPriority(n); return 0;
    case VIDIOC_S_PRIORITY: {
        std::uint32_t p = *static_cast<std::uint32_t*>(arg);
        if (p != V4L2_PRIORITY_BACKGROUND && p != V4L2_PRIORITY_INTERACTIVE &&
            p != V4L2_PRIORITY_RECORD)
            return EINVAL;
        f.priority = p;
        return 0;
    }
    case VIDIOC_ENUM_FMT: return enumFormat(n, static_cast<v4l2_fmtdesc*>(arg));
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: return format(s, n, f, request, static_cast<v4l2_format*>(arg));
    default: break;
    }
    switch (request) {
    case VIDIOC_ENUM_FRAMESIZES: return enumSizes(n, static_cast<v4l2_frmsizeenum*>(arg));
    case VIDIOC_ENUM_FRAMEINTERVALS: return enumIntervals(n, static_cast<v4l2_frmivalenum*>(arg));
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: return streamParm(s, n, request, static_cast<v4l2_streamparm*>(arg));
    case VIDIOC_ENUMINPUT: {
        auto* in = static_cast<v4l2_input*>(arg);
        if (in->index != 0) return EINVAL;
        std::memset(in, 0, sizeof *in);
        std::snprintf(reinterpret_cast<char*>(in->name), sizeof in->name, "Camera 1");
        in->type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    case VIDIOC_G_INPUT: *static_cast<int*>(arg) = 0; return 0;
    case VIDIOC_S_INPUT: return *static_cast<int*>(arg) == 0 ? 0 : EINVAL;
    case VIDIOC_CROPCAP:
    case VIDIOC_G_CROP:
    case VIDIOC_G_SELECTION: return selection(n, request, arg);
    // The old query is answered through the extended one, so both agree on ids, flags and the walk
    // with NEXT. The 64-bit limits are narrowed to the 32 bits of the old structure.
    case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        v4l2_query_ext_ctrl e;
        int err = queryControl(n, q->id, &e);
        if (err) return err;
        std::memset(q, 0, sizeof *q);
        q->id = e.id;
        q->type = e.type;
        std::memcpy(q->name, e.name, sizeof q->name);
        q->minimum = std::int32_t(e.minimum);
        q->maximum = std::int32_t(e.maximum);
        q->step = std::int32_t(e.step);
        q->default_value = std::int32_t(e.default_value);
        q->flags = e.flags;
        return 0;
    }
    case VIDIOC_QUERY_EXT_CTRL: {
        auto* q = static_cast<v4l2_query_ext_ctrl*>(arg);
        return queryControl(n, q->id, q);
    }
    case VIDIOC_QUERYMENU: return queryMenu(n, static_cast<v4l2_querymenu*>(arg));
    case VIDIOC_G_CTRL: return getControl(n, static_cast<v4l2_control*>(arg));
    case VIDIOC_S_CTRL: return setControl(s, n, f, static_cast<v4l2_control*>(arg));
    case VIDIOC_G_EXT_CTRLS:
    case VIDIOC_S_EXT_CTRLS:
    case VIDIOC_TRY_EXT_CTRLS:
        return extControls(s, n, f, request, static_cast<v4l2_ext_controls*>(arg));
    case VIDIOC_SUBSCRIBE_EVENT:
    case VIDIOC_UNSUBSCRIBE_EVENT:
        return subscribe(n, f, request, static_cast<v4l2_event_subscription*>(arg));
    case VIDIOC_DQEVENT: return dequeueEvent(f, static_cast<v4l2_event*>(arg));
    case VIDIOC_REQBUFS: return reqbufs(s, n, f, static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF: return queryBuffer(n, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_QBUF: return queueBuffer(n, f, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
        return streamOn(s, n, f, static_cast<int*>(arg), request == VIDIOC_STREAMON);
    default: return ENOTTY;
    }
}

// Asked for at each wait and not remembered from the open, because a program can change the flag
// with fcntl at any time.
bool nonBlocking(int fd) { return (real().fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

} // namespace

//------------------------------------------------------------------------------------------
// Paths and descriptors
//------------------------------------------------------------------------------------------
bool active() { return state().active; }

bool isNodePath(const char* path)
{
    State& s = state();
    // Tested before the lock is taken, so that paths which cannot match cost little. The path is
    // then compared as text: a relative path or a symbolic link to a node is not recognised.
    if (!s.active || !path || std::strncmp(path, "/", 1) != 0) return false;
    std::lock_guard<std::mutex> hold(s.lock);
    refresh(s);
    return s.nodes.count(path) != 0;
}

bool statNode(const char* path, struct stat* st)
{
    State& s = state();
    if (!s.active || !path) return false;
    std::lock_guard<std::mutex> hold(s.lock);
    refresh(s);
    auto it = s.nodes.find(path);
    if (it == s.nodes.end()) return false;
    const Node& n = *it->second;
    std::memset(st, 0, sizeof *st);
    // Looks like a character device with the video4linux major number 81, the same number
    // openSysEntry answers for under /sys/dev/char, so a program can get from the device to its
    // uevent entry.
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(81, n.minor);
    st->st_dev = makedev(0, 5);
    st->st_ino = 1000 + n.minor;
    st->st_nlink = 1;
    st->st_gid = 44; // the video group
    st->st_blksize = 4096;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    st->st_atim = st->st_mtim = st->st_ctim = now;
    return true;
}

int openNode(const char* path, int flags)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    refresh(s);
    auto it = s.nodes.find(path);
    if (it == s.nodes.end()) {
        errno = ENOENT;
        return -1;
    }
    int tflags =
        ((flags & O_NONBLOCK) ? TFD_NONBLOCK : 0) | ((flags & O_CLOEXEC) ? TFD_CLOEXEC : 0);
    // The descriptor handed out is a real timerfd. The kernel can therefore poll, duplicate and
    // close it like any other, and while streaming it becomes readable when a frame is due. The
    // caller's O_NONBLOCK and O_CLOEXEC are carried over to it.
    int fd = timerfd_create(CLOCK_MONOTONIC, tflags);
    if (fd < 0) return -1;
    auto f = std::make_shared<OpenFile>();
    f->node = it->second;
    f->fds.push_back(fd);
    it->second->files.push_back(f.get());
    // The map holds the shared reference that keeps the OpenFile alive; the node's list has only
    // the plain pointer.
    s.files[fd] = f;
    markFd(fd, 1, true);
    logLine(s, it->second->path, "open");
    return fd;
}

int openSysEntry(const char* path)
{
    State& s = state();
    static const char kPrefix[] = "/sys/dev/char/81:";
    if (!s.active || !path || std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return -1;
    unsigned minor = 0;
    char tail[16] = "";
    // Both parts must match: /sys/dev/char/81:42/uevent gives minor 42 and the tail "uevent", and
    // other entries of that directory get -1.
    if (std::sscanf(path + sizeof kPrefix - 1, "%u/%15s", &minor, tail) != 2 ||
        std::strcmp(tail, "uevent") != 0)
        return -1;
    // Put together under the lock; the file work comes after it. A node at /dev/video42 reads
    // DEVNAME=video42, as the kernel writes the name without /dev/.
    std::string text;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        refresh(s);
        for (auto& [p, n] : s.nodes)
            if (n->minor == minor)
                text = "MAJOR=81\nMINOR=" + std::to_string(minor) +
                    "\nDEVNAME=" + (p.compare(0, 5, "/dev/") == 0 ? p.substr(5) : n->name) + "\n";
    }
    if (text.empty()) return -1;
    // The text goes into an anonymous file that is rewound after writing, so the caller can read
    // it from the start like the real entry.
    int fd = memfd_create("fakecam-uevent", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (real().write(fd, text.data(), text.size()) != ssize_t(text.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        real().close(fd);
        return -1;
    }
    return fd;
}

bool isNodeFd(int fd)
{
    if (fd < 0) return false;
    // A relaxed load will do because this is only a first sorting: the functions here that go on
    // to use the file look it up again under the lock.
    if (fd < kFastFds) return (g_fast[fd].load(std::memory_order_relaxed) & 1) != 0;
    if (!g_anyLarge) return false;
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.files.count(fd) != 0;
}

bool statNodeFd(int fd, struct stat* st)
{
    if (!isNodeFd(fd)) return false;
    // The path is copied out and the lock released before statNode is called, because statNode
    // takes the same lock and a std::mutex cannot be taken twice by one thread.
    std::string path;
    {
        State& s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        auto f = fileOf(s, fd);
        if (!f) return false;
        path = f->node->path;
    }
    if (statNode(path.c_str(), st)) return true;
    // Unplugged: the open file still looks like the node it was.
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFCHR | 0660;
    return true;
}

void noteDup(int oldFd, int newFd)
{
    // A negative number is a dup that failed. Otherwise the new descriptor joins the same open
    // file, so closing either one leaves the stream and the buffers to the other.
    if (newFd < 0 || !isNodeFd(oldFd)) return;
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto f = fileOf(s, oldFd);
    if (!f) return;
    f->fds.push_back(newFd);
    s.files[newFd] = f;
    markFd(newFd, 1, true);
}

void noteClose(int fd)
{
    if (fd < 0) return;
    // For a large descriptor both bits are assumed once any large one has been marked; the maps
    // then tell whether it is a node, an epoll set or neither.
    std::uint8_t kind = fd < kFastFds ? g_fast[fd].load() : (g_anyLarge ? 3 : 0);
    if (!kind) return;
    State& s = state();
    if (getpid() != s.pid) {
        // A forked child closing what it inherited (as a spawn does before exec): the
        // open file stays the parent's, and the lock may be held by a thread that does
        // not exist here.
        markFd(fd, 3, false);
        return;
    }
    std::lock_guard<std::mutex> hold(s.lock);
    if (kind & 2) {
        s.epolls.erase(fd);
        markFd(fd, 2, false);
    }
    auto f = fileOf(s, fd);
    if (!f) return;
    s.files.erase(fd);
    markFd(fd, 1, false);
    f->fds.erase(std::remove(f->fds.begin(), f->fds.end(), fd), f->fds.end());
    // The number may soon be given to some other file, so registrations under it must go from
    // every epoll set, or they would be taken for that file's.
    for (auto& [ep, regs] : s.epolls)
        regs.erase(std::remove_if(
                       regs.begin(), regs.end(), [fd](const EpollReg& r) { return r.fd == fd; }),
            regs.end());
    if (!f->fds.empty()) {
        // The timer is armed on the open file; it lives on in the other descriptors.
        return;
    }
    // The map entry is gone already; the local f is what keeps the object alive while it is
    // released.
    releaseFile(s, *f);
}

//------------------------------------------------------------------------------------------
// Calls on a node's descriptor
//------------------------------------------------------------------------------------------
int nodeIoctl(int fd, unsigned long request, void* arg)
{
    State& s = state();
    std::unique_lock<std::mutex> hold(s.lock);
    // Goes round again only for a DQBUF that has to wait. Each round looks the descriptor up
    // afresh, because while the lock was free another thread may have closed it or stopped the
    // stream, or the camera may have been unplugged.
    for (;;) {
        refresh(s);
        auto f = fileOf(s, fd);
        if (!f) {
            errno = EBADF;
            return -1;
        }
        Node& n = *f->node;
        if (n.gone) {
            errno = ENODEV;
            return -1;
        }
        int err;
        // Handled apart from dispatch because it can wait. EAGAIN comes only from a running stream
        // with no frame ready; every other error returns at once, on a blocking descriptor too.
        if (request == VIDIOC_DQBUF && !n.meta && arg) {
            err = takeBuffer(s, n, *f, static_cast<v4l2_buffer*>(arg));
            if (err == EAGAIN && !nonBlocking(fd)) {
                // Blocking: wait for the next frame (or a change) without the lock.
                hold.unlock();
                // The timer wakes the wait when a frame is due. The limit of 100 ms makes sure
                // that unplugging, which does not touch the timer, is noticed soon.
                pollfd p{fd, POLLIN, 0};
                real().poll(&p, 1, 100);
                hold.lock();
                continue;
            }
        } else {
            err = dispatch(s, n, *f, request, arg);
        }
        if (s.trace) {
            char line[96];
            // Written after the call, so the first word of the argument is shown as the call left
            // it.
            std::snprintf(line, sizeof line, "ioctl nr %lu type %u -> %d", request & 0xff,
                arg ? *static_cast<std::uint32_t*>(arg) : 0, err);
            logLine(s, n.path, line);
        }
        if (err) {
            errno = err;
            return -1;
        }
        return 0;
    }
}

void* nodeMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    refresh(s);
    auto f = fileOf(s, fd);
    if (!f) {
        errno = EBADF;
        return MAP_FAILED;
    }
    Node& n = *f->node;
    if (n.gone) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    for (std::uint32_t i = 0; i < n.buffers.size(); i++) {
        Buffer& b = n.buffers[i];
        if (off_t(b.offset) != offset) continue;
        // The length may run to the end of the last page. The mapping must be shared, since a
        // private one need not show the frames written later, and readable.
        if (length == 0 || length > pageAlign(b.length) || !(flags & MAP_SHARED) ||
            !(prot & PROT_READ))
            break;
        // Offset 0, because each buffer has a memfd of its own and the offset the application
        // passed has only served to find it.
        void* p = real().mmap(addr, length, prot, flags, b.memfd, 0);
        if (p == MAP_FAILED) return p;
        b.mappings++;
        // Remembered with the present generation, so that noteMunmap lowers the count of this very
        // buffer and not of a later one with the same index.
        s.mappings.push_back({std::uintptr_t(p), length, f->node, n.generation, i});
        return p;
    }
    errno = EINVAL;
    return MAP_FAILED;
}

void noteMunmap(void* addr, size_t length)
{
    State& s = state();
    // Left before the lock when the emulation is off.
    if (!s.active) return;
    std::lock_guard<std::mutex> hold(s.lock);
    std::uintptr_t a = std::uintptr_t(addr);
    for (size_t i = 0; i < s.mappings.size();) {
        Mapping& m = s.mappings[i];
        // A mapping counts as removed when its first address lies in the unmapped range, so one
        // call over a wide range can remove several. The index is not advanced after an erase, as
        // the next entry has moved into its place.
        if (m.start >= a && m.start < a + length) {
            auto n = m.node.lock();
            // After a new REQBUFS the generation differs and the count is left alone; otherwise
            // unmapping an old buffer 0 would lower the count of the new buffer 0.
            if (n && n->generation == m.generation && m.index < n->buffers.size())
                n->buffers[m.index].mappings--;
            s.mappings.erase(s.mappings.begin() + long(i));
        } else {
            i++;
        }
    }
}

//------------------------------------------------------------------------------------------
// Readiness
//------------------------------------------------------------------------------------------
namespace {

// As vb2 and the V4L2 event code answer poll; the lock is held.
short readiness(State& s, OpenFile& f, short events)
{
    Node& n = *f.node;
    // An unplugged camera reports an error and a hangup whatever was asked for, so that a waiting
    // program wakes and meets ENODEV at its next ioctl.
    if (n.gone) return short(POLLERR | POLLHUP | (events & POLLPRI));
    short r = f.events.empty() ? 0 : POLLPRI;
    // Frames are brought up to date only when the caller waits for input; one that waits for
    // control events alone leaves the timer unread.
    if (events & (POLLIN | POLLRDNORM)) {
        advance(s, n);
        // Polling for frames before STREAMON, or with no buffer queued since the last REQBUFS or
        // STREAMOFF, is an error and not a wait, since no frame could come.
        if (n.meta || !n.streaming || n.waitingForBuffers)
            r |= POLLERR;
        else if (!n.done.empty())
            r |= POLLIN | POLLRDNORM;
    }
    // Like the kernel, gives back only what was asked for, plus errors and hangups, which need not
    // be asked for.
    return short(r & (events | POLLERR | POLLHUP));
}

int remainingMs(const timespec& deadline)
{
    timespec now = monotonicNow();
    // Rounded towards zero, so less than a millisecond left counts as none. The upper limit keeps
    // the result within an int.
    long long ms =
        (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
    return ms < 0 ? 0 : int(std::min<long long>(ms, 1 << 30));
}

timespec deadlineAfter(int ms)
{
    timespec t = monotonicNow();
    t.tv_sec += ms / 1000;
    // At 0.7 s past a second, 1500 ms adds one second and 500 ms; the 1.2 s of nanoseconds are
    // then carried over, because tv_nsec has to stay below one second.
    t.tv_nsec += long(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec++;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

constexpr int kSliceMs = 100; // longest wait before looking again (unplug, events)

} // namespace

// Gives POLLNVAL for a descriptor that is not a node, or no longer one. It takes the lock itself,
// so it must not be called with the lock held.
short nodeReadiness(int fd, short events)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    refresh(s);
    auto f = fileOf(s, fd);
    if (!f) return POLLNVAL;
    return readiness(s, *f, events);
}

// Waits on nodes and ordinary descriptors together. What a node reports is worked out here, while
// the real ppoll watches the other descriptors and the nodes' timers, in slices of at most
// kSliceMs until something is ready or the time is up. A timeout of 0 makes one pass, and a
// negative one waits without end.
int pollWithNodes(struct pollfd* fds, nfds_t count, int timeoutMs, const sigset_t* mask)
{
    // The caller's wishes are kept aside because the events of nodes are overwritten for the real
    // call and have to be put back after it.
    std::vector<short> want(count);
    std::vector<char> ours(count);
    for (nfds_t i = 0; i < count; i++) {
        want[i] = fds[i].events;
        ours[i] = isNodeFd(fds[i].fd);
    }
    timespec deadline = deadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        std::vector<short> rev(count, 0);
        bool ready = false;
        for (nfds_t i = 0; i < count; i++)
            if (ours[i]) ready |= (rev[i] = nodeReadiness(fds[i].fd, want[i])) != 0;
        // A ready node makes the wait zero, but the real call is still made so that ordinary
        // descriptors ready at the same moment are reported along with it.
        int slice =
            ready ? 0 : (timeoutMs < 0 ? kSliceMs : std::min(kSliceMs, remainingMs(deadline)));
        for (nfds_t i = 0; i < count; i++)
            if (ours[i]) fds[i].events = POLLIN; // the timer: a frame may be due
        timespec ts{slice / 1000, long(slice % 1000) * 1000000L};
        int r = real().ppoll(fds, count, &ts, mask);
        int saved = errno;
        int n = 0;
        for (nfds_t i = 0; i < count; i++) {
            if (ours[i]) {
                fds[i].events = want[i];
                // The timer only says that a frame time has passed. The node is asked again,
                // because without a queued buffer that frame was dropped and there is still
                // nothing to report.
                if (!ready && r > 0 && (fds[i].revents & POLLIN))
                    rev[i] = nodeReadiness(fds[i].fd, want[i]);
                fds[i].revents = r < 0 ? 0 : rev[i];
            }
            if (fds[i].revents) n++;
        }
        if (r < 0) {
            // Saved right after the call, since the work in between may change errno.
            errno = saved;
            return -1;
        }
        if (n > 0) return n;
        if (timeoutMs >= 0 && remainingMs(deadline) == 0) return 0;
    }
}

// Registers the node's timer in the real epoll set with a tagged value, and keeps the caller's
// events and data in the registry for epollWait.
int epollControl(int epfd, int op, int fd, void* event)
{
    auto* ev = static_cast<epoll_event*>(event);
    epoll_event mine{};
    if (ev) {
        mine.events = EPOLLIN;
        mine.data.u64 = kEpollTag | std::uint32_t(fd);
    }
    // The real call goes first, so a wrong operation, such as adding twice, fails with the
    // kernel's own error and leaves the registry unchanged.
    int r = real().epoll_ctl(epfd, op, fd, ev ? &mine : nullptr);
    if (r != 0) return r;
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    std::vector<EpollReg>& regs = s.epolls[epfd];
    // Removing the old entry first lets adding, changing and deleting share the same steps: the
    // first two then put in a new entry, and a deletion leaves none.
    regs.erase(
        std::remove_if(regs.begin(), regs.end(), [fd](const EpollReg& x) { return x.fd == fd; }),
        regs.end());
    if (op != EPOLL_CTL_DEL && ev) regs.push_back({fd, ev->events, ev->data});
    markFd(epfd, 2, true);
    return 0;
}

bool epollHasNodes(int epfd)
{
    if (epfd < 0) return false;
    // The bit stays set after the last node has been deleted from the set, so a set bit only means
    // that the registry has to be asked.
    if (epfd < kFastFds && !(g_fast[epfd].load() & 2)) return false;
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.epolls.find(epfd);
    return it != s.epolls.end() && !it->second.empty();
}

void noteEpollClose(int epfd) { noteClose(epfd); }

// The epoll counterpart of pollWithNodes: events of ordinary descriptors come from the real call,
// those of nodes from nodeReadiness with the caller's own data, and the tagged timer events are
// taken out.
int epollWait(int epfd, void* out, int maxEvents, int timeoutMs, const sigset_t* mask)
{
    auto* events = static_cast<epoll_event*>(out);
    if (maxEvents <= 0) {
        errno = EINVAL;
        return -1;
    }
    timespec deadline = deadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // Copied afresh in each round, so that changes made by another thread are seen. The lock
        // is released before the nodes are asked, because nodeReadiness takes it.
        std::vector<EpollReg> regs;
        {
            State& s = state();
            std::lock_guard<std::mutex> hold(s.lock);
            regs = s.epolls[epfd];
        }
        auto ours = [&]() {
            std::vector<epoll_event> found;
            for (const EpollReg& r : regs) {
                // The low 16 bits of the epoll events have the same values as those of poll, and
                // flags such as EPOLLET lie above them. The result goes through an unsigned 16-bit
                // type on its way back so that no sign bit spreads into the upper half.
                short rev = nodeReadiness(r.fd, short(r.events & 0xffff));
                if (rev && rev != POLLNVAL)
                    found.push_back({std::uint32_t(std::uint16_t(rev)), r.data});
            }
            return found;
        };
        std::vector<epoll_event> mine = ours();
        int slice = !mine.empty()
            ? 0
            : (timeoutMs < 0 ? kSliceMs : std::min(kSliceMs, remainingMs(deadline)));
        int r = real().epoll_pwait(epfd, events, maxEvents, slice, mask);
        if (r < 0) return r;
        int n = 0;
        bool timerFired = false;
        for (int i = 0; i < r; i++) {
            if ((events[i].data.u64 & 0xffffffff00000000ull) == kEpollTag) {
                timerFired = true;
                continue;
            }
            // Moves the events to be kept to the front of the caller's array; n never passes i, so
            // nothing unread is overwritten.
            events[n++] = events[i];
        }
        // A fired timer means that a frame may have arrived during the wait, so the nodes are
        // looked at once more before the result is counted.
        if (mine.empty() && timerFired) mine = ours();
        // Node events that find no room in the array are not lost, since readiness is worked out
        // again at the next call.
        for (const epoll_event& e : mine)
            if (n < maxEvents) events[n++] = e;
        if (n > 0) return n;
        if (timeoutMs >= 0 && remainingMs(deadline) == 0) return 0;
    }
}

} // namespace fakecam
