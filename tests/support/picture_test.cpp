// Engine pictures drawn as streaming textures, and the overlay over them, in a real GL
// context with the host's GL state and pixel-aligned view, read back from the frame.
// glTexImage2D and glTexSubImage2D are wrapped (the link's --wrap), so the tests see when a
// texture is made and when it is only updated.
#include "gl_window.h"
#include "glstate.h"
#include "picture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
int texImageCalls = 0, texSubImageCalls = 0;
}

extern "C" {
void __real_glTexImage2D(
    GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
void __real_glTexSubImage2D(
    GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
void __wrap_glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h,
    GLint border, GLenum format, GLenum type, const void* pixels)
{
    ++texImageCalls;
    __real_glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
}
void __wrap_glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
    GLenum format, GLenum type, const void* pixels)
{
    ++texSubImageCalls;
    __real_glTexSubImage2D(target, level, x, y, w, h, format, type, pixels);
}
}

namespace {

const int W = 640, H = 480;

class Pictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server";
        ASSERT_TRUE(glwindow::open(W, H));
    }
    void TearDown() override { picture.release(); }

    // The host's frame: clear, then the pixel-aligned view on the model-view matrix.
    static void beginFrame()
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushMatrix();
        applyPixelView(W, H);
    }
    // Ends the frame; its pixels, top row first.
    static std::vector<unsigned char> endFrame()
    {
        glPopMatrix();
        const std::vector<unsigned char> bottomUp = glwindow::readBack(W, H);
        std::vector<unsigned char> rgb(bottomUp.size());
        for (int y = 0; y < H; ++y)
            std::copy_n(&bottomUp[size_t(H - 1 - y) * W * 3], W * 3, &rgb[size_t(y) * W * 3]);
        return rgb;
    }
    static const unsigned char* at(const std::vector<unsigned char>& rgb, int x, int y)
    {
        return &rgb[(size_t(y) * W + x) * 3];
    }

    StreamingPicture picture;
};

// A picture of 8 x 6 blocks of 8 x 8 pixels; each block's colour (or grey) tells its place.
const int blocksX = 8, blocksY = 6, block = 8, picW = blocksX * block, picH = blocksY * block;
unsigned char channel(int bx, int by, int c)
{
    const int v[3] = {20 + 30 * bx, 25 + 40 * by, 230 - 12 * (bx + by)};
    return static_cast<unsigned char>(v[c]);
}
std::vector<unsigned char> blocksPicture(PictureLayout layout)
{
    const int n = layout == PictureLayout::rgb ? 3 : 1;
    std::vector<unsigned char> pixels(size_t(picW) * picH * n);
    for (int y = 0; y < picH; ++y)
        for (int x = 0; x < picW; ++x)
            for (int c = 0; c < n; ++c)
                pixels[(size_t(y) * picW + x) * n + c] = channel(x / block, y / block, c);
    return pixels;
}

bool near(const unsigned char* p, int r, int g, int b, int tolerance = 3)
{
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
        std::abs(p[2] - b) <= tolerance;
}

TEST_F(Pictures, EachBlockLandsAtItsPlaceAndScaleTheRightWayUp)
{
    struct Case {
        PictureLayout layout;
        float x, y, scale;
    } cases[] = {
        {PictureLayout::rgb, 10, 20, 3},
        {PictureLayout::rgb, 300, 0, 1},
        {PictureLayout::grey, 10, 20, 3},
        {PictureLayout::grey, 0, 200, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.layout == PictureLayout::rgb ? "rgb" : "grey")
                                          << " at " << c.x << "," << c.y << " x" << c.scale);
        const std::vector<unsigned char> pixels = blocksPicture(c.layout);
        beginFrame();
        ASSERT_TRUE(picture.draw(pixels.data(), picW, picH, c.layout, c.x, c.y, c.scale));
        const std::vector<unsigned char> frame = endFrame();
        for (int by = 0; by < blocksY; ++by)
            for (int bx = 0; bx < blocksX; ++bx) {
                const int px = int(c.x + (bx * block + block / 2) * c.scale);
                const int py = int(c.y + (by * block + block / 2) * c.scale);
                const int r = channel(bx, by, 0);
                const bool rgb = c.layout == PictureLayout::rgb;
                EXPECT_TRUE(near(at(frame, px, py), r, rgb ? channel(bx, by, 1) : r,
                    rgb ? channel(bx, by, 2) : r))
                    << "block " << bx << "," << by << " at " << px << "," << py;
            }
        // Nothing beyond the picture's rectangle.
        const int right = int(c.x + picW * c.scale), bottom = int(c.y + picH * c.scale);
        EXPECT_TRUE(near(at(frame, right + 1, int(c.y) + 4), 0, 0, 0, 0));
        EXPECT_TRUE(near(at(frame, int(c.x) + 4, bottom + 1), 0, 0, 0, 0));
        if (c.x >= 2) {
            EXPECT_TRUE(near(at(frame, int(c.x) - 2, int(c.y) + 4), 0, 0, 0, 0));
        }
    }
}

