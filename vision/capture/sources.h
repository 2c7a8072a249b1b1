// Source choice for the grabber: what a source string names, the order in which sources
// are tried, and the pure decisions made on a source's caps (frame rate, camera mode).
// Caps are passed as GStreamer caps text, so these functions are tested without a device.
// No GStreamer type appears here.
#pragma once

#include <string>
#include <vector>

#include "capture.h"

namespace capture {

//------------------------------------------------------------------------------------------
// Source strings
//------------------------------------------------------------------------------------------
enum class SourceKind { Unset, Pattern, Device, File }; // not "None": X11 defines it

// How a file's frames reach the surface: the newest one, the file played in a loop in real
// time (as a camera would show it); or every frame once, in order, as fast as they are
// taken, ending at the file's end or starting it again.
enum class Delivery { Newest, EveryFrame, EveryFrameLoop };

struct SourceChoice {
    SourceKind kind = SourceKind::Unset;
    std::string text; // canonical form: "pattern", "pattern:still", a device path or a URI
    Delivery delivery = Delivery::Newest; // every-frame delivery only for a File
};

// "" -> Unset; "pattern" -> Pattern; "pattern:still" -> Pattern, its first frame over and over
// (the same picture on every frame, for tests); a path under /dev/ -> Device; "scheme://..."
// -> File (played through uridecodebin); any other text is a file path, made absolute, as a
// file URI. A leading "every-frame:" (or "every-frame,loop:") asks for every-frame delivery
// (or its looping form) of the file that follows; before another kind of source it changes
// nothing. The delivery is no part of the canonical text.
SourceChoice parseSource(const std::string& text);

// The sources to try, in order. A set VISTEL_SOURCE names exactly what the user asked for:
// it is the only entry. Otherwise the stored source, the first camera, then the pattern,
// without duplicates. listFirstCamera is called only when the order needs it.
std::vector<SourceChoice> sourceOrder(bool envSet, const std::string& env,
    const std::string& stored, std::string (*listFirstCamera)());

//------------------------------------------------------------------------------------------
// Decisions on caps
//------------------------------------------------------------------------------------------
// True when some structure of caps offers framesPerSecond, within 0.1 % (so 2997/100 and
// 30000/1001 count as 30); a structure without a framerate field offers any rate. Empty or
// unparsable caps offer nothing.
bool capsAllowRate(const std::string& caps, int framesPerSecond);

struct CameraMode {
    bool found = false;  // false: caps held no raw or JPEG mode
    bool mjpeg = false;  // decode through jpegdec
    bool rateOk = false; // the mode delivers framesPerSecond
    std::string caps;    // fixed caps for the capsfilter after v4l2src
};

// The smallest raw mode at framesPerSecond that is at least width x height; else the
// smallest such MJPEG mode; else the largest raw, then MJPEG, mode at that rate; else the
// smallest raw mode at least width x height at any rate (no rate in its caps, so it never
// fails the start), else the largest raw or any JPEG mode.
CameraMode chooseCameraMode(
    const std::string& deviceCaps, int width, int height, int framesPerSecond);

//------------------------------------------------------------------------------------------
// Devices
//------------------------------------------------------------------------------------------
std::vector<SourceInfo> listCameras(); // V4L2 cameras of the device monitor, by device path
std::string firstCamera();             // device path of the first one, "" for none

} // namespace capture
