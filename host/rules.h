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
    Screenshot,       // F12 (GLUT_KEY_F12, 1): a PNG of the window; the key reaches the sketch
    ToggleRecording,  // Shift-F12: recording to WebM starts or stops; the key reaches the sketch
    VectorExport,     // Ctrl-P (16, 0): the next frame as PDF or SVG; the key reaches the sketch
};
// key is the low 8 bits of the GLUT key code; special is 0 for characters, 1 for special keys;
// shift tells whether Shift was held.
HostKey hostKeyAction(unsigned char key, int special, bool shift = false);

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

//------------------------------------------------------------------------------------------
// Frame-rate cap and readout (times in milliseconds of a monotonic clock)
//------------------------------------------------------------------------------------------
// Frames start at most every periodMs, on a fixed schedule, so that the average rate is
// 1000 / periodMs even where single frames come early or late. periodMs 0: no cap.
struct FrameCap {
    double periodMs = 0;
    double nextMs = 0; // earliest start of the next frame
    // How long to wait at nowMs before the next frame may start; 0 when it may start now.
    double wait(double nowMs) const;
    // Notes a frame starting at nowMs. A frame more than a period late starts a new schedule.
    void started(double nowMs);
};

// Frames per second over the last half second or more.
struct FpsMeter {
    double since = -1; // start of the current count
    int frames = 0;
    double rate = 0; // the last figure; 0 until half a second has passed
    // Notes a frame drawn at nowMs.
    void frame(double nowMs);
};
