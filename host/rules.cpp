/*
 * Decides when frames may start, what keys do and how pixels map to the view, using only arguments
 * and two small pacing structs.
 */
#include "rules.h"

#include <GL/freeglut.h>

bool frameDue(std::uint32_t now, std::uint32_t lastFrameEnd, std::uint32_t gap)
{
    // With now = 5 and lastFrameEnd = 4294967290 the difference wraps to 11.
    return static_cast<std::uint32_t>(now - lastFrameEnd) > gap;
}

HostKey hostKeyAction(unsigned char key, int special, bool shift)
{
    if (special == 0 && key == 27) return HostKey::Quit;
    if (special == 0 && key == 6) return HostKey::ToggleFullScreen;
    if (special == 0 && key == 16) return HostKey::VectorExport;
    if (special == 1 && key == GLUT_KEY_F11) return HostKey::ToggleFullScreen;
    if (special == 1 && key == GLUT_KEY_F12)
        return shift ? HostKey::ToggleRecording : HostKey::Screenshot;
    return HostKey::None;
}

ViewTranslation pixelViewTranslation(int width, int height)
{
    // At a 90 degree field of view, a distance of half the height makes one unit one pixel.
    return {-static_cast<float>(width) / 2.0f, static_cast<float>(height) / 2.0f,
        -static_cast<float>(height) / 2.0f};
}

float projectionAspect(int width, int height)
{
    return static_cast<float>(width > 0 ? width : 1) / static_cast<float>(height > 0 ? height : 1);
}

double FrameCap::wait(double nowMs) const
{
    if (periodMs <= 0 || nowMs >= nextMs) return 0;
    return nextMs - nowMs;
}

void FrameCap::started(double nowMs)
{
    if (periodMs <= 0) return;
    // With period 20 and nextMs 100, a start at 105 gives 120, keeping the schedule; one at 125
    // gives 145.
    nextMs = nowMs - nextMs >= periodMs ? nowMs + periodMs : nextMs + periodMs;
}

void FpsMeter::frame(double nowMs)
{
    // The first frame only marks the start, because the rate counts gaps between frames.
    if (since < 0) {
        since = nowMs;
        frames = 0;
        return;
    }
    ++frames;
    if (nowMs - since >= 500) {
        rate = frames * 1000.0 / (nowMs - since);
        since = nowMs;
        frames = 0;
    }
}
