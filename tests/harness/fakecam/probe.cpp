// fakecam_probe: a plain V4L2 client for the emulator's own tests, run under fakecam-run.
//   fakecam_probe stream <node> <YUYV|MJPG> <width> <height> <fps> <frames> [blocking]
//       streams frames with mmap buffers, waiting in poll (or in a blocking DQBUF), and
//       prints one "frame <sequence> <bytes> <first two bytes>" line per frame
//   fakecam_probe fork <node>
//       streams, lets a forked child close the inherited descriptor (as a spawn does
//       before exec), then checks that frames still come
//   fakecam_probe unplug <node>
//       streams, unplugs the node through $FAKECAM_DIR/cameras, checks what the kernel
//       gives (POLLERR and POLLHUP, then ENODEV), plugs it back and streams again
// Exit status 0 when everything behaved; otherwise a line on stderr says what did not.
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wait.h"

namespace {

// Drives one camera node through the V4L2 streaming calls and turns the first thing that goes
// wrong into a line on stderr and exit status 1. main picks a mode by its first argument, and each
// mode works through a Stream: start must succeed before frame is called, and stop releases
// everything so that the same object can start again. The unplug mode edits the camera list
// between two such runs, while the fork mode keeps one run going past a child's exit.
int fail(const std::string& what)
{
    std::fprintf(
        stderr, "fakecam_probe: %s (errno %d %s)\n", what.c_str(), errno, std::strerror(errno));
    return 1;
}

// Monotonic seconds, so setting the wall clock during a run cannot distort the measured duration.
double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// One descriptor and its mapped buffers. maps and lengths run in parallel, and position i belongs
// to the driver's buffer i. A mode that fails returns without calling stop and leaves the release
// to process exit.
struct Stream {
    int fd = -1;
    std::vector<void*> maps;
    std::vector<size_t> lengths;

    // Opens, sets the mode, maps and queues four buffers and starts streaming.
    bool start(const char* node, std::uint32_t fourcc, int w, int h, int fps, bool blocking)
    {
        // With O_NONBLOCK a DQBUF returns at once, so the waiting is done in poll; without it
        // DQBUF itself waits.
        fd = open(node, O_RDWR | (blocking ? 0 : O_NONBLOCK));
        // fail returns 1, so its negation prints the message and gives false in one statement.
        if (fd < 0) return !fail(std::string("open ") + node);
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.pixelformat = fourcc;
        f.fmt.pix.width = std::uint32_t(w);
        f.fmt.pix.height = std::uint32_t(h);
        if (ioctl(fd, VIDIOC_S_FMT, &f) != 0) return !fail("S_FMT");
        v4l2_streamparm p{};
        p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // V4L2 takes seconds per frame, the inverse of the rate: 30 fps becomes 1/30.
        p.parm.capture.timeperframe = {1, std::uint32_t(fps)};
        if (ioctl(fd, VIDIOC_S_PARM, &p) != 0) return !fail("S_PARM");
        v4l2_requestbuffers rb{};
        rb.count = 4;
        rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        rb.memory = V4L2_MEMORY_MMAP;
        if (ioctl(fd, VIDIOC_REQBUFS, &rb) != 0) return !fail("REQBUFS");
        // REQBUFS writes back the number of buffers granted, which may differ from the 4 asked
        // for, so the loop trusts rb.count.
        for (std::uint32_t i = 0; i < rb.count; i++) {
            v4l2_buffer b{};
            b.index = i;
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            if (ioctl(fd, VIDIOC_QUERYBUF, &b) != 0) return !fail("QUERYBUF");
            // QUERYBUF has filled in the length and the offset. The offset is only a token that
            // tells mmap which buffer is meant.
            void* m = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
            if (m == MAP_FAILED) return !fail("mmap");
            maps.push_back(m);
            lengths.push_back(b.length);
            // Buffers are queued before STREAMON so that the first frame has somewhere to go.
            if (ioctl(fd, VIDIOC_QBUF, &b) != 0) return !fail("QBUF");
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctl(fd, VIDIOC_STREAMON, &type) != 0) return !fail("STREAMON");
        return true;
    }

    // Waits for and takes one frame, then queues its buffer again; false on an error.
    bool frame(bool blocking, v4l2_buffer* b, bool print)
    {
        if (!blocking) {
            pollfd p{fd, POLLIN, 0};
            int r = poll(&p, 1, 5000);
            // A result of 0 is the five-second timeout. A result of 1 may also mean POLLERR alone,
            // hence the separate test for POLLIN.
            if (r != 1 || !(p.revents & POLLIN))
                return !fail("poll gave no frame, revents " + std::to_string(p.revents));
        }
        *b = v4l2_buffer{};
        b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b->memory = V4L2_MEMORY_MMAP;
        if (ioctl(fd, VIDIOC_DQBUF, b) != 0) return !fail("DQBUF");
        // The buffer belongs to the program only until the QBUF below, so its bytes are read and
        // printed first.
        const unsigned char* d = static_cast<const unsigned char*>(maps[b->index]);
        if (print) std::printf("frame %u %u %02x%02x\n", b->sequence, b->bytesused, d[0], d[1]);
        if (ioctl(fd, VIDIOC_QBUF, b) != 0) return !fail("QBUF again");
        return true;
    }

