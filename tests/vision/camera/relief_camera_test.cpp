// The relief viewer on emulated webcams, started as a user starts it (no VISTEL_SOURCE),
// under fakecam-run in a real X server: which camera it finds and opens, the mode and rate
// it asks for (the emulator's log), the beep of a camera without 30 fps, MJPEG with corrupt
// frames, unplugging and plugging back, and a stored camera found again by its identity.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "prefs.h"
#include "rig.h"
#include "settings.h"
#include "xsession.h"

// Xlib after our headers: it defines Status as a macro.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

const std::string kRun = FAKECAM_RUN;

// Log lines of one process holding every word.
std::vector<std::string> linesOf(
    const fakecam::Rig& rig, int pid, const std::vector<std::string>& words)
{
    const std::string me = std::to_string(pid) + " ";
    std::vector<std::string> out;
    for (const std::string& l : rig.logWith(words))
        if (l.compare(0, me.size(), me) == 0) out.push_back(l);
    return out;
}

std::string allLog(const fakecam::Rig& rig)
{
    std::string text;
    for (const std::string& l : rig.log()) text += l + "\n";
    return text;
}

// Lines of the viewer's standard error that report a source (one per outage).
int reports(const std::string& output)
{
    int n = 0;
    std::istringstream in(output);
    for (std::string l; std::getline(in, l);) n += l.rfind("vistel: source", 0) == 0;
    return n;
}

// The viewer under the emulator, killed at the end if a failed assertion left it running.
struct Viewer {
    xsession::Program program;
    xsession::Window window = 0;
    const fakecam::Rig& rig;

    explicit Viewer(const fakecam::Rig& r)
        : rig(r)
    {
    }
    ~Viewer() { xsession::kill(program); }

