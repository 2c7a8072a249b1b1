// What the X server and its window manager offer, asked through Xlib: the display check
// before the window opens, and, through the current GLX context's display, the window's
// class, full-screen support and waiting for input.
#pragma once

// True when the X display of this name can be opened (it is closed again at once).
bool canOpenDisplay(const char* name);
// Sets WM_CLASS of the current GLX window to (name, name), which task bars and window
// switchers show; the title stays as it is.
void setWindowClass(const char* name);
// True when a window manager runs that supports full-screen windows (_NET_WM_STATE_FULLSCREEN
// among the root window's _NET_SUPPORTED atoms); false without a window manager or context.
bool windowManagerDoesFullScreen();
// Sleeps up to ms milliseconds, less when an X event arrives for the current display or
// wakeFd (when not -1) becomes readable.
void waitForInput(double ms, int wakeFd);
