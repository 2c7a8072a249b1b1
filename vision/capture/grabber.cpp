// GStreamer grabber. (being written: this placeholder draws nothing)
#include <cstring>
#include "capture.h"
#include "settings.h"

namespace capture {

class Surface { public: int width = 0, height = 0; unsigned char* pixels = nullptr; };
class Grabber { public: Surface* surface = nullptr; };
class VideoChannel { public: Grabber* grabber = nullptr; };

Surface* newSurface(int width, int height) {
    auto* s = new Surface;
    s->width = width; s->height = height;
    std::size_t bytes = std::size_t(width + 4) * std::size_t(height) * 4;
    s->pixels = new unsigned char[bytes];
    std::memset(s->pixels, 0, bytes);
    return s;
}
void disposeSurface(Surface* s) { if (s) { delete[] s->pixels; delete s; } }
unsigned char* surfacePixels(Surface* s) { return s->pixels; }
Grabber* openGrabber() { return new Grabber; }
void closeGrabber(Grabber* g) { delete g; }
void setSurface(Grabber* g, Surface* s) { g->surface = s; }
VideoChannel* newVideoChannel(Grabber* g) { auto* c = new VideoChannel; c->grabber = g; return c; }
void disposeVideoChannel(Grabber*, VideoChannel* c) { delete c; }
Status setFrameRate(VideoChannel*, int) { return kOk; }
void setChannelBounds(VideoChannel*, int, int) {}
Status startPreview(Grabber*) { return kNoSource; }
Status idle(Grabber*) { return kOk; }
Status setChannelSettings(Grabber*, VideoChannel*, const ChannelSettings&) { return kOk; }
Status getChannelSettings(Grabber*, VideoChannel*, ChannelSettings** out) { *out = new ChannelSettings; return kOk; }
void disposeSettings(ChannelSettings* s) { delete s; }
std::vector<SourceInfo> listSources() { return {{"Test pattern", "pattern"}}; }

}  // namespace capture

#include "grabber_internal.h"
namespace capture {
static ChannelSettings placeholderSettings;
void suspendGrabber(Grabber*) {}
Status resumeGrabber(Grabber*) { return kOk; }
const ChannelSettings& currentSettings(Grabber*) { return placeholderSettings; }
}  // namespace capture