    void stop()
    {
        for (size_t i = 0; i < maps.size(); i++) munmap(maps[i], lengths[i]);
        // start appends to these vectors, so they must be empty or a second run would look up old
        // mappings.
        maps.clear();
        lengths.clear();
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// Puts the first character in the lowest byte, as V4L2 does: "YUYV" gives 0x56595559. The string
// must have at least four characters.
std::uint32_t fourccOf(const char* s)
{
    return std::uint32_t(s[0]) | std::uint32_t(s[1]) << 8 | std::uint32_t(s[2]) << 16 |
        std::uint32_t(s[3]) << 24;
}

// Writes a sibling file and renames it over the target, so a reader sees the old list or the new
// one but never half of it.
bool rewrite(const std::string& path, const std::string& text)
{
    std::string tmp = path + ".tmp";
    {
        // The stream lives in its own block so that it is flushed and closed before the rename.
        std::ofstream out(tmp);
        out << text;
        if (!out) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

int stream(int argc, char** argv)
{
    if (argc < 8) return fail("usage: stream <node> <fourcc> <w> <h> <fps> <frames> [blocking]");
    bool blocking = argc > 8 && std::strcmp(argv[8], "blocking") == 0;
    Stream s;
    if (!s.start(argv[2], fourccOf(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
            std::atoi(argv[6]), blocking))
        return 1;
    int frames = std::atoi(argv[7]);
    // Taken after start, so the time covers the wait for the first frame but not opening and
    // mapping.
    double t0 = now();
    for (int i = 0; i < frames; i++) {
        v4l2_buffer b;
        if (!s.frame(blocking, &b, true)) return 1;
    }
    std::printf("seconds %.3f\n", now() - t0);
    s.stop();
    return 0;
}

int unplugTest(int argc, char** argv)
{
    if (argc < 3 || !std::getenv("FAKECAM_DIR"))
        return fail("usage: unplug <node>, with FAKECAM_DIR");
    const char* node = argv[2];
    std::string cameras = std::string(std::getenv("FAKECAM_DIR")) + "/cameras";
    std::ifstream in(cameras);
    std::stringstream all;
    all << in.rdbuf();
    std::string before = all.str(), without;
    std::istringstream lines(before);
    // Drops the node's own line. The added space keeps a longer name from matching: "/dev/video4 "
    // is no prefix of a line for /dev/video42.
    for (std::string l; std::getline(lines, l);)
        if (l.compare(0, std::strlen(node) + 1, std::string(node) + " ") != 0) without += l + "\n";

    Stream s;
    v4l2_buffer b;
    if (!s.start(node, fourccOf("YUYV"), 640, 480, 30, false) || !s.frame(false, &b, false))
        return 1;
    if (!rewrite(cameras, without)) return fail("cannot rewrite " + cameras);
    // Declared outside the lambda because the check after the wait reads the revents of the last
    // poll.
    pollfd p{s.fd, POLLIN, 0};
    harness::pollUntil(
        [&] {
            p.revents = 0;
            if (poll(&p, 1, 1000) == 1 && (p.revents & POLLERR)) return true;
            v4l2_buffer drain{};
            drain.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            drain.memory = V4L2_MEMORY_MMAP;
            // Frames already filled also wake poll. Each is taken and queued again, and errors are
            // ignored since the node may vanish between the calls.
            if (ioctl(s.fd, VIDIOC_DQBUF, &drain) == 0) ioctl(s.fd, VIDIOC_QBUF, &drain);
            return false;
        },
        harness::kPatienceMs, 0);
    // The wait ends on POLLERR alone, so POLLHUP still has to be checked here.
    if ((p.revents & (POLLERR | POLLHUP)) != (POLLERR | POLLHUP))
        return fail("after the unplug poll gave revents " + std::to_string(p.revents));
    v4l2_capability cap{};
    if (ioctl(s.fd, VIDIOC_QUERYCAP, &cap) == 0 || errno != ENODEV)
        return fail("QUERYCAP after the unplug");
    b = v4l2_buffer{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (ioctl(s.fd, VIDIOC_DQBUF, &b) == 0 || errno != ENODEV)
        return fail("DQBUF after the unplug");
    // The old descriptor reports ENODEV, but a fresh open must find no such path at all.
    int again = open(node, O_RDWR);
    if (again >= 0 || errno != ENOENT) return fail("open while unplugged");
    // start overwrites fd and appends to maps, so the dead stream has to be released before the
    // replug.
    s.stop();
    std::printf("unplugged: POLLERR|POLLHUP, ENODEV, ENOENT\n");

    if (!rewrite(cameras, before)) return fail("cannot rewrite " + cameras);
    if (!s.start(node, fourccOf("YUYV"), 640, 480, 30, false)) return 1;
    for (int i = 0; i < 5; i++)
        if (!s.frame(false, &b, false)) return 1;
    s.stop();
    std::printf("plugged back: 5 frames\n");
    return 0;
}

int forkTest(int argc, char** argv)
{
    if (argc < 3) return fail("usage: fork <node>");
    Stream s;
    v4l2_buffer b;
    if (!s.start(argv[2], fourccOf("YUYV"), 640, 480, 30, false) || !s.frame(false, &b, false))
        return 1;
    pid_t child = fork();
    if (child < 0) return fail("fork");
    if (child == 0) {
        // Closes only the child's copy. _exit then skips the exit handlers and stdio flushing
        // inherited from the parent.
        close(s.fd);
        _exit(0);
    }
    int status;
    // Waiting here makes sure the child's close has happened before the next frames are taken.
    waitpid(child, &status, 0);
    for (int i = 0; i < 5; i++)
        if (!s.frame(false, &b, false)) return 1;
    s.stop();
    std::printf("after the child closed its copy: 5 frames\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Line buffering lets a reader on a pipe see each line as it is printed rather than in large
    // blocks.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 2 && std::strcmp(argv[1], "stream") == 0) return stream(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "unplug") == 0) return unplugTest(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "fork") == 0) return forkTest(argc, argv);
    return fail("usage: fakecam_probe stream|unplug ...");
}
