#include "picture.h"
#include "files.h"

#define GL_GLEXT_PROTOTYPES 1 // framebuffer blits, checked for before they are called
#include <GL/gl.h>
#include <GL/glext.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

//------------------------------------------------------------------------------------------
// Placement
//------------------------------------------------------------------------------------------
PicturePlace fitPicture(int width, int height, float areaWidth, float areaHeight)
{
    if (width < 1 || height < 1 || !std::isfinite(areaWidth) || !std::isfinite(areaHeight) ||
        areaWidth <= 0 || areaHeight <= 0)
        return {0, 0, 0};
    const float w = float(width), h = float(height);
    const float scale = std::fmin(areaWidth / w, areaHeight / h);
    return {(areaWidth - w * scale) / 2, (areaHeight - h * scale) / 2, scale};
}

namespace {

// A point of the current coordinates at z = 0 in GL window coordinates; false when it is
// behind the viewer or beyond the near or far plane.
bool windowPoint(const double m[16], const double p[16], const int viewport[4], double x, double y,
    double* wx, double* wy)
{
    double eye[4], clip[4];
    for (int r = 0; r < 4; ++r) eye[r] = m[r] * x + m[4 + r] * y + m[12 + r];
    for (int r = 0; r < 4; ++r)
        clip[r] = p[r] * eye[0] + p[4 + r] * eye[1] + p[8 + r] * eye[2] + p[12 + r] * eye[3];
    if (!(clip[3] > 0) || !(std::fabs(clip[2]) <= clip[3])) return false;
    *wx = viewport[0] + (clip[0] / clip[3] + 1) * viewport[2] / 2;
    *wy = viewport[1] + (clip[1] / clip[3] + 1) * viewport[3] / 2;
    return true;
}

// v's nearest whole number, when it is within 1/256 of it and well inside int's range.
bool wholeNumber(double v, long* whole)
{
    if (!(std::fabs(v) < 1e8)) return false;
    const double r = std::nearbyint(v);
    if (std::fabs(v - r) > 1.0 / 256) return false;
    *whole = long(r);
    return true;
}

} // namespace

bool pixelCopyOf(const double modelView[16], const double projection[16], const int viewport[4],
    int width, int height, float x, float y, float scale, PixelCopy* copy)
{
    if (width < 1 || height < 1 || !std::isfinite(x) || !std::isfinite(y) ||
        !std::isfinite(scale) || scale <= 0)
        return false;
    // The corners, top-left first, must land on the window pixels' corners of an upright
    // width x height rectangle: the top row above the bottom one (y upward), left at left.
    const double right = double(x) + double(width) * scale,
                 bottom = double(y) + double(height) * scale;
    const double corners[4][2] = {{x, y}, {right, y}, {x, bottom}, {right, bottom}};
    long at[4][2];
    for (int c = 0; c < 4; ++c) {
        double wx = 0, wy = 0;
        if (!windowPoint(modelView, projection, viewport, corners[c][0], corners[c][1], &wx, &wy) ||
            !wholeNumber(wx, &at[c][0]) || !wholeNumber(wy, &at[c][1]))
            return false;
    }
    const long left = at[0][0], top = at[0][1];
    for (int c = 0; c < 4; ++c)
        if (at[c][0] != left + (c % 2) * width || at[c][1] != top - (c / 2) * height) return false;

    // The part inside the viewport.
    const long x0 = std::max(left, long(viewport[0]));
    const long x1 = std::min(left + width, long(viewport[0]) + viewport[2]);
    const long y0 = std::max(top - height, long(viewport[1]));
    const long y1 = std::min(top, long(viewport[1]) + viewport[3]);
    if (x1 <= x0 || y1 <= y0) {
        *copy = {0, 0, 0, 0, 0, 0};
        return true;
    }
    *copy = {int(x0 - left), int(top - y1), int(x0), int(y1 - 1), int(x1 - x0), int(y1 - y0)};
    return true;
}

//------------------------------------------------------------------------------------------
// Pixels
//------------------------------------------------------------------------------------------
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
static constexpr bool littleEndian = true;
#else
static constexpr bool littleEndian = false;
#endif

namespace {

const std::uint32_t opaque = 0xff000000u; // alpha 255 in a little-endian BGRA word

#if defined(__x86_64__) || defined(__i386__)
bool haveSsse3()
{
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return have;
}

// Sixteen pixels a step: three 16-byte loads, and one byte shuffle per four pixels out.
// Returns the pixels done; the rest (fewer than 16) are left to the caller.
__attribute__((target("ssse3"))) size_t rgbToBgraSsse3(
    const unsigned char* rgb, unsigned char* bgra, size_t pixels)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(int(opaque));
    size_t done = 0;
    for (; done + 16 <= pixels; done += 16) {
        const unsigned char* in = rgb + 3 * done;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        const __m128i quads[4] = {
            a, _mm_alignr_epi8(b, a, 12), _mm_alignr_epi8(c, b, 8), _mm_srli_si128(c, 4)};
        __m128i* out = reinterpret_cast<__m128i*>(bgra + 4 * done);
        for (int q = 0; q < 4; ++q)
            _mm_storeu_si128(out + q, _mm_or_si128(_mm_shuffle_epi8(quads[q], order), alpha));
    }
    return done;
}

