// RAW textures read back from a real GL context, the cut-out display list, and the lighting
// switch.
#include "files.h"
#include "gl_env.h"
#include "interaction.h"
#include "tmpdir.h"

#include <GL/gl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// A file that grows between one look and the next, as one still being written does: while
// `growing` names a path, every fopen of it appends kGrowth bytes once it is open.
namespace {
// Empty means off: fopen then only passes the call on. A test sets it just around the load it
// wants disturbed.
std::string growing;
constexpr int kGrowth = 90;
// Gives values from 1 to 251 and never 0, so a byte from the file can't be mistaken for the zero
// fill of missing pixels. Indexes 0, 1 and 2 give 1, 8 and 15.
unsigned char grownByte(std::size_t i) { return static_cast<unsigned char>(i * 7 % 251 + 1); }
} // namespace

extern "C" FILE* fopen(const char* path, const char* mode)
{
    using Open = FILE* (*)(const char*, const char*);
    // RTLD_NEXT finds the next fopen in the search order after this one; a plain call would come
    // straight back here.
    static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "fopen"));
    FILE* f = real(path, mode);
    if (f && path && !growing.empty() && growing == path) {
        // The bytes go in through a second descriptor once f is open, so a size measured before
        // the fopen is already out of date when f is read.
        int fd = open(path, O_WRONLY | O_APPEND);
        off_t size = lseek(fd, 0, SEEK_END);
        for (int i = 0; i < kGrowth; i++) {
            // The pattern continues from the file's own length, so the grown file is still
            // grownByte(0), grownByte(1) and so on: a 3-byte file gets 22 as its next byte.
            unsigned char b = grownByte(std::size_t(size) + i);
            if (write(fd, &b, 1) != 1) break;
        }
        close(fd);
    }
    return f;
}

namespace {

// The context is shared by the whole process, so state one test leaves in GL is still there for
// the next. The temporary directory belongs to one test.
class Textures : public ::testing::Test {
protected:
    void SetUp() override { ensureGLContext(); }
    TempDir tmp;

    std::string writeFile(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::string path = tmp.file(name);
        fileFromString(path.c_str(), reinterpret_cast<const char*>(bytes.data()),
            static_cast<int>(bytes.size()));
        return path;
    }
};

GLint texParam(GLenum level)
{
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, level, &v);
    return v;
}

GLint boundTexture()
{
    GLint v = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
    return v;
}

// The bound texture's level 0, read packed.
std::vector<unsigned char> readBack(GLenum format, int components)
{
    // The size is asked of the texture and not of the caller, so a texture of the wrong size gives
    // a vector of the wrong length and the comparison fails.
    int w = texParam(GL_TEXTURE_WIDTH), h = texParam(GL_TEXTURE_HEIGHT);
    std::vector<unsigned char> out(size_t(w) * h * components);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // With the default alignment of 4, a row of three RGB pixels would take 12 bytes in place of 9
    // and run past the end of out. The push and pop around it give the caller's setting back.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    glPopClientAttrib();
    return out;
}

// Checks that tex is bound, has exactly w x h pixels and linear filtering both ways.
void expectTexture(unsigned tex, int w, int h)
{
    // ASSERT_NE leaves only this helper; the calling test goes on with its next line.
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(boundTexture(), GLint(tex));
    EXPECT_EQ(texParam(GL_TEXTURE_WIDTH), w);
    EXPECT_EQ(texParam(GL_TEXTURE_HEIGHT), h);
    GLint minF = 0, magF = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minF);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magF);
    EXPECT_EQ(minF, GL_LINEAR);
    EXPECT_EQ(magF, GL_LINEAR);
}

using Bytes = std::vector<unsigned char>;

} // namespace

TEST_F(Textures, CutoutMakesExactlyTheKeyColourTransparent)
{
    // The second pixel differs from the key by 1 in blue alone, so a match with any tolerance
    // would show.
    std::string path = writeFile("cut.raw", {255, 0, 255, 255, 0, 254});
    unsigned tex = loadAlphaCutoutTextureRAW(path.c_str(), 2, 1, 255, 0, 255);
    expectTexture(tex, 2, 1);
    // A matching pixel loses its colour too: all four bytes are 0, not just alpha.
    EXPECT_EQ(readBack(GL_RGBA, 4), (Bytes{0, 0, 0, 0, 255, 0, 254, 255}));

    // Key components outside 0..255 never match.
    struct Key {
        int r, g, b;
    } keys[] = {{255, 0, 255 + 256}, {-1, 0, 255}, {255, 256, 255}};
    // Cut down to a byte, 511 becomes 255, -1 becomes 255 and 256 becomes 0, so all three keys
    // would then match the first pixel. It has to stay opaque.
    for (const Key& k : keys) {
        loadAlphaCutoutTextureRAW(path.c_str(), 2, 1, k.r, k.g, k.b);
        EXPECT_EQ(readBack(GL_RGBA, 4), (Bytes{255, 0, 255, 255, 255, 0, 254, 255}));
    }
}

