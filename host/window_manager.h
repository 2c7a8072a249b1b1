// What the X server's window manager offers, asked through the current GLX context's display.
#pragma once

// True when a window manager runs that supports full-screen windows (_NET_WM_STATE_FULLSCREEN
// among the root window's _NET_SUPPORTED atoms); false without a window manager or context.
bool windowManagerDoesFullScreen();
