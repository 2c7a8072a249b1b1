// The frame step of update() allocates nothing, from a surface or an injected frame, with
// glob detection on or off: every global operator new of this program is counted while a
// frame runs. (Frames from the camera: camera_test.)
#include <gtest/gtest.h>

#include <vector>

#include "counting_new.h"
#include "vistel.h"
#include "vistel_core.h"

namespace {

long allocationsDuring(Vistel& v, const std::vector<unsigned char>& surface, bool inject,
    const std::vector<unsigned char>& img)
{
    if (inject) v.hijackRGB(v.width(), v.height(), const_cast<unsigned char*>(img.data()));
    const long before = countedAllocations();
    vistel_core::process(v, surface.data());
    return countedAllocations() - before;
}

TEST(Allocation, FramesAllocateNothing)
{
    const int w = 64, h = 48;
    Vistel v;
    vistel_core::allocate(v, w, h);
    // Noise against a black retina: many globs for the detection to find.
    std::vector<unsigned char> surface(vistel_core::surfaceStride(w) * h), img(w * h * 3);
    unsigned seed = 3;
    for (auto& b : surface) b = (seed = seed * 1103515245u + 12345u) >> 31 ? 255 : 0;
    for (auto& b : img) b = (seed = seed * 1103515245u + 12345u) >> 31 ? 255 : 0;
    v.trackNotColor(0, 0, 0, 100);
    v.minDensity(0);
    struct Case {
        const char* what;
        float rate;
        int globs;
        bool inject;
    };
    const Case cases[] = {
        {"surface, retina fixed", 0.0f, 0, false},
        {"surface, adapting", 5.0f, 0, false},
        {"injected, adapting", 5.0f, 0, true},
        {"rate changed", 3.0f, 0, true},
        {"table rate", 0.3f, 0, false},
        {"globs on, surface", 0.0f, 1, false},
        {"globs on, injected", 0.0f, 1, true},
        {"globs on, adapting", 5.0f, 1, false},
    };
    for (const Case& c : cases) {
        v.adaptivity(c.rate);
        v.findGlobs(c.globs);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(allocationsDuring(v, surface, c.inject, img), 0) << c.what;
        if (c.globs) {
            EXPECT_GT(v.globCount(), 0) << c.what;
        }
    }
    vistel_core::release(v);
}

} // namespace
