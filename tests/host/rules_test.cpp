#include "rules.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

TEST(FramePacing, RunsOnlyAfterMoreThanTheGap)
{
    struct Case {
        std::uint32_t now, last, gap;
        bool due;
    };
    const Case cases[] = {
        {1000, 1000, 1, false}, // 0 ms after the last frame ended
        {1001, 1000, 1, false}, // 1 ms
        {1002, 1000, 1, true},  // 2 ms
        {1040, 1000, 1, true},  // long after
        // A 40 ms frame ended at 1040: the next runs 2 ms after its end, not at its start.
        {1041, 1040, 1, false},
        {1042, 1040, 1, true},
        // The counter wraps past 2^32: the gap is still the true elapsed time.
        {0u, 0xFFFFFFFFu, 1, false},         // 1 ms across the wrap
        {1u, 0xFFFFFFFFu, 1, true},          // 2 ms across the wrap
        {5u, 0xFFFFFFF0u, 1, true},          // 21 ms across the wrap
        {0x7FFFFFFFu, 0x80000000u, 1, true}, // a clock seen running back reads as a long gap
        {0, 0, 0, false},                    // a gap of 0 still needs a tick to pass
        {1, 0, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameDue(c.now, c.last, c.gap), c.due) << c.now << " " << c.last << " " << c.gap;
}

TEST(HostKeys, QuitAndFullScreenKeys)
{
    struct Case {
        int key, special;
        HostKey action;
    };
    const Case cases[] = {
        {27, 0, HostKey::Quit},                       // Escape
        {6, 0, HostKey::ToggleFullScreen},            // Ctrl-F
        {GLUT_KEY_F11, 1, HostKey::ToggleFullScreen}, // F11
        {11, 0, HostKey::None},                       // Ctrl-K is character 11, not F11
        {27, 1, HostKey::None},                       // special 27 is no Escape
        {6, 1, HostKey::None},                        // GLUT_KEY_F6
        {'f', 0, HostKey::None},
        {'F', 0, HostKey::None},
        {GLUT_KEY_F1, 1, HostKey::None},
        {0, 0, HostKey::None},
        {255, 0, HostKey::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostKeyAction(static_cast<unsigned char>(c.key), c.special), c.action)
            << c.key << " " << c.special;
}

TEST(PixelView, HalvesInFloat)
{
    struct Case {
        int w, h;
        float x, y, z;
    };
    const Case cases[] = {
        {640, 480, -320.0f, 240.0f, -240.0f},
        {641, 481, -320.5f, 240.5f, -240.5f},
        {1280, 720, -640.0f, 360.0f, -360.0f},
        {0, 0, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const ViewTranslation t = pixelViewTranslation(c.w, c.h);
        EXPECT_EQ(t.x, c.x) << c.w;
        EXPECT_EQ(t.y, c.y) << c.h;
        EXPECT_EQ(t.z, c.z) << c.h;
    }
}

TEST(Projection, AspectIsWidthOverHeightAndFiniteForEmptyWindows)
{
    EXPECT_EQ(projectionAspect(640, 480), 640.0f / 480.0f);
    EXPECT_EQ(projectionAspect(1280, 720), 1280.0f / 720.0f);
    EXPECT_EQ(projectionAspect(641, 1), 641.0f);
    for (auto [w, h] : {std::pair{640, 0}, {0, 480}, {0, 0}, {640, -3}}) {
        const float a = projectionAspect(w, h);
        EXPECT_TRUE(std::isfinite(a) && a > 0.0f) << w << "x" << h << " gives " << a;
    }
    EXPECT_EQ(projectionAspect(640, 0), 640.0f);
}
