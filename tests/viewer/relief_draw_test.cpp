// The batched relief draws the same pixels as the plain per-pixel immediate form, in every
// mode, and leaves GL as the plain form does.
#include "gl_window.h"
#include "glstate.h"
#include "relief_draw.h"
#include "relief_math.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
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

struct View {
    int winW, winH;
    float rotx, roty;
};

// What one way of drawing left behind.
struct Frame {
    std::vector<unsigned char> pixels;
    std::vector<float> depth;
    float colour[4];
    GLenum error;
    bool blending;
    bool primitiveClosed;
};

enum Way { batchedWay, plainWay, foldedPlainWay };

// Mode 0 the plain way, but with each square's z in its vertices rather than in a
// translation: the arrays way submits exactly these squares.
void drawFoldedSquares(const unsigned char* image, float* depth)
{
    for (int i = 0; i < camh; ++i)
        for (int j = 0; j < camw; ++j) {
            const int k = i * camw + j;
            const unsigned char* p = image + 3 * k;
            depth[k] = smoothDepth(depth[k], pixelBrightness(p[0], p[1], p[2]));
            const float x = static_cast<float>(j - camw / 2), y = static_cast<float>(i - camh / 2);
            const float z = 50.0f - depth[k];
            glColor3f(colourChannel(p[0]), colourChannel(p[1]), colourChannel(p[2]));
            glBegin(GL_QUADS);
            glVertex3f(x, y, z);
            glVertex3f(x + 1.0f, y, z);
            glVertex3f(x + 1.0f, y + 1.0f, z);
            glVertex3f(x, y + 1.0f, z);
            glEnd();
        }
}

// One frame as the host and the viewer draw it, from the given depths and current colour.
// leadIn vertices are drawn as points off screen first: they move the places where Mesa
// splits its immediate-mode vertex buffer.
Frame drawFrame(Way way, ReliefBatch& batch, int mode, const View& v, const float colour[4],
    std::vector<float> depth, const std::vector<unsigned char>& picture, int leadIn)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4fv(colour);
    if (leadIn > 0) {
        glBegin(GL_POINTS);
        for (int k = 0; k < leadIn; ++k) glVertex3f(1e6f, 1e6f, 0.0f);
        glEnd();
        glColor4fv(colour);
    }
    glPushMatrix();
    applyPixelView(v.winW, v.winH);
    reliefTransform(v.winW, v.winH, v.rotx, v.roty);
    if (way == batchedWay)
        batch.draw(mode, picture.data(), depth.data(), v.winW, v.winH);
    else if (way == plainWay)
        drawReliefImmediate(mode, picture.data(), depth.data(), camw, camh, v.winW, v.winH);
    else
        drawFoldedSquares(picture.data(), depth.data());
    glPopMatrix();
    Frame f;
    f.error = glGetError();
    glBegin(GL_POINTS); // nested in a primitive left open, this is an invalid operation
    glEnd();
    f.primitiveClosed = glGetError() == GL_NO_ERROR;
    f.blending = glIsEnabled(GL_BLEND);
    glGetFloatv(GL_CURRENT_COLOR, f.colour);
    f.pixels = glwindow::readBack(v.winW, v.winH);
    f.depth = std::move(depth);
    return f;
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

