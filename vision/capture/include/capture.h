// Capture layer: the camera, the surface it draws into, the settings dialog and the
// system beep, behind a handful of plain calls. No GStreamer, GLib or GTK type appears
// here. Every call runs on the caller's thread. idle never waits; waitFrame sleeps up to its
// timeout; startPreview waits up to 3 s for the first frame, and so do setFrameRate and
// setChannelSettings when they restart a running source; settingsDialog returns when the
// user closes it.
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
constexpr Status kParamErr = -50;       // missing value or object
constexpr Status kNoSource = -200;      // no source could start
constexpr Status kNotNegotiated = -201; // the source and the surface found no common format
constexpr Status kRateRefused = -202;   // the source cannot deliver the requested rate

//------------------------------------------------------------------------------------------
// Surface: width x height pixels of 4 bytes A, R, G, B, top row first, rows
// (width + 4) pixels apart. Starts black (all bytes 0). A side below 1, more pixels
// than an engine takes (8192 x 8192) or memory refused gives a surface without pixels
// (surfacePixels returns null, width and height 0). Frames are drawn clipped to it. Dispose it after the grabber that draws
// into it is closed.
//------------------------------------------------------------------------------------------
Surface* newSurface(int width, int height);
void disposeSurface(Surface* surface);
unsigned char* surfacePixels(Surface* surface); // address of the first byte

//------------------------------------------------------------------------------------------
// Grabber and its video channel. Source order: VISTEL_SOURCE (a device path, a video
// file path or URI played in a loop, or "pattern"); else the source in the stored
// settings (applied through setChannelSettings); else the first camera the device monitor
// lists; else the built-in animated test pattern. "every-frame:" before a file in
// VISTEL_SOURCE delivers each of its frames once, in order (see Frames below).
// A set VISTEL_SOURCE (read by openGrabber) names exactly what the user asked for: when it
// cannot start, startPreview returns kNoSource and the surface stays black; nothing else is
// shown in its place. A source given to openGrabber stands in for VISTEL_SOURCE, in the same
// texts. A stored source that is gone falls back along the order.
// Calls in the engine's order: open, setSurface, newVideoChannel, setFrameRate,
// setChannelBounds, setChannelSettings (before or after the preview), startPreview, idle.
//------------------------------------------------------------------------------------------
Grabber* openGrabber();                          // never null
Grabber* openGrabber(const std::string& source); // source in place of VISTEL_SOURCE; "": as unset
void closeGrabber(Grabber* grabber);             // releases the device
void setSurface(Grabber* grabber, Surface* surface);               // frames are drawn into it
VideoChannel* newVideoChannel(Grabber* grabber);                   // picks the source
void disposeVideoChannel(Grabber* grabber, VideoChannel* channel); // stops, releases the device
// kRateRefused when the source that would start now cannot deliver the rate (judged on a
// camera's caps; the pattern is made at the rate, a file plays at its own rate up to this
// one); kNoSource when no source can be opened; kParamErr for a rate below 1.
Status setFrameRate(VideoChannel* channel, int framesPerSecond);
void setChannelBounds(VideoChannel* channel, int width, int height); // picture fills it
// Tries the sources in order and waits up to 3 s for the first frame: 0 when frames flow;
// kNoSource (or kNotNegotiated) when no source started. A source that started but sent no
// frame in time is kept running (late frames still show) and kNoSource is returned.
Status startPreview(Grabber* grabber);
// Never blocks: drains the bus, loops a file at its end, copies the newest frame if one
// came. A failed source (an unplugged camera, a file without a frame to its end, a source
// that sent no frame for 5 s) is stopped, reported once on stderr and tried again every
// 2 s; a local file removed, replaced or written to while it plays is reported once,
// closed and opened again once it has stayed the same for half a second (an every-frame
// file is read on as it was opened, and ends at an error). Meanwhile idle returns
// kNoSource and the surface keeps its last picture. A local file source must be a regular
// file: a directory, a named pipe or a device is refused, as opening it could block.
Status idle(Grabber* grabber);

