/*
 * Draws text through OpenGL display lists, one for each of 256 character codes, so that a list
 * base plus a character's byte picks the glyph. BitmapFont::open() compiles lists that bind a
 * texture and draw a square, and takes the advances from readKerning(); drawString() then moves
 * the matrix by an advance after each glyph. The screen font's lists move the raster position
 * themselves, and drawScreenFont() sends its text line by line through one global buffer, so two
 * threads must not draw with it at once.
 */
#include "text.h"

#include "files.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <locale>
#include <string>

//------------------------------------------------------------------------------------------
// Bitmap font
//------------------------------------------------------------------------------------------
BitmapFont::BitmapFont()
    : offsetX(255)
    , offsetY(255)
    , listBase(0)
    , advances(nullptr)
    , glyphTextures_(nullptr)
{
}

// Makes no GL calls, so a font may outlive its context.
BitmapFont::~BitmapFont()
{
    delete[] advances;
    delete[] glyphTextures_;
}

void BitmapFont::release()
{
    if (listBase != 0) glDeleteLists(listBase, 256);
    if (glyphTextures_) {
        for (int ch = 0; ch < 256; ch++) {
            if (glyphTextures_[ch] != 0) glDeleteTextures(1, &glyphTextures_[ch]);
        }
    }
    delete[] advances;
    delete[] glyphTextures_;
    // Cleared so that neither the destructor nor another open frees anything twice; a null
    // advances also makes the drawing methods return early.
    listBase = 0;
    advances = nullptr;
    glyphTextures_ = nullptr;
}

void BitmapFont::open(char* path, int size)
{
    release();
    std::string dir = path ? path : "";
    listBase = glGenLists(256);
    // The empty parentheses zero both arrays, so advances that the kerning file does not supply
    // stay 0.
    advances = new float[256]();
    glyphTextures_ = new unsigned[256]();
    offsetX = 255;
    offsetY = 255;

    for (int ch = 0; ch < 256; ch++) {
        std::string name = dir + "/" + std::to_string(ch) + ".raw";
        // Loaded before the list is opened, so that the list records just the bind and the square.
        // A code without a texture still gets an empty list: it draws nothing, but its advance
        // applies.
        unsigned tex = loadBitmapCharRAW(name.c_str(), size, size);
        glyphTextures_[ch] = tex;
        glNewList(listBase + ch, GL_COMPILE);
        if (tex != 0) {
            glBindTexture(GL_TEXTURE_2D, tex);
            drawUnitSquare();
        }
        glEndList();
    }

    std::string kerning = dir + "/kerning.raw";
    if (!readKerning(kerning.c_str(), &offsetX, &offsetY, advances)) {
        std::printf("bitmapfont.open() didn't find /kerning.raw\n");
        std::fflush(stdout);
        std::exit(0);
    }
}

bool readKerning(const char* path, int* offsetX, int* offsetY, float* advances)
{
    std::ifstream in(path);
    if (getFileSize(path) == 0) return false;
    in.imbue(std::locale::classic());
    // Each value is taken only when it was read whole; the first failure ends the reading.
    int ox = 0, oy = 0;
    if (!(in >> ox)) return true;
    *offsetX = ox;
    if (!(in >> oy)) return true;
    *offsetY = oy;
    for (int ch = 0; ch < 256; ch++) {
        float a = 0;
        // A failed extraction can store 0 in its target, so each number goes into a local first
        // and the caller's value survives. A partly read file still counts as success.
        if (!(in >> a)) return true;
        // A file value of 620 becomes half a cell.
        advances[ch] = a / 1240.0f;
    }
    return true;
}

void BitmapFont::drawChar(char ch)
{
    if (!advances) return;
    glCallList(listBase + static_cast<unsigned char>(ch));
}

float BitmapFont::getStringWidth(char* text, int size)
{
    if (!advances || !text) return 0;
    float width = 0;
    // Read as unsigned bytes, because codes from 128 up could otherwise turn into negative table
    // indexes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        width += size * advances[*p];
    }
    return width;
}

void BitmapFont::drawString(char* text, float scale)
{
    if (!advances || !text) return;
    glPushMatrix();
    glScalef(scale, scale, scale);
    // Comes after the scale, so the shift is in cells: offsetX 204 gives 0.8 - 1 = -0.2, which at
    // scale 20 is 4 units to the left.
    glTranslatef(
        static_cast<float>(offsetX / 255.0 - 1.0), static_cast<float>(offsetY / 255.0 - 1.0), 0);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        glCallList(listBase + *p);
        glTranslatef(advances[*p], 0, 0);
    }
    glPopMatrix();
}

