// The capture layer on emulated webcams, in a process that has the emulator preloaded (the
// test runs under fakecam-run): the camera list and its fallback scan, the mode and rate
// each camera is asked for, and the order in which stored controls reach the camera.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "grabber_internal.h"
#include "rig.h"
#include "settings.h"
#include "sources.h"

namespace {

using capture::SourceInfo;

// The emulator's log lines of this process that hold every word, in order.
std::vector<std::string> ours(const fakecam::Rig& rig, const std::vector<std::string>& words)
{
    const std::string me = std::to_string(getpid()) + " ";
    std::vector<std::string> out;
    for (const std::string& l : rig.logWith(words))
        if (l.compare(0, me.size(), me) == 0) out.push_back(l);
    return out;
}

// Index in this process's log of the first line holding every word; -1 for none.
int firstAt(const fakecam::Rig& rig, const std::vector<std::string>& words, int from = 0)
{
    const std::string me = std::to_string(getpid()) + " ";
    const std::vector<std::string> all = rig.log();
    for (int i = from; i < int(all.size()); i++) {
        if (all[i].compare(0, me.size(), me) != 0) continue;
        bool every = true;
        for (const std::string& w : words) every = every && all[i].find(w) != std::string::npos;
        if (every) return i;
    }
    return -1;
}

std::string allLog(const fakecam::Rig& rig)
{
    std::string text;
    for (const std::string& l : rig.log()) text += l + "\n";
    return text;
}

// A grabber as the engine opens one, on a surface of the given size.
struct Camera {
    capture::Surface* surface;
    capture::Grabber* grabber;
    capture::VideoChannel* channel;
    capture::Status rate;

    Camera(int width, int height, const capture::ChannelSettings* settings = nullptr)
    {
        surface = capture::newSurface(width, height);
        grabber = capture::openGrabber();
        capture::setSurface(grabber, surface);
        channel = capture::newVideoChannel(grabber);
        rate = capture::setFrameRate(channel, 30);
        capture::setChannelBounds(channel, width, height);
        if (settings) capture::setChannelSettings(grabber, channel, *settings);
    }
    ~Camera()
    {
        capture::disposeVideoChannel(grabber, channel);
        capture::closeGrabber(grabber);
        capture::disposeSurface(surface);
    }
    // Idles until n more frames were copied; false at the deadline.
    bool frames(int n)
    {
        const std::uint64_t first = capture::framesCopied(grabber);
        return harness::pollUntil(
            [&] {
                capture::idle(grabber);
                return capture::framesCopied(grabber) >= first + std::uint64_t(n);
            },
            harness::kPatienceMs, 5);
    }
};

class EmulatedCameras : public testing::Test {
protected:
    void SetUp() override
    {
        const char* dir = std::getenv("FAKECAM_DIR");
        ASSERT_TRUE(dir && *dir) << "run under fakecam-run";
        unsetenv("VISTEL_SOURCE");
        rig = std::make_unique<fakecam::Rig>(dir);
    }
    void TearDown() override
    {
        for (const char* node : {"/dev/video42", "/dev/video44", "/dev/video60"}) rig->unplug(node);
    }
    std::unique_ptr<fakecam::Rig> rig;
};

} // namespace

