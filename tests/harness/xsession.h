// The X test harness of every display test: start a program with its output in a file,
// wait for its window and its log lines, send real input (xdotool, XTEST), ask the window
// to close as a window manager would, read the screen and wait for the exit status.
//
// Every wait is the harness's one wait (wait.h): it polls for its condition until one
// generous deadline and, when it runs out, says what it waited for and what it saw last,
// here with the last X error beside it. X errors on the harness's connection are
// caught (lastXError) instead of ending the test. Nothing assumes a screen size: windows
// are compared with screenSize(), and screenshots hold only what is on the screen.
#pragma once

#include "wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace xsession {

using Window = unsigned long; // an X window id (Xlib is kept out of the tests' headers)

//------------------------------------------------------------------------------------------
// Waiting
//------------------------------------------------------------------------------------------
using harness::kPatienceMs;
// harness::waitUntil, its failure naming the last X error too.
testing::AssertionResult waitUntil(const std::string& awaited,
    const std::function<bool(std::string* seen)>& check, int timeoutMs = kPatienceMs);

//------------------------------------------------------------------------------------------
// Programs
//------------------------------------------------------------------------------------------
struct Program {
    int pid = -1;
    std::string name;                  // argv[0], for messages
    std::string logPath;               // standard output and error of the program
    std::vector<Window> windowsBefore; // top-level windows that existed before its start
    // Windows findWindow gave for it: waitExit and kill wait until they are gone.
    mutable std::vector<Window> windowsFound;
};
// Mapped top-level windows of the screen.
std::vector<Window> topWindows();
// Starts argv[0] with extra "NAME=value" environment entries; output goes to a file in
// TMPDIR.
Program start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
// True while the program runs (an ended program stays to be reaped by waitExit).
bool running(const Program& program);
// Exit status, or -1000 - signal when killed by a signal, or -1 after timeoutMs (then the
// program is killed).
int waitExit(Program& program, int timeoutMs = kPatienceMs);
// Whole log so far.
std::string log(const Program& program);
// Waits until the log contains text.
testing::AssertionResult waitLog(
    const Program& program, const std::string& text, int timeoutMs = kPatienceMs);
// Kills a program still running (SIGKILL) and reaps it.
void kill(Program& program);

//------------------------------------------------------------------------------------------
// Screen and windows
//------------------------------------------------------------------------------------------
// True when the test's X server (DISPLAY) can be opened.
bool haveDisplay();
// The last X error on the harness's connection ("" for none), such as a BadWindow for a
// window that went away while it was looked at.
std::string lastXError();
struct Size {
    int width, height;
};
Size screenSize();
// The program's window: a new, mapped top-level window (GLUT sets no _NET_WM_PID, and every
// display test has the server to itself); 0 after timeoutMs or when the program has ended.
Window findWindow(const Program& program, int timeoutMs = kPatienceMs);
// Mapped top-level windows whose title is exactly name.
std::vector<Window> windowsNamed(const std::string& name);
struct Geometry {
    int x, y, width, height; // position on the root window
};
Geometry geometry(Window window);
// Waits until the window has this size (and, when x >= 0, this position).
testing::AssertionResult waitGeometry(
    Window window, int width, int height, int x, int y, int timeoutMs = kPatienceMs);
// Moves the window, when it reaches past the screen's right or bottom edge, as far up and
// left as makes it fit (never past the top-left corner), and waits until it is there.
testing::AssertionResult moveOnScreen(Window window, int timeoutMs = kPatienceMs);

//------------------------------------------------------------------------------------------
// Input
//------------------------------------------------------------------------------------------
// Runs a shell command; its exit status. The commands run other programs (xdotool and the
// like), so they get no LD_PRELOAD: the sanitizer runtime and the camera emulator preloaded
// into some test processes stay in those processes.
int shell(const std::string& command);
// Gives the window keyboard focus, then types an xdotool key sequence ("ctrl+f", "F11"),
// delayMs apart.
bool key(Window window, const std::string& keys, int delayMs = 12);
// Moves the pointer to window coordinates (x, y).
bool movePointer(Window window, int x, int y);
// Presses and releases a mouse button at the pointer.
bool click(int button);
// Sends WM_DELETE_WINDOW, as a window manager's close button does.
void requestClose(Window window);
// True when the cursor shown now is fully transparent (XFixes); false also when unknown.
bool cursorHidden();

//------------------------------------------------------------------------------------------
// Pictures shown
//------------------------------------------------------------------------------------------
// Counts the pictures a window is given from its creation on (X damage reports on a
// connection of its own): each buffer swap of a GL window is one, whether or not the picture
// changed, so a program's frames count even while it shows the same picture.
class FrameCounter {
public:
    explicit FrameCounter(Window window);
    ~FrameCounter();
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;
    int count(); // pictures so far
    // Waits until the count has reached n.
    testing::AssertionResult waitCount(int n, int timeoutMs = kPatienceMs);

private:
    void* display_ = nullptr; // Display*
    int event_ = 0;
    int count_ = 0;
};

//------------------------------------------------------------------------------------------
// Screenshots
//------------------------------------------------------------------------------------------
// The part of a window that is on the screen, as RGB bytes, rows top to bottom.
struct Shot {
    int x = 0, y = 0;          // where that part starts inside the window
    int width = 0, height = 0; // its size; 0 x 0 when none of the window is on screen
    std::vector<unsigned char> rgb;
    const unsigned char* at(int wx, int wy) const // window coordinates, inside the part
    {
        return &rgb[(static_cast<size_t>(wy - y) * width + (wx - x)) * 3];
    }
    bool contains(int wx, int wy) const
    {
        return wx >= x && wy >= y && wx < x + width && wy < y + height;
    }
};
Shot screenshot(Window window);
// Waits until the window has shown `count` new pictures, each screenshot different from the
// one before: the program draws (on a moving picture), and has handled the input that came
// before its last frame. Fails at once when the program ends.
testing::AssertionResult waitNewFrames(
    const Program& program, Window window, int count = 2, int timeoutMs = kPatienceMs);
// RGB bytes of the window's top-left width x height pixels, rows top to bottom; what is not
// on the screen reads as black.
std::vector<unsigned char> grab(Window window, int width, int height);

} // namespace xsession