//------------------------------------------------------------------------------------------
// Frames. Each frame drawn into the surface gets the next serial (from 1) and its capture
// time in seconds on CLOCK_MONOTONIC: the buffer's timestamp moved onto that clock, never
// later than the moment it was drawn. A file delivered frame by frame has no capture
// instants: its frames keep their places in the file, laid onto that clock from the moment
// the first one was drawn (so they run ahead of it when frames are taken faster than real
// time), each pass of a loop after the one before.
// Every-frame delivery ("every-frame:" before a file): idle draws the file's next frame only
// once takeFrame has taken the one drawn before, so each frame is taken exactly once, in
// order, as fast as the taker goes; at the file's end no frame follows (or, with
// "every-frame,loop:", the file starts again). A file that fails midway ends the same way
// instead of being tried again from its start.
//------------------------------------------------------------------------------------------
struct FrameInfo {
    bool fresh = false;       // not taken before
    std::uint64_t serial = 0; // 0: no frame drawn yet
    double captureTime = 0;   // 0 with no frame
};
FrameInfo takeFrame(Grabber* grabber); // the surface's frame, now marked as taken
// Waits until the surface holds a frame not taken yet, calling idle meanwhile and sleeping
// (never spinning): 1 when it does (at once if it already does), 0 after timeoutMs, -1 when
// no frame can come (an every-frame file taken to its end, or no preview started).
int waitFrame(Grabber* grabber, int timeoutMs);
bool sourceEnded(Grabber* grabber); // an every-frame file's last frame has been taken
struct SourceLength {
    double seconds = -1;   // a file's duration; -1 unknown (and for every live source)
    long long frames = -1; // its frame count, with every-frame delivery; -1 unknown
};
// As far as GStreamer knows it; once known, kept for the grabber's source (also after an
// every-frame file has ended).
SourceLength sourceLength(Grabber* grabber);

//------------------------------------------------------------------------------------------
// Channel settings (the value type and its bytes are in settings.h). setChannelSettings
// works before and after startPreview: picture controls are clamped (clampedSettings in
// settings.h) and apply at once to every source; camera controls without a valid name
// (validControlName) are dropped, the rest go to a V4L2 camera as extra-controls (at
// open, and at once if open) when given for that camera or for no source; a different
// source switches to it (unless VISTEL_SOURCE is set), returning startPreview's status.
// getChannelSettings copies the settings in use: the running source as a string that
// VISTEL_SOURCE and setChannelSettings understand ("pattern", a device path, a file URI).
//------------------------------------------------------------------------------------------
Status setChannelSettings(Grabber* grabber, VideoChannel* channel, const ChannelSettings& settings);
Status getChannelSettings(
    Grabber* grabber, VideoChannel* channel, ChannelSettings** out); // new object
void disposeSettings(ChannelSettings* settings);
// The window a dialog belongs to: the dialog stays above it, and the key events queued for
// it while the dialog was open are dropped when the dialog closes, so none is acted on
// later. Zero members: a dialog of its own.
struct DialogOwner {
    void* xDisplay = nullptr;  // the owner's X connection (an Xlib Display*)
    unsigned long xWindow = 0; // its X window
};
// Modal; returns when the user closes it.
Status settingsDialog(Grabber* grabber, VideoChannel* channel, const DialogOwner& owner);
constexpr Status kNoDisplay = -205; // settingsDialog: no display to show it on, nothing changed
// VISTEL_SOURCE was set when the grabber opened: the source is fixed for this run.
bool sourceFixed(const Grabber* grabber);
// A source string in the form getChannelSettings reports it (a path becomes a file URI).
std::string canonicalSource(const std::string& source);

//------------------------------------------------------------------------------------------
// Sources the settings dialog offers
//------------------------------------------------------------------------------------------
struct SourceInfo {
    std::string name;   // shown to the user
    std::string source; // "pattern", a device path, or a file URI
    std::string card;   // a camera's card name and bus info (QUERYCAP), "" for other sources
    std::string bus;
};
// Every camera (the device monitor's, else the /dev/video* nodes that are cameras), then
// the pattern.
std::vector<SourceInfo> listSources();

//------------------------------------------------------------------------------------------
// System beep: the X bell where a display is reachable, else the terminal bell
//------------------------------------------------------------------------------------------
void beep();

} // namespace capture
