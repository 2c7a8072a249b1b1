// Frame freshness and every-frame delivery, on video files made here whose frames tell
// their number (clips.h): a 10 fps file played as a camera gives each of its pictures to
// update() once as a new frame and repeats are marked; waitFrame sleeps until the next
// one; "every-frame:" gives every frame exactly once, in order, on the file's own timeline,
// then the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "clips.h"
#include "vistel.h"
#include "wait.h"

namespace {

const int W = 64, H = 48;
const long kFrames = 30; // 3 s at 10 fps

double monotonic(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

class Frames : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char dir[] = "/tmp/vistel-frames.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        folder = dir;
        clip = folder + "/numbered.avi";
        std::string why;
        ASSERT_TRUE(clips::writeClip(
            clip, W, H, 10, kFrames, [](long n) { return clips::numberedPicture(W, H, n); }, &why))
            << why;
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + folder + "'").c_str()); }
    void TearDown() override
    {
        if (started) v.stop();
        unsetenv("VISTEL_SOURCE");
    }
    int start(const std::string& source)
    {
        setenv("VISTEL_SOURCE", source.c_str(), 1);
        started = true;
        return v.start(W, H);
    }
    // The frame number that the camera image shows (0: not one of the clip's pictures).
    long shown() const { return clips::frameOfLevel(v.cameraImg[3 * (W * (H / 2) + W / 2)]); }
    std::vector<unsigned char> camera() const
    {
        return std::vector<unsigned char>(v.cameraImg, v.cameraImg + 3 * W * H);
    }

    static std::string folder, clip;
    Vistel v;
    bool started = false;
};
std::string Frames::folder, Frames::clip;

} // namespace

TEST_F(Frames, RealTimeFileMarksRepeatsAndTheWaitSleepsUntilTheNextPicture)
{
    const double startedAt = monotonic(CLOCK_MONOTONIC);
    ASSERT_EQ(start(clip), 0);
    v.update();
    EXPECT_EQ(v.frameIsNew(), 1) << "the first update takes the frame that start waited for";
    EXPECT_EQ(v.frameNumber(), 1);
    EXPECT_GE(v.frameTime(), startedAt) << "the file's first frame plays once it started";
    EXPECT_LE(v.frameTime(), monotonic(CLOCK_MONOTONIC));

    // A tight loop of updates takes each picture once; the rest are marked as repeats.
    long newFrames = 0, updates = 0;
    std::vector<unsigned char> last = camera();
    long lastShown = shown();
    const double begin = monotonic(CLOCK_MONOTONIC);
    for (; updates < 2000 || newFrames < 3; ++updates) {
        ASSERT_LT(monotonic(CLOCK_MONOTONIC) - begin, 30) << "waited for 3 new frames";
        const long before = v.frameNumber();
        v.update();
        if (v.frameIsNew()) {
            ++newFrames;
            EXPECT_EQ(v.frameNumber(), before + 1);
            EXPECT_NE(shown(), lastShown) << "a new frame is another of the file's pictures";
        } else {
            EXPECT_EQ(v.frameNumber(), before);
            ASSERT_EQ(camera(), last) << "a repeat is the same picture";
        }
        last = camera();
        lastShown = shown();
    }
    // The file plays in real time: no more pictures than 10 a second since it started.
    const double elapsed = monotonic(CLOCK_MONOTONIC) - startedAt;
    EXPECT_LE(v.frameNumber(), long(elapsed * 10) + 2)
        << newFrames << " new frames in " << updates << " updates, " << elapsed
        << " s after the start of a 10 fps file";

    // waitFrame sleeps until a new picture is ready: every update after it takes one.
    const int waits = 12;
    double waited = 0, waitCpu = 0, lastTime = v.frameTime();
    for (int i = 0; i < waits; ++i) {
        const double t0 = monotonic(CLOCK_MONOTONIC), c0 = monotonic(CLOCK_THREAD_CPUTIME_ID);
        ASSERT_EQ(v.waitFrame(harness::kPatienceMs), 1) << "frame " << i << " of the wait";
        waited += monotonic(CLOCK_MONOTONIC) - t0;
        waitCpu += monotonic(CLOCK_THREAD_CPUTIME_ID) - c0;
        const long before = v.frameNumber();
        v.update();
        EXPECT_EQ(v.frameIsNew(), 1);
        EXPECT_EQ(v.frameNumber(), before + 1);
        EXPECT_NE(shown(), lastShown);
        EXPECT_GE(v.frameTime(), lastTime);
        EXPECT_LE(v.frameTime(), monotonic(CLOCK_MONOTONIC));
        lastShown = shown();
        lastTime = v.frameTime();
    }
    // The caller's thread sleeps while it waits: its processor time is a small part of the
    // file's time it waited through (a wait that spins takes about all of it), however long
    // the waits took on a busy machine.
    EXPECT_LT(waitCpu, 0.25 * waits / 10.0)
        << waitCpu << " s of processor time in " << waits << " waits for a frame of a 10 fps file ("
        << waited << " s in all)";

    // An injected frame is new at once, captured when it was injected.
    std::vector<unsigned char> red(3 * W * H, 0);
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
    const double t0 = monotonic(CLOCK_MONOTONIC);
    v.hijackRGB(W, H, red.data());
    const double t1 = monotonic(CLOCK_MONOTONIC);
    EXPECT_EQ(v.waitFrame(0), 1);
    const long before = v.frameNumber();
    v.update();
    EXPECT_EQ(v.frameIsNew(), 1);
    EXPECT_EQ(v.frameNumber(), before + 1);
    EXPECT_GE(v.frameTime(), t0);
    EXPECT_LE(v.frameTime(), t1);
    EXPECT_EQ(v.cameraImg[0], 255);
}

