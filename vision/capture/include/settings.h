// Channel settings: the chosen source and its picture controls, as a plain value that
// flattens to opaque bytes and is rebuilt from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture.h"

namespace capture {

struct CameraControl {
    std::uint32_t id; // V4L2 control id (names change between kernels; the id does not)
    std::string name;
    std::int32_t value;
};

struct ChannelSettings {
    std::string source;                  // "pattern", a device path, or a file URI
    std::string cameraCard;              // a device source's card name (QUERYCAP), "" unknown
    std::string cameraBus;               // and its bus info: together they find it renumbered
    double brightness = 0.0;             // -1 .. 1, 0 = unchanged
    double contrast = 1.0;               // 0 .. 2, 1 = unchanged
    double saturation = 1.0;             // 0 .. 2, 1 = unchanged
    double hue = 0.0;                    // -1 .. 1, 0 = unchanged
    std::vector<CameraControl> controls; // a V4L2 camera's own controls
};

//------------------------------------------------------------------------------------------
// Bytes (outside input: malformed, truncated or hostile bytes rebuild nothing)
//------------------------------------------------------------------------------------------
// A flat format of our own: magic "VSET", a version, the source, the four picture
// controls (non-finite bytes are malformed; out-of-range values are clamped), the camera's
// identity (version 2), the camera controls. Anything else, any excess byte, a duplicate
// control id or a name outside [a-z0-9_] is malformed. Settings without an identity are
// written as version 1, which older programs read too; both versions are read.
constexpr std::uint16_t kSettingsVersion = 2;     // the newest version written and read
constexpr std::uint16_t kSettingsVersionNoId = 1; // the same without the identity
constexpr std::size_t kMaxSourceBytes = 1024;     // no control characters
constexpr std::size_t kMaxIdentityBytes = 32;     // card, bus: QUERYCAP's fields; no control chars
constexpr std::size_t kMaxControls = 64;
constexpr std::size_t kMaxControlNameBytes = 31; // V4L2 names fit 31 bytes
constexpr std::size_t kMaxSettingsBytes = 4096;  // longer bytes are malformed
constexpr Status kBadSettings = -204;            // stored bytes are malformed

// The one control-name rule: 1 to kMaxControlNameBytes bytes of [a-z0-9_] (as V4L2 names
// normalise). The one clamping rule: brightness and hue to -1 .. 1, contrast and saturation
// to 0 .. 2 (videobalance's ranges), a non-finite value to its default.
bool validControlName(const std::string& name);
ChannelSettings clampedSettings(const ChannelSettings& settings);

std::vector<std::uint8_t> flattenSettings(
    const ChannelSettings& settings); // empty: beyond the limits
bool settingsFromBytes(
    const std::uint8_t* bytes, std::size_t count, ChannelSettings& out); // false: out unchanged

} // namespace capture
