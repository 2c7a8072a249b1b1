/*
 * Starts programs as child processes and watches and drives their windows through Xlib and
 * xdotool. start() notes the viewable top-level windows before it forks, and findWindow() later
 * takes the first one missing from that list. The child's output goes to a temp file that log()
 * reads from the beginning on each call, so waitLog() simply polls it. waitExit() and kill() reap
 * the child and set pid to -1, which turns a later call of either into a no-op. The Xlib calls
 * share one connection, so haveDisplay() must be true before screenSize(), geometry(),
 * requestClose() or grab() is called.
 */
#include "xsession.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace xsession {

namespace {
using Clock = std::chrono::steady_clock;

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool before(Clock::time_point deadline) { return Clock::now() < deadline; }

Clock::time_point after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }
} // namespace

Program start(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    Program program;
    // Taken before the fork, so that even a window that opens at once cannot land in the list and
    // be passed over by findWindow().
    program.windowsBefore = topWindows();
    char pattern[] = "/tmp/xsession-log.XXXXXX";
    const int fd = mkstemp(pattern);
    // The pid is still -1 here, so findWindow() gives 0, waitExit() gives -1 and kill() does
    // nothing.
    if (fd < 0) return program;
    program.logPath = pattern;
    const pid_t pid = fork();
    if (pid == 0) {
        // Both streams share one open file and thus one write position, so errors and normal
        // output do not overwrite each other.
        dup2(fd, 1);
        dup2(fd, 2);
        // putenv() keeps the pointer it is given instead of copying the text, hence the strdup().
        // An entry replaces an inherited variable of the same name.
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv() does not search PATH, so argv[0] has to be a path. It returns only on failure,
        // which the parent then sees as exit status 127.
        execv(args[0], args.data());
        _exit(127);
    }
    close(fd);
    program.pid = pid;
    return program;
}

int waitExit(Program& program, int timeoutMs)
{
    if (program.pid <= 0) return -1;
    const auto deadline = after(timeoutMs);
    int status = 0;
    while (waitpid(program.pid, &status, WNOHANG) == 0) {
        if (!before(deadline)) {
            kill(program);
            return -1;
        }
        pause(10);
    }
    program.pid = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Keeps signals apart from exit codes (0 to 255) and from the -1 of a timeout: SIGTERM, 15,
    // gives -1015.
    return -1000 - WTERMSIG(status);
}

void kill(Program& program)
{
    if (program.pid <= 0) return;
    ::kill(program.pid, SIGKILL);
    waitpid(program.pid, nullptr, 0);
    program.pid = -1;
}

std::string log(const Program& program)
{
    std::ifstream in(program.logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitLog(const Program& program, const std::string& text, int timeoutMs)
{
    const auto deadline = after(timeoutMs);
    // The log is read before the deadline is checked, so text already there is found even with a
    // timeout of 0.
    do {
        if (log(program).find(text) != std::string::npos) return true;
        pause(20);
    } while (before(deadline));
    return false;
}

namespace {
Display* display()
{
    // Opened on the first call and kept until the process ends; a failed attempt is kept too and
    // not retried.
    static Display* d = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    return d;
}
} // namespace

bool haveDisplay() { return display() != nullptr; }

Size screenSize()
{
    Display* d = display();
    return {DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

std::vector<Window> topWindows()
{
    std::vector<Window> windows;
    Display* d = display();
    if (!d) return windows;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                windows.push_back(children[i]);
        }
        if (children) XFree(children);
    }
    return windows;
}

Window findWindow(const Program& program, int timeoutMs)
{
    const auto deadline = after(timeoutMs);
    do {
        if (program.pid <= 0) return 0;
        // Zeroed because with WNOHANG a child that still runs leaves si_pid at 0, which is how the
        // two cases are told apart.
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (info.si_pid != 0) return 0; // ended; the status stays for waitExit()
        for (Window w : topWindows())
            if (std::find(program.windowsBefore.begin(), program.windowsBefore.end(), w) ==
                program.windowsBefore.end())
                return w;
        pause(20);
    } while (before(deadline));
    return 0;
}

Geometry geometry(Window window)
{
    Display* d = display();
    XWindowAttributes a{};
    XGetWindowAttributes(d, window, &a);
    int x = 0, y = 0;
    ::Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's own origin is translated to root coordinates instead.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

bool waitGeometry(Window window, int width, int height, int x, int y, int timeoutMs)
{
    const auto deadline = after(timeoutMs);
    do {
        const Geometry g = geometry(window);
        if (g.width == width && g.height == height && (x < 0 || (g.x == x && g.y == y)))
            return true;
        pause(20);
    } while (before(deadline));
    return false;
}

int shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool key(Window window, const std::string& keys)
{
    // One xdotool call does both steps, and --sync holds back the keys until the window has the
    // focus; otherwise they could reach another window.
    return shell("xdotool windowfocus --sync " + std::to_string(window) + " key " + keys) == 0;
}

bool movePointer(Window window, int x, int y)
{
    // No --sync: it waits for a motion that never comes when the pointer is already there.
    // The server handles the move before any later request of a later xdotool call.
    return shell("xdotool mousemove --window " + std::to_string(window) + " " + std::to_string(x) +
               " " + std::to_string(y)) == 0;
}

bool click(int button) { return shell("xdotool click " + std::to_string(button)) == 0; }

void requestClose(Window window)
{
    Display* d = display();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    // Nothing here waits for a reply, so without the flush the event could stay in Xlib's buffer.
    XFlush(d);
}

bool cursorHidden()
{
    Display* d = display();
    if (!d) return false;
    XSync(d, False);
    XFixesCursorImage* cursor = XFixesGetCursorImage(d);
    if (!cursor) return false;
    bool transparent = true;
    // Pixels are ARGB with alpha in the top byte; a single pixel with non-zero alpha makes the
    // cursor count as visible.
    for (int k = 0; k < cursor->width * cursor->height; ++k)
        if ((cursor->pixels[k] >> 24) & 0xff) transparent = false;
    XFree(cursor);
    return transparent;
}

std::vector<unsigned char> grab(Window window, int width, int height)
{
    std::vector<unsigned char> rgb;
    Display* d = display();
    // The X server refuses this request unless the window is viewable and the rectangle lies
    // wholly on the screen.
    XImage* image = XGetImage(d, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return rgb;
    rgb.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // The shifts fit a visual with 8 bits per channel and red on top: 0x1A2B3C gives the
            // bytes 0x1A, 0x2B, 0x3C.
            rgb.push_back(static_cast<unsigned char>((p & image->red_mask) >> 16));
            rgb.push_back(static_cast<unsigned char>((p & image->green_mask) >> 8));
            rgb.push_back(static_cast<unsigned char>(p & image->blue_mask));
        }
    XDestroyImage(image);
    return rgb;
}

} // namespace xsession
