// The host's projection and pixel-aligned view in a real GL context.
#include "gl_window.h"
#include "glstate.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The rows of rgb run from the bottom up, so a row counted from the top is flipped: in 640x480,
// (10, 20) is in row 459 and k is 881310. Rows are taken as packed without padding, even at width
// 641. Red alone is enough for white points.
bool litAt(const std::vector<unsigned char>& rgb, int width, int height, int x, int yFromTop)
{
    const size_t k = 3 * (static_cast<size_t>(height - 1 - yFromTop) * width + x);
    return rgb[k] > 128;
}

TEST(HostView, SketchPointFallsOnItsPixelCountedFromTheTopLeft)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server";
    // The odd size makes half the width and height fractional, which a view rounded to whole
    // pixels would get wrong.
    for (auto [w, h] : {std::pair{640, 480}, {641, 481}}) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        ASSERT_TRUE(glwindow::open(w, h));
        glDisable(GL_BLEND);
        const int points[][2] = {{0, 0}, {10, 20}, {w - 1, h - 1}, {w / 2, h / 3}, {w - 1, 0}};
        for (const auto& p : points) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // Keeps the view of one point from adding to that of the next.
            glPushMatrix();
            applyPixelView(w, h);
            glColor3f(1.0f, 1.0f, 1.0f);
            glBegin(GL_POINTS);
            glVertex3f(p[0] + 0.5f, p[1] + 0.5f, 0.0f); // the pixel's centre
            glEnd();
            glPopMatrix();
            const auto rgb = glwindow::readBack(w, h);
            EXPECT_TRUE(litAt(rgb, w, h, p[0], p[1])) << p[0] << "," << p[1];
            size_t lit = 0;
            for (size_t k = 0; k < rgb.size(); k += 3) lit += rgb[k] > 128;
            // Exactly one lit pixel rules out a point smeared over its neighbours.
            EXPECT_EQ(lit, 1u) << p[0] << "," << p[1];
        }
        glEnable(GL_BLEND);
    }
}

TEST(HostView, ZeroSizedWindowsGetAFiniteProjection)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server";
    ASSERT_TRUE(glwindow::open(640, 480));
    for (auto [w, h] : {std::pair{640, 0}, {0, 480}, {0, 0}}) {
        setProjection(w, h);
        GLfloat m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        for (float v : m) EXPECT_TRUE(std::isfinite(v)) << w << "x" << h;
        EXPECT_EQ(m[11], -1.0f) << w << "x" << h; // a perspective, not an identity left by GLU
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Replaces the projection of the last empty size with a usual one.
    setProjection(640, 480);
}

} // namespace
