// A sketch that logs every hook to standard output, one line each, for the end-to-end
// tests of the host; "h" hides the pointer and "s" shows it. Linked with --wrap for glClear and glutSwapBuffers, so the log also
// shows where the host clears and swaps (for the first few frames).
#include "sketch.h"

#include <GL/freeglut.h>

#include <cstdio>

extern "C" void __real_glClear(GLbitfield mask);
extern "C" void __real_glutSwapBuffers();

namespace {
int clears = 0;
int swaps = 0;
int loops = 0;
int loggedWidth = -1;
int loggedHeight = -1;
constexpr int loggedFrames = 3;
} // namespace

extern "C" void __wrap_glClear(GLbitfield mask)
{
    if (++clears <= loggedFrames) std::printf("clear\n");
    __real_glClear(mask);
}

extern "C" void __wrap_glutSwapBuffers()
{
    if (++swaps <= loggedFrames) std::printf("swap\n");
    __real_glutSwapBuffers();
}

void setup()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf(
        "setup ticks=%d size=%dx%d mouse=%d,%d\n", ticks(), width(), height(), mouseX(), mouseY());
    std::printf("kept friction=%.9g range=%.9g\n", friction(), frequencyRange());
    setFriction(0.5f);
    setFrequencyRange(-2.0f);
    std::printf("kept friction=%.9g range=%.9g\n", friction(), frequencyRange());
}

void loop()
{
    if (++loops <= loggedFrames) std::printf("loop ticks=%d\n", ticks());
    if (width() != loggedWidth || height() != loggedHeight) {
        loggedWidth = width();
        loggedHeight = height();
        std::printf("size %dx%d\n", loggedWidth, loggedHeight);
    }
}

void _keyDown(int key, int special)
{
    if (key == 'h' && special == 0) hideMouse();
    if (key == 's' && special == 0) showMouse();
    std::printf("keydown %d %d at %d,%d\n", key, special, mouseX(), mouseY());
}

void _keyUp(int key, int special)
{
    std::printf("keyup %d %d at %d,%d\n", key, special, mouseX(), mouseY());
}

void _mouseDown() { std::printf("mousedown at %d,%d\n", mouseX(), mouseY()); }
void _mouseUp() { std::printf("mouseup at %d,%d\n", mouseX(), mouseY()); }
void stop() { std::printf("stop\n"); }
