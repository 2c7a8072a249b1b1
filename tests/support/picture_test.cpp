// Engine pictures drawn as streaming textures, and the overlay over them, in a real GL
// context with the host's GL state and pixel-aligned view, read back from the frame.
// glTexImage2D, glTexSubImage2D and glBlitFramebuffer are wrapped (the link's --wrap), so the
// tests see when a texture is made, when it is only updated and when it is copied.
#include "gl_window.h"
#include "glstate.h"
#include "picture.h"

// The macro has to stand before the GL headers: glext.h declares functions such as
// glGenFramebuffers only when it is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// The fixture does not reset these, so a test either zeroes a counter or compares with a value
// taken before the draw.
int texImageCalls = 0, texSubImageCalls = 0, blitCalls = 0;
}

extern "C" {
// Under the linker's --wrap a call to glTexImage2D is bound to __wrap_glTexImage2D, and
// __real_glTexImage2D names the original. The linker matches plain symbol names, so these
// functions need C linkage.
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
void __real_glBlitFramebuffer(
    GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);
void __wrap_glBlitFramebuffer(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0,
    GLint dx1, GLint dy1, GLbitfield mask, GLenum filter)
{
    ++blitCalls;
    __real_glBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}
}

namespace {

const int W = 640, H = 480;

// Gives each test a window and a StreamingPicture of its own, which keeps its texture from one
// draw to the next. A test calls beginFrame, draws, calls endFrame and looks into the returned
// pixels; begin and end come in pairs because they push and pop a matrix.
class Pictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test draws without a
        // window; TearDown still runs.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server";
        ASSERT_TRUE(glwindow::open(W, H));
    }
    void TearDown() override { picture.release(); }

    // The host's frame: clear, then the pixel-aligned view on the model-view matrix.
    static void beginFrame()
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Push and pop act on whichever matrix stack is current, so a test that turns to the
        // projection matrix must turn back to model-view before endFrame.
        glPushMatrix();
        applyPixelView(W, H);
    }
    // Ends the frame; its pixels, top row first.
    static std::vector<unsigned char> endFrame()
    {
        glPopMatrix();
        const std::vector<unsigned char> bottomUp = glwindow::readBack(W, H);
        std::vector<unsigned char> rgb(bottomUp.size());
        // The rows come bottom first, three bytes a pixel and without padding. Row y of the result
        // is row H - 1 - y of the input: row 0 is copied from byte 479 * 640 * 3 = 919680.
        for (int y = 0; y < H; ++y)
            std::copy_n(&bottomUp[size_t(H - 1 - y) * W * 3], W * 3, &rgb[size_t(y) * W * 3]);
        return rgb;
    }
    static const unsigned char* at(const std::vector<unsigned char>& rgb, int x, int y)
    {
        // Pixel (1, 2) starts at byte (2 * 640 + 1) * 3 = 3843. Coordinates are not checked, and
        // the pointer is good only while the vector lives.
        return &rgb[(size_t(y) * W + x) * 3];
    }

    StreamingPicture picture;
};

// A picture of 8 x 6 blocks of 8 x 8 pixels; each block's colour (or grey) tells its place.
const int blocksX = 8, blocksY = 6, block = 8, picW = blocksX * block, picH = blocksY * block;
unsigned char channel(int bx, int by, int c)
{
    // Red rises with the column, green with the row, and blue falls with both: block (2, 3) is 80,
    // 145, 170. Over 8 x 6 blocks the values stay between 20 and 230, so the cast loses nothing; a
    // ninth column would give red 260 and overflow the byte.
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
    // The tolerance is per channel and inclusive. The default of 3 is far below the steps of 30 in
    // red and 40 in green between neighbouring blocks.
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
                // Samples the middle of the block, away from edges where scaling could mix
                // neighbours. Block (0, 0) of the first case is looked at in pixel 10 + 4 * 3 =
                // 22, 20 + 4 * 3 = 32.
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
        // With x at 0 there is no pixel to the left: at would step into the end of the row above.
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
    // Half coordinates run through pixel centres, so a line of width 3 along y = 40.5 covers rows
    // 39 to 41, and the sample at row 40 lies in its middle.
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
    // Half of blue over the picture's 200, 0, 0 gives 0.5 * 200 = 100 red and 0.5 * 255 = 127.5
    // blue, so the overlay has to blend by source alpha.
    EXPECT_TRUE(near(at(frame, 275, 150), 100, 0, 128, 4));
}

