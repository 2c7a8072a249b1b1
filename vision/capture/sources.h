// Source choice for the grabber: what a source string names, the order in which sources
// are tried, and the pure decisions made on a source's caps (frame rate, camera mode).
// Caps are passed as GStreamer caps text, so these functions are tested without a device.
// No GStreamer type appears here.
#pragma once

#include <cstdint>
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
// Video files on disk
//------------------------------------------------------------------------------------------
// What tells a file's contents apart over time: any field that changes means the file was
// removed, replaced or written to. Taken with stat, which never blocks on what is there.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0;
};
bool sameStamp(const FileStamp& a, const FileStamp& b);
// The local path of a file source: a file URI's path, "" for other URIs and other kinds.
std::string localPath(const SourceChoice& choice);
FileStamp fileStamp(const std::string& path); // following symlinks
// "" when path can be opened as a video file without blocking (a regular file, through
// symlinks, that is not empty); else why not: the system's reason, or that it is empty, a
// directory, a named pipe or a device.
std::string fileProblem(const std::string& path);
// What happened between two stamps of one file: "the file was removed", "replaced" (another
// file in its place), "changed" (written in place); "" when they are the same.
std::string fileChange(const FileStamp& before, const FileStamp& now);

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
// Camera identity: the card name and bus info QUERYCAP gives, stored beside the path
//------------------------------------------------------------------------------------------
// How a camera's card and bus match a stored identity: both, the card alone (the same
// model, perhaps on another port), or not at all. An empty stored card matches nothing.
enum class IdentityMatch { None, Card, Exact };
IdentityMatch matchIdentity(const SourceInfo& stored, const SourceInfo& camera);

// Where the stored camera (its path, card and bus) is now, given what answers at its path
// (card "" for nothing) and the cameras listed: the path when it answers with both; else a
// listed camera with both; else the path, then a listed camera, with the same card; else ""
// (it is gone). A stored camera without an identity is its path.
std::string findStoredCamera(
    const SourceInfo& stored, const SourceInfo& atPath, const std::vector<SourceInfo>& cameras);

//------------------------------------------------------------------------------------------
// Devices
//------------------------------------------------------------------------------------------
// V4L2 cameras by device path, with their identity: those of the device monitor; when it
// finds none (no udev, as in a container given a device), the nodes /dev/video0 to
// /dev/video255 that QUERYCAP shows to be video capture devices. A metadata-only node is
// never a camera.
std::vector<SourceInfo> listCameras();
std::vector<SourceInfo> scanVideoNodes();     // the second way alone
std::string firstCamera();                    // device path of the first camera, "" for none
SourceInfo cameraAt(const std::string& path); // identity of a camera there; card "" for none
// findStoredCamera with the device's answers: lists the cameras only when the path does
// not answer with the stored identity.
std::string locateStoredCamera(const SourceInfo& stored);

} // namespace capture
