// V4L2 control names as v4l2src's extra-controls expects them, and devices that are none.
#include <gtest/gtest.h>

#include "v4l2_controls.h"

// Checks capture's V4L2 controls without a camera: how a label becomes a name, what a
// ControlDevice answers when its path is no video device, and which listed controls storedControls
// keeps. Each test builds its own input, so they share no state and can run in any order.
TEST(CameraControls, NamesAreNormalised)
{
    // Each run of bytes other than ASCII letters and digits becomes one underscore, and none stays
    // at either end: the two bytes of the accented letter and the space after it give the single
    // one in "caf_au_lait".
    const struct {
        const char* label;
        const char* name;
    } cases[] = {
        {"Brightness", "brightness"},
        {"White Balance, Automatic", "white_balance_automatic"},
        {"Exposure Time, Absolute", "exposure_time_absolute"},
        {"  Power Line Frequency  ", "power_line_frequency"},
        {"Pan (Absolute)", "pan_absolute"},
        {"Gain--Auto", "gain_auto"},
        {"H.264 Level", "h_264_level"},
        {"%%%", ""},
        {"", ""},
        {"caf\xc3\xa9 au lait", "caf_au_lait"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, capture::normaliseControlName(c.label)) << c.label;
}

TEST(CameraControls, NoDeviceListsAndSetsNothing)
{
    // /dev/null and /tmp exist but are no V4L2 devices; the other two cannot be opened at all.
    for (const char* path : {"/dev/null", "/nonexistent/video0", "/tmp", ""}) {
        capture::ControlDevice device(path);
        EXPECT_FALSE(device.isOpen()) << path;
        EXPECT_TRUE(device.list().empty()) << path;
        EXPECT_FALSE(device.set(0x00980900u, 1)) << path;
    }
}

TEST(CameraControls, StoredFormKeepsIdsNamesAndValuesButNoButtons)
{
    std::vector<capture::V4l2Control> listed(2);
    // 77 differs from every other number in this entry, so the last check passes only on the field
    // that holds it.
    listed[0] = {0x00980900u, "brightness", "Brightness", capture::ControlKind::Integer, 0, 255, 1,
        128, 77, false, {}};
    listed[1] = {0x009a0902u, "focus_trigger", "Focus Trigger", capture::ControlKind::Button, 0, 0,
        1, 0, 0, false, {}};
    std::vector<capture::CameraControl> stored = capture::storedControls(listed);
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ(0x00980900u, stored[0].id);
    EXPECT_EQ("brightness", stored[0].name);
    EXPECT_EQ(77, stored[0].value);
}