// A picture whose every pixel differs from its neighbours, so that a pixel out of place shows.
std::vector<unsigned char> speckledPicture(int w, int h)
{
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    // Values run from 40 to 239, so a picture byte cannot be confused with the black background.
    // The multiplier scatters neighbouring indexes: bytes 0, 1 and 2 become 40, 67 and 95.
    for (size_t k = 0; k < rgb.size(); ++k)
        rgb[k] = static_cast<unsigned char>(40 + (k * 2654435761u >> 13) % 200);
    return rgb;
}

// Compares the whole frame with what each window pixel should show; says where the first
// difference is and how many there are.
template <typename Expected>
void expectFrame(const std::vector<unsigned char>& frame, Expected expected)
{
    // Counts the differing pixels and checks once at the end; an expectation for each of the 640 *
    // 480 = 307200 pixels would bury the first difference in output.
    int wrong = 0, firstX = -1, firstY = -1;
    unsigned char seen[3] = {}, wanted[3] = {};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Starts uninitialised, so the callable must set all three channels for every window
            // pixel, background included.
            unsigned char e[3];
            expected(x, y, e);
            const unsigned char* p = &frame[(size_t(y) * W + x) * 3];
            if (p[0] == e[0] && p[1] == e[1] && p[2] == e[2]) continue;
            if (wrong++ == 0) {
                firstX = x;
                firstY = y;
                std::copy_n(p, 3, seen);
                std::copy_n(e, 3, wanted);
            }
        }
    EXPECT_EQ(wrong, 0) << "first at " << firstX << "," << firstY << ": " << int(seen[0]) << " "
                        << int(seen[1]) << " " << int(seen[2]) << " instead of " << int(wanted[0])
                        << " " << int(wanted[1]) << " " << int(wanted[2]);
}

