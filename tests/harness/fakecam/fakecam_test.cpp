// The emulator against the real tools: v4l2-ctl, v4l2-compliance, gst-launch-1.0 with
// v4l2src, GStreamer's device monitor through the test-only provider, and a plain V4L2
// client (fakecam_probe) for poll, blocking waits and unplugging.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rig.h"

namespace {

using fakecam::Rig;

// The three macros have to be defined as strings when this file is compiled. kRun is the command
// that starts a tool under the emulator, so it goes first in each run; kProbe and kDevices are
// programs handed to it like any other tool.
const std::string kRun = FAKECAM_RUN;
const std::string kProbe = FAKECAM_PROBE;
const std::string kDevices = FAKECAM_DEVICES;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A file that is missing or empty gives an empty string, not an error, so callers check the size
// or look for text they expect.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FakecamTools, V4l2CtlListsFormatsAndControlsAndSetsPairs)
{
    Rig rig;
    rig.plug("/dev/video42", "webcam");
    int status;
    // The tool's combined listing is fetched once and searched for fragments, so the order of
    // formats and controls does not matter, while spacing inside a fragment does.
    std::string out =
        rig.run(kRun, "v4l2-ctl -d /dev/video42 -D --list-formats-ext --list-ctrls-menus", &status);
    ASSERT_EQ(status, 0) << out;
    for (const char* want : {"Driver name      : uvcvideo",
             "Card type        : HD Webcam: HD Webcam", "Bus info         : usb-0000:00:14.0-1",
             "'YUYV' (YUYV 4:2:2)", "'MJPG' (Motion-JPEG, compressed)", "Size: Discrete 1920x1080",
             "Interval: Discrete 0.100s (10.000 fps)",
             "brightness 0x00980900 (int)    : min=-64 max=64 step=1 default=0 value=0",
             "power_line_frequency 0x00980918 (menu)   : min=0 max=2 default=1 value=1", "1: 50 Hz",
             "auto_exposure 0x009a0901 (menu)   : min=0 max=3 default=3 value=3",
             "3: Aperture Priority Mode",
             "exposure_time_absolute 0x009a0902 (int)    : min=1 max=5000 step=1 default=157 "
             "value=157 flags=inactive",
             "white_balance_temperature 0x0098091a (int)    : min=2800 max=6500 step=1 "
             "default=4600 value=4600 "
             "flags=inactive"})
        EXPECT_TRUE(has(out, want)) << "missing: " << want << "\n" << out;

    // A manual value while its automatic mode is on is refused, as a UVC camera does;
    // with the mode set to manual in the same request it is taken.
    out = rig.run(
        kRun, "v4l2-ctl -d /dev/video42 -c brightness=10 -c exposure_time_absolute=300", &status);
    // One refused value makes the whole command fail, although brightness in the same command is
    // accepted; the log checks below tell the two apart.
    EXPECT_NE(status, 0) << out;
    out = rig.run(
        kRun, "v4l2-ctl -d /dev/video42 -c auto_exposure=1,exposure_time_absolute=300", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(rig.logWith({"/dev/video42 S_CTRL brightness 10"}).size(), 1u);
    EXPECT_EQ(
        rig.logWith({"/dev/video42 S_EXT_CTRLS exposure_time_absolute 300 refused EACCES"}).size(),
        1u);
    EXPECT_EQ(rig.logWith({"/dev/video42 S_EXT_CTRLS auto_exposure 1"}).size(), 1u);
    // The count is 2 because the refused request's line also contains this text: one line from the
    // refused attempt and one from the accepted attempt.
    EXPECT_EQ(rig.logWith({"/dev/video42 S_EXT_CTRLS exposure_time_absolute 300"}).size(), 2u);
}

// The "test ...: FAIL" lines of a v4l2-compliance run.
std::set<std::string> failures(const std::string& out)
{
    // A set, so a test that fails at several points of one run counts once.
    std::set<std::string> failed;
    const std::string head = "test ", tail = ": FAIL";
    for (const std::string& l : lines(out)) {
        size_t a = l.find(head);
        // The length check has to come before compare: for a line shorter than the tail the
        // subtraction would wrap and compare would throw. A nonzero compare means the line does
        // not end in the tail.
        if (a == std::string::npos || l.size() < tail.size() ||
            l.compare(l.size() - tail.size(), tail.size(), tail))
            continue;
        // Cuts out the name between head and tail. For a tab followed by "test VIDIOC_G/S_CTRL:
        // FAIL", a is 1 and the line has 27 characters, so 27 - 6 - 1 - 5 = 15 characters are kept
        // from position 6: "VIDIOC_G/S_CTRL". Head and tail cannot overlap, so the length never
        // goes below zero.
        failed.insert(l.substr(a + head.size(), l.size() - tail.size() - a - head.size()));
    }
    return failed;
}

TEST(FakecamTools, ComplianceWithStreaming)
{
    // Only what a real UVC camera fails as well may fail: a camera that refuses a manual
    // value while its automatic mode is on fails the tests that set every control to its
    // minimum, maximum and default.
    const std::set<std::string> pairs = {"VIDIOC_G/S_CTRL", "VIDIOC_G/S/TRY_EXT_CTRLS"};
    // The expected set must match exactly: an expected failure that starts to pass breaks the test
    // just as a new failure does.
    struct Case {
        const char* profile;
        std::set<std::string> expected;
    } cases[] = {{"slow", {}}, {"webcam", pairs}, {"mjpeg", pairs}, {"laptop", pairs}};
    for (const Case& c : cases) {
        Rig rig;
        rig.plug("/dev/video42", c.profile);
        int status;
        std::string out = rig.run(kRun, "v4l2-compliance -d /dev/video42 -s", &status);
        // Proves the run got as far as its summary. Without this, a tool that died early would
        // report no failures and satisfy the empty set expected for "slow".
        EXPECT_TRUE(has(out, "Total for uvcvideo device /dev/video42")) << out;
        EXPECT_EQ(failures(out), c.expected) << c.profile << "\n" << out;
        // Looked for by name, because a streaming test that never ran would not show up among the
        // failures.
        for (const char* streaming : {"test blocking wait: OK", "test MMAP (no poll): OK",
                 "test MMAP (select): OK", "test MMAP (epoll): OK"})
            EXPECT_TRUE(has(out, streaming)) << c.profile << " lacks " << streaming;
    }
}

TEST(FakecamTools, GstLaunchStreamsMovingFramesAtTheModeAsked)
{
    // One pipeline per row. An empty env or decode leaves only extra spaces in the command. The
    // last row asks for no frame rate and still expects 1/30 in the log.
    struct Case {
        const char* env; // through libv4l2, which calls the kernel with syscall()
        const char* caps;
        const char* decode;
        const char* logged;
    } cases[] = {
        {"", "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", "",
            "STREAMON YUYV 640x480 1/30"},
        {"", "image/jpeg,width=1280,height=720,framerate=30/1", "jpegdec !",
            "STREAMON MJPG 1280x720 1/30"},
        {"", "video/x-raw,format=YUY2,width=1280,height=720,framerate=10/1", "",
            "STREAMON YUYV 1280x720 1/10"},
        {"env GST_V4L2_USE_LIBV4L2=1", "video/x-raw,format=YUY2,width=320,height=240", "",
            "STREAMON YUYV 320x240 1/30"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.plug("/dev/video42", "webcam");
        std::string frames = rig.dir() + "/frames.gray";
        int status;
        std::string out = rig.run(kRun,
            std::string(c.env) + " gst-launch-1.0 -q v4l2src device=/dev/video42 num-buffers=3 ! " +
                c.caps + " ! " + c.decode +
                " videoscale ! videoconvert ! video/x-raw,format=GRAY8,width=64,height=48 ! "
                "filesink location=" +
                frames,
            &status);
        ASSERT_EQ(status, 0) << c.caps << "\n" << out;
        EXPECT_EQ(rig.logWith({c.logged}).size(), 1u) << c.caps;
        std::string data = slurp(frames);
        // Three GRAY8 frames of 64x48, one byte a pixel and no row padding, make 3 * 3072 = 9216
        // bytes. This must be an ASSERT: with too little data the substr calls below could throw.
        ASSERT_EQ(data.size(), 3u * 64 * 48) << c.caps;
        EXPECT_NE(data.substr(0, 64 * 48), data.substr(64 * 48, 64 * 48))
            << c.caps << ": frames do not move";
    }
}

TEST(FakecamTools, CorruptMjpegFrameIsDeliveredOnceAndSkipped)
{
    for (const char* how : {"garbage", "truncated"}) {
        Rig rig;
        rig.plug("/dev/video42", "mjpeg");
        // Requested before the pipeline starts, so the first frame takes it; that is why the log
        // is expected to name sequence 0.
        rig.corrupt("/dev/video42", how);
        int status;
        std::string out = rig.run(kRun,
            "gst-launch-1.0 v4l2src device=/dev/video42 num-buffers=10 ! "
            "image/jpeg,width=640,height=480 ! jpegdec ! "
            "fakesink",
            &status);
        // Success means jpegdec passed over the damaged frame and the pipeline still ran to its
        // end.
        EXPECT_EQ(status, 0) << how << "\n" << out;
        EXPECT_TRUE(rig.corruptTaken("/dev/video42")) << how;
        EXPECT_EQ(rig.logWith({"/dev/video42 corrupt", how, "sequence 0"}).size(), 1u) << how;
        EXPECT_EQ(rig.logWith({"/dev/video42 STREAMOFF"}).size(), 1u) << how;
    }
}

TEST(FakecamTools, ProbeWaitsInPollAndInBlockingDqbuf)
{
    struct Case {
        const char* args;
        const char* firstBytes;
        // YUYV takes two bytes a pixel, so 640x480 gives exactly 614400; a compressed MJPG frame
        // has no fixed size.
        unsigned size; // 0: any
    } cases[] = {
        {"YUYV 640 480 30 4", "", 640 * 480 * 2},
        {"MJPG 1280 720 30 4 blocking", "ffd8", 0},
        {"YUYV 160 120 15 4 blocking", "", 160 * 120 * 2},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.plug("/dev/video42", "webcam");
        int status;
        std::string out = rig.run(kRun, kProbe + " stream /dev/video42 " + c.args, &status);
        ASSERT_EQ(status, 0) << c.args << "\n" << out;
        unsigned expectSeq = 0;
        for (const std::string& l : lines(out)) {
            unsigned seq, size;
            char bytes[8];
            // Lines that are not frame reports are skipped. The %7s limit leaves room for the
            // terminator in bytes[8].
            if (std::sscanf(l.c_str(), "frame %u %u %7s", &seq, &size, bytes) != 3) continue;
            // Sequence numbers must run 0, 1, 2, 3; a dropped frame shows up as a mismatch here.
            EXPECT_EQ(seq, expectSeq++) << c.args << ": no frame dropped at this pace";
            if (c.size) {
                EXPECT_EQ(size, c.size) << c.args;
            }
            // "ffd8" is the JPEG start-of-image marker, printed in hex.
            if (*c.firstBytes) {
                EXPECT_STREQ(bytes, c.firstBytes) << c.args;
            }
        }
        // Also catches a probe that printed no frame lines, for which the loop checks nothing.
        EXPECT_EQ(expectSeq, 4u) << out;
    }
}

TEST(FakecamTools, UnplugGivesPollErrAndEnodevThenReplugStreams)
{
    Rig rig;
    rig.plug("/dev/video42", "webcam");
    int status;
    // The probe itself takes the camera away and brings it back during the run; the rig only plugs
    // it beforehand.
    std::string out = rig.run(kRun, kProbe + " unplug /dev/video42", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(out, "unplugged: POLLERR|POLLHUP, ENODEV, ENOENT")) << out;
    EXPECT_TRUE(has(out, "plugged back: 5 frames")) << out;
    EXPECT_EQ(rig.logWith({"/dev/video42 unplugged"}).size(), 1u);
}

TEST(FakecamTools, ForkedChildClosingItsCopyLeavesTheStream)
{
    Rig rig;
    rig.plug("/dev/video42", "webcam");
    int status;
    std::string out = rig.run(kRun, kProbe + " fork /dev/video42", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(out, "after the child closed its copy: 5 frames")) << out;
    // The child's close of its inherited descriptor must neither be logged nor stop the parent's
    // stream.
    EXPECT_EQ(rig.logWith({"/dev/video42 close"}).size(), 1u)
        << "only the parent's own close counts";
}

TEST(FakecamTools, GstLaunchStopsWithAnErrorOnUnplug)
{
    Rig rig;
    rig.plug("/dev/video42", "webcam");
    std::string out = rig.dir() + "/gst.out";
    // Forked here instead of using rig.run, because the camera has to be unplugged while the
    // pipeline is still running.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // exec replaces the shell, so pid names the started command itself and the kill and
        // waitpid below reach it.
        std::string cmd = "FAKECAM_DIR='" + rig.dir() + "' exec '" + kRun +
            "' gst-launch-1.0 v4l2src device=/dev/video42 ! video/x-raw,width=640,height=480 ! "
            "fakesink > '" +
            out + "' 2>&1";
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit keeps the child from running the parent's cleanup,
        // such as the Rig destructor or the rest of the tests.
        _exit(127);
    }
    // The result is kept and checked only after the child has been reaped; an ASSERT here would
    // return and leave the pipeline running.
    bool streaming = rig.waitForLog({"/dev/video42 first-frame"});
    rig.unplug("/dev/video42");
    int status = -1;
    // With WNOHANG, waitpid returns 0 while the child runs and pid once it has ended, which also
    // reaps it. Only the timeout branch may therefore wait again.
    if (!harness::pollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "gst-launch-1.0 still ran " << harness::kPatienceMs / 1000
               << " s after the unplug:\n"
               << slurp(out);
    }
    EXPECT_TRUE(streaming) << "no frame before the unplug:\n" << slurp(out);
    // WIFEXITED rules out death by a signal: the tool has to notice the lost camera and exit with
    // a failure by itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << slurp(out);
    EXPECT_TRUE(has(slurp(out), "ERROR")) << slurp(out);
}

TEST(FakecamTools, DeviceMonitorListsCaptureNodesOnly)
{
    Rig rig;
    rig.plug("/dev/video42", "webcam");
    rig.plug("/dev/video60", "laptop"); // also registers /dev/video61, metadata only
    int status;
    std::string out = rig.run(kRun, kDevices, &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::string> found;
    // Keeps name, API and path and drops what follows the third bar. For "HD Webcam: HD
    // Webcam|v4l2|/dev/video42|...", the marker is at 20, the path starts at 26 and the next bar
    // is at 38, so the first 38 characters stay.
    for (const std::string& l : lines(out))
        if (has(l, "|v4l2|")) found.push_back(l.substr(0, l.find("|", l.find("|v4l2|") + 6)));
    // Comparing the whole list checks the order too, and fails if /dev/video61 appears. The second
    // name is cut to 31 characters, which is what V4L2's 32-byte card field holds beside its
    // terminator.
    EXPECT_EQ(found,
        (std::vector<std::string>{"HD Webcam: HD Webcam|v4l2|/dev/video42",
            "Integrated Camera: Integrated C|v4l2|/dev/video60"}))
        << out;
    EXPECT_TRUE(has(out, "image/jpeg, width=(int)1920, height=(int)1080")) << out;

    // The metadata node exists and says what it is.
    out = rig.run(kRun, "v4l2-ctl -d /dev/video61 -D", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(out, "Device Caps      : 0x00a00000")) << out;
}

} // namespace
