// Host rules: the pure decisions of the sketch host, apart from GLUT so that tests call
// them directly. Times are GLUT milliseconds; sizes are window pixels.
#pragma once

#include <cstdint>

//------------------------------------------------------------------------------------------
// Frame pacing
//------------------------------------------------------------------------------------------
// True when a frame may run: (now - lastFrameEnd) modulo 2^32, compared unsigned, is
// strictly greater than gap. The wrap of the 32-bit millisecond counter is harmless.
bool frameDue(std::uint32_t now, std::uint32_t lastFrameEnd, std::uint32_t gap);

//------------------------------------------------------------------------------------------
// Host keys
//------------------------------------------------------------------------------------------
enum class HostKey {
    None,             // the key only goes on to the sketch
    Quit,             // Escape: the process ends at once, the sketch never sees the key
    ToggleFullScreen, // Ctrl-F (6, 0) or F11 (GLUT_KEY_F11, 1); the key still reaches the sketch
};
// key is the low 8 bits of the GLUT key code; special is 0 for characters, 1 for special keys.
HostKey hostKeyAction(unsigned char key, int special);

//------------------------------------------------------------------------------------------
// View and projection
//------------------------------------------------------------------------------------------
struct ViewTranslation {
    float x, y, z;
};
// (-w/2, h/2, -h/2) with the halves in float: 641 gives -320.5.
ViewTranslation pixelViewTranslation(int width, int height);
// w / h in single precision. A width or height of 0 (or less) counts as 1, so a window
// shrunk to nothing still gets a finite, invertible projection.
float projectionAspect(int width, int height);
