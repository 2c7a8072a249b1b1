// The engine's camera: start, stop and update are the core's steps on the engine's memory
// plus the capture layer's grabber, channel and surface.
#include "capture.h"
#include "vistel.h"
#include "vistel_core.h"

int Vistel::start(int width, int height) { return start(width, height, nullptr); }

int Vistel::start(int width, int height, const char* source)
{
    vistel_core::allocate(*this, width, height);
    grabber = source && *source ? capture::openGrabber(source) : capture::openGrabber();
    gworld = capture::newSurface(imgWidth, imgHeight);
    capture::setSurface(grabber, gworld);
    videoChannel = capture::newVideoChannel(grabber);
    if (capture::setFrameRate(videoChannel, 30) != 0) capture::beep();
    capture::setChannelBounds(videoChannel, imgWidth, imgHeight);

    capture::ChannelSettings* stored = nullptr;
    GetSettingsPreference(&stored);
    if (stored) {
        capture::setChannelSettings(grabber, videoChannel, *stored);
        capture::disposeSettings(stored);
    }
    capture::Status status = capture::startPreview(grabber);
    // A size that gave the engine no pixels, or a surface that could not be had: frames
    // cannot flow into this engine, whatever the camera does.
    if (imgWidth == 0 || !capture::surfacePixels(gworld)) return capture::kParamErr;
    return status;
}

void Vistel::stop()
{
    capture::disposeVideoChannel(grabber, videoChannel);
    capture::closeGrabber(grabber);
    capture::disposeSurface(gworld);
    vistel_core::release(*this);
}

void Vistel::update()
{
    // An injected frame stands in for the camera's: the grabber is left alone.
    const unsigned char* surface = nullptr;
    vistel_core::SurfaceFrame frame;
    if (hijackPending == 0) {
        capture::idle(grabber);
        surface = capture::surfacePixels(gworld);
        const capture::FrameInfo taken = capture::takeFrame(grabber);
        frame.fresh = taken.fresh;
        frame.captureTime = taken.captureTime;
    }
    vistel_core::process(*this, surface, frame);
}

int Vistel::waitFrame(int timeoutMs)
{
    if (hijackPending != 0) return 1;
    return capture::waitFrame(grabber, timeoutMs);
}

int Vistel::sourceEnded() { return capture::sourceEnded(grabber) ? 1 : 0; }
double Vistel::sourceDuration() { return capture::sourceLength(grabber).seconds; }
long long Vistel::sourceFrameCount() { return capture::sourceLength(grabber).frames; }
