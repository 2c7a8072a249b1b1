// The engine with its camera: start, update and stop on the live test pattern. start gives
// the core's values and brings the grabber up, update converts what the grabber drew or
// takes an injected frame without calling the grabber, and no update allocates (this
// program counts every operator new).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "capture.h"
#include "counting_new.h"
#include "grabber_internal.h"
#include "start_values.h"
#include "vistel.h"
#include "vistel_pipeline.h"
#include "wait.h"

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
    // Updates until the grabber has drawn `count` more frames.
    void updateUntilFrames(int count)
    {
        const std::uint64_t want = capture::framesCopied(v.grabber) + std::uint64_t(count);
        ASSERT_TRUE(harness::waitUntil(
            std::to_string(count) + " frames of the pattern",
            [&](std::string* seen) {
                v.update();
                *seen = std::to_string(capture::framesCopied(v.grabber)) + " drawn in all";
                return capture::framesCopied(v.grabber) >= want;
            },
            harness::kPatienceMs, 5));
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
    for (const StartValue& f : startValues(v)) EXPECT_EQ(f.value, f.start) << f.field;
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

// Sizes without pixels give a 0 x 0 engine whose camera still runs, and start does not
// report frames; a frame wider than the grabber's largest picture shows that picture and
// black beside it.
TEST_F(Camera, EverySizeUpdates)
{
    const int empty[][2] = {{0, 5}, {-3, 4}, {std::numeric_limits<int>::max(), 2}, {8193, 8192}};
    for (const auto& s : empty) {
        SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
        Vistel e;
        EXPECT_EQ(e.start(s[0], s[1]), -50) << "no pixels: no frames can flow";
        EXPECT_EQ(e.width(), 0);
        e.update();
        e.stop();
    }
    start(20000, 2);
    ASSERT_EQ(v.width(), 20000);
    updateUntilFrames(1);
    EXPECT_EQ(camera(), surfaceAsRgb());
}

// What one engine gives for the same inputs, operation by operation.
struct Results {
    Bytes camera, retina, difference, mask, injected;
    std::vector<int> globs, edges, quads; // the result records as ints
    Bytes mean;
    bool operator==(const Results& o) const
    {
        return camera == o.camera && retina == o.retina && difference == o.difference &&
            mask == o.mask && injected == o.injected && globs == o.globs && edges == o.edges &&
            quads == o.quads && mean == o.mean;
    }
};

std::vector<int> ints(const void* records, std::size_t count)
{
    const int* p = static_cast<const int*>(records);
    return std::vector<int>(p, p + count);
}

// Every operation after start, on frames made here, on the variant chosen now. The camera's
// own frame is checked against the surface it came from.
Results everyOperation(Vistel& e)
{
    const int w = e.width(), h = e.height();
    const std::size_t n = std::size_t(w) * std::size_t(h);
    Results r;
    Bytes img(3 * n), retina(3 * n);
    for (std::size_t i = 0; i < 3 * n; ++i) {
        img[i] = (unsigned char)((i / 3 % 7) * 40 + (i % 3) * 5);
        retina[i] = (unsigned char)(i * 13);
    }
    std::memcpy(e.retinaImg, retina.data(), 3 * n);
    e.adaptivity(3.0f);
    e.trackColor(0, 0, 0, 90);
    e.findGlobs(1);
    e.minDensity(1);
    e.maxDensity(0);
    e.hijackRGB(w, h, img.data());
    e.update();
    r.camera = Bytes(e.cameraImg, e.cameraImg + 3 * n);
    r.retina = Bytes(e.retinaImg, e.retinaImg + 3 * n);
    r.difference = Bytes(e.differenceImg, e.differenceImg + 3 * n);
    r.mask = Bytes(e.globsImg, e.globsImg + n);
    r.globs = ints(e.globPixels(), 3 * std::size_t(e.globPixelsCount()));
    std::vector<int> boxes = ints(e.globBoxes(), 4 * std::size_t(e.globCount()));
    r.globs.insert(r.globs.end(), boxes.begin(), boxes.end());
    r.edges = ints(e.globEdgePointsResult(), 3 * std::size_t(e.globEdgePoints(2)));
    const std::vector<int> before = ints(e.globPixels(), 3 * std::size_t(e.globPixelsCount()));
    r.quads = ints(e.globQuads(0, 6), 8 * std::size_t(e.globCount()));
    EXPECT_EQ(ints(e.globPixels(), 3 * std::size_t(e.globPixelsCount())), before)
        << "globQuads restores the pixel list";
    r.mean.resize(3);
    e.average(-5, -5, w + 5, h + 5, r.mean.data());

    // Sources larger and smaller than the engine, in the three layouts.
    Bytes argb(4 * std::size_t(w + 3) * std::size_t(h + 2));
    for (std::size_t i = 0; i < argb.size(); ++i) argb[i] = (unsigned char)(i * 7 + 1);
    e.hijackARGB(w + 3, h + 2, argb.data());
    e.update();
    r.injected = Bytes(e.cameraImg, e.cameraImg + 3 * n);
    e.hijackARGBInvert(w / 2 + 1, h / 2 + 1, argb.data());
    e.update();
    r.injected.insert(r.injected.end(), e.cameraImg, e.cameraImg + 3 * n);

    // The camera's frame, converted on this variant.
    const std::uint64_t frames = capture::framesCopied(e.grabber);
    EXPECT_TRUE(harness::waitUntil(
        "a frame of the pattern at " + std::to_string(w) + " x " + std::to_string(h),
        [&](std::string*) {
            e.update();
            return capture::framesCopied(e.grabber) != frames;
        },
        harness::kPatienceMs, 5));
    const unsigned char* s = capture::surfacePixels(e.gworld);
    bool same = true;
    for (std::size_t y = 0; y < std::size_t(h) && same; ++y)
        for (std::size_t x = 0; x < std::size_t(w) && same; ++x)
            for (int c = 0; c < 3; ++c)
                same = same &&
                    e.cameraImg[3 * (y * std::size_t(w) + x) + c] ==
                        s[(y * std::size_t(w + 4) + x) * 4 + 1 + c];
    EXPECT_TRUE(same) << "the camera image is the surface's picture";
    e.adapt();
    EXPECT_EQ(0, std::memcmp(e.retinaImg, e.cameraImg, 3 * n)) << "adapt copies the camera";
    return r;
}

// The widest and the tallest frames, and one wider than the grabber's largest picture:
// start reports frames, and every operation gives the reference loops' results on every
// variant this processor runs.
TEST_F(Camera, LongThinSizesRunEveryOperationOnEveryVariant)
{
    using vistel_pipeline::Variant;
    const int sizes[][2] = {{100000, 1}, {1, 100000}, {16385, 4}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
        Vistel e;
        ASSERT_EQ(e.start(s[0], s[1]), 0);
        ASSERT_EQ(e.width(), s[0]);
        ASSERT_NE(capture::surfacePixels(e.gworld), nullptr);
        ASSERT_TRUE(vistel_pipeline::chooseVariant(Variant::Reference));
        const Results reference = everyOperation(e);
        EXPECT_GT(reference.globs.size(), 0u) << "the frame has globs";
        for (Variant variant : {Variant::Scalar, Variant::Sse2, Variant::Ssse3, Variant::Avx2}) {
            if (!vistel_pipeline::chooseVariant(variant)) continue;
            EXPECT_TRUE(everyOperation(e) == reference) << "variant " << int(variant);
        }
        vistel_pipeline::chooseFastestVariant();
        e.stop();
    }
}

// The two recipes of vistel.h on the live pattern. A colour: with the retina black the
// difference is the picture, and trackColor finds the orange ball, a glob of its size, in
// every frame. What moves: against a first frame taken as the background, the moving ball.
TEST_F(Camera, TheRecipesForAColourAndForMotionFindThePatternsBall)
{
    ASSERT_EQ(start(320, 240), 0);
    v.adaptivity(0);
    v.trackColor(255, 208, 96, 80);
    v.minDensity(30);
    for (int i = 0; i < 10; ++i) {
        v.waitFrame(1000);
        v.update();
        ASSERT_EQ(v.globCount(), 1) << "frame " << i;
        const GlobBox b = v.globBoxes()[0];
        EXPECT_TRUE(b.maxX - b.minX >= 20 && b.maxX - b.minX <= 60 && b.maxY - b.minY >= 20 &&
            b.maxY - b.minY <= 60)
            << b.minX << "," << b.minY << " - " << b.maxX << "," << b.maxY;
    }
    v.stop();

    ASSERT_EQ(start(320, 240), 0);
    v.waitFrame(1000);
    v.update();
    v.adapt();
    v.adaptivity(5);
    v.trackNotColor(0, 0, 0, 60);
    v.minDensity(30);
    int framesWithGlobs = 0;
    for (int i = 0; i < 9; ++i) {
        v.waitFrame(1000);
        v.update();
        if (v.globCount() > 0) ++framesWithGlobs;
    }
    EXPECT_EQ(framesWithGlobs, 9);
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
