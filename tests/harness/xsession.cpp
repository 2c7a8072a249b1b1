/*
 * Runs programs on an X display, finds their windows, sends them input and reads back what they
 * show. start notes the windows already mapped, findWindow looks for one that was not among them,
 * and waitExit or kill reaps the child, then waits for the windows found to go. Queries share one
 * connection, opened on first use, while a FrameCounter opens its own; key, pointer and click
 * input goes through xdotool in a shell. The error handler keeps the latest X error of the shared
 * connection, and waitUntil adds it to the message of a failed wait.
 */
#include "xsession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace xsession {

namespace {
// Tells on standard error why a wait that returns no message ran out.
void report(const testing::AssertionResult& result)
{
    if (!result) std::fprintf(stderr, "xsession: %s\n", result.message());
}
} // namespace

//------------------------------------------------------------------------------------------
// Waiting
//------------------------------------------------------------------------------------------
testing::AssertionResult waitUntil(
    const std::string& awaited, const std::function<bool(std::string* seen)>& check, int timeoutMs)
{
    testing::AssertionResult result = harness::waitUntil(awaited, check, timeoutMs);
    // lastXError syncs with the server first, so errors of requests still under way are included.
    // Nothing clears the text, so it may be older than this wait.
    const std::string error = lastXError();
    if (!result && !error.empty()) result << " (last X error: " << error << ")";
    return result;
}

//------------------------------------------------------------------------------------------
// Programs
//------------------------------------------------------------------------------------------
Program start(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    Program program;
    program.name = argv.empty() ? "" : argv[0];
    // Must come before the fork: a window the program had already mapped would count as an old one
    // and findWindow would pass over it.
    program.windowsBefore = topWindows();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/xsession-log.XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0 || argv.empty()) return program;
    program.logPath = pattern;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        // putenv keeps the pointer it is given, so each "NAME=value" entry gets a copy of its own.
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] has to be a path to the program.
        execv(args[0], args.data());
        // Reached only when execv fails; waitExit then returns 127. _exit skips the exit handlers
        // and the stdio buffers inherited from the test process.
        _exit(127);
    }
    // The child holds its own descriptors for the log. After a failed fork pid is -1, which the
    // other functions take as not running.
    close(fd);
    program.pid = pid;
    return program;
}

// Looks at the child without reaping it: WNOWAIT leaves the exit status for waitExit to collect.
// With WNOHANG, si_pid stays 0 while the child has not ended.
bool running(const Program& program)
{
    if (program.pid <= 0) return false;
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    return info.si_pid == 0;
}

namespace {
// Waits until the windows found for an ended program are gone. The X server may give the
// next program the ended one's window ids, and a window still listed when the next program
// starts would then hide that program's own window from findWindow.
void waitWindowsGone(const Program& program)
{
    // Holds just the windows findWindow returned. A program for which it found none is not waited
    // for.
    const std::vector<Window>& left = program.windowsFound;
    if (left.empty() || !haveDisplay()) return;
    // A timeout here is printed and does not change what waitExit returns.
    report(waitUntil("the windows of " + program.name + " to go", [&](std::string* seen) {
        const std::vector<Window> now = topWindows();
        int still = 0;
        for (Window w : left) still += std::find(now.begin(), now.end(), w) != now.end();
        *seen = std::to_string(still) + " of its " + std::to_string(left.size()) + " still mapped";
        return still == 0;
    }));
}
} // namespace

// Returns the exit status, -1 when there is no child or it had to be killed at the deadline, or a
// number below -1000 for a child ended by a signal.
int waitExit(Program& program, int timeoutMs)
{
    if (program.pid <= 0) return -1;
    int status = 0;
    const testing::AssertionResult ended = waitUntil(
        program.name + " to end",
        [&](std::string* seen) {
            // waitpid gives 0 while the child still runs. Once it reports the end the child is
            // reaped, and status holds the result read below.
            if (waitpid(program.pid, &status, WNOHANG) != 0) return true;
            *seen = "still running";
            return false;
        },
        timeoutMs);
    if (!ended) {
        report(ended);
        kill(program);
        return -1;
    }
    // The system may reuse a reaped pid, so it is forgotten here; a later kill or waitExit then
    // returns at once.
    program.pid = -1;
    waitWindowsGone(program);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // SIGSEGV is 11 on Linux, so a crash by it gives -1011, which no exit status (0 to 255) can
    // equal.
    return -1000 - WTERMSIG(status);
}

