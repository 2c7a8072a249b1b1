// System beep: the X bell where a display is reachable, else the terminal bell on stderr.
// capture.h first: Xlib defines a macro named Status.
#include "capture.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace capture {

void beep()
{
    if (Display* display = XOpenDisplay(nullptr)) {
        XBell(display, 0);
        XFlush(display);
        XCloseDisplay(display);
        return;
    }
    ssize_t written = write(STDERR_FILENO, "\a", 1);
    (void)written;
}

} // namespace capture
