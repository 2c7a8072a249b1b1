// Sketch host: main(), the GLUT callbacks and the accessors. One window, one thread; the
// pure rules (pacing, host keys, frame-rate cap, view translation, aspect) live in rules.h,
// the command line in command_line.h, the GL state, projection and view in glstate.h, and
// what F12, Shift-F12 and Ctrl-P save in saving.h.
#include "sketch.h"
#include "command_line.h"
#include "glstate.h"
#include "rules.h"
#include "saving.h"
#include "stop_signals.h"
#include "window_manager.h"

#include <GL/freeglut.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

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

// What the command line and the environment asked for. Built once in main(); never freed.
struct Run {
    std::string program = "sketch";
    std::string description;
    std::vector<DeclaredOption> declared; // the sketch's options, from declareOptions()
    CommandLine line;
    FrameCap cap;         // --fps or VISTEL_FPS; no cap by default
    bool showFps = false; // --show-fps or VISTEL_SHOW_FPS
    FpsMeter meter;
};
Run& run()
{
    static Run* r = new Run;
    return *r;
}

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Ends the process with status 0, for Escape and after stop(). Capture threads of a
// sketch's engine may still be running (the viewer never stops its engine), so no static
// destructor or atexit handler may race them: flush standard I/O and leave. A recording
// still running is completed first, so that its file is whole.
[[noreturn]] void quitNow()
{
    saving::finishAll();
    std::fflush(nullptr);
    _exit(0);
}

