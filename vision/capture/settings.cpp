// Channel settings bytes: a flat format of our own, read field by field with every
// length checked before it is used. Stored bytes are outside input, so nothing here
// trusts a count, a string or a number it reads.
//
// Layout, all integers little-endian:
//   "VSET"                      magic
//   u16 version                 1, or 2 with the identity
//   u16 source length, bytes    at most kMaxSourceBytes, no control characters
//   4 x f64                     brightness, contrast, saturation, hue (finite; clamped)
//   version 2 only:
//   u8 card length, bytes       at most kMaxIdentityBytes, no control characters
//   u8 bus length, bytes        the same; card and bus not both empty (that is version 1)
//   u16 control count           at most kMaxControls
//   per control: u32 id, i32 value, u8 name length, name bytes  [a-z0-9_], 1..31 bytes
// Nothing may follow the last control. The whole value is at most kMaxSettingsBytes.
#include "settings.h"

#include <cmath>
#include <cstring>
#include <set>

namespace capture {

namespace {

constexpr char kMagic[4] = {'V', 'S', 'E', 'T'};

double clampTo(double value, double lo, double hi, double fallback)
{
    if (!std::isfinite(value)) return fallback;
    return value < lo ? lo : (value > hi ? hi : value);
}

bool sourceByteOk(unsigned char c) { return c >= 0x20 && c != 0x7f; }

bool textOk(const std::string& text, std::size_t maxBytes)
{
    if (text.size() > maxBytes) return false;
    for (unsigned char c : text)
        if (!sourceByteOk(c)) return false;
    return true;
}

class Writer {
public:
    std::vector<std::uint8_t> bytes;
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v)
    {
        u8(std::uint8_t(v));
        u8(std::uint8_t(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        u16(std::uint16_t(v));
        u16(std::uint16_t(v >> 16));
    }
    void u64(std::uint64_t v)
    {
        u32(std::uint32_t(v));
        u32(std::uint32_t(v >> 32));
    }
    void f64(double v)
    {
        std::uint64_t b;
        std::memcpy(&b, &v, 8);
        u64(b);
    }
    void raw(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
};

// Every read fails (and stays failed) once the bytes run out.
class Reader {
public:
    Reader(const std::uint8_t* b, std::size_t n)
        : p(b)
        , left(n)
    {
    }
    bool ok = true;
    std::size_t remaining() const { return left; }
    std::uint8_t u8() { return take(1) ? p[-1] : 0; }
    std::uint16_t u16()
    {
        std::uint16_t lo = u8();
        return std::uint16_t(lo | (u8() << 8));
    }
    std::uint32_t u32()
    {
        std::uint32_t lo = u16();
        return lo | (std::uint32_t(u16()) << 16);
    }
    std::uint64_t u64()
    {
        std::uint64_t lo = u32();
        return lo | (std::uint64_t(u32()) << 32);
    }
    double f64()
    {
        std::uint64_t b = u64();
        double v;
        std::memcpy(&v, &b, 8);
        return v;
    }
    std::string raw(std::size_t n)
    {
        if (!take(n)) return {};
        return std::string(reinterpret_cast<const char*>(p - n), n);
    }

private:
    bool take(std::size_t n)
    {
        if (!ok || n > left) {
            ok = false;
            return false;
        }
        p += n;
        left -= n;
        return true;
    }
    const std::uint8_t* p;
    std::size_t left;
};

} // namespace

bool validControlName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxControlNameBytes) return false;
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

ChannelSettings clampedSettings(const ChannelSettings& in)
{
    ChannelSettings out = in;
    out.brightness = clampTo(in.brightness, -1.0, 1.0, 0.0);
    out.contrast = clampTo(in.contrast, 0.0, 2.0, 1.0);
    out.saturation = clampTo(in.saturation, 0.0, 2.0, 1.0);
    out.hue = clampTo(in.hue, -1.0, 1.0, 0.0);
    return out;
}

std::vector<std::uint8_t> flattenSettings(const ChannelSettings& settings)
{
    if (!textOk(settings.source, kMaxSourceBytes) ||
        !textOk(settings.cameraCard, kMaxIdentityBytes) ||
        !textOk(settings.cameraBus, kMaxIdentityBytes))
        return {};
    if (settings.controls.size() > kMaxControls) return {};
    std::set<std::uint32_t> ids;
    for (const CameraControl& c : settings.controls)
        if (!validControlName(c.name) || !ids.insert(c.id).second) return {};

    ChannelSettings s = clampedSettings(settings);
    const bool identity = !s.cameraCard.empty() || !s.cameraBus.empty();
    Writer w;
    for (char c : kMagic) w.u8(std::uint8_t(c));
    w.u16(identity ? kSettingsVersion : kSettingsVersionNoId);
    w.u16(std::uint16_t(s.source.size()));
    w.raw(s.source);
    w.f64(s.brightness);
    w.f64(s.contrast);
    w.f64(s.saturation);
    w.f64(s.hue);
    if (identity) {
        w.u8(std::uint8_t(s.cameraCard.size()));
        w.raw(s.cameraCard);
        w.u8(std::uint8_t(s.cameraBus.size()));
        w.raw(s.cameraBus);
    }
    w.u16(std::uint16_t(s.controls.size()));
    for (const CameraControl& c : s.controls) {
        w.u32(c.id);
        w.u32(std::uint32_t(c.value));
        w.u8(std::uint8_t(c.name.size()));
        w.raw(c.name);
    }
    return w.bytes;
}

bool settingsFromBytes(const std::uint8_t* bytes, std::size_t count, ChannelSettings& out)
{
    if (!bytes || count > kMaxSettingsBytes) return false;
    Reader r(bytes, count);
    for (char c : kMagic)
        if (r.u8() != std::uint8_t(c)) return false;
    const std::uint16_t version = r.u16();
    if ((version != kSettingsVersion && version != kSettingsVersionNoId) || !r.ok) return false;

    ChannelSettings s;
    std::size_t sourceBytes = r.u16();
    if (sourceBytes > kMaxSourceBytes) return false;
    s.source = r.raw(sourceBytes);
    if (!textOk(s.source, kMaxSourceBytes)) return false;

    s.brightness = r.f64();
    s.contrast = r.f64();
    s.saturation = r.f64();
    s.hue = r.f64();
    if (!std::isfinite(s.brightness) || !std::isfinite(s.contrast) ||
        !std::isfinite(s.saturation) || !std::isfinite(s.hue))
        return false;
    s = clampedSettings(s);
    if (version == kSettingsVersion) {
        s.cameraCard = r.raw(r.u8());
        s.cameraBus = r.raw(r.u8());
        if (!r.ok || !textOk(s.cameraCard, kMaxIdentityBytes) ||
            !textOk(s.cameraBus, kMaxIdentityBytes) ||
            (s.cameraCard.empty() && s.cameraBus.empty()))
            return false;
    }

    std::size_t controls = r.u16();
    if (!r.ok || controls > kMaxControls) return false;
    std::set<std::uint32_t> ids;
    for (std::size_t i = 0; i < controls; i++) {
        CameraControl c;
        c.id = r.u32();
        c.value = std::int32_t(r.u32());
        c.name = r.raw(r.u8());
        if (!r.ok || !validControlName(c.name) || !ids.insert(c.id).second) return false;
        s.controls.push_back(std::move(c));
    }
    if (!r.ok || r.remaining() != 0) return false;
    out = std::move(s);
    return true;
}

} // namespace capture
