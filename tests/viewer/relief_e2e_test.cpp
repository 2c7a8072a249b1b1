// The relief viewer end to end: the real program on the built-in test pattern, in a real
// X server, with real key presses and screenshots.
#include "xsession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace xsession;

namespace {

size_t litPixels(const std::vector<unsigned char>& rgb)
{
    size_t count = 0;
    for (size_t k = 0; k + 2 < rgb.size(); k += 3)
        if (rgb[k] > 8 || rgb[k + 1] > 8 || rgb[k + 2] > 8) ++count;
    return count;
}

class Relief : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(haveDisplay());
        viewer = start({RELIEF_PROGRAM}, {"VISTEL_SOURCE=pattern"});
        window = findWindow(viewer);
        ASSERT_NE(window, 0u) << log(viewer);
        // The first frame goes full screen.
        const Size screen = screenSize();
        ASSERT_TRUE(waitGeometry(window, screen.width, screen.height, 0, 0)) << log(viewer);
        ASSERT_TRUE(movePointer(window, 24, 18));
    }
    void TearDown() override { kill(viewer); }

    // Waits until the picture shows a relief (at least minLit lit pixels); the last picture.
    std::vector<unsigned char> waitPicture(size_t minLit)
    {
        const Size screen = screenSize();
        std::vector<unsigned char> shot;
        EXPECT_TRUE(waitUntil("a relief on the screen", [&](std::string* seen) {
            shot = grab(window, screen.width, screen.height);
            *seen = std::to_string(litPixels(shot)) + " lit pixels";
            return litPixels(shot) >= minLit;
        })) << log(viewer);
        return shot;
    }

    Program viewer;
    Window window = 0;
};

TEST_F(Relief, EveryModeDrawsItsOwnPicture)
{
    std::vector<std::vector<unsigned char>> shots;
    for (char key = '1'; key <= '7'; ++key) {
        SCOPED_TRACE(std::string("key ") + key);
        ASSERT_TRUE(xsession::key(window, std::string(1, key)));
        ASSERT_TRUE(waitNewFrames(viewer, window)) << "the key is taken";
        shots.push_back(waitPicture(2000));
        EXPECT_GE(litPixels(shots.back()), 2000u) << "black picture; log:\n" << log(viewer);
    }
    for (size_t a = 0; a < shots.size(); ++a)
        for (size_t b = a + 1; b < shots.size(); ++b)
            EXPECT_NE(shots[a], shots[b]) << "modes " << a << " and " << b;
    // Keys that are no mode leave the picture drawing.
    ASSERT_TRUE(key(window, "8 9 0 C F1"));
    EXPECT_GE(litPixels(waitPicture(2000)), 2000u);
}

TEST_F(Relief, PointerHiddenOverTheWindow)
{
    waitPicture(2000);
    EXPECT_TRUE(cursorHidden());
}

TEST_F(Relief, EscapeEndsTheRunningViewerWithStatusZero)
{
    waitPicture(2000);
    ASSERT_TRUE(key(window, "Escape"));
    EXPECT_EQ(waitExit(viewer), 0) << log(viewer);
}

TEST_F(Relief, CloseRequestEndsTheRunningViewerWithStatusZero)
{
    waitPicture(2000);
    requestClose(window);
    EXPECT_EQ(waitExit(viewer), 0) << log(viewer);
}

} // namespace
