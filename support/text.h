// Text drawn with OpenGL display lists: bitmap fonts loaded from a directory of glyph images,
// and a screen font drawn line by line at the raster position. Needs a current GL context.
//
// A bitmap font directory (tools/make-bitmapfont makes one from a TrueType font) holds
//  - 256 glyph files "<dir>/0.raw" .. "<dir>/255.raw": RAW grey images of size x size pixels,
//    first row first, ink on paper: 255 where the cell is empty, 0 where ink covers a pixel fully;
//  - the text file "<dir>/kerning.raw": two integers offsetX and offsetY, then 256 advances for
//    codes 0..255 in 1/1240 of a glyph cell, separated by white space.
// A glyph cell is the unit square (0,0)-(1,1), first file row at y = 0, so with the host's
// pixel-aligned view (y down) glyphs stand upright and drawString's scale is the cell size in
// pixels. The string is shifted by offsetX/255 - 1 and offsetY/255 - 1 cells (255: no shift).
//
// Drawing: glyph lists and drawString set no colour, texturing or blending; the caller enables
// GL_TEXTURE_2D and blending. With the host's glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR)
// paper leaves the picture unchanged and ink darkens it (dark text on a light ground); with
// glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR) ink lightens it in the current colour (light text on
// a dark ground). Neighbouring cells overlap, so draw text with the depth test off (or GL_LEQUAL).
//
// Choices where the input does not fit:
//  - Directory paths of any length are accepted (file names are composed on the heap).
//  - Kerning numbers are read in the "C" number format whatever the locale. Reading stops at the
//    first missing or malformed number; what was not read keeps its start value: offsets 255
//    (no shift), advances 0.
//  - A second open releases the first set of glyph lists and textures and builds a new one.
//  - Before open, drawChar and drawString draw nothing and getStringWidth gives 0; a null text
//    counts as the empty string.
//  - drawScreenFont draws a line longer than its 262,143-character buffer in pieces of that
//    length, with no raster move in between, so it looks the same as the line drawn at once.
//  - Screen-font lists: buildScreenFont makes none and returns 0; with base 0, codes whose
//    lists do not exist draw nothing (GL ignores calls of missing lists). buildScreenFontX
//    makes the 256 lists from an X server font, each drawing its glyph at the raster position
//    and moving it right by the glyph's width.
#pragma once

//------------------------------------------------------------------------------------------
// Bitmap font
//------------------------------------------------------------------------------------------
class BitmapFont {
public:
    int offsetX;       // kerning file's first number: x shift of offsetX/255 - 1 cells
    int offsetY;       // kerning file's second number: y shift of offsetY/255 - 1 cells
    unsigned listBase; // first of 256 lists; list listBase + ch draws the glyph of code ch
    float* advances;   // 256 advances in glyph cells, owned; null before open

    BitmapFont();                    // empty font: no lists, no advance table
    ~BitmapFont();                   // releases the advance table; GL objects stay
    void open(char* path, int size); // builds the 256 glyph lists, reads the kerning file;
                                     // exits the program (status 0) when it is missing
    void drawChar(char ch);          // calls the glyph list of ch at the current origin
    float getStringWidth(char* text, int size); // sum of size * advances[ch] over the string
    void drawString(
        char* text, float scale); // draws the string; leaves the modelview matrix as it was

private:
    unsigned* glyphTextures_; // 256 texture names (0: no glyph file), for a second open
    void release();           // deletes the lists and textures of the last open
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;
};

// The kerning file's numbers (no GL): offsetX, offsetY and 256 advances, stored in glyph
// cells (the file's value / 1240); what was not read keeps the value given. False, reading
// nothing, when the file is missing or empty. BitmapFont::open reads its file with it.
bool readKerning(const char* path, int* offsetX, int* offsetY, float* advances);

//------------------------------------------------------------------------------------------
// Screen font (256 lists from a list base, one per character code)
//------------------------------------------------------------------------------------------
extern char drawScreenFont_buff[262144]; // line scratch buffer of drawScreenFont

int buildScreenFont();                      // creates nothing, returns list base 0
int buildScreenFontX(const char* fontName); // 256 lists from an X core font ("fixed",
                                            // "9x15"...); 0 without a GLX context or font
void drawScreenFont(
    int base, const char* text, int lineStep); // line k from raster position (0, k * lineStep, 0)
void _draw_single_screenFont(
    int base, const char* text); // glCallLists of the line's bytes (base unused)
void killScreenFont(int base);   // glDeleteLists(base, 256)
