/*
 * Answers questions about the X server through Xlib, with no state of its own. The display check
 * opens a connection by name and needs no window. The other functions use the display of the GLX
 * context current on the calling thread: without one, they return at once, doing nothing or
 * answering false.
 */
#include "window_manager.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cmath>
#include <string>

bool canOpenDisplay(const char* name)
{
    Display* display = XOpenDisplay(name);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

void setWindowClass(const char* name)
{
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (!display || !window) return;
    std::string text = name;
    XClassHint hint;
    hint.res_name = &text[0];
    hint.res_class = &text[0];
    XSetClassHint(display, window, &hint);
    XFlush(display);
}

void waitForInput(double ms, int wakeFd)
{
    Display* display = glXGetCurrentDisplay();
    if (!display) return;
    // Events Xlib has already read into its queue no longer make the socket readable, so poll
    // would sleep through them.
    if (XPending(display)) return;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // Rounded up: 0.4 ms becomes 1, not 0, which would return at once and keep a caller's loop
    // spinning.
    poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(std::ceil(ms)));
}

bool windowManagerDoesFullScreen()
{
    Display* display = glXGetCurrentDisplay();
    if (!display) return false;
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
    if (supported == None || fullScreen == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // Xlib hands over format 32 data as an array of longs, so reading it as Atom fits on 64-bit
    // systems too.
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
            &type, &format, &count, &rest, &data) == Success &&
        data && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long k = 0; k < count && !found; ++k) found = atoms[k] == fullScreen;
    }
    if (data) XFree(data);
    return found;
}
