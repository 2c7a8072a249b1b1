// Glob detection as the last step of update()'s frame step: run only while doGlobs is
// exactly 1, the last results kept while it is not, and no allocation per frame with
// detection on.
//
// Frames are injected: a black frame taken as the retina, then white shapes on black with
// the tracked colour white, so the mask is exactly the white pixels.
#include "masks.h"

#include "counting_new.h"

using masks::Engine;
using masks::Mask;

namespace {

const int W = 64, H = 48;

class Pipeline : public ::testing::Test {
protected:
    Pipeline()
        : e(W, H)
    {
        std::vector<unsigned char> black(size_t(W) * H * 3, 0);
        e.v.hijackRGB(W, H, black.data());
        vistel_core::process(e.v, nullptr);
        e.v.adapt();
        e.v.trackColor(255, 255, 255, 10);
        e.v.minDensity(0);
    }
    // Injects white where the mask is 255 and runs one update.
    void frame(const Mask& m)
    {
        std::vector<unsigned char> rgb(size_t(W) * H * 3);
        for (size_t p = 0; p < m.size(); ++p) rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = m[p];
        e.v.hijackRGB(W, H, rgb.data());
        vistel_core::process(e.v, nullptr);
    }
    Engine e;
};

TEST_F(Pipeline, DetectionRunsOnTheMaskOfEachUpdate)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const Mask m = seed % 2 ? masks::shapes(W, H, 10, seed) : masks::noise(W, H, 0.5, seed);
        for (int minD : {0, 30}) {
            e.v.minDensity(minD);
            frame(m);
            masks::expectSameAsReference(e, ref::detect(m, W, H, minD, 0));
        }
    }
}

TEST_F(Pipeline, DetectionOffKeepsTheLastResults)
{
    const Mask first = masks::shapes(W, H, 8, 4);
    frame(first);
    const ref::Detection r = ref::detect(first, W, H, 0, 0);
    ASSERT_GT(e.v.globCount(), 0);
    const Mask second = masks::square(W, H, 10, 10, 20);
    for (int off : {0, 2, -1}) {
        SCOPED_TRACE(testing::Message() << "doGlobs " << off);
        e.v.findGlobs(off);
        frame(second);
        EXPECT_TRUE(e.mask() == second); // the mask is still written every update
        EXPECT_EQ(e.v.globCount(), int(r.boxes.size()));
        EXPECT_EQ(e.v.globPixelsCount(), int(r.pixels.size()));
        EXPECT_TRUE(e.pixels() == r.pixels);
        EXPECT_TRUE(e.boxes() == r.boxes);
    }
    // Shape analysis between updates leaves the next pass exact.
    e.v.globQuads(0, 12);
    e.v.findGlobs(1);
    frame(second);
    masks::expectSameAsReference(e, ref::detect(second, W, H, 0, 0));
    EXPECT_EQ(e.v.globCount(), 1);
}

TEST_F(Pipeline, NoAllocationInUpdateWithDetectionOn)
{
    const Mask m = masks::noise(W, H, 0.5, 3);
    std::vector<unsigned char> rgb(size_t(W) * H * 3);
    for (size_t p = 0; p < m.size(); ++p) rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = m[p];
    // The same picture as a surface: A, R, G, B rows W + 4 pixels apart.
    std::vector<unsigned char> surface(vistel_core::surfaceStride(W) * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 1; c <= 3; ++c) surface[(y * (W + 4) + x) * 4 + c] = m[y * W + x];
    ASSERT_EQ(e.v.doGlobs, 1);
    for (int i = 0; i < 5; ++i) {
        e.v.hijackRGB(W, H, rgb.data());
        const long before = countedAllocations();
        vistel_core::process(e.v, surface.data()); // the injected frame
        EXPECT_EQ(countedAllocations() - before, 0);
        EXPECT_GT(e.v.globCount(), 10);
        const long converted = countedAllocations();
        vistel_core::process(e.v, surface.data()); // the surface
        EXPECT_EQ(countedAllocations() - converted, 0);
        EXPECT_GT(e.v.globCount(), 10);
    }
}

} // namespace