// Does nothing once the program is reaped, so a cleanup may call it after waitExit.
void kill(Program& program)
{
    if (program.pid <= 0) return;
    ::kill(program.pid, SIGKILL);
    // This wait can block because SIGKILL cannot be caught or ignored. Without it the child would
    // stay a zombie.
    waitpid(program.pid, nullptr, 0);
    program.pid = -1;
    waitWindowsGone(program);
}

// Reads the whole file afresh on each call, which is how waitLog sees what the program has written
// since. A file that cannot be opened gives an empty string.
std::string log(const Program& program)
{
    std::ifstream in(program.logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

testing::AssertionResult waitLog(const Program& program, const std::string& text, int timeoutMs)
{
    return waitUntil(
        "\"" + text + "\" in the log of " + program.name,
        [&](std::string* seen) {
            const std::string all = log(program);
            if (all.find(text) != std::string::npos) return true;
            // Only the last 300 bytes go into the message: a log of 1000 bytes is shown from
            // offset 700.
            const size_t tail = all.size() > 300 ? all.size() - 300 : 0;
            *seen = "log ending \"" + all.substr(tail) + "\"";
            return false;
        },
        timeoutMs);
}

//------------------------------------------------------------------------------------------
// Screen and windows
//------------------------------------------------------------------------------------------
namespace {
Display* ours = nullptr;
XErrorHandler previousHandler = nullptr;
std::string lastError;

// Errors on the harness's connection are noted and the request fails; errors on another
// connection of the process (GLUT's, GTK's) go to the handler that was there before.
int onXError(Display* d, XErrorEvent* e)
{
    // Xlib has one error handler for the whole process, so errors are told apart by their
    // connection.
    if (d != ours) return previousHandler ? previousHandler(d, e) : 0;
    char text[160] = "";
    XGetErrorText(d, e->error_code, text, sizeof text);
    lastError = std::string(text) + " (request " + std::to_string(e->request_code) + ")";
    return 0;
}

Display* display()
{
    // Runs once per process, and a failure is kept too: if DISPLAY is unset or the server does not
    // answer at the first call, every later call returns null.
    static Display* d = [] {
        const char* name = std::getenv("DISPLAY");
        Display* opened = name && *name ? XOpenDisplay(nullptr) : nullptr;
        if (opened) {
            // Set before the handler is installed, because onXError compares against it.
            ours = opened;
            previousHandler = XSetErrorHandler(onXError);
        }
        return opened;
    }();
    return d;
}

// The window's title: _NET_WM_NAME (UTF-8) when set, else WM_NAME.
std::string title(Display* d, ::Window w)
{
    std::string text;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    // The length 1024 counts units of 32 bits, so at most 4096 bytes of the title are read.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
            &data) == Success &&
        data) {
        // Xlib can succeed and return data even when the property is missing or of another type,
        // so type and format decide whether the bytes are used. An empty result falls through to
        // WM_NAME.
        if (type == utf8 && format == 8) text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!text.empty()) return text;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        text = name;
        XFree(name);
    }
    return text;
}
} // namespace

bool haveDisplay() { return display() != nullptr; }

std::string lastXError()
{
    // Errors arrive asynchronously. XSync returns after the server has handled all earlier
    // requests, and by then onXError has run for those that failed.
    if (Display* d = display()) XSync(d, False);
    return lastError;
}

Size screenSize()
{
    Display* d = display();
    if (!d) return {0, 0};
    return {DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

// Lists the viewable direct children of the root, lowest in the stacking order first. Under a
// window manager that reparents, these are its frames and not the programs' own windows.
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
            // A window may vanish after XQueryTree listed it. The call then returns 0, the handler
            // notes the error, and the window is left out.
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                windows.push_back(children[i]);
        }
        if (children) XFree(children);
    }
    return windows;
}

