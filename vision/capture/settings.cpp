// Channel settings bytes. (being written)
#include "settings.h"
namespace capture {
std::vector<std::uint8_t> flattenSettings(const ChannelSettings&) { return {}; }
bool settingsFromBytes(const std::uint8_t*, std::size_t, ChannelSettings&) { return false; }
}