TEST_F(Textures, GlyphGreyBecomesComplementColourAndAnEighthAlpha)
{
    std::string path = writeFile("glyph.raw", {0, 7, 8, 255, 15, 16, 128, 200});
    unsigned tex = loadBitmapCharRAW(path.c_str(), 4, 2);
    expectTexture(tex, 4, 2);
    // Colour is 255 - grey and alpha is grey / 8 rounded down: 7 gives 248 and 0, 8 gives 247 and
    // 1, 200 gives 55 and 25.
    EXPECT_EQ(readBack(GL_RGBA, 4),
        (Bytes{255, 255, 255, 0, 248, 248, 248, 0, 247, 247, 247, 1, 0, 0, 0, 31, 240, 240, 240, 1,
            239, 239, 239, 2, 127, 127, 127, 16, 55, 55, 55, 25}));
}

TEST_F(Textures, RgbOfAnyWidthKeepsItsRowsAndTheCallersPixelStore)
{
    // 3 x 3 RGB: rows of 9 bytes, which the default 4-byte alignment would skew.
    Bytes pixels;
    for (int i = 0; i < 27; i++) pixels.push_back(static_cast<unsigned char>(i * 9 + 1));
    std::string path = writeFile("odd.raw", pixels);
    // With 2, a 9-byte row would be read as 10, so the loader can't use the caller's setting as it
    // is. The value also differs from GL's default of 4, which shows that the loader put back what
    // it found and not the default.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    unsigned tex = loadTextureRAW(path.c_str(), 3, 3);
    GLint align = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 2);
    // Back to GL's default, because later tests share this context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    expectTexture(tex, 3, 3);
    EXPECT_EQ(readBack(GL_RGB, 3), pixels);

    Bytes rgba;
    for (int i = 0; i < 3 * 2 * 4; i++) rgba.push_back(static_cast<unsigned char>(255 - i * 7));
    unsigned t2 = loadTextureAlphaRAWData(rgba.data(), 3, 2);
    expectTexture(t2, 3, 2);
    EXPECT_EQ(readBack(GL_RGBA, 4), rgba);
}

