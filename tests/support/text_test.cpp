// Bitmap fonts and the screen font in a real GL context. Pen positions and raster positions
// are read back with GL feedback mode, in window coordinates.
#include "files.h"
#include "gl_env.h"
#include "text.h"
#include "tmpdir.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Writes a font directory: glyph files (grey = the code, size x size) for the given codes, and
// the kerning text as given (none when null).
void makeFont(const std::string& dir, int size, const std::vector<int>& codes, const char* kerning)
{
    // Each file is named by its decimal code, so 65 becomes "65.raw". The cast keeps the byte
    // value for codes above 127, where a signed char turns negative: 233 is still stored as 0xe9.
    for (int code : codes) {
        std::string glyph(size_t(size) * size, static_cast<char>(code));
        fileFromString(
            (dir + "/" + std::to_string(code) + ".raw").c_str(), glyph.data(), int(glyph.size()));
    }
    // Null leaves the file out, while "" still creates it with no bytes. The exit test at the end
    // of the font tests needs the two apart.
    if (kerning)
        fileFromString((dir + "/kerning.raw").c_str(), kerning, int(std::string(kerning).size()));
}

// Kerning text with the offsets and 256 advances, all 0 except the given ones (in 1/1240 cell).
std::string kerningText(int ox, int oy, const std::map<int, float>& advances)
{
    std::string s = std::to_string(ox) + " " + std::to_string(oy) + "\n";
    for (int ch = 0; ch < 256; ch++) {
        auto it = advances.find(ch);
        // The text has sixteen advances a line. A code missing from the map is still written as 0,
        // because an advance belongs to its code by position alone.
        s +=
            std::to_string(it == advances.end() ? 0.0f : it->second) + (ch % 16 == 15 ? "\n" : " ");
    }
    return s;
}

// Left edges of the glyph quads drawn by draw(), in drawing order, and their lowest y.
struct Quads {
    std::vector<float> left;
    // Stays at 1e9 when nothing is drawn, so check the size of left before relying on it.
    float bottom = 1e9f;
};
// Two glyphs drawn one after the other at the same left edge count as one here, so fonts used with
// this helper need a nonzero advance wherever quads are counted.
Quads glyphQuads(const std::function<void()>& draw)
{
    Quads q;
    for (const FeedbackItem& it : parseFeedback(feedback(draw))) {
        if (it.token != GL_POLYGON_TOKEN) continue;
        float minX = 1e9f;
        // The feedback vertices are packed as x, y, z, hence the step of 3.
        for (size_t i = 0; i < it.xyz.size(); i += 3) {
            minX = std::min(minX, it.xyz[i]);
            q.bottom = std::min(q.bottom, it.xyz[i + 1]);
        }
        // A quad may come as two triangles with the same left edge.
        if (q.left.empty() || std::abs(q.left.back() - minX) > 1e-3f) q.left.push_back(minX);
    }
    return q;
}

GLint boundTexture()
{
    GLint v = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
    return v;
}

class Text : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureGLContext();
        pixelView();
    }
    // Made and removed with the fixture object, so each test starts with an empty directory.
    TempDir tmp;
};

} // namespace

TEST_F(Text, StringWidthSumsScaledAdvances)
{
    // Advances are divided by 1240 to give cells: A is 1, B is 310 / 1240 = 0.25 and code 233 is
    // 2. A width is their sum times the height, so "ABA" at height 10 is (1 + 0.25 + 1) * 10 =
    // 22.5.
    makeFont(
        tmp.path, 2, {65, 66}, kerningText(255, 255, {{65, 1240}, {66, 310}, {233, 2480}}).c_str());
    BitmapFont font;
    font.open(&tmp.path[0], 2);
    char empty[] = "", ab[] = "AB", e[] = "\xe9", aba[] = "ABA";
    EXPECT_EQ(font.getStringWidth(empty, 2), 0.0f);
    EXPECT_FLOAT_EQ(font.getStringWidth(ab, 2), 2 * 1.0f + 2 * 0.25f);
    // The byte 0xe9 is negative where char is signed, so this also checks that the advance is
    // looked up by the unsigned code 233.
    EXPECT_FLOAT_EQ(font.getStringWidth(e, 3), 6.0f);
    EXPECT_FLOAT_EQ(font.getStringWidth(aba, 10), 22.5f);
    EXPECT_EQ(font.getStringWidth(nullptr, 2), 0.0f);
    EXPECT_FLOAT_EQ(font.advances[65], 1.0f);
    EXPECT_EQ(font.offsetX, 255);
    EXPECT_EQ(font.offsetY, 255);
}

