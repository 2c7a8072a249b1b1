// Circles: draggable discs. Hovering lights a disc's rim; pressing on it starts a drag, which
// follows the pointer; every disc stays whole inside the window, so a dragged disc stops at
// the window's edges. The disc pressed comes to the front.
#include "interaction.h"
#include "sketch.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

//------------------------------------------------------------------------------------------
// Sketch state
//------------------------------------------------------------------------------------------
static const int kCount = 7;
static DraggableCircle* circles[kCount]; // drawn in order: the last is in front
static float colours[kCount][3];

static void disc(float x, float y, float r, int filled)
{
    const int steps = 64;
    glBegin(filled ? GL_TRIANGLE_FAN : GL_LINE_LOOP);
    if (filled) glVertex2f(x, y);
    for (int i = 0; i <= steps; i++) {
        float a = 6.2831853f * i / steps;
        glVertex2f(x + r * std::cos(a), y + r * std::sin(a));
    }
    glEnd();
}

// DraggableCircle keeps the pointer inside the window; this keeps the whole disc inside,
// centred where the window is narrower than the disc.
static void keepInside(DraggableCircle* c, float w, float h)
{
    auto clamp = [](float v, float r, float size) {
        if (size < 2 * r) return size / 2;
        return v < r ? r : (v > size - r ? size - r : v);
    };
    c->x = clamp(c->x, c->radius, w);
    c->y = clamp(c->y, c->radius, h);
}

//------------------------------------------------------------------------------------------
// setup
//------------------------------------------------------------------------------------------
void declareOptions()
{
    describeProgram("Draggable discs: hover lights a disc's rim, a press drags it; discs stay "
                    "inside the window.");
}

void setup()
{
    std::srand(7);
    for (int i = 0; i < kCount; i++) {
        float r = 30 + 40 * randomFloat();
        circles[i] = new DraggableCircle(80 + i * 80.0f, 140 + 200 * randomFloat(), r);
        colours[i][0] = 0.3f + 0.7f * randomFloat();
        colours[i][1] = 0.3f + 0.7f * randomFloat();
        colours[i][2] = 0.3f + 0.7f * randomFloat();
    }
}

//------------------------------------------------------------------------------------------
// loop
//------------------------------------------------------------------------------------------
void loop()
{
    glDisable(GL_DEPTH_TEST); // all discs lie at z = 0; drawing order decides
    for (int i = 0; i < kCount; i++) {
        DraggableCircle* c = circles[i];
        c->loop();
        if (width() > 0 && height() > 0) keepInside(c, float(width()), float(height()));
        float shade = c->dragging ? 1.0f : (c->hover ? 0.85f : 0.6f);
        glColor3f(colours[i][0] * shade, colours[i][1] * shade, colours[i][2] * shade);
        disc(c->x, c->y, c->radius, 1);
        if (c->hover || c->dragging) {
            glColor3f(1, 1, 1);
            glLineWidth(c->dragging ? 3.0f : 1.5f);
            disc(c->x, c->y, c->radius + 3, 0);
            glLineWidth(1.0f);
        }
    }
    glEnable(GL_DEPTH_TEST);
}

//------------------------------------------------------------------------------------------
// input and stop
//------------------------------------------------------------------------------------------
void _mouseDown()
{
    // Only the frontmost disc under the pointer takes the press; it moves to the front.
    for (int i = kCount - 1; i >= 0; i--) {
        if (!circles[i]->hover) continue;
        circles[i]->mouseDown();
        DraggableCircle* picked = circles[i];
        float picked_colour[3] = {colours[i][0], colours[i][1], colours[i][2]};
        for (int j = i; j < kCount - 1; j++) {
            circles[j] = circles[j + 1];
            for (int k = 0; k < 3; k++) colours[j][k] = colours[j + 1][k];
        }
        circles[kCount - 1] = picked;
        for (int k = 0; k < 3; k++) colours[kCount - 1][k] = picked_colour[k];
        return;
    }
}

void _mouseUp()
{
    for (DraggableCircle* c : circles) c->mouseUp();
}

void _keyDown(int, int) {}
void _keyUp(int, int) {}

void stop()
{
    for (DraggableCircle*& c : circles) {
        delete c;
        c = nullptr;
    }
}
