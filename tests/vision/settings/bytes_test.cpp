// Channel settings bytes: round trip, limits, and malformed input that rebuilds nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "settings.h"

using capture::CameraControl;
using capture::ChannelSettings;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Offsets in the malformed-input test are counted from these values: an 11-byte source and a first
// control whose name has 10 letters. Changing either moves every later field. The last control has
// the highest id and the lowest value the types can hold.
ChannelSettings sample()
{
    ChannelSettings s;
    s.source = "/dev/video2";
    s.brightness = 0.375;
    s.contrast = 1.25;
    s.saturation = 0.0;
    s.hue = -0.125;
    s.controls = {{0x00980900u, "brightness", 128}, {0x009a0901u, "auto_exposure", 3},
        {0xffffffffu, "x", std::numeric_limits<std::int32_t>::min()}};
    return s;
}

// The card is as long as allowed and the bus is 18 characters; the version 2 cases rely on both
// lengths.
ChannelSettings identified()
{
    ChannelSettings s = sample();
    s.cameraCard = std::string(capture::kMaxIdentityBytes, 'c');
    s.cameraBus = "usb-0000:00:14.0-1";
    return s;
}

void expectSame(const ChannelSettings& a, const ChannelSettings& b)
{
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.cameraCard, b.cameraCard);
    EXPECT_EQ(a.cameraBus, b.cameraBus);
    EXPECT_EQ(a.brightness, b.brightness);
    EXPECT_EQ(a.contrast, b.contrast);
    EXPECT_EQ(a.saturation, b.saturation);
    EXPECT_EQ(a.hue, b.hue);
    // ASSERT returns from this helper when the sizes differ, so the loop never indexes past the
    // shorter list.
    ASSERT_EQ(a.controls.size(), b.controls.size());
    for (std::size_t i = 0; i < a.controls.size(); i++) {
        EXPECT_EQ(a.controls[i].id, b.controls[i].id);
        EXPECT_EQ(a.controls[i].name, b.controls[i].name);
        EXPECT_EQ(a.controls[i].value, b.controls[i].value);
    }
}

// A sentinel that a failed rebuild must leave exactly as it was.
ChannelSettings sentinel()
{
    ChannelSettings s;
    s.source = "sentinel";
    s.brightness = 0.5;
    s.controls = {{7, "seven", 7}};
    return s;
}

// Starting from the sentinel makes a half-finished rebuild visible: input that is refused must
// leave every field of out as it was.
bool rebuilds(const Bytes& b)
{
    ChannelSettings out = sentinel();
    bool ok = capture::settingsFromBytes(b.data(), b.size(), out);
    if (!ok) expectSame(out, sentinel());
    return ok;
}

// Writes v as eight bytes, lowest first, whatever the byte order of the machine. For 0.5, whose
// bits are 0x3fe0000000000000, the last two bytes are e0 and 3f. The caller must make sure that at
// + 8 lies within b.
void putF64(Bytes& b, std::size_t at, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; i++) b[at + i] = std::uint8_t(bits >> (8 * i));
}

} // namespace

TEST(SettingsBytes, RoundTrip)
{
    // Every variable part is at its maximum here, which makes this the case that tests the
    // kMaxSettingsBytes bound. The ids differ because duplicates are refused, and the values start
    // at -32 to include negative numbers.
    ChannelSettings limits;
    limits.source = std::string(capture::kMaxSourceBytes, 'a');
    for (std::size_t i = 0; i < capture::kMaxControls; i++)
        limits.controls.push_back({std::uint32_t(i),
            std::string(capture::kMaxControlNameBytes, 'n'), std::int32_t(i) - 32});
    ChannelSettings pattern;
    pattern.source = "pattern";
    pattern.brightness = 1.0;
    ChannelSettings file;
    file.source = "file:///tmp/a%20clip.webm";
    // Only the bus is set, which already counts as an identity and calls for the newer version.
    ChannelSettings busOnly = sample();
    busOnly.cameraBus = "platform:vivid-000";
    limits.cameraCard = limits.cameraBus = std::string(capture::kMaxIdentityBytes, 'i');

    for (const ChannelSettings& s :
        {sample(), ChannelSettings{}, limits, pattern, file, identified(), busOnly}) {
        Bytes b = capture::flattenSettings(s);
        ASSERT_FALSE(b.empty());
        EXPECT_LE(b.size(), capture::kMaxSettingsBytes);
        EXPECT_EQ(0, std::memcmp(b.data(), "VSET", 4)) << "magic first";
        // Without an identity the bytes are version 1, readable by older programs.
        const bool identity = !s.cameraCard.empty() || !s.cameraBus.empty();
        // The version is a 16-bit number with its low byte first, right after the four magic
        // bytes.
        EXPECT_EQ(identity ? capture::kSettingsVersion : capture::kSettingsVersionNoId,
            b[4] | (b[5] << 8))
            << "version tag next";
        ChannelSettings back;
        ASSERT_TRUE(capture::settingsFromBytes(b.data(), b.size(), back));
        expectSame(s, back);
    }
}