TEST_F(Text, DrawStringMovesThePenByEachAdvance)
{
    // C (67) has no glyph file: nothing drawn, but its advance counts.
    makeFont(tmp.path, 2, {65, 66, 233},
        kerningText(255, 255, {{65, 1240}, {66, 620}, {67, 310}, {233, 2480}}).c_str());
    BitmapFont font;
    font.open(&tmp.path[0], 2);
    // The literal is split because a hex escape takes in every hex digit after it: "\xe9A" would
    // be read as one escape that is out of range.
    char text[] = "ABC\xe9"
                  "A";
    GLfloat before[16], after[16];
    glTranslatef(20, 20, 0);
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    Quads q = glyphQuads([&] { font.drawString(text, 10); });
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    // The pen moves through the modelview matrix, and drawString has to leave that matrix exactly
    // as it found it.
    EXPECT_TRUE(std::equal(before, before + 16, after));
    // Five characters but four quads, since C has no glyph.
    ASSERT_EQ(q.left.size(), 4u);
    EXPECT_NEAR(q.left[0], 20, 1e-3);
    EXPECT_NEAR(q.left[1], 30, 1e-3);
    EXPECT_NEAR(q.left[2], 30 + 5 + 2.5, 1e-3); // after B (0.5 cell) and the empty C (0.25)
    EXPECT_NEAR(q.left[3], 37.5 + 20, 1e-3);    // after é (2 cells)
    EXPECT_NEAR(q.bottom, 20, 1e-3);

    char empty[] = "";
    EXPECT_TRUE(glyphQuads([&] { font.drawString(empty, 10); }).left.empty());
    EXPECT_TRUE(glyphQuads([&] { font.drawString(nullptr, 10); }).left.empty());

    // Code 233 draws the glyph of 233.raw (grey 233: colour 22) and code 67 draws nothing.
    glBindTexture(GL_TEXTURE_2D, 0);
    font.drawChar('\xe9');
    ASSERT_NE(boundTexture(), 0);
    // glGetTexImage writes the whole level, so the buffer must hold size * size * 4 bytes. A
    // larger glyph in makeFont needs a larger array here.
    unsigned char texel[2 * 2 * 4]; // the whole 2 x 2 glyph
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(texel[0], 255 - 233);
    // Unbinding first lets the last check tell that C's list binds no texture, rather than seeing
    // the one left by the previous glyph.
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_TRUE(glyphQuads([&] { font.drawChar('C'); }).left.empty());
    EXPECT_EQ(boundTexture(), 0);
}

TEST_F(Text, OffsetsShiftTheStringInCells)
{
    // An offset of 255 means no shift, and the shift in cells is offset / 255 - 1. With 10-pixel
    // cells, 51 gives -0.8 cells, so x = 50 - 8 = 42, and 204 gives -0.2 cells, so y = 48.
    struct Case {
        int ox, oy;
        float x, y;
    } cases[] = {{255, 255, 50, 50}, {0, 0, 40, 40}, {510, 255, 60, 50}, {255, 510, 50, 60},
        {51, 204, 42, 48}};
    for (const Case& c : cases) {
        TempDir dir;
        makeFont(dir.path, 1, {65}, kerningText(c.ox, c.oy, {{65, 1240}}).c_str());
        BitmapFont font;
        font.open(&dir.path[0], 1);
        // Resets the view for each case. Otherwise the translations would add up and the second
        // case would start from 100 instead of 50.
        pixelView();
        glTranslatef(50, 50, 0);
        char a[] = "A";
        Quads q = glyphQuads([&] { font.drawString(a, 10); });
        ASSERT_EQ(q.left.size(), 1u);
        EXPECT_NEAR(q.left[0], c.x, 1e-3) << c.ox << " " << c.oy;
        EXPECT_NEAR(q.bottom, c.y, 1e-3) << c.ox << " " << c.oy;
    }
}