// The frame rate, on a dark band in the window's top-right corner.
void drawFrameRate(int w, int h)
{
    char text[64];
    if (run().cap.periodMs > 0)
        std::snprintf(text, sizeof text, "%.1f fps (cap %.4g)", run().meter.rate,
            1000.0 / run().cap.periodMs);
    else
        std::snprintf(text, sizeof text, "%.1f fps", run().meter.rate);
    const auto* chars = reinterpret_cast<const unsigned char*>(text);
    const float textWidth = static_cast<float>(glutBitmapLength(GLUT_BITMAP_9_BY_15, chars));
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glPushMatrix();
    applyPixelView(w, h);
    const float right = static_cast<float>(w), left = right - textWidth - 12;
    glColor3f(0.08f, 0.08f, 0.08f);
    glRectf(left, 0, right, 22);
    glColor3f(1.0f, 1.0f, 1.0f);
    glRasterPos2f(left + 6, 16);
    glutBitmapString(GLUT_BITMAP_9_BY_15, chars);
    glPopMatrix();
    glPopAttrib();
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
    // A frame drawn into a vector file draws no pixels: endFrame says not to swap it in.
    saving::beginFrame(host._width, host._height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    applyPixelView(host._width, host._height);
    loop();
    glPopMatrix();
    const bool shown = saving::endFrame(host._width, host._height);
    if (shown && run().showFps) {
        run().meter.frame(nowMs());
        drawFrameRate(host._width, host._height);
    }
    if (shown) glutSwapBuffers();
    host._ticks += 1;
}

void idle()
{
    // SIGINT or SIGTERM during a recording: complete its file, then end as the signal would.
    if (const int signal = takeStopSignal()) {
        saving::finishAll();
        std::fflush(nullptr);
        passOnStopSignal(signal);
    }
    const auto now = static_cast<std::uint32_t>(glutGet(GLUT_ELAPSED_TIME));
    if (!frameDue(now, static_cast<std::uint32_t>(host.lastGlutFrameTime),
            static_cast<std::uint32_t>(host.frameRate)))
        return;
    // With a cap, wait for the next frame's time or the next input event, whichever comes
    // first, instead of polling.
    FrameCap& cap = run().cap;
    const double wait = cap.wait(nowMs());
    if (wait > 0) {
        waitForInput(wait, stopSignalWakeFd());
        return;
    }
    cap.started(nowMs());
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

void preKeyDown(unsigned char key, int special, bool shift)
{
    switch (hostKeyAction(key, special, shift)) {
    case HostKey::Quit: quitNow();
    case HostKey::ToggleFullScreen: toggleFullScreen(); break;
    case HostKey::Screenshot: saving::requestScreenshot(); break;
    case HostKey::ToggleRecording: saving::toggleRecording(); break;
    case HostKey::VectorExport: saving::requestVectorExport(); break;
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
    preKeyDown(key, 0, (glutGetModifiers() & GLUT_ACTIVE_SHIFT) != 0);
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
    preKeyDown(
        static_cast<unsigned char>(key & 0xff), 1, (glutGetModifiers() & GLUT_ACTIVE_SHIFT) != 0);
    _keyDown(key, 1);
}

//------------------------------------------------------------------------------------------
// Command line and environment
//------------------------------------------------------------------------------------------
// Carries out what the command line asks before any window opens: the answers to --help
// and --version, the errors (status 2) and the missing display (status 1) end the program
// here. Returns the arguments for glutInit.
std::vector<std::string> readCommandLine(int argc, char** argv)
{
    Run& r = run();
    const std::vector<std::string> words(argv, argv + argc);
    r.program = programNameFrom(words.empty() ? std::string() : words[0]);
    declareOptions();
    r.line = parseCommandLine(words, r.declared);
    const CommandLine& line = r.line;
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(usageText(r.program, r.description, r.declared).c_str(), stdout);
        std::exit(0);
    case CommandLine::Action::Version:
        std::printf("%s\n", versionText(r.program, VISTEL_VERSION).c_str());
        std::exit(0);
    case CommandLine::Action::Error:
        std::fprintf(stderr, "%s: %s (see %s --help)\n", r.program.c_str(), line.error.c_str(),
            r.program.c_str());
        std::exit(2);
    case CommandLine::Action::Run: break;
    }

    std::string fps = line.fps;
    const char* fpsVariable = std::getenv("VISTEL_FPS");
    if (fps.empty() && fpsVariable && *fpsVariable) {
        double value = 0;
        if (!parseFps(fpsVariable, &value)) {
            std::fprintf(stderr,
                "%s: VISTEL_FPS must be a number of frames per second from 0 to 1000, not '%s'\n",
                r.program.c_str(), fpsVariable);
            std::exit(2);
        }
        fps = fpsVariable;
    }
    double cap = 0;
    if (!fps.empty() && parseFps(fps, &cap) && cap > 0) {
        r.cap.periodMs = 1000.0 / cap;
        saving::setRecordingRate(cap); // recordings at the rate of the frames drawn
    }
    const char* show = std::getenv("VISTEL_SHOW_FPS");
    r.showFps = line.showFps || (show && *show && std::string(show) != "0");

    const char* variable = std::getenv("DISPLAY");
    const std::string display = !line.display.empty() ? line.display : variable ? variable : "";
    if (display.empty() || !canOpenDisplay(display.c_str())) {
        std::fprintf(stderr, "%s\n", noDisplayMessage(r.program, display).c_str());
        std::exit(1);
    }
    saving::setProgram(r.program);
    return line.glutArgs;
}

} // namespace

//------------------------------------------------------------------------------------------
// Entry
//------------------------------------------------------------------------------------------
int main(int argc, char** argv)
{
    // glutInit sees only its own options; the host and the sketch read the rest.
    static std::vector<std::string> glutWords = readCommandLine(argc, argv);
    static std::vector<char*> glutArgv;
    for (std::string& w : glutWords) glutArgv.push_back(&w[0]);
    glutArgv.push_back(nullptr);
    int glutArgc = static_cast<int>(glutWords.size());
    glutInit(&glutArgc, glutArgv.data());
    // Closing the window through the window manager ends the loop instead of the process,
    // so that stop() runs as it does when the main loop returns.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH);
    // -geometry, when given, places the first window instead of the start-up geometry.
    if (!run().line.geometry) {
        glutInitWindowSize(640, 480);
        glutInitWindowPosition(100, 100);
    }
    glutCreateWindow(" ");
    setWindowClass(run().program.c_str());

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

void describeProgram(const char* text) { run().description = text ? text : ""; }

void addOption(const char* name, const char* valueName, const char* help)
{
    if (!name || !*name) return;
    run().declared.push_back({name, valueName ? valueName : "", help ? help : ""});
}

const char* option(const char* name)
{
    const char* found = nullptr;
    if (!name) return nullptr;
    for (const GivenOption& o : run().line.options)
        if (o.name == name) found = o.value.c_str();
    return found;
}

int argumentCount() { return static_cast<int>(run().line.arguments.size()); }

const char* argument(int index)
{
    const std::vector<std::string>& a = run().line.arguments;
    return index >= 0 && index < static_cast<int>(a.size()) ? a[static_cast<size_t>(index)].c_str()
                                                            : nullptr;
}

const char* programName() { return run().program.c_str(); }

//------------------------------------------------------------------------------------------
// Empty hooks; writeps and exportPostscript would print through gl2ps, which is linked
//------------------------------------------------------------------------------------------
void threadFunc(void*) {}
void initfmod() {}
void writeps() {}
void exportPostscript(unsigned char*) {}
void display2() {}
void timerFunc(int) {}
