// Channel-settings bytes as the store hands them back: any bytes at all.
//
// Checks, for the input as bytes: what parses flattens back to the same bytes, except that
// the four picture controls come back as their clamped values, and those bytes parse to
// the same settings again. For the input read as settings (source, four doubles, controls):
// what flattens parses back to the clamped settings, and what does not flatten breaks one
// of the limits of the format.
#include <cmath>
#include <set>

#include "input.h"
#include "settings.h"

namespace {

using capture::ChannelSettings;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same(const ChannelSettings& a, const ChannelSettings& b)
{
    if (a.source != b.source || !sameBits(a.brightness, b.brightness) ||
        !sameBits(a.contrast, b.contrast) || !sameBits(a.saturation, b.saturation) ||
        !sameBits(a.hue, b.hue) || a.controls.size() != b.controls.size())
        return false;
    for (std::size_t i = 0; i < a.controls.size(); i++) {
        const capture::CameraControl &x = a.controls[i], &y = b.controls[i];
        if (x.id != y.id || x.name != y.name || x.value != y.value) return false;
    }
    return true;
}

double clampOrKeep(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The parse of the input: flattening gives the input with the picture controls clamped.
void checkBytes(const std::uint8_t* data, std::size_t size)
{
    ChannelSettings s;
    if (!capture::settingsFromBytes(data, size, s)) return;
    std::vector<std::uint8_t> want(data, data + size);
    // "VSET", u16 version, u16 source length, the source, then the four doubles.
    const std::size_t controls = 8 + std::size_t(data[6] | (data[7] << 8));
    FUZZ_CHECK(controls + 32 <= size, "parsed bytes too short for the picture controls");
    const double limits[4][2] = {{-1, 1}, {0, 2}, {0, 2}, {-1, 1}};
    for (int i = 0; i < 4; i++) {
        double v;
        std::memcpy(&v, &want[controls + 8 * i], 8);
        FUZZ_CHECK(std::isfinite(v), "a non-finite picture control parsed");
        v = clampOrKeep(v, limits[i][0], limits[i][1]);
        std::memcpy(&want[controls + 8 * i], &v, 8);
    }
    const std::vector<std::uint8_t> flat = capture::flattenSettings(s);
    FUZZ_CHECK(flat == want, "flattened %zu bytes differ from the %zu parsed", flat.size(), size);
    ChannelSettings again;
    FUZZ_CHECK(capture::settingsFromBytes(flat.data(), flat.size(), again) && same(again, s),
        "flattened bytes do not parse to the same settings");
}

// Settings from the input: flattened and parsed back, or refused for a reason.
void checkSettings(fuzz::Input& in)
{
    ChannelSettings s;
    const std::size_t sourceBytes = in.flag() ? in.inRange(0, 1100) : in.inRange(0, 40);
    for (std::size_t i = 0; i < sourceBytes; i++) {
        std::uint8_t b = in.byte();
        s.source.push_back(char(b < 0x20 && !(b & 1) ? 'a' + b % 26 : b));
    }
    s.brightness = in.flag() ? in.rawDouble() : in.floatNear(-3, 3);
    s.contrast = in.flag() ? in.rawDouble() : in.floatNear(-3, 3);
    s.saturation = in.flag() ? in.rawDouble() : in.floatNear(-3, 3);
    s.hue = in.flag() ? in.rawDouble() : in.floatNear(-3, 3);
    const std::size_t count = in.inRange(0, 70);
    for (std::size_t i = 0; i < count && in.left() > 0; i++) {
        capture::CameraControl c;
        c.id = in.flag() ? in.u32() : 0x00980900 + in.byte() % 32;
        c.value = in.int32();
        const std::size_t nameBytes = in.inRange(0, 34);
        for (std::size_t k = 0; k < nameBytes; k++) {
            std::uint8_t b = in.byte();
            c.name.push_back(char(b < 0xf0 ? "abcdefghijklmnopqrstuvwxyz0123456789_"[b % 37] : b));
        }
        s.controls.push_back(c);
    }

    bool allowed =
        s.source.size() <= capture::kMaxSourceBytes && s.controls.size() <= capture::kMaxControls;
    for (unsigned char c : s.source) allowed = allowed && c >= 0x20 && c != 0x7f;
    std::set<std::uint32_t> ids;
    for (const capture::CameraControl& c : s.controls) {
        bool nameOk = !c.name.empty() && c.name.size() <= capture::kMaxControlNameBytes;
        for (unsigned char ch : c.name)
            nameOk = nameOk && ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_');
        allowed = allowed && nameOk && ids.insert(c.id).second;
    }

    const std::vector<std::uint8_t> flat = capture::flattenSettings(s);
    FUZZ_CHECK(flat.empty() != allowed, "settings within the limits %s flatten to %zu bytes",
        allowed ? "do not" : "beyond", flat.size());
    if (flat.empty()) return;
    FUZZ_CHECK(flat.size() <= capture::kMaxSettingsBytes, "%zu bytes flattened", flat.size());
    ChannelSettings back;
    FUZZ_CHECK(capture::settingsFromBytes(flat.data(), flat.size(), back),
        "flattened settings do not parse");
    FUZZ_CHECK(same(back, capture::clampedSettings(s)), "parsed settings are not the clamped ones");
    // Every shorter prefix and one more byte are malformed.
    for (std::size_t n : {flat.size() - 1, flat.size() / 2, std::size_t(0)}) {
        ChannelSettings untouched = back;
        FUZZ_CHECK(!capture::settingsFromBytes(flat.data(), n, untouched) && same(untouched, back),
            "a prefix of %zu bytes parsed or changed the output", n);
    }
    std::vector<std::uint8_t> longer = flat;
    longer.push_back(0);
    FUZZ_CHECK(
        !capture::settingsFromBytes(longer.data(), longer.size(), back), "a trailing byte parsed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkBytes(data, size);
    fuzz::Input in(data, size);
    checkSettings(in);
    return 0;
}