// Bytes as the first version of the format wrote them still read, without an identity.
TEST(SettingsBytes, VersionOneBytesStillRead)
{
    // These bytes are written out instead of being made with flattenSettings. A change made to
    // writer and reader alike would still pass the round trip, but it fails here, so they must not
    // be regenerated.
    const Bytes v1 = {0x56, 0x53, 0x45, 0x54, 0x01, 0x00, 0x0b, 0x00, 0x2f, 0x64, 0x65, 0x76, 0x2f,
        0x76, 0x69, 0x64, 0x65, 0x6f, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe0, 0x3f, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x09, 0x98, 0x00, 0x0a,
        0x00, 0x00, 0x00, 0x0a, 0x62, 0x72, 0x69, 0x67, 0x68, 0x74, 0x6e, 0x65, 0x73, 0x73};
    ChannelSettings back;
    ASSERT_TRUE(capture::settingsFromBytes(v1.data(), v1.size(), back));
    EXPECT_EQ("/dev/video2", back.source);
    EXPECT_EQ("", back.cameraCard);
    EXPECT_EQ("", back.cameraBus);
    EXPECT_EQ(0.5, back.brightness);
    ASSERT_EQ(1u, back.controls.size());
    EXPECT_EQ("brightness", back.controls[0].name);
    EXPECT_EQ(10, back.controls[0].value);
    // This holds only while the writer picks version 1 for settings without an identity.
    EXPECT_EQ(v1, capture::flattenSettings(back)) << "written back unchanged";
}

TEST(SettingsBytes, PictureControlsAreClamped)
{
    ChannelSettings s;
    s.brightness = 7.0;
    s.contrast = -3.0;
    // flattenSettings must replace non-finite values itself, since the reader refuses bytes that
    // contain them.
    s.saturation = std::numeric_limits<double>::infinity();
    s.hue = std::nan("");
    ChannelSettings back;
    Bytes b = capture::flattenSettings(s);
    ASSERT_TRUE(capture::settingsFromBytes(b.data(), b.size(), back));
    EXPECT_EQ(1.0, back.brightness);
    EXPECT_EQ(0.0, back.contrast);
    EXPECT_EQ(1.0, back.saturation) << "non-finite becomes the passthrough value";
    EXPECT_EQ(0.0, back.hue);

    // Out-of-range values written by someone else are clamped on the way in too.
    putF64(b, 6 + 2 + 0, -9.0);  // brightness, after magic, version and an empty source
    // The header takes 6 bytes and the empty source only its 2-byte length, so brightness is at 8
    // and contrast at 16. 1e300 is huge but finite, so it is clamped to 2.0, where an infinity
    // would be refused.
    putF64(b, 6 + 2 + 8, 1e300); // contrast
    ASSERT_TRUE(capture::settingsFromBytes(b.data(), b.size(), back));
    EXPECT_EQ(-1.0, back.brightness);
    EXPECT_EQ(2.0, back.contrast);
}

