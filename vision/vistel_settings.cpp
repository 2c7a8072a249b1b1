// Camera settings dialog and the stored "sgVideoSettings" value. (being written)
#include "vistel.h"
#include "capture/capture.h"

void Vistel::settings() {}
std::int16_t Vistel::SaveSettingsPreference(capture::ChannelSettings* settings) {
    if (!settings) return capture::kParamErr;
    return capture::kParamErr;
}
std::int16_t Vistel::GetSettingsPreference(capture::ChannelSettings**) { return capture::kParamErr; }
