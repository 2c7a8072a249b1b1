// Globs: glob detection on the live picture. The camera image fills as much of the window as
// its 4:3 shape allows (black bars beside or above it); over it every glob's box (green),
// centre (cross), sampled edge points (cyan) and best-fit quadrilateral (magenta) are drawn,
// with the glob mask tinted in red. The status line sits on a dark band at the top.
//
// Keys: space / Tab  next / previous selection (tracked colours, dark, motion)
//       + / -        widen / narrow the colour threshold by 10
//       d            cycle the smallest glob size: 10, 30, 100, 300 pixels
//       m            mask tint on / off
//       Ctrl-F / F11 full screen (the start) <-> window;  Escape quits
// The selection compares the camera picture with a black background (the retina stays
// black), so a tracked colour picks the pixels near that colour; "motion" lets the
// background follow the picture and picks the pixels that differ from it.
#include "sketch.h"
#include "vistel.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

//------------------------------------------------------------------------------------------
// Sketch state
//------------------------------------------------------------------------------------------
static const int camw = 320, camh = 240;
static Vistel* engine = nullptr;
static GLuint cameraTexture = 0, maskTexture = 0;
static unsigned char* maskRGBA = nullptr; // the glob mask as a red tint
static int showMask = 1;

struct Selection {
    const char* name;
    int red, green, blue;
    int threshold;
    int motion; // 1: background follows the picture, select what differs from it
};
static const Selection selections[] = {
    {"white", 255, 255, 255, 150, 0},
    {"orange", 255, 208, 98, 120, 0},
    {"dark", 0, 0, 0, 150, 0},
    {"red", 220, 40, 40, 150, 0},
    {"green", 40, 180, 60, 150, 0},
    {"blue", 40, 70, 200, 150, 0},
    {"motion", 0, 0, 0, 60, 1},
};
static const int selectionCount = sizeof selections / sizeof selections[0];
static int selection = 0;
static int threshold = selections[0].threshold;
static const int minSizes[] = {10, 30, 100, 300};
static int minSize = 1;

static void applySelection()
{
    const Selection& s = selections[selection];
    threshold = s.threshold;
    if (s.motion) {
        engine->adaptivity(5.0f);
        engine->adapt();
        engine->trackNotColor(s.red, s.green, s.blue, threshold);
    } else {
        engine->adaptivity(0.0f);
        std::memset(engine->retinaImage(), 0, size_t(camw) * camh * 3);
        engine->trackColor(s.red, s.green, s.blue, threshold);
    }
}

static void applyThreshold()
{
    const Selection& s = selections[selection];
    if (s.motion)
        engine->trackNotColor(s.red, s.green, s.blue, threshold);
    else
        engine->trackColor(s.red, s.green, s.blue, threshold);
}

static GLuint makeTexture()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return name;
}

// Where the picture goes: the largest rectangle of its aspect that fits the window,
// centred (letterbox or pillarbox). Picture point (x, y) lands on (x0 + x * scale, y0 + y * scale).
struct Placement {
    float x0, y0, scale;
};
static Placement placePicture(float w, float h)
{
    const float scale = w * camh < h * camw ? w / camw : h / camh;
    return {(w - camw * scale) / 2, (h - camh * scale) / 2, scale};
}

