// Calls of the capture layer beyond the engine's: what the settings dialog asks of the
// engine's grabber, and the grabber's frame count.
#pragma once

#include <cstdint>

#include "capture.h"
#include "settings.h"
#include "sources.h"

namespace capture {

//------------------------------------------------------------------------------------------
// For the settings dialog
//------------------------------------------------------------------------------------------
void suspendGrabber(Grabber* grabber);  // pipeline to NULL: the device is free for another user
Status resumeGrabber(Grabber* grabber); // frames flow again, with the current settings
const ChannelSettings& currentSettings(Grabber* grabber); // source in use and its controls
// The mode the grabber opens this camera in (its bounds and rate), for a preview that
// shows what the engine gets; found false when the camera cannot be opened.
CameraMode cameraModeFor(Grabber* grabber, const std::string& devicePath);

//------------------------------------------------------------------------------------------
// Frames
//------------------------------------------------------------------------------------------
std::uint64_t framesCopied(Grabber* grabber); // frames idle/startPreview drew so far

} // namespace capture
