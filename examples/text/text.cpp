// Text: bitmap-font strings at several sizes, each underlined with exactly the width that
// getStringWidth reports and ticked at every pen position, so wrong advances show at once.
// Dark text on paper uses the host's blending; light text on the dark band below uses
// glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR); the last lines use the screen font made from
// an X font. Keys + and - resize the sample line.
// The font directory comes from make-bitmapfont at build time (TEXT_FONT_DIR).
#include "files.h"
#include "sketch.h"
#include "text.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

//------------------------------------------------------------------------------------------
// Sketch state
//------------------------------------------------------------------------------------------
static BitmapFont font;
static float sampleSize = 32;
static int screenFont = 0; // X font lists for drawScreenFont; 0 when the server has no "fixed"

static void rect(float x, float y, float w, float h)
{
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x + w, y);
    glVertex2f(x + w, y + h);
    glVertex2f(x, y + h);
    glEnd();
}

// Draws text with its baseline at (x, y), underlined with its reported width and ticked at
// every pen position.
static void measuredLine(const char* text, float x, float y, float size)
{
    char line[256];
    std::snprintf(line, sizeof line, "%s", text);
    glDisable(GL_BLEND); // solid marks
    glColor3f(0.85f, 0.2f, 0.15f);
    rect(x, y + size * 0.26f, font.getStringWidth(line, static_cast<int>(size)), 2);
    float pen = x;
    for (const unsigned char* p = reinterpret_cast<unsigned char*>(line); *p; p++) {
        rect(pen, y + size * 0.26f - 5, 1, 5);
        pen += font.advances[*p] * size;
    }
    rect(pen - 1, y + size * 0.26f - 5, 1, 5);
    glEnable(GL_BLEND);

    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glPushMatrix();
    glTranslatef(x, y, 0);
    font.drawString(line, size);
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
}

//------------------------------------------------------------------------------------------
// setup
//------------------------------------------------------------------------------------------
void declareOptions()
{
    describeProgram("Bitmap-font text with measured underlines; + and - resize the sample line.");
}

void setup()
{
    char dir[] = TEXT_FONT_DIR;
    if (getFileSize(TEXT_FONT_DIR "/kerning.raw") == 0) {
        std::fprintf(
            stderr, "text: no font in %s; build the target text (it runs make-bitmapfont)\n", dir);
        std::exit(1);
    }
    font.open(dir, TEXT_FONT_SIZE);
    screenFont = buildScreenFontX("fixed");
}

//------------------------------------------------------------------------------------------
// loop
//------------------------------------------------------------------------------------------
void loop()
{
    float w = static_cast<float>(width()), h = static_cast<float>(height());
    float band = h * 0.72f;
    glDisable(GL_DEPTH_TEST); // glyph cells overlap their neighbours

    glDisable(GL_BLEND);
    glColor3f(0.97f, 0.95f, 0.89f); // paper
    rect(0, 0, w, band);
    glEnable(GL_BLEND);

    float y = 64;
    measuredLine("Vistel bitmap fonts", 24, y, 48);
    y += 24 + sampleSize;
    measuredLine("Sphinx of black quartz, judge my vow.", 24, y, sampleSize);
    y += 48;
    measuredLine("Gr\xfc\xdf"
                 "e aus K\xf6ln: d\xe9j\xe0 vu, fa\xe7"
                 "ade, \xa9 \xbd \xb1 \xb5",
        24, y, 28);
    y += 44;
    measuredLine("AVATAR  WAVE  Tj  ff  iii  mmm  1234567890", 24, y, 22);
    y += 78;
    measuredLine("0.raw ... 255.raw", 24, y, 60);
    y += 36;
    measuredLine(
        "Red marks: the width getStringWidth reports, ticked at each pen position.", 24, y, 14);

    // Light text in colour on the dark band; the pointer's label is dark on the paper.
    char status[128];
    std::snprintf(status, sizeof status, "pointer %d, %d   frame %d   (+/- resize)", mouseX(),
        mouseY(), ticks());
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
    glEnable(GL_TEXTURE_2D);
    glColor3f(0.55f, 0.9f, 1.0f);
    glPushMatrix();
    glTranslatef(24, band + 36, 0);
    font.drawString(status, 24);
    glTranslatef(0, 32, 0);
    glColor3f(1.0f, 0.6f, 0.3f);
    char light[] = "Light text: glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR)";
    font.drawString(light, 18);
    glPopMatrix();
    int onPaper = mouseY() < band;
    if (onPaper) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR);
        glColor3f(1, 1, 1);
    } else {
        glColor3f(1.0f, 0.85f, 0.4f);
    }
    char here[] = "here";
    glPushMatrix();
    glTranslatef(static_cast<float>(mouseX()) + 12, static_cast<float>(mouseY()) + 6, 0);
    font.drawString(here, 18);
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR);

    // The screen font: X font lists drawn line by line from the raster position.
    if (screenFont) {
        glColor3f(0.75f, 0.75f, 0.75f);
        glPushMatrix();
        glTranslatef(24, band + 94, 0);
        drawScreenFont(screenFont,
            "drawScreenFont with the X font \"fixed\",\nline by line, 14 pixels apart.", 14);
        glPopMatrix();
    }
    glEnable(GL_DEPTH_TEST);
}

//------------------------------------------------------------------------------------------
// input and stop
//------------------------------------------------------------------------------------------
void _keyDown(int key, int special)
{
    if (special) return;
    if (key == '+' || key == '=') sampleSize = sampleSize < 96 ? sampleSize + 4 : sampleSize;
    if (key == '-') sampleSize = sampleSize > 12 ? sampleSize - 4 : sampleSize;
}
void _keyUp(int, int) {}
void _mouseDown() {}
void _mouseUp() {}
void stop()
{
    if (screenFont) killScreenFont(screenFont);
}