// Draws a texture over the picture's rectangle (the pixel-aligned view has y downward).
static void drawTexture(GLuint name, const Placement& at)
{
    const float x1 = at.x0 + camw * at.scale, y1 = at.y0 + camh * at.scale;
    glBindTexture(GL_TEXTURE_2D, name);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(at.x0, at.y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, at.y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 1);
    glVertex2f(at.x0, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

//------------------------------------------------------------------------------------------
// setup
//------------------------------------------------------------------------------------------
void declareOptions()
{
    describeProgram("Glob detection on the live picture: boxes, centres, edge points and "
                    "quadrilaterals.\nKeys: space / Tab selection, + / - threshold, d smallest "
                    "glob size, m mask tint.");
}

void setup()
{
    engine = new Vistel();
    engine->start(camw, camh);
    engine->findGlobs(1);
    engine->minDensity(minSizes[minSize]);
    engine->update();
    applySelection();
    maskRGBA = new unsigned char[size_t(camw) * camh * 4];
    cameraTexture = makeTexture();
    maskTexture = makeTexture();
    toggleFullScreen(); // like the relief viewer; Ctrl-F or F11 gives the window back
}

//------------------------------------------------------------------------------------------
// loop
//------------------------------------------------------------------------------------------
void loop()
{
    engine->update();
    const int edgeCount = engine->globEdgePoints(4);
    const EdgePoint* edges = engine->globEdgePointsResult();
    const GlobQuad* quads = engine->globQuads(4, 40);
    const int globs = engine->globCount();
    const GlobBox* boxes = engine->globBoxes();
    const GlobCenter* centres = engine->globCenters();

    const float W = float(width()), H = float(height());
    const Placement at = placePicture(W, H);
    // Picture coordinates to window coordinates.
    auto X = [&](float x) { return at.x0 + x * at.scale; };
    auto Y = [&](float y) { return at.y0 + y * at.scale; };

    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    glBindTexture(GL_TEXTURE_2D, cameraTexture);
    glTexImage2D(
        GL_TEXTURE_2D, 0, GL_RGB, camw, camh, 0, GL_RGB, GL_UNSIGNED_BYTE, engine->image());
    drawTexture(cameraTexture, at);

    if (showMask) {
        const unsigned char* m = engine->globsImage();
        for (int p = 0; p < camw * camh; p++) {
            maskRGBA[4 * p] = 255;
            maskRGBA[4 * p + 1] = 0;
            maskRGBA[4 * p + 2] = 0;
            maskRGBA[4 * p + 3] = m[p] ? 90 : 0;
        }
        glBindTexture(GL_TEXTURE_2D, maskTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, camw, camh, 0, GL_RGBA, GL_UNSIGNED_BYTE, maskRGBA);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        drawTexture(maskTexture, at);
        glDisable(GL_BLEND);
    }

    // Boxes, centres and quadrilaterals, glob by glob.
    glLineWidth(2.0f);
    for (int g = 0; g < globs; g++) {
        const GlobBox& b = boxes[g];
        glColor3f(0.2f, 1.0f, 0.3f);
        glBegin(GL_LINE_LOOP);
        glVertex2f(X(b.minX), Y(b.minY));
        glVertex2f(X(b.maxX + 1), Y(b.minY));
        glVertex2f(X(b.maxX + 1), Y(b.maxY + 1));
        glVertex2f(X(b.minX), Y(b.maxY + 1));
        glEnd();
        const float cx = X(centres[g].x + 0.5f), cy = Y(centres[g].y + 0.5f);
        glBegin(GL_LINES);
        glVertex2f(cx - 6, cy);
        glVertex2f(cx + 6, cy);
        glVertex2f(cx, cy - 6);
        glVertex2f(cx, cy + 6);
        glEnd();
        const GlobQuad& q = quads[g];
        glColor3f(1.0f, 0.2f, 1.0f);
        glBegin(GL_LINE_LOOP);
        glVertex2f(X(q.x1 + 0.5f), Y(q.y1 + 0.5f));
        glVertex2f(X(q.x2 + 0.5f), Y(q.y2 + 0.5f));
        glVertex2f(X(q.x3 + 0.5f), Y(q.y3 + 0.5f));
        glVertex2f(X(q.x4 + 0.5f), Y(q.y4 + 0.5f));
        glEnd();
    }

    // Sampled edge points of all globs.
    glPointSize(4.0f);
    glColor3f(0.2f, 0.9f, 1.0f);
    glBegin(GL_POINTS);
    for (int i = 0; i < edgeCount; i++) glVertex2f(X(edges[i].x + 0.5f), Y(edges[i].y + 0.5f));
    glEnd();

    // Status line on a dark band across the top, readable over any picture.
    char status[160];
    std::snprintf(status, sizeof status,
        "%s  threshold %d  min size %d  globs %d  (space/tab selection, +/- threshold, "
        "d size, m mask)",
        selections[selection].name, threshold, minSizes[minSize], globs);
    const auto* text = reinterpret_cast<const unsigned char*>(status);
    const float band = float(glutBitmapLength(GLUT_BITMAP_HELVETICA_12, text)) + 20;
    glColor3f(0.08f, 0.08f, 0.08f);
    glRectf(0, 0, band < W ? band : W, 30);
    glColor3f(1, 1, 0.6f);
    glRasterPos2f(10, 20);
    glutBitmapString(GLUT_BITMAP_HELVETICA_12, text);

    glPopAttrib();
}

//------------------------------------------------------------------------------------------
// input and stop
//------------------------------------------------------------------------------------------
void _keyDown(int key, int special)
{
    if (special) return;
    switch (key) {
    case ' ':
        selection = (selection + 1) % selectionCount;
        applySelection();
        break;
    case '\t':
        selection = (selection + selectionCount - 1) % selectionCount;
        applySelection();
        break;
    case '+':
    case '=':
        if (threshold < 760) threshold += 10;
        applyThreshold();
        break;
    case '-':
        if (threshold > 10) threshold -= 10;
        applyThreshold();
        break;
    case 'd':
        minSize = (minSize + 1) % 4;
        engine->minDensity(minSizes[minSize]);
        break;
    case 'm': showMask = !showMask; break;
    default: break;
    }
}

void _keyUp(int, int) {}
void _mouseDown() {}
void _mouseUp() {}

void stop()
{
    if (engine) {
        engine->stop();
        delete engine;
        engine = nullptr;
    }
    delete[] maskRGBA;
    maskRGBA = nullptr;
}