TEST_F(Pictures, OverlayShapesShowOverThePictureInTheirOwnColours)
{
    const std::vector<unsigned char> red(size_t(picW) * picH * 3, 0);
    std::vector<unsigned char> pixels = red;
    for (size_t k = 0; k < pixels.size(); k += 3) pixels[k] = 200;
    beginFrame();
    ASSERT_TRUE(picture.draw(pixels.data(), picW, picH, PictureLayout::rgb, 0, 0, 5)); // 320 x 240
    beginOverlay();
    glLineWidth(3);
    glColor3f(0, 1, 0);
    glBegin(GL_LINE_LOOP); // a glob's box
    glVertex2f(40.5f, 40.5f);
    glVertex2f(200.5f, 40.5f);
    glVertex2f(200.5f, 150.5f);
    glVertex2f(40.5f, 150.5f);
    glEnd();
    glColor4f(0, 0, 1, 0.5f); // half see-through
    glRectf(250, 100, 300, 200);
    endOverlay();
    const std::vector<unsigned char> frame = endFrame();
    EXPECT_TRUE(near(at(frame, 120, 40), 0, 255, 0, 12)) << int(at(frame, 120, 40)[0]);
    EXPECT_TRUE(near(at(frame, 200, 100), 0, 255, 0, 12));
    EXPECT_TRUE(near(at(frame, 120, 100), 200, 0, 0)); // inside the box: the picture
    EXPECT_TRUE(near(at(frame, 275, 150), 100, 0, 128, 4));
}

// Everything the calls touch, to compare before and after.
struct GlState {
    std::vector<GLboolean> enables;
    GLint blendSrc = 0, blendDst = 0, matrixMode = 0, texture = 0, unpackAlignment = 0;
    GLint depthFunc = 0, texEnvMode = 0;
    GLfloat colour[4] = {}, lineWidth = 0, pointSize = 0, projection[16] = {}, modelView[16] = {};

    static GlState now()
    {
        GlState s;
        for (GLenum e : {GL_DEPTH_TEST, GL_BLEND, GL_LIGHTING, GL_TEXTURE_2D, GL_CULL_FACE,
                 GL_LINE_SMOOTH, GL_FOG, GL_DITHER})
            s.enables.push_back(glIsEnabled(e));
        glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
        glGetIntegerv(GL_BLEND_DST, &s.blendDst);
        glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpackAlignment);
        glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &s.texEnvMode);
        glGetFloatv(GL_CURRENT_COLOR, s.colour);
        glGetFloatv(GL_LINE_WIDTH, &s.lineWidth);
        glGetFloatv(GL_POINT_SIZE, &s.pointSize);
        glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, s.modelView);
        return s;
    }
    void expectEqual(const GlState& o) const
    {
        EXPECT_EQ(enables, o.enables);
        EXPECT_EQ(blendSrc, o.blendSrc);
        EXPECT_EQ(blendDst, o.blendDst);
        EXPECT_EQ(matrixMode, o.matrixMode);
        EXPECT_EQ(texture, o.texture);
        EXPECT_EQ(unpackAlignment, o.unpackAlignment);
        EXPECT_EQ(depthFunc, o.depthFunc);
        EXPECT_EQ(texEnvMode, o.texEnvMode);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(colour[k], o.colour[k]) << k;
        EXPECT_EQ(lineWidth, o.lineWidth);
        EXPECT_EQ(pointSize, o.pointSize);
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(projection[k], o.projection[k]) << k;
            EXPECT_EQ(modelView[k], o.modelView[k]) << k;
        }
    }
};