TEST_F(Frames, EveryFrameDeliversEachFrameOnceInOrderThenEnds)
{
    // Waiting before each update, and updating flat out without waiting.
    for (bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "waiting before each update" : "updating without waiting");
        ASSERT_EQ(start("every-frame:" + clip), 0);
        EXPECT_EQ(v.sourceFrameCount(), kFrames);
        EXPECT_NEAR(v.sourceDuration(), kFrames / 10.0, 0.01);
        std::vector<long> taken;
        double firstTime = 0;
        const double begin = monotonic(CLOCK_MONOTONIC);
        for (;;) {
            ASSERT_LT(monotonic(CLOCK_MONOTONIC) - begin, 60)
                << "waited for the file's end; frames taken: " << taken.size();
            if (wait) {
                const int ready = v.waitFrame(harness::kPatienceMs);
                if (ready == -1) break;
                ASSERT_EQ(ready, 1) << "after " << taken.size() << " frames";
            } else if (v.sourceEnded()) {
                break;
            }
            v.update();
            if (v.frameIsNew()) {
                taken.push_back(shown());
                EXPECT_EQ(v.frameNumber(), long(taken.size()));
                // Frame times keep the file's spacing, however fast the frames are taken.
                if (taken.size() == 1) firstTime = v.frameTime();
                EXPECT_NEAR(v.frameTime() - firstTime, (taken.size() - 1) / 10.0, 1e-6);
            }
        }
        EXPECT_EQ(v.sourceEnded(), 1);
        std::vector<long> expected;
        for (long n = 1; n <= kFrames; ++n) expected.push_back(n);
        EXPECT_EQ(taken, expected);

        // The end: no frame can come, and the last picture stays.
        EXPECT_EQ(v.waitFrame(harness::kPatienceMs), -1);
        v.update();
        EXPECT_EQ(v.frameIsNew(), 0);
        EXPECT_EQ(shown(), kFrames);
        EXPECT_EQ(v.frameNumber(), kFrames);
        v.stop();
        started = false;
    }
}

// A source named to start() stands in for VISTEL_SOURCE; a null or empty one leaves it.
TEST_F(Frames, SourceNamedToStartStandsInForVistelSource)
{
    setenv("VISTEL_SOURCE", "/dev/vistel-no-such-camera", 1);
    started = true;
    ASSERT_EQ(v.start(W, H, ("every-frame:" + clip).c_str()), 0);
    long frames = 0;
    while (v.waitFrame(harness::kPatienceMs) == 1) {
        v.update();
        ASSERT_EQ(shown(), ++frames);
    }
    EXPECT_EQ(frames, kFrames);
    EXPECT_EQ(v.sourceEnded(), 1);
    v.stop();
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_NE(v.start(W, H, none), 0) << "VISTEL_SOURCE, a missing camera, again";
        v.stop();
    }
    started = false;
}

TEST_F(Frames, EveryFrameLoopStartsTheFileAgain)
{
    ASSERT_EQ(start("every-frame,loop:" + clip), 0);
    std::vector<long> taken, expected;
    for (long n = 0; n < kFrames + 12; ++n) expected.push_back(n % kFrames + 1);
    double firstTime = 0;
    while (taken.size() < expected.size()) {
        ASSERT_EQ(v.waitFrame(harness::kPatienceMs), 1) << "after " << taken.size() << " frames";
        v.update();
        ASSERT_EQ(v.frameIsNew(), 1);
        taken.push_back(shown());
        // The second pass follows the first on the timeline.
        if (taken.size() == 1) firstTime = v.frameTime();
        EXPECT_NEAR(v.frameTime() - firstTime, (taken.size() - 1) / 10.0, 1e-6);
    }
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(v.sourceEnded(), 0);
}

TEST_F(Frames, LiveSourceIsTimedByItsTimestampsAndHasNoEndOrLength)
{
    const double startedAt = monotonic(CLOCK_MONOTONIC);
    ASSERT_EQ(start("every-frame:pattern"), 0);
    ASSERT_EQ(v.waitFrame(harness::kPatienceMs), 1);
    v.update();
    EXPECT_EQ(v.frameIsNew(), 1);
    // Captured after the start began, and not in the future.
    EXPECT_GE(v.frameTime(), startedAt);
    EXPECT_LE(v.frameTime(), monotonic(CLOCK_MONOTONIC));
    EXPECT_EQ(v.sourceEnded(), 0);
    EXPECT_EQ(v.sourceDuration(), -1);
    EXPECT_EQ(v.sourceFrameCount(), -1);
}
