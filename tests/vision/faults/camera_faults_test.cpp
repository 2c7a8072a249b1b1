// Faults of a camera on the real pipeline, with the emulated V4L2 camera (run under
// fakecam-run): unplugged while it streams, and a camera that never sends a frame. In each
// case idle keeps returning, the camera image keeps its last picture (or black), one line on
// standard error names the camera and the reason, the process waits without spinning while
// it tries the camera again at its interval, and frames come back with the camera.
#include <cstdlib>
#include <fstream>

#include "faults_fixture.h"
#include "rig.h"

using namespace faultstest;

namespace {

const char* const kNode = "/dev/video42";

std::string controlFolder()
{
    const char* dir = std::getenv("FAKECAM_DIR");
    return dir ? dir : "";
}

} // namespace

TEST(CameraFaults, UnpluggedWhileStreamingThenPluggedAgain)
{
    ASSERT_FALSE(controlFolder().empty()) << "run under fakecam-run";
    fakecam::Rig cams(controlFolder());
    cams.plug(kNode, "webcam");
    StderrLog log;
    Rig rig(64, 48, kNode);
    ASSERT_EQ(rig.start, kOk);
    ASSERT_TRUE(rig.frames(3));

    cams.unplug(kNode);
    EXPECT_TRUE(waitFor(rig, "the camera to stop", [&](std::string* seen) {
        *seen = "phase " + std::to_string(int(rig.grabber->phase));
        return rig.grabber->phase == Phase::Down;
    }));
    const std::string last = rig.snapshot();
    CpuWatch watch;
    EXPECT_TRUE(waitForRetries(rig, 2));
    EXPECT_TRUE(watch.idleEnough(2));
    EXPECT_EQ(idle(rig.grabber), kNoSource);
    EXPECT_EQ(rig.snapshot(), last) << "the camera image keeps its last picture";

    cams.plug(kNode, "webcam");
    EXPECT_TRUE(rig.frames(3)) << "frames after the camera came back";
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << log.text();
    EXPECT_EQ(lines[0].rfind(std::string("vistel: source ") + kNode + ": ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("; trying again"), std::string::npos) << lines[0];
}

TEST(CameraFaults, CameraThatSendsNoFrameIsTriedAgainAtItsInterval)
{
    ASSERT_FALSE(controlFolder().empty()) << "run under fakecam-run";
    fakecam::Rig cams(controlFolder());
    // One frame every 1000 s: the camera opens, streams, and sends nothing.
    const std::string stuck = controlFolder() + "/stuck.txt";
    std::ofstream(stuck) << "card Stuck Camera\nbus usb-0000:00:14.0-3\nformat YUYV\n"
                            "size 160x120 1/1000\n";
    cams.plug(kNode, stuck);
    StderrLog log;
    Rig rig(64, 48, kNode);
    EXPECT_EQ(rig.start, kNoSource) << "no frame came in time";
    EXPECT_TRUE(waitFor(rig, "the camera to be given up", [&](std::string* seen) {
        *seen = "phase " + std::to_string(int(rig.grabber->phase));
        return rig.grabber->phase == Phase::Down;
    }));
    CpuWatch watch;
    EXPECT_TRUE(waitForRetries(rig, 2));
    EXPECT_TRUE(watch.idleEnough(2));
    EXPECT_TRUE(rig.allZero()) << "black: no frame ever came";
    EXPECT_EQ(
        log.text(), std::string("vistel: source ") + kNode + ": no frame for 5 s; trying again\n");

    cams.plug(kNode, "webcam"); // another camera at the node
    EXPECT_TRUE(rig.frames(3)) << "frames from the camera that came";
}