__attribute__((target("ssse3"))) size_t greyToBgraSsse3(
    const unsigned char* grey, unsigned char* bgra, size_t pixels)
{
    const __m128i alpha = _mm_set1_epi32(int(opaque));
    size_t done = 0;
    for (; done + 16 <= pixels; done += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + done));
        __m128i* out = reinterpret_cast<__m128i*>(bgra + 4 * done);
        for (int q = 0; q < 4; ++q) {
            const char k = char(4 * q), l = char(k + 1), m = char(k + 2), n = char(k + 3);
            const __m128i spread =
                _mm_setr_epi8(k, k, k, -1, l, l, l, -1, m, m, m, -1, n, n, n, -1);
            _mm_storeu_si128(out + q, _mm_or_si128(_mm_shuffle_epi8(in, spread), alpha));
        }
    }
    return done;
}
#else
bool haveSsse3() { return false; }
size_t rgbToBgraSsse3(const unsigned char*, unsigned char*, size_t) { return 0; }
size_t greyToBgraSsse3(const unsigned char*, unsigned char*, size_t) { return 0; }
#endif

} // namespace

void expandRgbToBgra(const unsigned char* rgb, unsigned char* bgra, size_t pixels)
{
    size_t done = haveSsse3() ? rgbToBgraSsse3(rgb, bgra, pixels) : 0;
    if (littleEndian) {
        // Four pixels a step: three words in (R0 G0 B0 R1, G1 B1 R2 G2, B2 R3 G3 B3), each
        // pixel's bytes shifted to the top three and reversed, alpha 255 in the top byte.
        for (; done + 4 <= pixels; done += 4) {
            std::uint32_t in[3];
            std::memcpy(in, rgb + 3 * done, sizeof in);
            const std::uint32_t out[4] = {__builtin_bswap32(in[0] << 8) | opaque,
                __builtin_bswap32((in[0] >> 16) | (in[1] << 16)) | opaque,
                __builtin_bswap32((in[1] >> 8) | (in[2] << 24)) | opaque,
                __builtin_bswap32(in[2]) | opaque};
            std::memcpy(bgra + 4 * done, out, sizeof out);
        }
    }
    for (; done < pixels; ++done) {
        bgra[4 * done] = rgb[3 * done + 2];
        bgra[4 * done + 1] = rgb[3 * done + 1];
        bgra[4 * done + 2] = rgb[3 * done];
        bgra[4 * done + 3] = 255;
    }
}

void expandGreyToBgra(const unsigned char* grey, unsigned char* bgra, size_t pixels)
{
    size_t done = haveSsse3() ? greyToBgraSsse3(grey, bgra, pixels) : 0;
    for (; done < pixels; ++done) {
        bgra[4 * done] = bgra[4 * done + 1] = bgra[4 * done + 2] = grey[done];
        bgra[4 * done + 3] = 255;
    }
}

//------------------------------------------------------------------------------------------
// Streaming pictures
//------------------------------------------------------------------------------------------
namespace {

// The state a picture is drawn in: opaque, flat, only the texture's colours.
void enterPictureState()
{
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glDisable(GL_POLYGON_SMOOTH);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Packed rows: alignment 1, no row length or skips; the caller's come back with the pop.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}

void leavePictureState()
{
    glPopClientAttrib();
    glPopAttrib();
}

// OpenGL 3.0: framebuffer objects and blits, and every state copyShowsWhatAQuadWould asks
// about.
bool framebufferBlitsWork()
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version && std::atoi(version) >= 3;
}

// Whether a copy to the window gives the pixels that a quad drawn in the picture's state
// would: a copy skips these fragment operations, and a multisampled window takes none.
bool copyShowsWhatAQuadWould()
{
    GLint mode = 0, program = 0, samples = 0, planes = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
    if (mode != GL_RENDER || program != 0 || samples != 0) return false;
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    if (!mask[0] || !mask[1] || !mask[2] || !mask[3]) return false;
    for (GLenum state :
        {GL_STENCIL_TEST, GL_COLOR_LOGIC_OP, GL_POLYGON_STIPPLE, GL_RASTERIZER_DISCARD})
        if (glIsEnabled(state)) return false;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
    for (GLint k = 0; k < planes; ++k)
        if (glIsEnabled(GLenum(GL_CLIP_PLANE0 + k))) return false;
    return true;
}

// Copies the part of the picture that lands in the viewport from its texture's framebuffer
// to the one drawn into. Row 0 of the texture is the picture's top row, so the copy turns it
// over into the window's rows, which count upward.
void copyToWindow(GLuint framebuffer, const PixelCopy& c)
{
    if (c.width == 0) return;
    GLint reading = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &reading);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBlitFramebuffer(c.pictureX, c.pictureY, c.pictureX + c.width, c.pictureY + c.height,
        c.windowX, c.windowY + 1, c.windowX + c.width, c.windowY + 1 - c.height,
        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(reading));
}

} // namespace