// Returns 0 when the program ends first or the time runs out. windowsBefore is not updated, so a
// second call can return the same window again.
Window findWindow(const Program& program, int timeoutMs)
{
    Window found = 0;
    const testing::AssertionResult result = waitUntil(
        "a new window of " + program.name,
        [&](std::string* seen) {
            if (!running(program)) {
                *seen = "the program has ended; log:\n" + log(program);
                return true; // no use waiting; found stays 0
            }
            const std::vector<Window> now = topWindows();
            for (Window w : now)
                if (std::find(program.windowsBefore.begin(), program.windowsBefore.end(), w) ==
                    program.windowsBefore.end()) {
                    found = w;
                    // Recorded so that waitExit and kill can wait for this window to disappear.
                    program.windowsFound.push_back(w);
                    return true;
                }
            *seen = std::to_string(now.size()) + " mapped windows, none new";
            return false;
        },
        timeoutMs);
    // Both are tested because the wait also succeeds when the program has ended, and then found is
    // still 0.
    if (!result || !found) {
        std::fprintf(stderr, "xsession: no window: %s\n", result.message());
    }
    return found;
}

// The title must match exactly; a part of it is not enough.
std::vector<Window> windowsNamed(const std::string& name)
{
    std::vector<Window> named;
    Display* d = display();
    if (!d) return named;
    for (Window w : topWindows())
        if (title(d, w) == name) named.push_back(w);
    return named;
}

Geometry geometry(Window window)
{
    Display* d = display();
    if (!d) return {0, 0, 0, 0};
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, window, &a)) return {0, 0, 0, 0};
    int x = 0, y = 0;
    ::Window child = 0;
    // The x and y in the attributes are relative to the parent, so the window's own origin is
    // translated to root coordinates.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

namespace {
std::string describe(const Geometry& g)
{
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " at " + std::to_string(g.x) +
        "," + std::to_string(g.y);
}
} // namespace

testing::AssertionResult waitGeometry(
    Window window, int width, int height, int x, int y, int timeoutMs)
{
    std::string want = std::to_string(width) + "x" + std::to_string(height);
    // A negative x means that any position will do, and y is then ignored too.
    if (x >= 0) want += " at " + std::to_string(x) + "," + std::to_string(y);
    const Size screen = screenSize();
    return waitUntil(
        "the window to be " + want + " (screen " + std::to_string(screen.width) + "x" +
            std::to_string(screen.height) + ")",
        [&](std::string* seen) {
            const Geometry g = geometry(window);
            *seen = describe(g);
            return g.width == width && g.height == height && (x < 0 || (g.x == x && g.y == y));
        },
        timeoutMs);
}

testing::AssertionResult moveOnScreen(Window window, int timeoutMs)
{
    Display* d = display();
    if (!d) return testing::AssertionFailure() << "no X server";
    const Geometry g = geometry(window);
    const Size screen = screenSize();
    // Brings the window in from the right or bottom edge first, then from the left or top. On a
    // screen 1280 wide, a window 640 wide at x 900 goes to min(900, 640) = 640. One 1400 wide gets
    // min(g.x, -120), which the max turns into 0, so its left edge shows.
    const int x = std::max(0, std::min(g.x, screen.width - g.width));
    const int y = std::max(0, std::min(g.y, screen.height - g.height));
    if (x == g.x && y == g.y) return testing::AssertionSuccess();
    XMoveWindow(d, window, x, y);
    XFlush(d);
    // XMoveWindow only sends a request, so the move is confirmed by polling the geometry.
    return waitGeometry(window, g.width, g.height, x, y, timeoutMs);
}

//------------------------------------------------------------------------------------------
// Input
//------------------------------------------------------------------------------------------
int shell(const std::string& command)
{
    // The environment is copied before the fork: a child of a process with threads may call
    // only async-signal-safe functions before it execs.
    std::vector<char*> env;
    // Keeps libraries preloaded into the test process out of the shell and the tools it starts. 11
    // is the length of "LD_PRELOAD=".
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) env.push_back(*e);
    env.push_back(nullptr);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execve("/bin/sh", const_cast<char**>(argv), env.data());
        _exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait before the child ends, so EINTR tries again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child ended by a signal gives -1, the same as a failed fork.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