TEST_F(Pictures, TheHostsStateComesBackAfterThePictureAndTheOverlay)
{
    const std::vector<unsigned char> pixels = blocksPicture(PictureLayout::rgb);
    GLuint other = 0; // a texture of the sketch's own, bound
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    beginFrame();
    const GlState before = GlState::now();
    ASSERT_TRUE(picture.draw(pixels.data(), picW, picH, PictureLayout::rgb, 0, 0, 2));
    SCOPED_TRACE("after the picture");
    GlState::now().expectEqual(before);

    beginOverlay();
    beginOverlay(); // nested pairs: only the outer one restores
    glLineWidth(4);
    glPointSize(6);
    glColor3f(1, 0, 0);
    glEnable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    endOverlay();
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)); // still in the outer overlay
    endOverlay();
    endOverlay(); // one too many: nothing
    SCOPED_TRACE("after the overlay");
    GlState::now().expectEqual(before);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    endFrame();
    glDeleteTextures(1, &other);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

TEST_F(Pictures, ATextureIsMadeOnceAndUpdatedInPlace)
{
    std::vector<unsigned char> pixels = blocksPicture(PictureLayout::rgb);
    texImageCalls = texSubImageCalls = 0;
    beginFrame();
    ASSERT_TRUE(picture.draw(pixels.data(), picW, picH, PictureLayout::rgb, 0, 0, 1));
    const unsigned name = picture.texture();
    EXPECT_NE(name, 0u);
    // Frames of the same size: the pixels change, the texture stays.
    for (int frame = 1; frame <= 3; ++frame) {
        for (size_t k = 0; k < pixels.size(); ++k)
            pixels[k] = static_cast<unsigned char>(40 * frame);
        ASSERT_TRUE(picture.draw(pixels.data(), picW, picH, PictureLayout::rgb, 0, 0, 1));
    }
    EXPECT_EQ(picture.texture(), name);
    EXPECT_EQ(texImageCalls, 1);
    EXPECT_EQ(texSubImageCalls, 4);
    std::vector<unsigned char> shown = endFrame();
    EXPECT_TRUE(near(at(shown, 30, 20), 120, 120, 120));

    // Another size, then another layout: the texture is made again, at once right.
    const std::vector<unsigned char> grey = blocksPicture(PictureLayout::grey);
    beginFrame();
    ASSERT_TRUE(picture.draw(pixels.data(), picW / 2, picH, PictureLayout::rgb, 0, 0, 1));
    ASSERT_TRUE(picture.draw(grey.data(), picW, picH, PictureLayout::grey, 0, 0, 1));
    EXPECT_EQ(texImageCalls, 3);
    shown = endFrame();
    EXPECT_TRUE(near(at(shown, 4, 4), channel(0, 0, 0), channel(0, 0, 0), channel(0, 0, 0)));

    // What cannot be drawn draws nothing and calls no texture function.
    const float nan = NAN, inf = INFINITY;
    struct Bad {
        const unsigned char* pixels;
        int w, h;
        float x, scale;
    } bad[] = {
        {nullptr, picW, picH, 0, 1}, {grey.data(), 0, picH, 0, 1}, {grey.data(), picW, -1, 0, 1},
        {grey.data(), picW, picH, 0, 0}, {grey.data(), picW, picH, 0, -2},
        {grey.data(), picW, picH, 0, nan}, {grey.data(), picW, picH, inf, 1},
        {grey.data(), 1 << 20, 1, 0, 1}, // wider than any texture
    };
    beginFrame();
    for (const Bad& b : bad)
        EXPECT_FALSE(picture.draw(b.pixels, b.w, b.h, PictureLayout::grey, b.x, 0, b.scale))
            << b.w << "x" << b.h << " at " << b.x << " x" << b.scale;
    EXPECT_EQ(texImageCalls, 3);
    EXPECT_EQ(texSubImageCalls, 6);
    shown = endFrame();
    EXPECT_TRUE(near(at(shown, 4, 4), 0, 0, 0, 0));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    picture.release();
    EXPECT_EQ(picture.texture(), 0u);
}

} // namespace
