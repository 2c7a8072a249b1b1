// Capture layer: the camera, the surface it draws into, the settings dialog and the
// system beep, behind a handful of plain calls. No GStreamer, GLib or GTK type appears
// here. Every call runs on the caller's thread and none blocks for a frame.
//
// Status codes are 16-bit: 0 success, kParamErr (-50) for a missing value or object, and
// this layer's own negative codes below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

class Grabber;
class VideoChannel;
class Surface;
struct ChannelSettings;

using Status = std::int16_t;
constexpr Status kOk = 0;
constexpr Status kParamErr = -50;          // missing value or object
constexpr Status kNoSource = -200;         // no source could start
constexpr Status kNotNegotiated = -201;    // the source and the surface found no common format
constexpr Status kRateRefused = -202;      // the source cannot deliver the requested rate

//------------------------------------------------------------------------------------------
// Surface: width x height pixels of 4 bytes A, R, G, B, top row first, rows
// (width + 4) pixels apart. Starts black (all bytes 0).
//------------------------------------------------------------------------------------------
Surface* newSurface(int width, int height);
void disposeSurface(Surface* surface);
unsigned char* surfacePixels(Surface* surface);    // address of the first byte

//------------------------------------------------------------------------------------------
// Grabber and its video channel. Source order: VISTEL_SOURCE (a device path, a video
// file path or URI played in a loop, or "pattern"); else the source in the stored
// settings (applied through setChannelSettings); else the first camera the device monitor
// lists; else the built-in animated test pattern.
//------------------------------------------------------------------------------------------
Grabber* openGrabber();                                  // never null
void closeGrabber(Grabber* grabber);                     // releases the device
void setSurface(Grabber* grabber, Surface* surface);     // frames are drawn into it
VideoChannel* newVideoChannel(Grabber* grabber);         // picks the source
void disposeVideoChannel(Grabber* grabber, VideoChannel* channel);
Status setFrameRate(VideoChannel* channel, int framesPerSecond);  // kRateRefused if it can't
void setChannelBounds(VideoChannel* channel, int width, int height);  // picture fills it
Status startPreview(Grabber* grabber);                   // 0 when frames flow
Status idle(Grabber* grabber);                           // newest frame into the surface

//------------------------------------------------------------------------------------------
// Channel settings (the value type and its bytes are in settings.h)
//------------------------------------------------------------------------------------------
Status setChannelSettings(Grabber* grabber, VideoChannel* channel, const ChannelSettings& settings);
Status getChannelSettings(Grabber* grabber, VideoChannel* channel, ChannelSettings** out);  // new object
void disposeSettings(ChannelSettings* settings);
Status settingsDialog(Grabber* grabber, VideoChannel* channel);   // modal; returns when closed
constexpr Status kNoDisplay = -205;   // settingsDialog: no display to show it on, nothing changed

//------------------------------------------------------------------------------------------
// Sources the settings dialog offers
//------------------------------------------------------------------------------------------
struct SourceInfo {
    std::string name;       // shown to the user
    std::string source;     // "pattern", a device path, or a file URI
};
std::vector<SourceInfo> listSources();   // every camera the device monitor lists, then the pattern

//------------------------------------------------------------------------------------------
// System beep: the X bell where a display is reachable, else the terminal bell
//------------------------------------------------------------------------------------------
void beep();

}  // namespace capture
