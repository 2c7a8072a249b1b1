// Channel settings: the chosen source and its picture controls, as a plain value that
// flattens to opaque bytes and is rebuilt from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture.h"

namespace capture {

struct CameraControl {
    std::uint32_t id;       // V4L2 control id (names change between kernels; the id does not)
    std::string name;
    std::int32_t value;
};

struct ChannelSettings {
    std::string source;                  // "pattern", a device path, or a file URI
    double brightness = 0.0;             // -1 .. 1, 0 = unchanged
    double contrast = 1.0;               // 0 .. 2, 1 = unchanged
    double saturation = 1.0;             // 0 .. 2, 1 = unchanged
    double hue = 0.0;                    // -1 .. 1, 0 = unchanged
    std::vector<CameraControl> controls; // a V4L2 camera's own controls
};

//------------------------------------------------------------------------------------------
// Bytes (outside input: malformed, truncated or hostile bytes rebuild nothing)
//------------------------------------------------------------------------------------------
std::vector<std::uint8_t> flattenSettings(const ChannelSettings& settings);
bool settingsFromBytes(const std::uint8_t* bytes, std::size_t count, ChannelSettings& out);  // false: out unchanged

}  // namespace capture
