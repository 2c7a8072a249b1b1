// The batched relief draws the same pixels as the plain per-pixel immediate form, in every
// mode, and leaves GL as the plain form does.
#include "gl_window.h"
#include "glstate.h"
#include "relief_draw.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

const int camw = 160, camh = 120;

// Gradients, a hard-edged block, flat black and white areas and some noise: every kind of
// neighbour the primitives can meet.
std::vector<unsigned char> testPicture(unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned char> rgb(3 * camw * camh);
    for (int i = 0; i < camh; ++i)
        for (int j = 0; j < camw; ++j) {
            unsigned char* p = &rgb[3 * (i * camw + j)];
            p[0] = static_cast<unsigned char>(j * 255 / (camw - 1));
            p[1] = static_cast<unsigned char>(i * 255 / (camh - 1));
            p[2] = static_cast<unsigned char>(random() % 256);
            if (i > 30 && i < 60 && j > 40 && j < 90) p[0] = p[1] = p[2] = 255;
            if (i > 80 && j > 120) p[0] = p[1] = p[2] = 0;
        }
    return rgb;
}

struct Frame {
    std::vector<unsigned char> pixels;
    std::vector<float> depth;
    float colour[4];
    GLenum error;
    bool blending;
    bool primitiveClosed;
};

// Draws frames in a row as the host and the viewer do, by one of the two ways.
std::vector<Frame> drawFrames(bool batched, int mode, int winW, int winH, float rotx, float roty,
                              const std::vector<std::vector<unsigned char>>& pictures)
{
    ReliefBatch batch;
    batch.init(camw, camh);
    std::vector<float> depth(camw * camh);
    std::mt19937 random(7);
    for (float& d : depth) d = static_cast<float>(random() % 25600) / 100.0f;
    glColor3f(0.25f, 0.5f, 0.75f);
    std::vector<Frame> frames;
    for (const auto& picture : pictures) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushMatrix();
        applyPixelView(winW, winH);
        reliefTransform(winW, winH, rotx, roty);
        if (batched)
            batch.draw(mode, picture.data(), depth.data(), winW, winH);
        else
            drawReliefImmediate(mode, picture.data(), depth.data(), camw, camh, winW, winH);
        glPopMatrix();
        Frame f;
        f.error = glGetError();
        glBegin(GL_POINTS);  // nested in a primitive left open, this is an invalid operation
        glEnd();
        f.primitiveClosed = glGetError() == GL_NO_ERROR;
        f.blending = glIsEnabled(GL_BLEND);
        glGetFloatv(GL_CURRENT_COLOR, f.colour);
        f.pixels = glwindow::readBack(winW, winH);
        f.depth = depth;
        frames.push_back(std::move(f));
    }
    return frames;
}

size_t differingPixels(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    size_t count = 0;
    for (size_t k = 0; k + 2 < a.size(); k += 3)
        if (a[k] != b[k] || a[k + 1] != b[k + 1] || a[k + 2] != b[k + 2]) ++count;
    return count;
}

size_t litPixels(const std::vector<unsigned char>& a)
{
    size_t count = 0;
    for (size_t k = 0; k + 2 < a.size(); k += 3)
        if (a[k] || a[k + 1] || a[k + 2]) ++count;
    return count;
}

struct View { int winW, winH; float rotx, roty; };

// Share of lit pixels that may differ between the two ways. Exact in modes 1, 2, 3, 4
// and 6. Mode 0 draws each square with z in its vertices instead of in a per-square
// translation: the same point, but the vertex transform rounds differently, which moves
// square edges and depth ties by a last bit where squares meet or cut each other. Mode 5:
// Mesa's immediate mode itself does not repeat a quad strip of this size pixel for pixel
// (the same frame drawn twice the plain way differs by up to about 4% of its pixels, as the
// split points of its vertex buffer move); the arrays way is repeatable.
double allowedShare(int mode)
{
    if (mode == reliefSquares) return 0.06;
    if (mode == reliefQuadStrip) return 0.06;
    return 0.0;
}

class ReliefDraw : public ::testing::TestWithParam<int> {};

TEST_P(ReliefDraw, BatchedMatchesImmediatePixelForPixel)
{
    const int mode = GetParam();
    const View views[] = {
        {640, 480, 0.0f, 0.0f},
        {640, 480, 40.0f, 30.0f},
        {1280, 720, 400.0f, 300.0f},
        {641, 481, -25.5f, 70.25f},
    };
    const std::vector<std::vector<unsigned char>> pictures = {testPicture(1), testPicture(2),
                                                              testPicture(2)};
    for (const View& v : views) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " view " << v.winW << "x"
                                          << v.winH << " rot " << v.rotx << "," << v.roty);
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (DISPLAY)";
        ASSERT_TRUE(glwindow::open(v.winW, v.winH));
        const auto plain = drawFrames(false, mode, v.winW, v.winH, v.rotx, v.roty, pictures);
        const auto batched = drawFrames(true, mode, v.winW, v.winH, v.rotx, v.roty, pictures);
        for (size_t f = 0; f < plain.size(); ++f) {
            SCOPED_TRACE(::testing::Message() << "frame " << f);
            const size_t lit = litPixels(plain[f].pixels);
            EXPECT_GT(lit, 1000u);
            EXPECT_LE(differingPixels(plain[f].pixels, batched[f].pixels),
                      static_cast<size_t>(allowedShare(mode) * lit)) << "of " << lit << " lit";
            EXPECT_EQ(plain[f].depth, batched[f].depth);
            for (const Frame* fr : {&plain[f], &batched[f]}) {
                EXPECT_EQ(fr->error, static_cast<GLenum>(GL_NO_ERROR));
                EXPECT_TRUE(fr->primitiveClosed);
                EXPECT_TRUE(fr->blending);
            }
            for (int c = 0; c < 4; ++c) EXPECT_EQ(plain[f].colour[c], batched[f].colour[c]) << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, ReliefDraw, ::testing::Range(0, static_cast<int>(reliefModeCount)));

TEST(ReliefDrawModes, UnknownModesDrawNothingAndLeaveNoError)
{
    if (!glwindow::open(640, 480)) GTEST_SKIP() << "needs an X server (DISPLAY)";
    const auto picture = testPicture(3);
    for (int mode : {-1, 7, 100}) {
        for (bool batched : {false, true}) {
            const auto frames = drawFrames(batched, mode, 640, 480, 0.0f, 0.0f, {picture});
            EXPECT_EQ(litPixels(frames[0].pixels), 0u) << mode;
            EXPECT_EQ(frames[0].error, static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_TRUE(frames[0].primitiveClosed);
        }
    }
}

} // namespace