// xdotool, given the patience of a wait: a focus that never comes fails instead of hanging.
int xdotool(const std::string& args)
{
    // kPatienceMs is in milliseconds and timeout takes seconds. When time runs out timeout exits
    // with 124, so the callers return false.
    return shell("timeout " + std::to_string(kPatienceMs / 1000) + " xdotool " + args);
}
} // namespace

bool key(Window window, const std::string& keys, int delayMs)
{
    // keys goes into the shell line unquoted, so it may name several keys with spaces between
    // them, such as "ctrl+a Delete". The focus is set first, since the keys go to the focused
    // window.
    return xdotool("windowfocus --sync " + std::to_string(window) + " key --delay " +
               std::to_string(delayMs) + " " + keys) == 0;
}

bool movePointer(Window window, int x, int y)
{
    // No --sync: it waits for a motion that never comes when the pointer is already there.
    // The server handles the move before any later request of a later xdotool call.
    return xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " +
               std::to_string(y)) == 0;
}

// Clicks wherever the pointer is, so movePointer has to come first when the place matters.
bool click(int button) { return xdotool("click " + std::to_string(button)) == 0; }

// Asks as a window manager's close button does. The program decides what to do with the message,
// and this returns without waiting for the window to go.
void requestClose(Window window)
{
    Display* d = display();
    if (!d) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // With format 32 the values are passed in data.l, an array of long, even where a long has 64
    // bits.
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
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
    // Each pixel is an unsigned long holding one 32-bit ARGB value with alpha in its top byte. One
    // pixel with a nonzero alpha makes the cursor count as shown.
    for (int k = 0; k < cursor->width * cursor->height; ++k)
        if ((cursor->pixels[k] >> 24) & 0xff) transparent = false;
    XFree(cursor);
    return transparent;
}

//------------------------------------------------------------------------------------------
// Pictures shown
//------------------------------------------------------------------------------------------
FrameCounter::FrameCounter(Window window)
{
    // A connection of its own keeps these events apart from the shared one. The window must still
    // exist: onXError passes errors of this connection on instead of noting them for lastXError.
    Display* d = XOpenDisplay(nullptr);
    int error = 0, major = 0, minor = 0;
    if (!d) return;
    // event_ receives the extension's first event number, to which count adds XDamageNotify. The
    // version exchange has to come before other damage requests.
    if (!XDamageQueryExtension(d, &event_, &error) || !XDamageQueryVersion(d, &major, &minor)) {
        XCloseDisplay(d);
        return;
    }
    // Set only when damage reports are available; a null display_ makes count return 0 and
    // waitCount fail at once.
    display_ = d;
    // One report per drawing request, so that requests never merge into one count.
    XDamageCreate(d, window, XDamageReportRawRectangles);
    // Makes sure the server has the damage object before the constructor returns, so drawing that
    // happens afterwards is counted.
    XSync(d, False);
}

// Closing the connection frees the damage object, unless the window's end freed it already.
FrameCounter::~FrameCounter()
{
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

int FrameCounter::count()
{
    if (!display_) return 0;
    Display* d = static_cast<Display*>(display_);
    // XPending does not block; it takes in what has arrived. count_ keeps the total across calls.
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        // A request that damages several rectangles reports each, the last with more unset.
        if (e.type == event_ + XDamageNotify && !reinterpret_cast<XDamageNotifyEvent*>(&e)->more)
            count_++;
    }
    return count_;
}

// n is the total since the counter was made, not since this call: after 5 pictures, waiting for 8
// needs 3 more.
testing::AssertionResult FrameCounter::waitCount(int n, int timeoutMs)
{
    if (!display_) return testing::AssertionFailure() << "no X server with damage reports";
    return waitUntil(
        std::to_string(n) + " pictures shown",
        [&](std::string* seen) {
            *seen = std::to_string(count()) + " so far";
            return count() >= n;
        },
        timeoutMs);
}