// Both ways of listing (the device monitor, and the scan of /dev/video* nodes used without
// udev) give each camera once, with its identity, and never its metadata node.
TEST_F(EmulatedCameras, EachCameraListedOnceWithItsIdentity)
{
    rig->plug("/dev/video42", "webcam");
    rig->plug("/dev/video60", "laptop"); // and /dev/video61, metadata only
    const std::vector<std::pair<std::string, std::vector<SourceInfo>>> lists = {
        {"device monitor", capture::listCameras()}, {"node scan", capture::scanVideoNodes()}};
    for (const auto& [how, cameras] : lists) {
        ASSERT_EQ(2u, cameras.size()) << how;
        EXPECT_EQ("/dev/video42", cameras[0].source) << how;
        EXPECT_EQ("HD Webcam: HD Webcam", cameras[0].card) << how;
        EXPECT_EQ("usb-0000:00:14.0-1", cameras[0].bus) << how;
        EXPECT_EQ("HD Webcam: HD Webcam", cameras[0].name) << how;
        EXPECT_EQ("/dev/video60", cameras[1].source) << how;
        EXPECT_EQ("Integrated Camera: Integrated C", cameras[1].card) << how;
        EXPECT_EQ("usb-0000:00:14.0-8", cameras[1].bus) << how;
    }
    EXPECT_EQ("/dev/video42", capture::firstCamera());
    const std::vector<SourceInfo> sources = capture::listSources();
    ASSERT_EQ(3u, sources.size());
    EXPECT_EQ("pattern", sources.back().source);

    rig->unplug("/dev/video42");
    rig->unplug("/dev/video60");
    EXPECT_TRUE(capture::listCameras().empty());
    EXPECT_EQ("", capture::firstCamera());
}

// The mode each camera is asked for: the smallest raw mode at 30 fps that covers the
// surface, else MJPEG at 30 fps; a camera without 30 fps refuses the rate and still starts,
// at the rate it has.
TEST_F(EmulatedCameras, ModeAndRateAskedOfEachCamera)
{
    struct Case {
        const char* profile;
        int width, height;
        capture::Status rate;
        const char* streamon;
    } cases[] = {
        {"webcam", 160, 120, capture::kOk, "STREAMON YUYV 160x120 1/30"},
        {"webcam", 640, 480, capture::kOk, "STREAMON YUYV 640x480 1/30"},
        {"webcam", 1280, 720, capture::kOk, "STREAMON MJPG 1280x720 1/30"},
        {"slow", 160, 120, capture::kRateRefused, "STREAMON YUYV 176x144 1/15"},
        {"mjpeg", 160, 120, capture::kOk, "STREAMON MJPG 320x240 1/30"},
    };
    for (const Case& c : cases) {
        rig->plug("/dev/video42", c.profile);
        const std::size_t before = ours(*rig, {"STREAMON"}).size();
        {
            Camera cam(c.width, c.height);
            EXPECT_EQ(c.rate, cam.rate) << c.profile << " " << c.width;
            EXPECT_EQ(capture::kOk, capture::startPreview(cam.grabber)) << c.profile;
            EXPECT_TRUE(cam.frames(5)) << c.profile << ": frames flow";
        }
        const std::vector<std::string> on = ours(*rig, {"STREAMON"});
        ASSERT_EQ(before + 1, on.size()) << allLog(*rig);
        EXPECT_NE(std::string::npos, on.back().find(c.streamon))
            << c.profile << " " << c.width << "x" << c.height << ": " << on.back();
        rig->unplug("/dev/video42");
    }
}