    testing::AssertionResult start(const std::vector<std::string>& env = {})
    {
        std::vector<std::string> all = {"FAKECAM_DIR=" + rig.dir()};
        all.insert(all.end(), env.begin(), env.end());
        program = xsession::start({kRun, RELIEF}, all);
        window = xsession::findWindow(program);
        if (!window) return testing::AssertionFailure() << "no window; output:\n" << output();
        return xsession::waitNewFrames(program, window);
    }
    std::string output() const { return xsession::log(program); }
    std::vector<std::string> lines(const std::vector<std::string>& words) const
    {
        return linesOf(rig, program.pid, words);
    }
    // Waits until n log lines of the viewer hold every word.
    testing::AssertionResult waitLines(const std::vector<std::string>& words, std::size_t n = 1)
    {
        return xsession::waitUntil(
            std::to_string(n) + " log lines with \"" + words[0] + "\"", [&](std::string* seen) {
                *seen = std::to_string(lines(words).size()) + " so far";
                return lines(words).size() >= n;
            });
    }
    // Escape ends it with status 0.
    testing::AssertionResult quit()
    {
        if (!xsession::key(window, "Escape")) return testing::AssertionFailure() << "no key";
        const int status = xsession::waitExit(program);
        if (status == 0) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "exit status " << status << "; output:\n" << output();
    }
    // CPU seconds per frame over the next n frames the viewer shows.
    double cpuPerFrame(int n) const
    {
        xsession::FrameCounter shown(window);
        const double cpu0 = cpuSeconds();
        if (!shown.waitCount(n)) ADD_FAILURE() << "no " << n << " frames; output:\n" << output();
        return (cpuSeconds() - cpu0) / std::max(1, shown.count());
    }
    // CPU seconds the viewer has used so far.
    double cpuSeconds() const
    {
        std::ifstream in("/proc/" + std::to_string(program.pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string f;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; i++) {
            if (i == 14) utime = std::stoull(f);
            if (i == 15) stime = std::stoull(f);
        }
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
};

// X bells rung on the display (XKB bell notifications), counted from its creation.
class Bells {
public:
    Bells()
    {
        int opcode, error, major = XkbMajorVersion, minor = XkbMinorVersion;
        display_ = XOpenDisplay(nullptr);
        if (display_ && XkbQueryExtension(display_, &opcode, &event_, &error, &major, &minor))
            XkbSelectEvents(display_, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
        if (display_) XSync(display_, False);
    }
    ~Bells()
    {
        if (display_) XCloseDisplay(display_);
    }
    int count()
    {
        while (display_ && XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == event_ && reinterpret_cast<XkbAnyEvent*>(&e)->xkb_type == XkbBellNotify)
                rung_++;
        }
        return rung_;
    }

private:
    Display* display_ = nullptr;
    int event_ = -1;
    int rung_ = 0;
};

class ReliefOnCameras : public testing::Test {
protected:
    fakecam::Rig rig;
    void SetUp() override
    {
        ASSERT_TRUE(xsession::haveDisplay());
        ASSERT_FALSE(rig.dir().empty());
        capture::setPrefsApplication("relief"); // the viewer's own preferences file
        std::remove(capture::prefsPath().c_str());
        xsession::shell("xdotool mousemove 0 0");
    }
};

} // namespace

// No VISTEL_SOURCE: the first camera is found (through the device monitor, or without one
// by the scan of /dev/video* nodes, which skips a metadata node) and asked for 30 fps at
// the smallest mode that covers the viewer's 160 x 120.
TEST_F(ReliefOnCameras, StartsOnTheFirstCameraAt30fps)
{
    struct Case {
        const char* what;
        const char* node;
        const char* profile;
        const char* provider;
        std::vector<std::string> logged;
    } cases[] = {
        {"device monitor", "/dev/video42", "webcam", "FAKECAM_PROVIDER=1",
            {"S_FMT YUYV 160x120", "S_PARM 1/30 got 1/30", "STREAMON YUYV 160x120 1/30"}},
        {"no device monitor", "/dev/video60", "laptop", "FAKECAM_PROVIDER=0",
            {"S_FMT YUYV 320x240", "S_PARM 1/30 got 1/30", "STREAMON YUYV 320x240 1/30"}},
    };
    for (const Case& c : cases) {
        rig.plug(c.node, c.profile);
        Bells bells;
        {
            Viewer viewer(rig);
            ASSERT_TRUE(viewer.start({c.provider})) << c.what;
            for (const std::string& line : c.logged)
                EXPECT_EQ(1u, viewer.lines({std::string(c.node) + " " + line}).size())
                    << c.what << ": " << line << "\n"
                    << allLog(rig);
            EXPECT_EQ(1u, viewer.lines({"STREAMON"}).size()) << c.what << ": one camera streams";
            EXPECT_EQ(0, bells.count()) << c.what << ": 30 fps granted, no beep";
            EXPECT_EQ("", viewer.output());
            EXPECT_TRUE(viewer.quit()) << c.what;
        }
        rig.unplug(c.node);
    }
}

// A camera that cannot give 30 fps: the beep sounds, the start still succeeds, and frames
// flow at the camera's own rate.
TEST_F(ReliefOnCameras, SlowCameraBeepsAndRunsAtItsRate)
{
    rig.plug("/dev/video42", "slow");
    Bells bells;
    Viewer viewer(rig);
    ASSERT_TRUE(viewer.start());
    EXPECT_TRUE(xsession::waitUntil("the beep", [&](std::string* seen) {
        *seen = std::to_string(bells.count()) + " bells";
        return bells.count() == 1;
    }));
    EXPECT_EQ(1u, viewer.lines({"/dev/video42 STREAMON YUYV 176x144 1/15"}).size()) << allLog(rig);
    EXPECT_TRUE(xsession::waitNewFrames(viewer.program, viewer.window, 3));
    EXPECT_EQ("", viewer.output());
    EXPECT_TRUE(viewer.quit());
}

// An MJPEG-only camera: frames decode; a corrupt frame (noise, or cut short) is skipped and
// the frames after it still show, with nothing reported.
TEST_F(ReliefOnCameras, MjpegCameraSkipsCorruptFrames)
{
    rig.plug("/dev/video42", "mjpeg");
    Viewer viewer(rig);
    ASSERT_TRUE(viewer.start());
    EXPECT_EQ(1u, viewer.lines({"/dev/video42 STREAMON MJPG 320x240 1/30"}).size()) << allLog(rig);
    for (const char* how : {"garbage", "truncated"}) {
        rig.corrupt("/dev/video42", how);
        EXPECT_TRUE(viewer.waitLines({"/dev/video42 corrupt", how})) << how;
        EXPECT_TRUE(xsession::waitNewFrames(viewer.program, viewer.window, 3)) << how;
    }
    EXPECT_EQ("", viewer.output());
    EXPECT_EQ(1u, viewer.lines({"STREAMON"}).size()) << "the stream never stopped";
    EXPECT_TRUE(viewer.quit());
}

// Unplugged: one line per outage, the picture holds its last frame, the viewer stays
// responsive and costs no more per frame than while the camera streamed (nothing spins);
// plugged back, frames resume without a restart. A second outage, plugged back at once, is
// one more line.
TEST_F(ReliefOnCameras, UnplugHoldsThePictureAndPlugBackResumes)
{
    rig.plug("/dev/video42", "webcam");
    Viewer viewer(rig);
    ASSERT_TRUE(viewer.start({"VISTEL_FPS=10"}));
    const double streaming = viewer.cpuPerFrame(20);

    rig.unplug("/dev/video42");
    EXPECT_TRUE(xsession::waitLog(viewer.program, "vistel: source /dev/video42"));
    // The picture settles and holds (the same in five frames in a row), and it is the last
    // frame, not black.
    xsession::FrameCounter shown(viewer.window);
    xsession::Shot last = xsession::screenshot(viewer.window);
    int frames = 0, same = 0;
    EXPECT_TRUE(
        xsession::waitUntil("the same picture five frames in a row", [&](std::string* seen) {
            if (shown.count() == frames) return false;
            frames = shown.count();
            xsession::Shot now = xsession::screenshot(viewer.window);
            same = now.rgb == last.rgb ? same + 1 : 0;
            last = now;
            *seen = std::to_string(same) + " in a row after " + std::to_string(frames) + " frames";
            return same >= 5;
        }));
    // Per frame, against the same viewer while it streamed on this machine: one that spins
    // between its frames takes all of the 0.1 s frame period. The slack is four of /proc's
    // 10 ms clock ticks over the 20 frames.
    const double unplugged = viewer.cpuPerFrame(20);
    EXPECT_LT(unplugged, 1.5 * streaming + 0.002)
        << "CPU seconds per frame: " << unplugged << " unplugged, " << streaming << " streaming";
    bool lit = false;
    for (unsigned char b : last.rgb) lit = lit || b > 40;
    EXPECT_TRUE(lit) << "the last frame stays on the screen";
    EXPECT_EQ(1, reports(viewer.output())) << viewer.output();

    rig.plug("/dev/video42", "webcam");
    EXPECT_TRUE(viewer.waitLines({"/dev/video42 first-frame"}, 2)) << allLog(rig);
    EXPECT_TRUE(xsession::waitNewFrames(viewer.program, viewer.window, 3));

    // A short second outage.
    rig.unplug("/dev/video42");
    EXPECT_TRUE(xsession::waitUntil("the second report", [&](std::string* seen) {
        *seen = viewer.output();
        return reports(viewer.output()) >= 2;
    }));
    rig.plug("/dev/video42", "webcam");
    EXPECT_TRUE(viewer.waitLines({"/dev/video42 first-frame"}, 3)) << allLog(rig);
    EXPECT_TRUE(xsession::waitNewFrames(viewer.program, viewer.window, 3));
    EXPECT_EQ(2, reports(viewer.output())) << viewer.output();

    // Unplugged, Escape still quits.
    rig.unplug("/dev/video42");
    EXPECT_TRUE(xsession::waitUntil("the third report", [&](std::string* seen) {
        *seen = viewer.output();
        return reports(viewer.output()) >= 3;
    }));
    EXPECT_TRUE(viewer.quit());
    EXPECT_EQ(3, reports(viewer.output())) << viewer.output();
}

// Two cameras, the second one stored with its identity and a control: it is the one opened,
// with the control set before its first frame; unplugged, the first camera is used (without
// the other camera's control); back under another node, or with the cameras' nodes swapped,
// it is found again. Settings from before identities were stored name the path alone.
TEST_F(ReliefOnCameras, StoredCameraIsFoundAgainByItsIdentity)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> cameras; // node, profile
        bool identity;
        const char* opened;
        bool controlSet;
    } cases[] = {
        {"both plugged", {{"/dev/video42", "webcam"}, {"/dev/video44", "mjpeg"}}, true,
            "/dev/video44", true},
        {"stored one unplugged", {{"/dev/video42", "webcam"}}, true, "/dev/video42", false},
        {"renumbered", {{"/dev/video42", "webcam"}, {"/dev/video40", "mjpeg"}}, true,
            "/dev/video40", true},
        {"nodes swapped", {{"/dev/video44", "webcam"}, {"/dev/video42", "mjpeg"}}, true,
            "/dev/video42", true},
        {"older settings, nodes swapped: the path",
            {{"/dev/video44", "webcam"}, {"/dev/video42", "mjpeg"}}, false, "/dev/video44", true},
    };
    for (const Case& c : cases) {
        capture::ChannelSettings s;
        s.source = "/dev/video44";
        if (c.identity) {
            s.cameraCard = "Full HD webcam: Full HD webcam";
            s.cameraBus = "usb-0000:00:14.0-3";
        }
        s.controls = {{V4L2_CID_CONTRAST, "contrast", 50}};
        ASSERT_EQ(0, capture::prefsSetValue("sgVideoSettings", capture::flattenSettings(s)));
        ASSERT_EQ(0, capture::prefsSynchronize());
        for (const auto& [node, profile] : c.cameras) rig.plug(node, profile);

        Viewer viewer(rig);
        ASSERT_TRUE(viewer.start()) << c.what;
        const std::vector<std::string> on = viewer.lines({"STREAMON"});
        ASSERT_EQ(1u, on.size()) << c.what << "\n" << allLog(rig);
        EXPECT_NE(std::string::npos, on[0].find(std::string(c.opened) + " STREAMON"))
            << c.what << ": " << on[0];
        const std::vector<std::string> set = viewer.lines({"S_CTRL contrast 50"});
        EXPECT_EQ(c.controlSet ? 1u : 0u, set.size()) << c.what << "\n" << allLog(rig);
        if (c.controlSet && !set.empty()) {
            EXPECT_NE(std::string::npos, set[0].find(c.opened)) << c.what << ": " << set[0];
            // Before the first frame: the log is in order, and so are its lines.
            const std::vector<std::string> all = rig.log();
            const std::string firstFrame = viewer.lines({"first-frame"}).front();
            std::size_t setAt = all.size(), frameAt = all.size();
            for (std::size_t i = 0; i < all.size(); i++) {
                if (all[i] == set[0]) setAt = i;
                if (all[i] == firstFrame && frameAt == all.size()) frameAt = i;
            }
            EXPECT_LT(setAt, frameAt) << c.what;
        }
        EXPECT_TRUE(viewer.quit()) << c.what;
        for (const auto& [node, profile] : c.cameras) rig.unplug(node);
    }
}
