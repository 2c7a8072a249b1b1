// Helpers for end-to-end tests in a real X server: start a program with its output in a
// file, wait for its window and its log lines, send real input (xdotool, XTEST), ask the
// window to close as a window manager would, read the screen and wait for the exit status.
#pragma once

#include <string>
#include <vector>

namespace xsession {

using Window = unsigned long; // an X window id (Xlib is kept out of the tests' headers)

//------------------------------------------------------------------------------------------
// Programs
//------------------------------------------------------------------------------------------
struct Program {
    int pid = -1;
    std::string logPath;               // standard output and error of the program
    std::vector<Window> windowsBefore; // top-level windows that existed before its start
};
// Mapped top-level windows of the screen.
std::vector<Window> topWindows();
// Starts argv[0] with extra "NAME=value" environment entries; output goes to a temp file.
Program start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
// Exit status, or -1000 - signal when killed by a signal, or -1 after timeoutMs (then the
// program is killed).
int waitExit(Program& program, int timeoutMs);
// Whole log so far.
std::string log(const Program& program);
// Waits until the log contains text; false after timeoutMs.
bool waitLog(const Program& program, const std::string& text, int timeoutMs);
// Kills a program still running (SIGKILL) and reaps it.
void kill(Program& program);

//------------------------------------------------------------------------------------------
// Windows and input
//------------------------------------------------------------------------------------------
// True when the test's X server (DISPLAY) can be opened.
bool haveDisplay();
struct Size {
    int width, height;
};
Size screenSize();
// The program's window: a new, mapped top-level window (GLUT sets no _NET_WM_PID, and the
// DISPLAY tests run one at a time); 0 after timeoutMs or when the program has ended.
Window findWindow(const Program& program, int timeoutMs);
struct Geometry {
    int x, y, width, height;
};
Geometry geometry(Window window);
// Waits until the window has this size (and, when x >= 0, this position).
bool waitGeometry(Window window, int width, int height, int x, int y, int timeoutMs);
// Runs a shell command; its exit status.
int shell(const std::string& command);
// Gives the window keyboard focus, then types an xdotool key sequence ("ctrl+f", "F11").
bool key(Window window, const std::string& keys);
// Moves the pointer to window coordinates (x, y).
bool movePointer(Window window, int x, int y);
// Presses and releases a mouse button at the pointer.
bool click(int button);
// Sends WM_DELETE_WINDOW, as a window manager's close button does.
void requestClose(Window window);
// True when the cursor shown now is fully transparent (XFixes); false also when unknown.
bool cursorHidden();
// RGB bytes of a rectangle of the window, read from the screen.
std::vector<unsigned char> grab(Window window, int width, int height);

} // namespace xsession