// Stored controls reach the camera before its first frame: the automatic modes first, then
// only the values they leave active, so the camera refuses none; a control is found by its
// id, else by its name.
TEST_F(EmulatedCameras, StoredControlsBeforeTheFirstFrameModesFirst)
{
    struct Case {
        const char* profile;
        std::vector<capture::CameraControl> stored;
        std::vector<std::vector<std::string>> inOrder; // log lines in this order
        std::vector<std::string> never;                // no line holds this
    } cases[] = {
        {"webcam",
            {{V4L2_CID_WHITE_BALANCE_TEMPERATURE, "white_balance_temperature", 3000},
                {V4L2_CID_AUTO_WHITE_BALANCE, "white_balance_automatic", 0},
                {V4L2_CID_EXPOSURE_ABSOLUTE, "exposure_time_absolute", 300},
                {V4L2_CID_EXPOSURE_AUTO, "auto_exposure", 3},
                {0x00980999u, "contrast", 50}}, // an id this camera lacks: found by name
            {{"S_CTRL white_balance_automatic 0"}, {"S_CTRL white_balance_temperature 3000"},
                {"S_CTRL contrast 50"}, {"first-frame"}},
            {"exposure_time_absolute", "refused"}},
        {"webcam",
            {{V4L2_CID_EXPOSURE_ABSOLUTE, "exposure_time_absolute", 300},
                {V4L2_CID_EXPOSURE_AUTO, "auto_exposure", 1}},
            {{"S_CTRL auto_exposure 1"}, {"S_CTRL exposure_time_absolute 300"}, {"first-frame"}},
            {"refused"}},
        {"mjpeg",
            {{V4L2_CID_FOCUS_ABSOLUTE, "focus_absolute", 500},
                {V4L2_CID_FOCUS_AUTO, "focus_automatic_continuous", 0}},
            {{"S_CTRL focus_automatic_continuous 0"}, {"S_CTRL focus_absolute 500"},
                {"first-frame"}},
            {"refused"}},
    };
    for (const Case& c : cases) {
        rig->plug("/dev/video42", c.profile);
        const int start = int(rig->log().size());
        capture::ChannelSettings s;
        s.source = "/dev/video42";
        s.controls = c.stored;
        {
            Camera cam(160, 120, &s);
            ASSERT_EQ(capture::kOk, capture::startPreview(cam.grabber));
            ASSERT_TRUE(cam.frames(1));
            // Running: a changed value goes to the camera at once.
            s.controls = {{V4L2_CID_CONTRAST, "contrast", 20}};
            capture::setChannelSettings(cam.grabber, cam.channel, s);
            EXPECT_GE(firstAt(*rig, {"S_CTRL contrast 20"}, start), 0) << allLog(*rig);
        }
        int at = start - 1;
        for (const std::vector<std::string>& words : c.inOrder) {
            const int next = firstAt(*rig, words, at + 1);
            EXPECT_GE(next, 0) << c.profile << ": " << words[0] << " after the line before\n"
                               << allLog(*rig);
            at = next < 0 ? at : next;
        }
        for (const std::string& word : c.never)
            EXPECT_LT(firstAt(*rig, {word}, start), 0) << c.profile << ": " << word << "\n"
                                                       << allLog(*rig);
        rig->unplug("/dev/video42");
    }
}

// Two cameras of one model (the same card name, other ports): choosing the second switches
// to it, although the first, which runs, has the same name.
TEST_F(EmulatedCameras, TwinCameraChosenByItsBusIsSwitchedTo)
{
    std::ifstream in(std::string(FAKECAM_PROFILES_DIR) + "/webcam.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string twin = text.str();
    const std::string bus = "bus usb-0000:00:14.0-1";
    ASSERT_NE(std::string::npos, twin.find(bus));
    twin.replace(twin.find(bus), bus.size(), "bus usb-0000:00:14.0-4");
    const std::string twinProfile = rig->dir() + "/twin.txt";
    std::ofstream(twinProfile) << twin;
    rig->plug("/dev/video42", "webcam");
    rig->plug("/dev/video44", twinProfile);

    Camera cam(160, 120);
    ASSERT_EQ(capture::kOk, capture::startPreview(cam.grabber));
    EXPECT_EQ("/dev/video42", capture::currentSettings(cam.grabber).source);
    capture::ChannelSettings s = capture::currentSettings(cam.grabber);
    EXPECT_EQ("usb-0000:00:14.0-1", s.cameraBus);
    s.source = "/dev/video44";
    s.cameraBus = "usb-0000:00:14.0-4";
    EXPECT_EQ(capture::kOk, capture::setChannelSettings(cam.grabber, cam.channel, s));
    EXPECT_EQ("/dev/video44", capture::currentSettings(cam.grabber).source);
    EXPECT_EQ("usb-0000:00:14.0-4", capture::currentSettings(cam.grabber).cameraBus);
    EXPECT_EQ(1u, ours(*rig, {"/dev/video44 STREAMON"}).size()) << allLog(*rig);
}