TEST(SettingsBytes, SettingsBeyondTheLimitsDoNotFlatten)
{
    // Each case is a fresh copy of sample with one change, so the rest of the settings cannot be
    // what makes flattening fail.
    auto with = [](auto change) {
        ChannelSettings s = sample();
        change(s);
        return s;
    };
    const ChannelSettings cases[] = {
        with([](ChannelSettings& s) { s.source.assign(capture::kMaxSourceBytes + 1, 'a'); }),
        with([](ChannelSettings& s) { s.source = std::string("pat\ntern"); }),
        with([](ChannelSettings& s) { s.source = std::string("pat\0tern", 8); }),
        with([](ChannelSettings& s) { s.cameraCard.assign(capture::kMaxIdentityBytes + 1, 'c'); }),
        with([](ChannelSettings& s) { s.cameraBus = "usb\t1"; }),
        with([](ChannelSettings& s) { s.controls[0].name = "Brightness"; }),
        with([](ChannelSettings& s) { s.controls[0].name = ""; }),
        with([](ChannelSettings& s) {
            // One letter too many, and all of them lower case, so that only the length is wrong.
            s.controls[0].name.assign(capture::kMaxControlNameBytes + 1, 'a');
        }),
        with([](ChannelSettings& s) { s.controls[1].id = s.controls[0].id; }),
        with([](ChannelSettings& s) {
            s.controls.resize(capture::kMaxControls + 1, {1, "a", 0});
            // resize repeats one entry with id 1; numbering the ids 0, 1, 2 and so on leaves the
            // count as the only thing over the limit, not the duplicates.
            for (std::size_t i = 0; i < s.controls.size(); i++) s.controls[i].id = i;
        }),
    };
    // An empty result is how flattenSettings reports failure.
    for (const ChannelSettings& s : cases)
        EXPECT_TRUE(capture::flattenSettings(s).empty()) << s.source;
}

TEST(SettingsBytes, MalformedBytesRebuildNothing)
{
    // sample has no identity, so these are version 1 bytes.
    const Bytes good = capture::flattenSettings(sample());
    // The header is 6 bytes, then come a 2-byte source length, 11 bytes of source and four 8-byte
    // doubles, which puts the control count at 51. The first control starts at 53 with a 4-byte
    // id, a 4-byte value, a name length at 61 and the name at 62. Its 10 letters make it 19 bytes
    // long, so the second control starts at 72.
    const std::size_t sourceAt = 6, controlsAt = 6 + 2 + 11 + 32;
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };

    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"magic only", {'V', 'S', 'E', 'T'}},
        {"wrong magic", with([](Bytes& b) { b[0] = 'v'; })},
        {"version 0", with([](Bytes& b) { b[4] = 0; })},
        {"version 3", with([](Bytes& b) { b[4] = 3; })},
        {"version 0xffff", with([](Bytes& b) { b[4] = b[5] = 0xff; })},
        {"trailing byte", with([](Bytes& b) { b.push_back(0); })},
        {"source longer than the bytes", with([&](Bytes& b) {
             // Declares 255 bytes of source where fewer than 100 follow.
             b[sourceAt] = 0xff;
             b[sourceAt + 1] = 0x00;
         })},
        {"source over the cap", with([&](Bytes& b) {
             // The length becomes 0x0401, which is 1025. Padding to 4000 bytes puts that many
             // within the data, so running out of bytes is not the reason for the refusal.
             b[sourceAt] = 0x01;
             b[sourceAt + 1] = 0x04;
             b.resize(4000, 'a');
         })},
        {"control character in source", with([&](Bytes& b) { b[sourceAt + 2] = '\n'; })},
        {"NaN brightness", with([&](Bytes& b) { putF64(b, sourceAt + 2 + 11, std::nan("")); })},
        {"infinite hue", with([&](Bytes& b) { putF64(b, sourceAt + 2 + 11 + 24, -HUGE_VAL); })},
        {"more controls than present", with([&](Bytes& b) { b[controlsAt] = 4; })},
        {"control count over the cap", with([&](Bytes& b) {
             b[controlsAt] = 0xff;
             b[controlsAt + 1] = 0xff;
         })},
        {"upper case control name", with([&](Bytes& b) { b[controlsAt + 2 + 9] = 'B'; })},
        {"empty control name", with([&](Bytes& b) { b[controlsAt + 2 + 8] = 0; })},
        {"duplicate control id",
            with([&](Bytes& b) { std::memcpy(&b[controlsAt + 2 + 19], &b[controlsAt + 2], 4); })},
        {"huge", Bytes(capture::kMaxSettingsBytes + 1, 0)},
        {"huge with a valid head", with([](Bytes& b) { b.resize(1 << 20, 0); })},
        {"text", Bytes{'[', 'x', ']', '\n', 'a', '=', '1'}},
    };
    for (const Case& c : cases) EXPECT_FALSE(rebuilds(c.bytes)) << c.what;
    // If the unchanged bytes did not rebuild, every refusal above would prove nothing.
    EXPECT_TRUE(rebuilds(good)) << "the cases above are single faults in good bytes";

    // Version 2: the identity after the picture controls.
    const Bytes good2 = capture::flattenSettings(identified());
    // In version 2 the card takes the place where version 1 has its control count: one length
    // byte, the text, then the same for the bus.
    const std::size_t cardAt = controlsAt, busAt = cardAt + 1 + capture::kMaxIdentityBytes;
    auto with2 = [&](auto change) {
        Bytes b = good2;
        change(b);
        return b;
    };
    const Case cases2[] = {
        {"card over the cap", with2([&](Bytes& b) {
             // The extra character matches the raised length, so the bus and the controls after it
             // still line up and only the cap is broken.
             b[cardAt] = capture::kMaxIdentityBytes + 1;
             b.insert(b.begin() + long(cardAt) + 1, 'c');
         })},
        {"card longer than the bytes", with2([&](Bytes& b) { b[cardAt] = 0xff; })},
        {"control character in card", with2([&](Bytes& b) { b[cardAt + 1] = 0x7f; })},
        {"control character in bus", with2([&](Bytes& b) { b[busAt + 1] = 0x01; })},
        {"no identity at all", with2([&](Bytes& b) {
             // Takes out the card and the bus, 1 + 18 bytes for the latter, and puts in two zero
             // lengths. This is well formed but refused: settings without an identity have just
             // one valid form, version 1.
             b.erase(b.begin() + long(cardAt), b.begin() + long(busAt) + 1 + 18);
             b.insert(b.begin() + long(cardAt), {0, 0});
         })},
        {"version 1 with an identity", with2([](Bytes& b) { b[4] = 1; })},
        {"version 2 without one", with([](Bytes& b) { b[4] = 2; })},
    };
    for (const Case& c : cases2) EXPECT_FALSE(rebuilds(c.bytes)) << c.what;
    EXPECT_TRUE(rebuilds(good2));

    // Every proper prefix is tried, from no bytes up to one short of the whole, so a cut inside
    // any field or between two of them has to be noticed.
    for (const Bytes& g : {good, good2})
        for (std::size_t n = 0; n < g.size(); n++)
            EXPECT_FALSE(rebuilds(Bytes(g.begin(), g.begin() + n))) << "truncated to " << n;

    // A null pointer with a length of 10 has to be refused before anything is read from it.
    ChannelSettings out = sentinel();
    EXPECT_FALSE(capture::settingsFromBytes(nullptr, 10, out));
    expectSame(out, sentinel());
}