TEST_F(Text, KerningFilesWithTooFewNumbersOrJunk)
{
    // Reading stops at the first thing that is not a usable number, and whatever was not reached
    // keeps its default: 255 for an offset, 0 for an advance. So "abc" hides the 620 after it,
    // 1e40 does not fit a float and ends the list, and the comma in "255,255" leaves only the
    // first offset read.
    struct Case {
        const char* text;
        int ox, oy;
        std::map<int, float> adv;
    } cases[] = {
        {"255 255 1240 abc 620", 255, 255, {{0, 1}}},
        {"10", 10, 255, {}},
        {"x 1 2", 255, 255, {}},
        {"7 8 620 1e40 1240", 7, 8, {{0, 0.5f}}},
        {"255,255 1240", 255, 255, {}},
        {"1 2 3.5e3 -620\n\t 2480", 1, 2, {{0, 3500 / 1240.0f}, {1, -0.5f}, {2, 2}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // No glyph files at all: open() still has to read the offsets and advances.
        makeFont(dir.path, 1, {}, c.text);
        BitmapFont font;
        font.open(&dir.path[0], 1);
        EXPECT_EQ(font.offsetX, c.ox) << c.text;
        EXPECT_EQ(font.offsetY, c.oy) << c.text;
        // All 256 codes are compared, so a number stored under the wrong code is noticed too.
        for (int ch = 0; ch < 256; ch++) {
            auto it = c.adv.find(ch);
            EXPECT_FLOAT_EQ(font.advances[ch], it == c.adv.end() ? 0.0f : it->second)
                << c.text << " code " << ch;
        }
    }
    // More than 256 advances: the rest is ignored.
    TempDir dir;
    // kerningText already supplies all 256 advances, so the three extra numbers would belong to
    // codes 256 to 258, past the end of the table.
    std::string many = kerningText(255, 255, {{255, 1240}}) + " 99 99 99";
    makeFont(dir.path, 1, {}, many.c_str());
    BitmapFont font;
    font.open(&dir.path[0], 1);
    EXPECT_FLOAT_EQ(font.advances[255], 1.0f);
}

TEST_F(Text, OpeningTwiceReleasesTheFirstSet)
{
    makeFont(tmp.path, 2, {65}, kerningText(255, 255, {{65, 1240}}).c_str());
    BitmapFont font;
    font.open(&tmp.path[0], 2);
    // Kept because the second open() replaces listBase.
    unsigned firstBase = font.listBase;
    // Drawing leaves the glyph's texture bound, which is how the test learns its name.
    font.drawChar('A');
    GLuint firstTexture = static_cast<GLuint>(boundTexture());
    ASSERT_TRUE(glIsList(firstBase + 65));
    ASSERT_TRUE(glIsTexture(firstTexture));
    font.open(&tmp.path[0], 2);
    // This holds only if the second set has other names than the first: a reused list or texture
    // name would exist again and fail these checks.
    EXPECT_FALSE(glIsList(firstBase + 65));
    EXPECT_FALSE(glIsTexture(firstTexture));
    EXPECT_TRUE(glIsList(font.listBase + 65));
    char a[] = "A";
    EXPECT_FLOAT_EQ(font.getStringWidth(a, 3), 3.0f);
}

TEST_F(Text, LongDirectoryPaths)
{
    std::string dir = tmp.path;
    // Each level adds 201 characters and is created before the next, because mkdir makes only the
    // last part of a path. The loop ends with a path of at least 1000 characters.
    while (dir.size() < 1000) {
        dir += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
    makeFont(dir, 2, {65}, kerningText(255, 255, {{65, 620}}).c_str());
    BitmapFont font;
    font.open(&dir[0], 2);
    char a[] = "AA";
    EXPECT_FLOAT_EQ(font.getStringWidth(a, 4), 4.0f);
    // An advance of half a cell puts the quads 5 pixels apart, so glyphQuads counts both.
    EXPECT_EQ(glyphQuads([&] { font.drawString(a, 10); }).left.size(), 2u);
}

TEST_F(Text, AnUnopenedFontDrawsNothing)
{
    BitmapFont font;
    char a[] = "A";
    EXPECT_EQ(font.getStringWidth(a, 4), 0.0f);
    EXPECT_TRUE(glyphQuads([&] {
        font.drawString(a, 10);
        font.drawChar('A');
    }).left.empty());
}

TEST_F(Text, MissingOrEmptyKerningFileEndsTheProgramWithItsMessage)
{
    makeFont(tmp.path, 2, {65}, nullptr);
    TempDir emptyDir;
    makeFont(emptyDir.path, 2, {65}, "");
    // The first directory has no kerning.raw and the second has an empty one; both must end the
    // same way.
    for (const std::string& dir : {tmp.path, emptyDir.path}) {
        // open() ends the whole process in this case, so it runs in a child program and the test
        // reads that program's output. The quotes keep the directory a single shell argument.
        std::string cmd = std::string(FONT_EXIT_CHILD) + " '" + dir + "'";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        int status = pclose(p);
        EXPECT_EQ(out, "bitmapfont.open() didn't find /kerning.raw\n");
        // False if a signal ended the child, in which case there is no exit code to compare. The
        // expected code is 0 even though the font could not be opened.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

//------------------------------------------------------------------------------------------
// Screen font
//------------------------------------------------------------------------------------------
namespace {

// 256 lists that report their code (pass-through) and a bitmap at the raster position, then
// move the raster 8 pixels right, like a real bitmap font.
unsigned probeLists()
{
    static const GLubyte dot[1] = {0x80};
    unsigned base = glGenLists(256);
    for (int ch = 0; ch < 256; ch++) {
        glNewList(base + ch, GL_COMPILE);
        // The code must come before the bitmap, because drawnChars gives each bitmap the last code
        // it has seen.
        glPassThrough(static_cast<GLfloat>(ch));
        glBitmap(1, 1, 0, 0, 8, 0, dot); // an empty bitmap leaves no feedback from a list
        glEndList();
    }
    return base;
}

struct Drawn {
    int code;
    float x, y;
};
std::vector<Drawn> drawnChars(const std::function<void()>& draw)
{
    std::vector<Drawn> out;
    // A bitmap with no code before it would be reported as -1.
    int code = -1;
    for (const FeedbackItem& it : parseFeedback(feedback(draw))) {
        if (it.token == GL_PASS_THROUGH_TOKEN) code = static_cast<int>(it.value);
        if (it.token == GL_BITMAP_TOKEN) out.push_back({code, it.xyz[0], it.xyz[1]});
    }
    return out;
}

GLint listBaseNow()
{
    GLint v = 0;
    glGetIntegerv(GL_LIST_BASE, &v);
    return v;
}

} // namespace

class ScreenFont : public Text {
protected:
    void SetUp() override
    {
        // Must come first: it provides the GL context that probeLists needs and sets the view that
        // the translation builds on.
        Text::SetUp();
        base = probeLists();
        glTranslatef(10, 100, 0);
        // A base other than GL's default 0, so that TearDown notices if drawScreenFont leaves its
        // own base behind or resets it to 0.
        glListBase(77);
    }
    void TearDown() override
    {
        EXPECT_EQ(listBaseNow(), 77) << "list base restored";
        glListBase(0);
        killScreenFont(static_cast<int>(base));
        // Checking the first and last list shows that the whole range of 256 was deleted.
        EXPECT_FALSE(glIsList(base));
        EXPECT_FALSE(glIsList(base + 255));
    }
    unsigned base = 0;

    std::vector<float> rasterPosition()
    {
        std::vector<float> p(4);
        glGetFloatv(GL_CURRENT_RASTER_POSITION, p.data());
        return p;
    }
};

TEST_F(ScreenFont, LinesStartAtMultiplesOfTheLineStep)
{
    std::vector<Drawn> d = drawnChars([&] { drawScreenFont(int(base), "A\n\nBC", 20); });
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].code, 'A');
    EXPECT_EQ(d[0].x, 10);
    EXPECT_EQ(d[0].y, 100);
    EXPECT_EQ(d[1].code, 'B');
    EXPECT_EQ(d[1].x, 10);
    EXPECT_EQ(d[1].y, 140); // the empty line took 120
    EXPECT_EQ(d[2].code, 'C');
    EXPECT_EQ(d[2].x, 18); // moved by the list, not by drawScreenFont
    EXPECT_EQ(d[2].y, 140);
    EXPECT_EQ(buildScreenFont(), 0);
}

TEST_F(ScreenFont, TrailingLineFeedMovesTheRasterOnceMore)
{
    drawScreenFont(int(base), "AB\n", 20);
    std::vector<float> p = rasterPosition();
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 120);
    // Empty text draws nothing but still places the raster at the start of the first line, unlike
    // null text, which leaves it alone.
    drawScreenFont(int(base), "", 20);
    p = rasterPosition();
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 100);
}

TEST_F(ScreenFont, NullTextTouchesNothing)
{
    // With the fixture's translation this is (15, 105) in the window, different from the text
    // origin (10, 100), so a stray reset would show.
    glRasterPos2f(5, 5);
    std::vector<float> before = rasterPosition();
    EXPECT_TRUE(drawnChars([&] { drawScreenFont(int(base), nullptr, 20); }).empty());
    EXPECT_EQ(rasterPosition(), before);
}

TEST_F(ScreenFont, ALineLongerThanTheBufferIsDrawnWhole)
{
    const size_t longLine = sizeof(drawScreenFont_buff) + 1000;
    std::string text;
    // The repeating alphabet makes a lost or repeated piece visible: character 27 must be 'b' at x
    // = 10 + 8 * 27 = 226.
    for (size_t i = 0; i < longLine; i++) text += static_cast<char>('a' + i % 26);
    text += "\nZ";
    std::vector<Drawn> d = drawnChars([&] { drawScreenFont(int(base), text.c_str(), 20); });
    ASSERT_EQ(d.size(), longLine + 1);
    size_t wrong = 0;
    for (size_t i = 0; i < longLine; i++) {
        // Most of the line lies far to the right of the view. It is still reported because
        // glBitmap moves the raster position without clipping it.
        if (d[i].code != 'a' + int(i % 26) || d[i].y != 100 || d[i].x != 10 + 8.0f * i) wrong++;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(d.back().code, 'Z');
    EXPECT_EQ(d.back().x, 10);
    EXPECT_EQ(d.back().y, 120);
}

// Uses the plain Text fixture, since the lists come from the X font and not from probeLists. The
// test therefore sets its own origin and deletes its own lists.
TEST_F(Text, ScreenFontFromAnXFontAdvancesTheRasterPerGlyph)
{
    EXPECT_EQ(buildScreenFontX("no-such-font-name"), 0);
    EXPECT_EQ(buildScreenFontX(nullptr), 0);
    int base = buildScreenFontX("fixed");
    ASSERT_NE(base, 0);
    EXPECT_TRUE(glIsList(base + 'A'));
    glTranslatef(10, 100, 0);
    std::vector<FeedbackItem> bitmaps;
    for (const FeedbackItem& it :
        parseFeedback(feedback([&] { drawScreenFont(base, "AB\nC", 20); }))) {
        if (it.token == GL_BITMAP_TOKEN) bitmaps.push_back(it);
    }
    ASSERT_EQ(bitmaps.size(), 3u);
    EXPECT_EQ(bitmaps[0].xyz[0], 10);
    EXPECT_EQ(bitmaps[0].xyz[1], 100);
    // The bound is loose because the glyph width depends on the installed font.
    EXPECT_GT(bitmaps[1].xyz[0], 12) << "B follows A by A's width";
    EXPECT_EQ(bitmaps[1].xyz[1], 100);
    EXPECT_EQ(bitmaps[2].xyz[0], 10);
    EXPECT_EQ(bitmaps[2].xyz[1], 120);

    // The blank moves the raster like any glyph ("fixed" is a fixed-width font).
    float start[4], end[4];
    drawScreenFont(base, "A", 20);
    glGetFloatv(GL_CURRENT_RASTER_POSITION, start);
    drawScreenFont(base, "A A", 20);
    glGetFloatv(GL_CURRENT_RASTER_POSITION, end);
    // With 6-pixel glyphs, for example, "A" ends at 16 and "A A" at 28, three times as far from
    // 10. A blank that did not move the raster would give 22.
    EXPECT_EQ(end[0] - 10, 3 * (start[0] - 10));
    killScreenFont(base);
    EXPECT_FALSE(glIsList(base + 'A'));
}
