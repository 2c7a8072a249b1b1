// The engine with its camera: start, update and stop on the live test pattern. start gives
// the core's values and brings the grabber up, update converts what the grabber drew or
// takes an injected frame without calling the grabber, and no update allocates (this
// program counts every operator new).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <vector>

#include "capture.h"
#include "counting_new.h"
#include "grabber_internal.h"
#include "vistel.h"

namespace {

using Bytes = std::vector<unsigned char>;

class Camera : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("VISTEL_SOURCE", "pattern", 1); }
    void TearDown() override
    {
        if (started) v.stop();
    }
    int start(int width, int height)
    {
        started = true;
        return v.start(width, height);
    }
    // Updates until the grabber has drawn `count` more frames; fails after 20 s.
    void updateUntilFrames(int count)
    {
        const std::uint64_t want = capture::framesCopied(v.grabber) + std::uint64_t(count);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (capture::framesCopied(v.grabber) < want) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "waited for " << count << " frames of the pattern; the grabber drew "
                << capture::framesCopied(v.grabber) << " in all";
            v.update();
        }
    }
    Bytes camera() const { return Bytes(v.cameraImg, v.cameraImg + 3 * v.imgWidth * v.imgHeight); }
    Bytes surfaceAsRgb() const
    {
        const int w = v.imgWidth, h = v.imgHeight;
        const unsigned char* s = capture::surfacePixels(v.gworld);
        Bytes rgb;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 1; c <= 3; ++c)
                    rgb.push_back(s[(std::size_t(y) * (w + 4) + x) * 4 + c]);
        return rgb;
    }

    Vistel v;
    bool started = false;
};

TEST_F(Camera, StartGivesTheCoreValuesAndBringsTheGrabberUp)
{
    EXPECT_EQ(start(8, 6), 0) << "the pattern sends frames";
    EXPECT_NE(v.grabber, nullptr);
    EXPECT_NE(v.videoChannel, nullptr);
    EXPECT_NE(capture::surfacePixels(v.gworld), nullptr);
    EXPECT_EQ(v.width(), 8);
    EXPECT_EQ(v.height(), 6);
    EXPECT_EQ(v.doGlobs, 1);
    EXPECT_EQ(v.minDensityPx, 100);
    EXPECT_EQ(v.sensitivityThreshold, 10.0f);
    EXPECT_EQ(v.adaptRate, 0.0f);
    EXPECT_EQ(v.hijackPending, 0);
    EXPECT_EQ(v.globCount(), 0);
    EXPECT_EQ(camera(), Bytes(3 * 8 * 6, 0)) << "the images start black";
}

TEST_F(Camera, UpdateConvertsWhatTheGrabberDrew)
{
    start(40, 30);
    updateUntilFrames(2);
    EXPECT_EQ(camera(), surfaceAsRgb());
    EXPECT_NE(camera(), Bytes(3 * 40 * 30, 0)) << "the pattern is not black";
}

TEST_F(Camera, InjectedFrameLeavesTheGrabberAlone)
{
    start(8, 6);
    updateUntilFrames(1);
    Bytes img(3 * 8 * 6, 9);
    const std::uint64_t frames = capture::framesCopied(v.grabber);
    v.hijackRGB(8, 6, img.data());
    v.update();
    EXPECT_EQ(camera(), img);
    EXPECT_EQ(capture::framesCopied(v.grabber), frames) << "no frame was taken";
    updateUntilFrames(1);
    EXPECT_EQ(camera(), surfaceAsRgb());
}

// Sizes without pixels give a 0 x 0 engine whose camera still runs; a frame wider than the
// grabber's largest picture shows that picture and black beside it.
TEST_F(Camera, EverySizeUpdates)
{
    const int empty[][2] = {{0, 5}, {-3, 4}, {std::numeric_limits<int>::max(), 2}, {8193, 8192}};
    for (const auto& s : empty) {
        SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
        Vistel e;
        e.start(s[0], s[1]);
        EXPECT_EQ(e.width(), 0);
        e.update();
        e.stop();
    }
    start(20000, 2);
    ASSERT_EQ(v.width(), 20000);
    updateUntilFrames(1);
    EXPECT_EQ(camera(), surfaceAsRgb());
}

TEST_F(Camera, UpdateAllocatesNothing)
{
    start(64, 48);
    updateUntilFrames(1);
    Bytes img(64 * 48 * 3, 40);
    for (int globs : {0, 1}) {
        v.findGlobs(globs);
        v.adaptivity(5.0f);
        for (int i = 0; i < 5; ++i) {
            for (bool inject : {false, true}) {
                if (inject) v.hijackRGB(64, 48, img.data());
                const long before = countedAllocations();
                v.update();
                EXPECT_EQ(countedAllocations() - before, 0)
                    << (inject ? "injected" : "camera") << ", globs " << globs;
            }
        }
    }
}

} // namespace
