// The grabber's state, shared by the files of the grabber: its life cycle and frames
// (grabber.cpp) and the building of its pipeline (pipeline.cpp). Inside the capture layer
// only.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <string>

#include "capture.h"
#include "settings.h"
#include "sources.h"
#include "surface.h"

namespace capture {

class VideoChannel {
public:
    Grabber* grabber = nullptr;
};

// Where the grabber stands. startPreview and the dialog's resume lead to Running or Down;
// idle moves Running to Down when the source fails and Down to Running when a retry works.
enum class Phase {
    Closed,    // no preview asked for: before startPreview, after the channel is disposed
    Running,   // a pipeline runs (its first frame may not have come yet)
    Ended,     // an every-frame file came to its end (or failed): no pipeline, no retry
    Down,      // no pipeline: the source failed; idle tries it again from retryAt on
    Suspended, // the settings dialog has the device; resumeGrabber starts again
};

class Grabber {
public:
    Surface* surface = nullptr;
    VideoChannel* channel = nullptr;
    bool envSet = false;
    std::string env;          // VISTEL_SOURCE as read when the grabber opened
    std::string stored;       // source given through setChannelSettings (canonical)
    ChannelSettings settings; // source in use, picture controls, camera controls
    std::string controlsFor;  // the source the camera controls were given for
    int fps = 30;
    int width = 0, height = 0; // channel bounds; 0: the surface's size

    Phase phase = Phase::Closed;
    gint64 retryAt = 0;    // Down: when idle tries the source again
    bool reported = false; // the current failure was written to stderr

    // Frames (the Frames block of capture.h)
    std::uint64_t frames = 0;     // frames drawn so far: the serial of the surface's frame
    std::uint64_t taken = 0;      // serial of the frame takeFrame took last
    double frameTime = 0;         // capture time of the surface's frame
    int rateNum = 0, rateDen = 1; // frame rate of the frames drawn; 0: unknown
    GstSample* held = nullptr;    // a frame waitFrame pulled, drawn by the next idle
    bool looped = false;          // every-frame loop: sought to the start, no frame since
    SourceLength length;          // a file's length, once known
    // An every-frame file's timeline on the monotonic clock: a frame's time is fileAnchor
    // plus its place in the file (seconds); each pass of a loop moves the anchor on.
    bool anchored = false;
    double fileAnchor = 0, firstPlace = 0, lastPlace = 0, lastSpan = 0;

    GstElement* pipeline = nullptr;
    GstElement* appsink = nullptr;
    GstElement* balance = nullptr;
    GstElement* outFilter = nullptr; // ARGB, w x h
    GstElement* camera = nullptr;    // v4l2src of a device source
    GstBus* bus = nullptr;
    SourceChoice active; // the source built last (or to retry)

    std::string probedPath, probedCaps; // last device probe
};

//------------------------------------------------------------------------------------------
// The pipeline: source part for the source's kind ! videoscale ! videoconvert !
// videobalance ! capsfilter(ARGB, w x h) ! appsink
//------------------------------------------------------------------------------------------
// Builds the pipeline for choice (state NULL) in place of the old one. False, with the
// reason, when it cannot be built; the grabber then has no pipeline.
bool buildPipeline(Grabber* grabber, const SourceChoice& choice, std::string* why);
void teardown(Grabber* grabber); // pipeline to NULL and released
// The device's caps, read with the device open (READY) and closed again; the last probe
// is kept. False: it cannot be opened (missing, not a camera, or no permission).
bool probeDevice(Grabber* grabber, const std::string& path, std::string* capsText);
void setOutCaps(Grabber* grabber);        // the surface's format at the channel bounds
void applyPicture(Grabber* grabber);      // picture controls to videobalance
void applyControls(Grabber* grabber);     // camera controls to v4l2src, for their camera only
int boundsWidth(const Grabber* grabber);  // channel bounds, else the surface's, else 160
int boundsHeight(const Grabber* grabber); // channel bounds, else the surface's, else 120

} // namespace capture
