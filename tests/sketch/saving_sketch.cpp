// A sketch for the end-to-end tests of what the host adds: it draws a still picture (four
// coloured quadrants, a white diagonal and a yellow disc) and logs its key presses, its
// own options and, every tenth frame, the frame's time. It defines no _keyUp, _mouseDown,
// _mouseUp or stop: the host's empty defaults stand in.
#include "sketch.h"

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>

void declareOptions()
{
    describeProgram("A still picture for the host's tests.");
    addOption("--label", "TEXT", "a text printed at setup");
    addOption("--mirror", nullptr, "a flag printed at setup");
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