void expectCleanGl(const Frame& f)
{
    EXPECT_EQ(f.error, static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(f.primitiveClosed);
    EXPECT_TRUE(f.blending);
}

// Mesa's immediate mode does not repeat itself pixel for pixel: where its vertex buffer
// splits or merges primitives depends on what was drawn before, and a long GL_QUAD_STRIP
// then changes in a few hundred pixels (separate small quads in a few dozen). The plain way
// counts as matched when it matches after one of these lead-ins.
const int leadIns[] = {0, 1, 2, 3, 100, 1000, 10000};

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
    const std::vector<std::vector<unsigned char>> pictures = {
        testPicture(1), testPicture(2), testPicture(2)};
    ReliefBatch batch;
    batch.init(camw, camh);
    for (const View& v : views) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " view " << v.winW << "x" << v.winH
                                          << " rot " << v.rotx << "," << v.roty);
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server";
        ASSERT_TRUE(glwindow::open(v.winW, v.winH));
        std::vector<float> depth(camw * camh);
        std::mt19937 random(7);
        for (float& d : depth) d = static_cast<float>(random() % 25600) / 100.0f;
        float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        for (size_t n = 0; n < pictures.size(); ++n) {
            SCOPED_TRACE(::testing::Message() << "frame " << n);
            const Frame batched =
                drawFrame(batchedWay, batch, mode, v, colour, depth, pictures[n], 0);
            const Frame plain = drawFrame(plainWay, batch, mode, v, colour, depth, pictures[n], 0);
            const size_t lit = litPixels(plain.pixels);
            EXPECT_GT(lit, 1000u);
            expectCleanGl(batched);
            expectCleanGl(plain);
            EXPECT_EQ(plain.depth, batched.depth);
            for (int c = 0; c < 4; ++c) EXPECT_EQ(plain.colour[c], batched.colour[c]) << c;
            if (mode == reliefSquares) {
                // The same squares, colours and order as the plain way with z folded in, up
                // to the plain way's own wobble (which reaches single separate quads too)...
                size_t best = SIZE_MAX;
                for (int leadIn : {0, 3, 1000}) {
                    const Frame folded = drawFrame(
                        foldedPlainWay, batch, mode, v, colour, depth, pictures[n], leadIn);
                    best = std::min(best, differingPixels(folded.pixels, batched.pixels));
                }
                EXPECT_LE(best, lit / 1000) << "of " << lit << " lit";
                // ...which differs from the per-square translation only by the rounding of
                // the vertex transform: edges and depth ties where squares meet or cross.
                EXPECT_LE(differingPixels(plain.pixels, batched.pixels), lit / 16)
                    << "of " << lit << " lit";
            } else {
                size_t best = differingPixels(plain.pixels, batched.pixels);
                for (int leadIn : leadIns) {
                    if (best == 0) break;
                    const Frame again =
                        drawFrame(plainWay, batch, mode, v, colour, depth, pictures[n], leadIn);
                    best = std::min(best, differingPixels(again.pixels, batched.pixels));
                }
                EXPECT_EQ(best, 0u) << "of " << lit << " lit";
            }
            depth = batched.depth;
            std::copy(batched.colour, batched.colour + 4, colour);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllModes, ReliefDraw, ::testing::Range(0, static_cast<int>(reliefModeCount)));

TEST(ReliefTransform, OriginAtIntegerHalvesFourPixelsPerCameraPixel)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server";
    ASSERT_TRUE(glwindow::open(641, 481));
    struct Case {
        int w, h;
        float rotx, roty;
    };
    for (const Case& c :
        {Case{641, 481, 0.0f, 0.0f}, Case{640, 480, 90.0f, 0.0f}, Case{640, 480, 0.0f, 90.0f}}) {
        glPushMatrix();
        glLoadIdentity();
        reliefTransform(c.w, c.h, c.rotx, c.roty);
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        glPopMatrix();
        EXPECT_EQ(m[12], static_cast<float>(c.w / 2)); // 641 puts the origin at 320, not 320.5
        EXPECT_EQ(m[13], static_cast<float>(c.h / 2));
        EXPECT_EQ(m[14], 0.0f);
        if (c.rotx == 0.0f && c.roty == 0.0f) {
            EXPECT_EQ(m[0], 4.0f);
            EXPECT_EQ(m[5], 4.0f);
            EXPECT_EQ(m[10], 4.0f);
        } else if (c.rotx == 90.0f) {
            // Turned about y first: the relief's x axis now points along -z.
            EXPECT_NEAR(m[0], 0.0f, 1e-5f);
            EXPECT_NEAR(m[2], -4.0f, 1e-5f);
        } else {
            // Turned about x: the relief's y axis now points along +z.
            EXPECT_NEAR(m[5], 0.0f, 1e-5f);
            EXPECT_NEAR(m[6], 4.0f, 1e-5f);
        }
    }
}

TEST(ReliefDrawModes, UnknownModesDrawNothingAndLeaveNoError)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server";
    ASSERT_TRUE(glwindow::open(640, 480));
    const auto picture = testPicture(3);
    const View v = {640, 480, 0.0f, 0.0f};
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ReliefBatch batch;
    batch.init(camw, camh);
    for (int mode : {-1, 7, 100}) {
        for (Way way : {batchedWay, plainWay}) {
            const std::vector<float> depth(camw * camh, 0.0f);
            const Frame f = drawFrame(way, batch, mode, v, colour, depth, picture, 0);
            EXPECT_EQ(litPixels(f.pixels), 0u) << mode;
            EXPECT_EQ(f.depth, depth) << mode;
            EXPECT_EQ(f.error, static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_TRUE(f.primitiveClosed);
        }
    }
}

} // namespace
