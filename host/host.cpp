// Sketch host: main(), the GLUT callbacks and the accessors. One window, one thread; the
// pure rules (pacing, host keys, view translation, aspect) live in rules.h, the GL
// state, projection and view in glstate.h.
#include "sketch.h"
#include "glstate.h"
#include "rules.h"
#include "window_manager.h"

#include <GL/freeglut.h>

#include <cstdint>
#include <cstdio>
#include <unistd.h>

//------------------------------------------------------------------------------------------
// Host state
//------------------------------------------------------------------------------------------
namespace {

struct HostState {
    int _width = 0; // window size, set by every reshape
    int _height = 0;
    int _mouseX = 0; // pointer position of the last mouse or keyboard event
    int _mouseY = 0;
    int _ticks = 0;            // frames drawn; the setup-only first frame is not counted
    int lastGlutFrameTime = 0; // GLUT_ELAPSED_TIME right after the last frame ended
    int frameRate = 1;         // minimum gap in milliseconds, not a rate
    int host_firstloop = 1;    // 1 until setup() has run
    int fullscreenmode = 0;    // 1 while full screen
    float _friction = 0.99997f;
    float _frequencyRange = 50000.0f;
};

HostState host;

// Ends the process with status 0, for Escape and after stop(). Capture threads of a
// sketch's engine may still be running (the viewer never stops its engine), so no static
// destructor or atexit handler may race them: flush standard I/O and leave.
[[noreturn]] void quitNow()
{
    std::fflush(nullptr);
    _exit(0);
}

//------------------------------------------------------------------------------------------
// Frames
//------------------------------------------------------------------------------------------
void executeFrame()
{
    if (host.host_firstloop) {
        host.host_firstloop = 0;
        setup();
        return;
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    applyPixelView(host._width, host._height);
    loop();
    glPopMatrix();
    glutSwapBuffers();
    host._ticks += 1;
}

void idle()
{
    const auto now = static_cast<std::uint32_t>(glutGet(GLUT_ELAPSED_TIME));
    if (!frameDue(now, static_cast<std::uint32_t>(host.lastGlutFrameTime),
            static_cast<std::uint32_t>(host.frameRate)))
        return;
    executeFrame();
    host.lastGlutFrameTime = glutGet(GLUT_ELAPSED_TIME);
}

void display() {}

void reshape(int w, int h)
{
    host._width = w;
    host._height = h;
    setProjection(w, h);
}

//------------------------------------------------------------------------------------------
// Input
//------------------------------------------------------------------------------------------
void notePointer(int x, int y)
{
    host._mouseX = x;
    host._mouseY = y;
}

void preKeyDown(unsigned char key, int special)
{
    switch (hostKeyAction(key, special)) {
    case HostKey::Quit: quitNow();
    case HostKey::ToggleFullScreen: toggleFullScreen(); break;
    case HostKey::None: break;
    }
}

void mouseFunc(int, int state, int x, int y)
{
    notePointer(x, y);
    if (state == GLUT_DOWN)
        _mouseDown();
    else
        _mouseUp();
}

void mouseMotionFunc(int x, int y) { notePointer(x, y); }
void mousePassiveMotionFunc(int x, int y) { notePointer(x, y); }

void keyboardDown(unsigned char key, int x, int y)
{
    notePointer(x, y);
    preKeyDown(key, 0);
    _keyDown(key, 0);
}

void keyboardUp(unsigned char key, int x, int y)
{
    notePointer(x, y);
    _keyUp(key, 0);
}

void specialFunc(int key, int x, int y)
{
    notePointer(x, y);
    preKeyDown(static_cast<unsigned char>(key & 0xff), 1);
    _keyDown(key, 1);
}

} // namespace

//------------------------------------------------------------------------------------------
// Entry
//------------------------------------------------------------------------------------------
int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    // Closing the window through the window manager ends the loop instead of the process,
    // so that stop() runs as it does when the main loop returns.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH);
    glutInitWindowSize(640, 480);
    glutInitWindowPosition(100, 100);
    glutCreateWindow(" ");

    glutIdleFunc(idle);
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutMouseFunc(mouseFunc);
    glutMotionFunc(mouseMotionFunc);
    glutPassiveMotionFunc(mousePassiveMotionFunc);
    glutKeyboardFunc(keyboardDown);
    glutKeyboardUpFunc(keyboardUp);
    glutSpecialFunc(specialFunc);

    setFixedGlState();

    glutMainLoop();
    stop();
    quitNow();
}

//------------------------------------------------------------------------------------------
// Accessors
//------------------------------------------------------------------------------------------
int ticks() { return host._ticks; }
int width() { return host._width; }
int height() { return host._height; }
int mouseX() { return host._mouseX; }
int mouseY() { return host._mouseY; }

void toggleFullScreen()
{
    host.fullscreenmode = host.fullscreenmode ? 0 : 1;
    if (host.fullscreenmode) {
        glutFullScreen();
        // Without a window manager GLUT falls back to moving the window by minus its own
        // position, which leaves it off the screen's corner; pin the corner at the origin.
        // Both requests run in the same pass of GLUT's work queue, full screen first.
        if (!windowManagerDoesFullScreen()) glutPositionWindow(0, 0);
    } else {
        glutReshapeWindow(640, 480);
        glutPositionWindow(100, 100);
    }
}

void hideMouse() { glutSetCursor(GLUT_CURSOR_NONE); }
void showMouse() { glutSetCursor(GLUT_CURSOR_INHERIT); }

float friction() { return host._friction; }
void setFriction(float value) { host._friction = value; }
float frequencyRange() { return host._frequencyRange; }
void setFrequencyRange(float value) { host._frequencyRange = value; }

//------------------------------------------------------------------------------------------
// Empty hooks; writeps and exportPostscript would print through gl2ps, which is linked
//------------------------------------------------------------------------------------------
void threadFunc(void*) {}
void initfmod() {}
void writeps() {}
void exportPostscript(unsigned char*) {}
void display2() {}
void timerFunc(int) {}
