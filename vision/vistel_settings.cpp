// Camera settings dialog and the stored "sgVideoSettings" value.
//
// A settings object flattens to opaque bytes (capture/settings.h) that live under one
// key of the application's preferences (capture/prefs.h). The steps follow the platform
// calls they stand for: the handle is a byte vector, flattening fills it, setting the
// value and synchronising is one write of the preferences file.
#include "vistel.h"

#include <cstdio>
#include <string>
#include <vector>

#include "capture.h"
#include "prefs.h"
#include "settings.h"

// Xlib after our headers: it defines Status as a macro.
#include <GL/glx.h>
#undef Status

namespace {
constexpr const char* kSettingsKey = "sgVideoSettings";

// The dialog belongs to the window the caller draws in: a sketch calls settings() from its
// frame or key hook, with the host's GLUT window current. Outside a GL context it has none.
capture::DialogOwner callerWindow()
{
    capture::DialogOwner owner;
    owner.xDisplay = glXGetCurrentDisplay();
    owner.xWindow = glXGetCurrentDrawable();
    if (!owner.xDisplay || !owner.xWindow) owner = {};
    return owner;
}
} // namespace

void Vistel::settings()
{
    // No display: nothing was shown, so nothing changes and nothing is stored.
    if (capture::settingsDialog(grabber, videoChannel, callerWindow()) == capture::kNoDisplay)
        return;
    capture::ChannelSettings* object = nullptr;
    if (capture::getChannelSettings(grabber, videoChannel, &object) != capture::kOk) return;
    // A source set by VISTEL_SOURCE is for this run only: the stored source stays, with the
    // identity and camera controls stored for it (those in use belong to this run's source).
    capture::ChannelSettings* before = nullptr;
    if (capture::sourceFixed(grabber) && GetSettingsPreference(&before) != 0)
        before = new capture::ChannelSettings;
    if (before && capture::canonicalSource(before->source) != object->source) {
        object->source = before->source;
        object->cameraCard = before->cameraCard;
        object->cameraBus = before->cameraBus;
        object->controls = before->controls;
    }
    capture::disposeSettings(before);
    // The status is not returned, so the user is told here that the settings were not kept.
    const capture::Status status = SaveSettingsPreference(object);
    if (status == capture::kPrefsWriteErr)
        std::fprintf(stderr, "vistel: the camera settings were not saved: %s\n",
            capture::prefsLastError().c_str());
    else if (status != capture::kOk)
        std::fprintf(stderr,
            "vistel: the camera settings were not saved: they do not fit the "
            "stored format\n");
    capture::disposeSettings(object);
}

std::int16_t Vistel::SaveSettingsPreference(capture::ChannelSettings* settings)
{
    if (!settings) return capture::kParamErr;
    std::vector<std::uint8_t> handle = capture::flattenSettings(*settings);
    // Settings beyond the limits of the format cannot be flattened.
    capture::Status status = handle.empty() ? capture::kParamErr : capture::kOk;
    if (status == capture::kOk) {
        status = capture::prefsSetValue(kSettingsKey, handle);
        // A value that did not reach the file is reported, not taken as stored.
        if (status == capture::kOk) status = capture::prefsSynchronize();
    }
    return status;
}

std::int16_t Vistel::GetSettingsPreference(capture::ChannelSettings** out)
{
    if (!out) return capture::kParamErr;
    std::vector<std::uint8_t> value;
    if (!capture::prefsCopyValue(kSettingsKey, value)) return capture::kParamErr;
    auto* object = new capture::ChannelSettings;
    if (!capture::settingsFromBytes(value.data(), value.size(), *object)) {
        delete object;
        return capture::kBadSettings;
    }
    *out = object;
    return capture::kOk;
}