TEST_F(Pictures, AtItsOwnSizeOnWholePixelsThePictureIsCopiedPixelForPixel)
{
    const int pw = 64, ph = 48;
    const std::vector<unsigned char> rgb = speckledPicture(pw, ph);
    std::vector<unsigned char> grey(size_t(pw) * ph);
    for (size_t k = 0; k < grey.size(); ++k) grey[k] = rgb[3 * k + 1];
    // The part of the window that may show the picture: all of it, or one viewport's pixels
    // (from the top-left corner, y downward).
    struct Case {
        PictureLayout layout;
        float x, y;
        int viewport[4]; // GL's: from the bottom-left corner; width 0 for the whole window
    } cases[] = {
        {PictureLayout::rgb, 37, 11, {}}, {PictureLayout::grey, 37, 11, {}},
        {PictureLayout::rgb, 600, 450, {}}, // partly beyond the window
        {PictureLayout::rgb, -20, -10, {}},
        {PictureLayout::rgb, 170, 120, {100, 50, 200, 150}}, // partly beyond the viewport
    };
    for (const Case& c : cases) {
        const bool inViewport = c.viewport[2] > 0;
        SCOPED_TRACE(::testing::Message()
            << (c.layout == PictureLayout::rgb ? "rgb" : "grey") << " at " << c.x << "," << c.y
            << (inViewport ? " in a viewport" : ""));
        const int left = inViewport ? c.viewport[0] : 0;
        // GL counts a viewport from the bottom, the frame from the top. For {100, 50, 200, 150}
        // top is 480 - 50 - 150 = 280 and bottom 430. The picture at 170, 120 then begins at
        // window pixel 270, 400, and 30 x 30 of its pixels show.
        const int top = inViewport ? H - c.viewport[1] - c.viewport[3] : 0;
        const int right = inViewport ? left + c.viewport[2] : W;
        const int bottom = inViewport ? top + c.viewport[3] : H;
        beginFrame();
        if (inViewport) {
            // Window pixels of the viewport, from its top-left corner.
            glViewport(c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            // One unit is one viewport pixel with y downward, so at scale 1 the picture still
            // falls on whole pixels and qualifies for the copy.
            glOrtho(0, c.viewport[2], c.viewport[3], 0, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
        }
        const int copiesBefore = blitCalls;
        const unsigned char* pixels = c.layout == PictureLayout::rgb ? rgb.data() : grey.data();
        ASSERT_TRUE(picture.draw(pixels, pw, ph, c.layout, c.x, c.y, 1));
        // One more glBlitFramebuffer call shows that the copying path was taken; right pixels
        // alone would not tell it from a textured quad.
        EXPECT_EQ(blitCalls, copiesBefore + 1);
        if (inViewport) {
            // The model-view stack is current here and is popped first, then the projection. The
            // mode ends at GL_MODELVIEW because endFrame pops that stack.
            glPopMatrix();
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            glViewport(0, 0, W, H);
        }
        expectFrame(endFrame(), [&](int x, int y, unsigned char* e) {
            // Steps back from window pixel to picture pixel: with the picture at x = -20, window
            // column 0 shows picture column 20.
            const int px = x - left - int(c.x), py = y - top - int(c.y);
            const bool shown = x >= left && x < right && y >= top && y < bottom && px >= 0 &&
                px < pw && py >= 0 && py < ph;
            for (int k = 0; k < 3; ++k)
                e[k] = !shown                        ? 0
                    : c.layout == PictureLayout::rgb ? rgb[(size_t(py) * pw + px) * 3 + k]
                                                     : grey[size_t(py) * pw + px];
        });
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A framebuffer blit skips clip planes, the colour mask and selection mode, which do act on a
// drawn quad. Each case sets one state around a draw that would otherwise qualify for copying and
// compares with the picture as that state should leave it. Blits are not counted here, so the
// pixels decide, whichever path the draw takes.
TEST_F(Pictures, StatesThatChangeADrawnPictureChangeACopiedOneAlike)
{
    const int pw = 64, ph = 48, px0 = 20, py0 = 10;
    const std::vector<unsigned char> rgb = speckledPicture(pw, ph);
    auto pictureAt = [&](int x, int y, unsigned char* e) {
        const int px = x - px0, py = y - py0;
        const bool inside = px >= 0 && px < pw && py >= 0 && py < ph;
        for (int k = 0; k < 3; ++k) e[k] = inside ? rgb[(size_t(py) * pw + px) * 3 + k] : 0;
    };
    // GL keeps the pointer to this array until selection mode is left, so it lives outside the
    // loop and c.unset ends the mode within the round.
    GLuint selected[64];
    struct Case {
        const char* what;
        void (*set)(GLuint* selectBuffer);
        void (*unset)();
        void (*expect)(int x, int y, unsigned char* e); // from the picture's own pixel
    } cases[] = {
        {"colour mask without green",
            [](GLuint*) { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); },
            [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); },
            [](int, int, unsigned char* e) { e[1] = 0; }},
        // In an orthographic view of window pixels: under the host's perspective, with its
        // near plane 0.0001, Mesa puts the plane a few pixels off.
        {"a clip plane keeping x >= 50",
            [](GLuint*) {
                glMatrixMode(GL_PROJECTION);
                glPushMatrix();
                glLoadIdentity();
                glOrtho(0, W, H, 0, -1, 1);
                glMatrixMode(GL_MODELVIEW);
                glPushMatrix();
                glLoadIdentity();
                // Keeps points with x - 50 >= 0. glClipPlane transforms the equation by the
                // model-view matrix of that moment, so the identity has to be loaded first for x
                // to mean window pixels. Pixel 50, with its centre at 50.5, stays and pixel 49
                // goes.
                const GLdouble keepRight[4] = {1, 0, 0, -50};
                glClipPlane(GL_CLIP_PLANE0, keepRight);
                glEnable(GL_CLIP_PLANE0);
            },
            [] {
                glDisable(GL_CLIP_PLANE0);
                glPopMatrix();
                glMatrixMode(GL_PROJECTION);
                glPopMatrix();
                glMatrixMode(GL_MODELVIEW);
            },
            [](int x, int, unsigned char* e) {
                if (x < 50) e[0] = e[1] = e[2] = 0;
            }},
        {"a scissor box of window rows 460 to 469 (y 10 to 19 from the top)",
            [](GLuint*) {
                // GL row 479 - y is row y from the top, so rows 460 to 469 are y 19 to 10. The
                // picture starts at y = 10 and shows just its first ten rows.
                glScissor(0, 460, W, 10);
                glEnable(GL_SCISSOR_TEST);
            },
            [] { glDisable(GL_SCISSOR_TEST); },
            [](int, int y, unsigned char* e) {
                if (y < 10 || y >= 20) e[0] = e[1] = e[2] = 0;
            }},
        {"selection",
            [](GLuint* buffer) {
                // The buffer must be given before selection begins, or glRenderMode reports an
                // error. In this mode primitives yield hit records and no pixels, so the frame
                // stays black.
                glSelectBuffer(64, buffer);
                glRenderMode(GL_SELECT);
            },
            [] { glRenderMode(GL_RENDER); },
            [](int, int, unsigned char* e) { e[0] = e[1] = e[2] = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        beginFrame();
        // Set after beginFrame and undone before the next one, since glClear obeys the colour mask
        // and the scissor box: a state left on would spoil the next clearing.
        c.set(selected);
        ASSERT_TRUE(picture.draw(rgb.data(), pw, ph, PictureLayout::rgb, px0, py0, 1));
        c.unset();
        expectFrame(endFrame(), [&](int x, int y, unsigned char* e) {
            pictureAt(x, y, e);
            c.expect(x, y, e);
        });
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Everything the calls touch, to compare before and after.
struct GlState {
    std::vector<GLboolean> enables;
    GLint blendSrc = 0, blendDst = 0, matrixMode = 0, texture = 0, unpackAlignment = 0;
    GLint depthFunc = 0, texEnvMode = 0, readFramebuffer = 0;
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
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
        glGetFloatv(GL_CURRENT_COLOR, s.colour);
        glGetFloatv(GL_LINE_WIDTH, &s.lineWidth);
        glGetFloatv(GL_POINT_SIZE, &s.pointSize);
        glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, s.modelView);
        return s;
    }
    // Uses EXPECT throughout, so one run reports all the states that differ. Floats are compared
    // exactly, because saved and restored values come back bit for bit.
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
        EXPECT_EQ(readFramebuffer, o.readFramebuffer);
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
    GLuint other = 0, otherFramebuffer = 0; // a texture and a framebuffer of the sketch's own
    glGenTextures(1, &other);
    // The texture, colour and alignment set here differ from GL's defaults (0, white, 4), so code
    // that resets to defaults instead of restoring would be caught.
    glBindTexture(GL_TEXTURE_2D, other);
    glGenFramebuffers(1, &otherFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, otherFramebuffer);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    beginFrame();
    const GlState before = GlState::now();
    const int copiesBefore = blitCalls;
    for (float scale : {2.0f, 1.0f}) { // drawn, then copied
        ASSERT_TRUE(picture.draw(pixels.data(), picW, picH, PictureLayout::rgb, 0, 0, scale));
        SCOPED_TRACE(::testing::Message() << "after the picture at scale " << scale);
        GlState::now().expectEqual(before);
    }
    EXPECT_EQ(blitCalls, copiesBefore + 1);

    beginOverlay();
    beginOverlay(); // nested pairs: only the outer one restores
    // Disturbs line width, point size, colour, lighting and matrix mode inside the inner pair;
    // they have to be back once the outer pair has ended.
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
    // endFrame reads the frame back, and otherFramebuffer has no image attached, so the window's
    // framebuffer must be the read source again first.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    endFrame();
    glDeleteFramebuffers(1, &otherFramebuffer);
    glDeleteTextures(1, &other);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

TEST_F(Pictures, ATextureIsMadeOnceAndUpdatedInPlace)
{
    std::vector<unsigned char> pixels = blocksPicture(PictureLayout::rgb);
    // The counts below are totals from here on: each successful draw adds one glTexSubImage2D
    // call, and a new size or layout adds one glTexImage2D call as well.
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
    // Half the width from the same buffer: 32 x 48 pixels use its first 4608 bytes. The grey
    // picture then covers this one, so pixel (4, 4) shows 20, channel 0 of block (0, 0).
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
    // These must be refused before the pixels are touched: the row of 1 << 20 pixels would read
    // far past the 3072 bytes of grey.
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