bool StreamingPicture::draw(
    const unsigned char* pixels, int w, int h, PictureLayout how, float x, float y, float scale)
{
    if (!pixels || w < 1 || h < 1 || !std::isfinite(x) || !std::isfinite(y) ||
        !std::isfinite(scale) || scale <= 0)
        return false;
    const bool remake = name == 0 || w != width || h != height || how != layout;
    int tw = textureWidth, th = textureHeight;
    if (remake) {
        if (!textureUploadSize(w, h, largestTextureSize(), anyTextureSizeWorks(), &tw, &th))
            return false;
        // The BGRA buffer; memory refused draws nothing.
        const size_t bytes = size_t(w) * size_t(h) * 4;
        if (bytes != stagingBytes) {
            staging.reset(new (std::nothrow) unsigned char[bytes]);
            stagingBytes = staging ? bytes : 0;
            if (!staging) {
                width = height = 0; // the texture is made again at the next draw
                return false;
            }
        }
    }

    enterPictureState();
    if (name == 0) {
        GLuint made = 0;
        glGenTextures(1, &made);
        name = made;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    // Nearest at whole-number scales: at scale 1 every pixel samples its own texel's centre,
    // where linear filtering gives the texel itself, and at 2, 3, ... each texel fills a
    // square of pixels, as glDrawPixels draws them.
    const int wantedFilter = scale == std::floor(scale) ? GL_NEAREST : GL_LINEAR;
    if (remake || wantedFilter != filter) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, wantedFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, wantedFilter);
        filter = wantedFilter;
    }
    if (remake) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Storage only; the pixels go in below, as on every other frame. On a GL that needs
        // powers of two the picture fills the texture's top-left part. The unsized internal
        // format with the upload's own format lets the GL keep the bytes as they come.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        width = w;
        height = h;
        textureWidth = tw;
        textureHeight = th;
        layout = how;
        copies = false;
        if (framebufferBlitsWork()) {
            GLint reading = 0;
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &reading);
            if (framebuffer == 0) {
                GLuint made = 0;
                glGenFramebuffers(1, &made);
                framebuffer = made;
            }
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(
                GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
            copies = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(reading));
        }
    }
    if (how == PictureLayout::rgb)
        expandRgbToBgra(pixels, staging.get(), size_t(w) * size_t(h));
    else
        expandGreyToBgra(pixels, staging.get(), size_t(w) * size_t(h));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, staging.get());

    PixelCopy copy{};
    if (copies && copyShowsWhatAQuadWould() && [&] {
            GLdouble modelView[16], projection[16];
            GLint viewport[4];
            glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
            glGetDoublev(GL_PROJECTION_MATRIX, projection);
            glGetIntegerv(GL_VIEWPORT, viewport);
            return pixelCopyOf(modelView, projection, viewport, w, h, x, y, scale, &copy);
        }()) {
        copyToWindow(framebuffer, copy);
    } else {
        const float s = float(w) / float(tw), t = float(h) / float(th);
        const float x1 = x + float(w) * scale, y1 = y + float(h) * scale;
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex3f(x, y, 0);
        glTexCoord2f(s, 0);
        glVertex3f(x1, y, 0);
        glTexCoord2f(s, t);
        glVertex3f(x1, y1, 0);
        glTexCoord2f(0, t);
        glVertex3f(x, y1, 0);
        glEnd();
    }
    leavePictureState();
    return true;
}

void StreamingPicture::release()
{
    if (framebuffer) {
        const GLuint made = framebuffer;
        glDeleteFramebuffers(1, &made);
    }
    if (name) {
        const GLuint texture = name;
        glDeleteTextures(1, &texture);
    }
    name = framebuffer = 0;
    copies = false;
    width = height = textureWidth = textureHeight = filter = 0;
    staging.reset();
    stagingBytes = 0;
}

unsigned StreamingPicture::texture() const { return name; }

//------------------------------------------------------------------------------------------
// Overlay
//------------------------------------------------------------------------------------------
namespace {
int overlayDepth = 0; // pairs of beginOverlay and endOverlay open now
}

void beginOverlay()
{
    if (overlayDepth++ > 0) return;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_POINT_BIT |
        GL_POLYGON_BIT | GL_TEXTURE_BIT | GL_TRANSFORM_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewport[2] > 0 ? viewport[2] : 1, viewport[3] > 0 ? viewport[3] : 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void endOverlay()
{
    if (overlayDepth == 0 || --overlayDepth > 0) return;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib(); // the matrix mode too
}