//------------------------------------------------------------------------------------------
// Screen font
//------------------------------------------------------------------------------------------
char drawScreenFont_buff[262144];

int buildScreenFont() { return 0; }

// Metrics of code c (row 0 of the font), or null when the font has no such character.
static const XCharStruct* charMetrics(const XFontStruct* info, int c)
{
    if (info->min_byte1 != 0 || c < int(info->min_char_or_byte2) ||
        c > int(info->max_char_or_byte2))
        return nullptr;
    // Xlib leaves per_char null when all characters share the metrics in max_bounds.
    if (!info->per_char) return &info->max_bounds;
    const XCharStruct* cs = &info->per_char[c - info->min_char_or_byte2];
    // Xlib marks a character that the font lacks by metrics that are all zero.
    bool missing = cs->width == 0 && cs->lbearing == 0 && cs->rbearing == 0 && cs->ascent == 0 &&
        cs->descent == 0;
    return missing ? nullptr : cs;
}

int buildScreenFontX(const char* fontName)
{
    Display* display = glXGetCurrentDisplay();
    if (!display || !glXGetCurrentContext() || !fontName) return 0;
    XFontStruct* info = XLoadQueryFont(display, fontName);
    if (!info) return 0;
    GLuint base = glGenLists(256);
    // A base of 0 means that GL could not reserve the lists; the font is still freed and 0 is
    // returned.
    if (base != 0) {
        glXUseXFont(info->fid, 0, 256, static_cast<int>(base));
        // Glyphs without ink (the blank) come as a glBitmap without pixels, which Mesa drops from
        // display lists, raster move and all: give them a blank 1 x 1 bitmap that keeps the move.
        static const GLubyte blank[4] = {0, 0, 0, 0};
        for (int c = 0; c < 256; c++) {
            const XCharStruct* cs = charMetrics(info, c);
            // Leaves missing characters and glyphs with a real ink box alone. A blank of width 9
            // with both bearings 0 has no box, so its list is replaced by one that just moves 9 to
            // the right.
            if (!cs || (cs->rbearing - cs->lbearing > 0 && cs->ascent + cs->descent > 0)) continue;
            glNewList(base + c, GL_COMPILE);
            glBitmap(1, 1, 0, 0, cs->width, 0, blank);
            glEndList();
        }
    }
    XFreeFont(display, info);
    return static_cast<int>(base);
}

void _draw_single_screenFont(int base, const char* text)
{
    (void)base;
    // Each byte is added to the current list base, so the caller must have set glListBase; the
    // text must end in a zero byte.
    glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
}

void drawScreenFont(int base, const char* text, int lineStep)
{
    if (!text) return;
    const size_t capacity = sizeof(drawScreenFont_buff) - 1;
    // Saves the caller's list base for glPopAttrib to restore. The raster position is not part of
    // this group and stays where the text ended.
    glPushAttrib(GL_LIST_BIT);
    glRasterPos3f(0, 0, 0);
    glListBase(base);
    int y = 0;
    size_t n = 0;
    for (const char* p = text; *p; p++) {
        if (*p == '\n') {
            drawScreenFont_buff[n] = 0;
            _draw_single_screenFont(base, drawScreenFont_buff);
            n = 0;
            // Wraps instead of overflowing for absurd line steps.
            y = static_cast<int>(static_cast<unsigned>(y) + static_cast<unsigned>(lineStep));
            // Back to x 0, since the glyph lists moved the raster position right. With lineStep
            // 15, "ab\ncd" puts "ab" at y 0 and "cd" at y 15.
            glRasterPos3f(0, static_cast<float>(y), 0);
            continue;
        }
        if (n == capacity) { // full: draw what is there and go on with the same line
            drawScreenFont_buff[n] = 0;
            _draw_single_screenFont(base, drawScreenFont_buff);
            n = 0;
        }
        drawScreenFont_buff[n++] = *p;
    }
    // The last line has no newline to trigger its drawing, so it is sent here; it may be empty.
    drawScreenFont_buff[n] = 0;
    _draw_single_screenFont(base, drawScreenFont_buff);
    glPopAttrib();
}

void killScreenFont(int base) { glDeleteLists(base, 256); }
