// A GLUT window in the test process with the host's GL state, for drawing tests and the
// drawing benchmark. Frames are drawn into the back buffer and read back with glReadPixels.
#pragma once

#include <vector>

namespace glwindow {

// Opens one window of this size (once per process; later calls resize it) and sets the
// host's fixed state and projection. False without an X server or when the window
// does not reach the size.
bool open(int width, int height);
// Runs pending GLUT events, such as the window's first reshape.
void pump();
// The back buffer as RGB bytes, bottom row first, after glFinish.
std::vector<unsigned char> readBack(int width, int height);

} // namespace glwindow
