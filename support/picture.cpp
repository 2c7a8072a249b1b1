#include "picture.h"
#include "files.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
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

//------------------------------------------------------------------------------------------
// Pixels
//------------------------------------------------------------------------------------------
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
static constexpr bool littleEndian = true;
#else
static constexpr bool littleEndian = false;
#endif

void expandRgbToRgba(const unsigned char* rgb, unsigned char* rgba, size_t pixels)
{
    size_t done = 0;
    if (littleEndian) {
        // Four pixels at a time: three words in (R0 G0 B0 R1, G1 B1 R2 G2, B2 R3 G3 B3), four
        // out, each with alpha 255 in its top byte.
        const std::uint32_t opaque = 0xff000000u;
        for (; done + 4 <= pixels; done += 4) {
            std::uint32_t in[3];
            std::memcpy(in, rgb + 3 * done, sizeof in);
            const std::uint32_t out[4] = {(in[0] & 0x00ffffffu) | opaque,
                (in[0] >> 24) | (in[1] << 8) | opaque, (in[1] >> 16) | (in[2] << 16) | opaque,
                (in[2] >> 8) | opaque};
            std::memcpy(rgba + 4 * done, out, sizeof out);
        }
    }
    for (; done < pixels; ++done) {
        rgba[4 * done] = rgb[3 * done];
        rgba[4 * done + 1] = rgb[3 * done + 1];
        rgba[4 * done + 2] = rgb[3 * done + 2];
        rgba[4 * done + 3] = 255;
    }
}

//------------------------------------------------------------------------------------------
// Streaming pictures
//------------------------------------------------------------------------------------------
namespace {

// What goes to the GL: RGB pictures as RGBA (see StreamingPicture), grey ones as they are.
GLenum uploadFormatOf(PictureLayout layout)
{
    return layout == PictureLayout::rgb ? GL_RGBA : GL_LUMINANCE;
}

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
        // The RGBA buffer of an RGB picture; memory refused draws nothing.
        const size_t bytes = how == PictureLayout::rgb ? size_t(w) * size_t(h) * 4 : 0;
        if (bytes != stagingBytes) {
            staging.reset();
            stagingBytes = 0;
            if (bytes) staging.reset(new (std::nothrow) unsigned char[bytes]);
            if (bytes && !staging) {
                width = height = 0; // the texture is made again at the next draw
                return false;
            }
            stagingBytes = bytes;
        }
    }

    enterPictureState();
    if (name == 0) {
        GLuint made = 0;
        glGenTextures(1, &made);
        name = made;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    // At scale 1 every pixel samples its own texel's centre, where linear filtering gives the
    // texel itself: nearest gives the same picture for less work.
    const int wantedFilter = scale == 1 ? GL_NEAREST : GL_LINEAR;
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
        const GLint internal = how == PictureLayout::rgb ? GL_RGBA : GL_LUMINANCE;
        glTexImage2D(
            GL_TEXTURE_2D, 0, internal, tw, th, 0, uploadFormatOf(how), GL_UNSIGNED_BYTE, nullptr);
        width = w;
        height = h;
        textureWidth = tw;
        textureHeight = th;
        layout = how;
    }
    const unsigned char* upload = pixels;
    if (how == PictureLayout::rgb) {
        expandRgbToRgba(pixels, staging.get(), size_t(w) * size_t(h));
        upload = staging.get();
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, uploadFormatOf(how), GL_UNSIGNED_BYTE, upload);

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
    leavePictureState();
    return true;
}

void StreamingPicture::release()
{
    if (name) {
        const GLuint texture = name;
        glDeleteTextures(1, &texture);
    }
    name = 0;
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