//------------------------------------------------------------------------------------------
// Screenshots
//------------------------------------------------------------------------------------------
namespace {
int shiftOf(unsigned long mask)
{
    int shift = 0;
    // The test for a zero mask ends the loop, which would otherwise never meet a set bit. 0xff0000
    // gives 16.
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}
} // namespace

Shot screenshot(Window window)
{
    Shot shot;
    Display* d = display();
    if (!d) return shot;
    const Geometry g = geometry(window);
    const Size screen = screenSize();
    // XGetImage fails for a part of a window outside the screen, so only the visible part is asked
    // for. A window 100 wide at x -10 gives x0 = 0 and x1 = 90, so shot.x is 10 and shot.width 90.
    const int x0 = std::max(0, g.x), y0 = std::max(0, g.y);
    const int x1 = std::min(screen.width, g.x + g.width);
    const int y1 = std::min(screen.height, g.y + g.height);
    // Also taken for a window that is gone, whose geometry is all zeros.
    if (x1 <= x0 || y1 <= y0) return shot;
    // The window may have moved or gone since: then the request fails with an X error,
    // which the handler notes, and the shot stays empty.
    XImage* image = XGetImage(d, window, x0 - g.x, y0 - g.y, static_cast<unsigned>(x1 - x0),
        static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.x = x0 - g.x;
    shot.y = y0 - g.y;
    shot.width = x1 - x0;
    shot.height = y1 - y0;
    shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height * 3);
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask),
              bs = shiftOf(image->blue_mask);
    unsigned char* out = shot.rgb.data();
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            unsigned long p = 0;
            if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
                const unsigned char* b = reinterpret_cast<unsigned char*>(image->data) +
                    y * image->bytes_per_line + x * 4;
                // The common layout is read directly, which is faster than a call per pixel. Bytes
                // 30 20 10 00 (hex) give p = 0x00102030, and a red mask of 0xff0000 then yields
                // 0x10. b[3] is widened first, since shifting it as an int could reach the sign
                // bit.
                p = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned long>(b[3]) << 24);
            } else {
                p = XGetPixel(image, x, y);
            }
            *out++ = static_cast<unsigned char>((p & image->red_mask) >> rs);
            *out++ = static_cast<unsigned char>((p & image->green_mask) >> gs);
            *out++ = static_cast<unsigned char>((p & image->blue_mask) >> bs);
        }
    XDestroyImage(image);
    return shot;
}

// Counts changes between polled screenshots, so the number is a lower bound: two frames between
// polls count once, and a frame equal to the last does not count.
testing::AssertionResult waitNewFrames(
    const Program& program, Window window, int count, int timeoutMs)
{
    Shot last = screenshot(window);
    int changes = 0;
    bool ended = false;
    const testing::AssertionResult flow = waitUntil(
        std::to_string(count) + " new frames of " + program.name,
        [&](std::string* seen) {
            ended = !running(program);
            Shot now = screenshot(window);
            // An empty shot, as of a window that is gone, is no new frame. A change of height
            // alone shows in rgb, whose size then differs.
            if (now.width > 0 && (now.width != last.width || now.rgb != last.rgb)) {
                changes++;
                last = std::move(now);
            }
            *seen = std::to_string(changes) + " new frames";
            return changes >= count || ended;
        },
        timeoutMs);
    // Tested before flow, because the check also returns true when the program ends. An end seen
    // in the last poll is a failure even if enough frames were counted.
    if (ended) return testing::AssertionFailure() << program.name << " has ended";
    return flow;
}

// Always gives width x height RGB pixels, however much of the window could be captured; those
// outside the shot stay black. A negative size counts as 0.
std::vector<unsigned char> grab(Window window, int width, int height)
{
    std::vector<unsigned char> rgb(
        static_cast<size_t>(std::max(0, width)) * std::max(0, height) * 3);
    const Shot shot = screenshot(window);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (shot.contains(x, y))
                std::memcpy(&rgb[(static_cast<size_t>(y) * width + x) * 3], shot.at(x, y), 3);
    return rgb;
}

} // namespace xsession
