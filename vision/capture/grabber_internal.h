// Calls inside the capture layer that the settings dialog uses on the engine's grabber.
#pragma once

#include "capture.h"
#include "settings.h"

namespace capture {

void suspendGrabber(Grabber* grabber);     // pipeline to NULL: the device is free for another user
Status resumeGrabber(Grabber* grabber);    // frames flow again, with the current settings
const ChannelSettings& currentSettings(Grabber* grabber);  // source in use and its controls

}  // namespace capture
