// A sketch for the end-to-end tests of what the host adds: it draws a still picture (four
// coloured quadrants, a white diagonal and a yellow disc) and logs its key presses, its
// own options and, every tenth frame, the frame's time. With --noise N it draws instead
// squares of N x N pixels in random colours, new in every frame, whose files are large in
// every format.
// It defines no _keyUp, _mouseDown, _mouseUp or stop: the host's empty defaults stand in.
#include "sketch.h"

#include <GL/gl.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

void declareOptions()
{
    describeProgram("A still picture for the host's tests.");
    addOption("--label", "TEXT", "a text printed at setup");
    addOption("--mirror", nullptr, "a flag printed at setup");
    addOption("--noise", "N", "squares of random colours instead of the still picture");
}

void setup()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* label = option("--label");
    std::printf("setup program=%s label=%s mirror=%s args=", programName(),
        label ? label : "(none)", option("--mirror") ? "yes" : "no");
    for (int i = 0; i < argumentCount(); ++i) std::printf("%s%s", i ? "," : "", argument(i));
    std::printf("\n");
}

// Squares of colours from a small generator seeded by the frame number.
static void drawNoise(int size)
{
    unsigned state = 2654435761u * static_cast<unsigned>(ticks() + 1);
    glBegin(GL_QUADS);
    for (int y = 0; y < height(); y += size)
        for (int x = 0; x < width(); x += size) {
            state = state * 1664525u + 1013904223u;
            glColor3ub(static_cast<GLubyte>(state >> 24), static_cast<GLubyte>(state >> 16),
                static_cast<GLubyte>(state >> 8));
            glVertex2i(x, y);
            glVertex2i(x + size, y);
            glVertex2i(x + size, y + size);
            glVertex2i(x, y + size);
        }
    glEnd();
}

void loop()
{
    if (ticks() % 10 == 0) {
        using namespace std::chrono;
        const double ms =
            duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
        std::printf("tick %d at %.3f\n", ticks(), ms);
    }
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    if (const char* size = option("--noise")) {
        drawNoise(std::max(1, std::atoi(size)));
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        return;
    }
    const float w = float(width()), h = float(height());
    const float colours[4][3] = {
        {0.9f, 0.1f, 0.1f}, {0.1f, 0.8f, 0.2f}, {0.1f, 0.2f, 0.9f}, {0.5f, 0.5f, 0.5f}};
    for (int q = 0; q < 4; ++q) {
        const float x = (q % 2) * w / 2, y = (q / 2) * h / 2;
        glColor3fv(colours[q]);
        glRectf(x, y, x + w / 2, y + h / 2);
    }
    glColor3f(1, 1, 1);
    glLineWidth(3);
    glBegin(GL_LINES);
    glVertex2f(0, 0);
    glVertex2f(w, h);
    glEnd();
    glLineWidth(1);
    glColor3f(1, 1, 0);
    glBegin(GL_TRIANGLE_FAN);
    glVertex2f(w / 2, h / 2);
    for (int i = 0; i <= 40; ++i) {
        const float a = 6.2831853f * float(i) / 40.0f;
        glVertex2f(w / 2 + 60 * std::cos(a), h / 2 + 60 * std::sin(a));
    }
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
}

void _keyDown(int key, int special) { std::printf("keydown %d %d\n", key, special); }
