#include "window_manager.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
            &type, &format, &count, &rest, &data) == Success &&
        data && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long k = 0; k < count && !found; ++k) found = atoms[k] == fullScreen;
    }
    if (data) XFree(data);
    return found;
}