// Random junk and random damage to good bytes: never a crash, and whatever is accepted
// is a proper value that flattens back to the same bytes.
TEST(SettingsBytes, JunkAndDamageNeverCrash)
{
    // The seed is fixed and the standard defines the generator's output, so a failing round can be
    // repeated.
    std::mt19937 rng(12345);
    const Bytes good = capture::flattenSettings(sample());
    const Bytes good2 = capture::flattenSettings(identified());
    int accepted = 0;
    for (int round = 0; round < 30000; round++) {
        Bytes b;
        // Rounds alternate between damaged version 1 bytes (remainder 0), pure junk of 0 to 199
        // bytes (1) and damaged version 2 bytes (2).
        if (round % 3 == 1) {
            b.resize(rng() % 200);
            for (auto& x : b) x = std::uint8_t(rng());
        } else {
            b = round % 3 ? good2 : good;
            // One to three bytes are overwritten. The same place may be hit twice or get its old
            // value back, so some rounds change less than that, or nothing.
            for (int k = 1 + rng() % 3; k > 0; k--) b[rng() % b.size()] = std::uint8_t(rng());
        }
        ChannelSettings out;
        // A refusal is a good outcome here; only accepted input is examined further.
        if (!capture::settingsFromBytes(b.data(), b.size(), out)) continue;
        accepted++;
        Bytes again = capture::flattenSettings(out);
        ChannelSettings twice;
        ASSERT_TRUE(capture::settingsFromBytes(again.data(), again.size(), twice));
        // Values are compared, not bytes: a damaged brightness of 5.0 is clamped to 1.0 on
        // reading, so flattening it gives other bytes than b. A second pass must then change
        // nothing.
        expectSame(out, twice);
        // These comparisons are false for NaN too, so a NaN that slipped through would fail them.
        EXPECT_GE(out.brightness, -1.0);
        EXPECT_LE(out.brightness, 1.0);
        EXPECT_GE(out.contrast, 0.0);
        EXPECT_LE(out.contrast, 2.0);
    }
    // Without this, a reader that refused everything would pass, as none of the checks in the loop
    // would ever run.
    EXPECT_GT(accepted, 0) << "damage inside a value's bytes is still a valid value";
}
