// mysketch: the camera picture with what moves in it. The engine keeps a background that
// follows the picture slowly, selects the pixels that differ from it, and finds the regions
// they form (globs); each glob's box (green) and centre (cyan cross) are drawn over the
// picture, which fills the window as far as its 4:3 shape allows.
//
// Keys: b takes the picture as it is now for the background. Escape quits, Ctrl-F or F11
// toggles full screen, F12 saves a PNG. VISTEL_SOURCE picks the camera or a video file
// (/dev/video2, ~/clips/walk.mkv, pattern).
#include "picture.h"
#include "sketch.h"
#include "vistel.h"

#include <GL/gl.h>

//------------------------------------------------------------------------------------------
// Sketch state
//------------------------------------------------------------------------------------------
static const int camw = 320, camh = 240;
static Vistel* engine = nullptr;
static StreamingPicture picture; // one texture, new pixels every frame

//------------------------------------------------------------------------------------------
// setup
//------------------------------------------------------------------------------------------
void setup()
{
    engine = new Vistel();
    engine->start(camw, camh);
    engine->findGlobs(1);
    engine->minDensity(30);             // globs of fewer pixels are left out
    engine->adaptivity(10);             // the background moves a tenth of the way per frame
    engine->trackNotColor(0, 0, 0, 60); // select where the difference image is not black
    engine->update();
    engine->adapt(); // the first picture is the background
}

//------------------------------------------------------------------------------------------
// loop
//------------------------------------------------------------------------------------------
void loop()
{
    engine->update();
    const PicturePlace at = fitPicture(camw, camh, float(width()), float(height()));
    picture.draw(engine->image(), camw, camh, PictureLayout::rgb, at.x, at.y, at.scale);

    // 2D over the picture, in window pixels; picture pixel (x, y) is at X(x), Y(y).
    auto X = [&](float x) { return at.x + x * at.scale; };
    auto Y = [&](float y) { return at.y + y * at.scale; };
    beginOverlay();
    glLineWidth(2);
    const GlobBox* boxes = engine->globBoxes();
    const GlobCenter* centres = engine->globCenters();
    for (int g = 0; g < engine->globCount(); g++) {
        const GlobBox& b = boxes[g];
        glColor3f(0.2f, 1.0f, 0.3f);
        glBegin(GL_LINE_LOOP);
        glVertex2f(X(b.minX), Y(b.minY));
        glVertex2f(X(b.maxX + 1), Y(b.minY));
        glVertex2f(X(b.maxX + 1), Y(b.maxY + 1));
        glVertex2f(X(b.minX), Y(b.maxY + 1));
        glEnd();
        const float cx = X(centres[g].x + 0.5f), cy = Y(centres[g].y + 0.5f);
        glColor3f(0.2f, 0.9f, 1.0f);
        glBegin(GL_LINES);
        glVertex2f(cx - 6, cy);
        glVertex2f(cx + 6, cy);
        glVertex2f(cx, cy - 6);
        glVertex2f(cx, cy + 6);
        glEnd();
    }
    endOverlay();
}

//------------------------------------------------------------------------------------------
// input and stop
//------------------------------------------------------------------------------------------
void _keyDown(int key, int special)
{
    if (engine && !special && key == 'b') engine->adapt(); // input may come before setup()
}

void stop()
{
    if (!engine) return;
    picture.release();
    engine->stop();
    delete engine;
    engine = nullptr;
}
