// Leaks one surface on purpose after the real pipeline ran on the test pattern. In the
// sanitizer build the leak check at exit must report it: the suppressions cover the
// libraries that are not ours (GLib, GStreamer and its plugins), never our own code.
#include <cstdio>
#include <cstdlib>

#include "capture.h"

using namespace capture;

int main()
{
    setenv("VISTEL_SOURCE", "pattern", 1);
    Grabber* grabber = openGrabber();
    Surface* surface = newSurface(64, 48);
    setSurface(grabber, surface);
    VideoChannel* channel = newVideoChannel(grabber);
    setChannelBounds(channel, 64, 48);
    const Status started = startPreview(grabber);
    disposeVideoChannel(grabber, channel);
    closeGrabber(grabber);
    disposeSurface(surface);
    newSurface(16, 12); // the leak: the pointer is dropped at once
    std::printf("pattern started: %d\n", started);
    std::fflush(stdout);
    return started == kOk ? 0 : 1;
}