TEST_F(Textures, ShortFilesFillTheMissingPixelsAndReadNoFurther)
{
    // RGB 2 x 2 from 5 bytes: the rest is black.
    std::string rgb = writeFile("short.rgb", {10, 20, 30, 40, 50});
    expectTexture(loadTextureRAW(rgb.c_str(), 2, 2), 2, 2);
    EXPECT_EQ(readBack(GL_RGB, 3), (Bytes{10, 20, 30, 40, 50, 0, 0, 0, 0, 0, 0, 0}));

    // Cut-out 2 x 2 from 7 bytes: two whole pixels; the partial third and the fourth are transparent.
    std::string cut = writeFile("short.cut", {1, 2, 3, 9, 9, 9, 7});
    // The key is the second pixel, so it reads as zeros just like the missing ones; only the first
    // pixel stays opaque.
    expectTexture(loadAlphaCutoutTextureRAW(cut.c_str(), 2, 2, 9, 9, 9), 2, 2);
    EXPECT_EQ(readBack(GL_RGBA, 4), (Bytes{1, 2, 3, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Glyph 2 x 2 from 3 bytes: the fourth is grey 0.
    std::string glyph = writeFile("short.grey", {255, 8, 100});
    expectTexture(loadBitmapCharRAW(glyph.c_str(), 2, 2), 2, 2);
    EXPECT_EQ(readBack(GL_RGBA, 4),
        (Bytes{0, 0, 0, 31, 247, 247, 247, 1, 155, 155, 155, 12, 255, 255, 255, 0}));

    // A longer file than needed: the extra bytes are ignored.
    std::string longer = writeFile("long.rgb", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    expectTexture(loadTextureRAW(longer.c_str(), 2, 1), 2, 1);
    EXPECT_EQ(readBack(GL_RGB, 3), (Bytes{1, 2, 3, 4, 5, 6}));
}

// Each loader reads its file once, with one size: a file that grows while it loads gives
// the bytes of some one read (never more than were read, and nothing past its buffer).
TEST_F(Textures, FileThatGrowsWhileItLoadsGivesTheBytesOfOneRead)
{
    const int w = 64; // pixels in one row: more than the file holds at any look
    struct Loader {
        const char* name;
        unsigned (*load)(const char*, int);
        // Channels in the finished texture, against bytes per pixel in the file below: the cut-out
        // goes from 3 to 4 and the glyph from 1 to 4.
        int components;
        int bytesPerFilePixel;
    };
    const Loader loaders[] = {
        {"rgb", [](const char* p, int width) { return loadTextureRAW(p, width, 1); }, 3, 3},
        {"cutout",
            [](const char* p, int width) {
                return loadAlphaCutoutTextureRAW(p, width, 1, 0, 0, 0);
            },
            4, 3},
        {"glyph", [](const char* p, int width) { return loadBitmapCharRAW(p, width, 1); }, 4, 1},
    };
    for (const Loader& l : loaders) {
        SCOPED_TRACE(l.name);
        Bytes start;
        for (std::size_t i = 0; i < 3; i++) start.push_back(grownByte(i));
        std::string path = writeFile(l.name, start);
        growing = path;
        unsigned tex = l.load(path.c_str(), w);
        // Switched off before the file is opened again for the comparison, so that its length
        // stays as the loader left it.
        growing.clear();
        expectTexture(tex, w, 1);
        Bytes got = readBack(l.components == 3 ? GL_RGB : GL_RGBA, l.components);
        // The file is only ever appended to, so whatever an earlier read saw is a prefix of these
        // bytes.
        Bytes file(std::size_t(getFileSize(path.c_str())));
        getFile(path.c_str(), reinterpret_cast<char*>(file.data()), int(file.size()));
        // The texture made from the first k bytes of the file, for the k of one read.
        bool matches = false;
        // Builds the expected texture for each possible prefix length and accepts a match with any
        // of them, since the test doesn't fix when the loader reads. The shortest prefix is the
        // three starting bytes.
        for (std::size_t k = start.size(); k <= file.size() && !matches; k++) {
            Bytes want(std::size_t(w) * l.components, 0);
            for (int x = 0; x < w; x++) {
                unsigned char* d = &want[std::size_t(x) * l.components];
                std::size_t at = std::size_t(x) * l.bytesPerFilePixel;
                if (l.components == 3) {
                    // RGB keeps the bytes of a pixel that is cut short: with k = 4, the second
                    // pixel has its red and zeros for green and blue.
                    for (int c = 0; c < 3; c++) d[c] = at + c < k ? file[at + c] : 0;
                } else if (l.bytesPerFilePixel == 3) {
                    // The cut-out drops an incomplete pixel whole, leaving the zeros of want: with
                    // k = 5, the second pixel needs bytes 3 to 5 and stays transparent.
                    if (at + 3 > k) continue;
                    // No key test is needed here: the key is 0, 0, 0 and grownByte never gives 0.
                    d[0] = file[at], d[1] = file[at + 1], d[2] = file[at + 2], d[3] = 255;
                } else {
                    // A missing glyph byte counts as grey 0, which comes out as white with alpha 0
                    // and not as four zeros.
                    unsigned char g = at < k ? file[at] : 0;
                    d[0] = d[1] = d[2] = static_cast<unsigned char>(255 - g);
                    d[3] = static_cast<unsigned char>(g / 8);
                }
            }
            matches = got == want;
        }
        EXPECT_TRUE(matches) << "no one read of the file (" << start.size() << " to " << file.size()
                             << " bytes) gives this texture";
    }
}

TEST_F(Textures, MissingOrEmptyFiles)
{
    std::string empty = writeFile("empty", {});
    std::string fifo = tmp.file("fifo");
    // Opening a FIFO for reading normally waits until a writer appears, and none ever does here,
    // so a loader that just opened it would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A directory and a FIFO with no writer count as missing; neither blocks the loader.
    for (std::string path : {tmp.file("missing.raw"), empty, tmp.path, fifo}) {
        // Needed on each pass, because the RGB loader at the end of the last one left its texture
        // bound and the check for binding 0 would fail.
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(loadAlphaCutoutTextureRAW(path.c_str(), 2, 2, 0, 0, 0), 0u) << path;
        EXPECT_EQ(loadBitmapCharRAW(path.c_str(), 2, 2), 0u) << path;
        EXPECT_EQ(boundTexture(), 0) << "nothing created or bound";
        // The RGB loader still makes its texture, black.
        expectTexture(loadTextureRAW(path.c_str(), 4, 2), 4, 2);
        EXPECT_EQ(readBack(GL_RGB, 3), Bytes(4 * 2 * 3, 0));
    }
}

TEST_F(Textures, SizesNoTextureCanHaveGiveNoTexture)
{
    std::string path = writeFile("px.raw", {1, 2, 3, 4});
    GLint maxSize = 0;
    // The limit comes from the running driver, so maxSize + 1 is one too many whatever that limit
    // is.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Enough for a single pixel only, so the oversized cases have to be turned down before any
    // pixels are read.
    unsigned char rgba[4] = {1, 2, 3, 4};
    struct Size {
        int w, h;
    } sizes[] = {{0, 1}, {1, 0}, {-4, 4}, {4, -4}, {maxSize + 1, 1}, {1, maxSize + 1}};
    for (const Size& s : sizes) {
        EXPECT_EQ(loadTextureRAW(path.c_str(), s.w, s.h), 0u) << s.w << "x" << s.h;
        EXPECT_EQ(loadAlphaCutoutTextureRAW(path.c_str(), s.w, s.h, 0, 0, 0), 0u)
            << s.w << "x" << s.h;
        EXPECT_EQ(loadBitmapCharRAW(path.c_str(), s.w, s.h), 0u) << s.w << "x" << s.h;
        EXPECT_EQ(loadTextureAlphaRAWData(rgba, s.w, s.h), 0u) << s.w << "x" << s.h;
    }
    // The size is valid here, so only the null pointer can be the reason for the 0.
    EXPECT_EQ(loadTextureAlphaRAWData(nullptr, 1, 1), 0u);
    // A negative or too large size that reached glTexImage2D would have left an error, so the
    // sizes must be checked before GL sees them.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Textures, CutoutListBindsTheTextureAndDrawsTheUnitSquareInWhite)
{
    std::string path = writeFile("list.raw", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // A colour other than white, so that the check after loading can tell whether the list's
    // commands ran while it was compiled.
    glColor3f(0.2f, 0.3f, 0.4f);
    unsigned list = loadAlphaCutoutTextureRAWList(path.c_str(), 2, 2, 1, 2, 3);
    // The loader leaves its texture bound; the name is kept to compare with what the list binds
    // later.
    GLint tex = boundTexture();
    ASSERT_NE(tex, 0);
    ASSERT_TRUE(glIsList(list));
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.2f) << "compiled, not executed";

    // Unbound first, so the binding found after the call can only come from the list.
    glBindTexture(GL_TEXTURE_2D, 0);
    pixelView();
    // One unit becomes 100 pixels, which puts the unit square at 0 to 100, well within the
    // 256-pixel window, so clipping can't change its corners.
    glScalef(100, 100, 1);
    std::vector<FeedbackItem> items = parseFeedback(feedback([&] { glCallList(list); }));
    EXPECT_EQ(boundTexture(), tex);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0] + colour[1] + colour[2], 3.0f);
    // The bounds are taken over all polygons together, so the square may be drawn as one quad or
    // as several triangles.
    float minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const FeedbackItem& it : items) {
        ASSERT_EQ(it.token, GLenum(GL_POLYGON_TOKEN));
        for (size_t i = 0; i < it.xyz.size(); i += 3) {
            minX = std::min(minX, it.xyz[i]);
            maxX = std::max(maxX, it.xyz[i]);
            minY = std::min(minY, it.xyz[i + 1]);
            maxY = std::max(maxY, it.xyz[i + 1]);
        }
    }
    EXPECT_FALSE(items.empty());
    EXPECT_FLOAT_EQ(minX, 0);
    EXPECT_FLOAT_EQ(maxX, 100);
    EXPECT_FLOAT_EQ(minY, 0);
    EXPECT_FLOAT_EQ(maxY, 100);

    // Unreadable file: the list binds texture 0.
    unsigned none = loadAlphaCutoutTextureRAWList(tmp.file("missing").c_str(), 2, 2, 0, 0, 0);
    // A real texture is bound first, so that the change to 0 is visible.
    glBindTexture(GL_TEXTURE_2D, tex);
    glCallList(none);
    EXPECT_EQ(boundTexture(), 0);
}

TEST(Lights, OnAndOff)
{
    ensureGLContext();
    glDisable(GL_BLEND);
    // Not the blend function expected after nolights, so the last two checks can't pass on state
    // left from before.
    glBlendFunc(GL_ONE, GL_ZERO);
    lights();
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    nolights();
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
}
