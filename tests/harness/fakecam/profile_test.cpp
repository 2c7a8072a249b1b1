// Camera profiles and frames of the emulator, without a device.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "frames.h"
#include "profile.h"

using namespace fakecam;

namespace {

const char* kMinimal = "card Cam\nbus usb-1\nformat YUYV\nsize 640x480 30\n";

TEST(Profile, ReadsEveryField)
{
    Profile p;
    std::string error;
    // The rates and the menu items are given out of order on purpose of the checks below, which
    // expect them sorted.
    ASSERT_TRUE(parseProfile(
        "# a camera\ncard HD Webcam: HD Webcam\nbus usb-0000:00:14.0-1\nmetadata-node\n"
        "format YUYV\nsize 640x480 7.5 30 30000/1001\nformat MJPG\nsize 1280x720 30\n"
        "control auto_exposure 0 3 1 3\nitem 3 Aperture Priority Mode\nitem 1 Manual Mode\n"
        "control exposure_time_absolute 1 5000 1 157\nmanual-when auto_exposure 1\n"
        "control white_balance_automatic 1\n",
        &p, &error))
        << error;
    EXPECT_EQ(p.card, "HD Webcam: HD Webcam");
    EXPECT_EQ(p.bus, "usb-0000:00:14.0-1");
    // The text has no driver line, so this is the default from Profile.
    EXPECT_EQ(p.driver, "uvcvideo");
    EXPECT_TRUE(p.metadataNode);
    ASSERT_EQ(p.formats.size(), 2u);
    EXPECT_EQ(p.formats[1].fourcc, std::uint32_t(V4L2_PIX_FMT_MJPEG));
    const std::vector<Interval>& iv = p.formats[0].sizes[0].intervals; // fastest first
    ASSERT_EQ(iv.size(), 3u);
    EXPECT_EQ(iv[0].numerator, 1u);
    EXPECT_EQ(iv[0].denominator, 30u);
    // 30000/1001 fps is stored upside down as 1001/30000 seconds, and sorts between 30 and 7.5.
    EXPECT_EQ(iv[1].numerator, 1001u);
    EXPECT_EQ(iv[1].denominator, 30000u);
    // 7.5 fps is 75/10, inverted and reduced to 2/15.
    EXPECT_EQ(iv[2].numerator, 2u);
    EXPECT_EQ(iv[2].denominator, 15u);
    const Control* ae = findControl(p, V4L2_CID_EXPOSURE_AUTO);
    ASSERT_TRUE(ae);
    EXPECT_EQ(ae->name, "Auto Exposure");
    EXPECT_EQ(ae->type, std::uint32_t(V4L2_CTRL_TYPE_MENU));
    ASSERT_EQ(ae->items.size(), 2u);
    // Item 1 comes second in the text but first here, because items are sorted by index.
    EXPECT_EQ(ae->items[0].name, "Manual Mode");
    const Control* exposure = findControl(p, V4L2_CID_EXPOSURE_ABSOLUTE);
    ASSERT_TRUE(exposure);
    EXPECT_EQ(exposure->masterId, std::uint32_t(V4L2_CID_EXPOSURE_AUTO));
    // The manual-when line gives both the master and this value: exposure time is active while
    // auto_exposure is 1.
    EXPECT_EQ(exposure->manualValue, 1);
    const Control* awb = findControl(p, V4L2_CID_AUTO_WHITE_BALANCE);
    ASSERT_TRUE(awb);
    EXPECT_EQ(awb->type, std::uint32_t(V4L2_CTRL_TYPE_BOOLEAN));
    EXPECT_EQ(awb->maximum, 1);
}

TEST(Profile, RefusesWhatNoCameraHas)
{
    // Each text breaks one rule, and error is a piece of the message expected for it.
    struct Case {
        std::string text, error;
    } cases[] = {
        {"bus usb-1\nformat YUYV\nsize 640x480 30\n", "no card name"},
        {"card Cam\nformat YUYV\nsize 640x480 30\n", "no bus info"},
        {"card Cam\nbus usb-1\n", "no format"},
        {"card Cam\nbus usb-1\nformat YUYV\n", "has no size"},
        {"card Cam\nbus usb-1\nformat H264\n", "line 3: format is YUYV or MJPG"},
        {"card Cam\nbus usb-1\nsize 640x480 30\n", "line 3: size before any format"},
        {"card Cam\nbus usb-1\nformat YUYV\nsize 641x480 30\n", "line 4: size is WxH"},
        {"card Cam\nbus usb-1\nformat YUYV\nsize 640x480 0\n", "line 4: bad frame rate 0"},
        {"card Cam\nbus usb-1\nformat YUYV\nsize 640x480 fast\n", "bad frame rate fast"},
        {std::string(kMinimal) + "size 640x480 15\n", "line 5: size given twice"},
        {std::string(kMinimal) + "control loudness 0 1 1 0\n", "unknown control loudness"},
        {std::string(kMinimal) + "control brightness 0 10 1 11\n", "default outside"},
        {std::string(kMinimal) + "control brightness 0 10 3 2\n", "off the step"},
        {std::string(kMinimal) + "control brightness 0 10\n", "min max step default"},
        {std::string(kMinimal) + "control white_balance_automatic 2\n", "boolean"},
        {std::string(kMinimal) + "control power_line_frequency 0 2 1 1\nitem 0 Off\n",
            "no item for its default"},
        {std::string(kMinimal) + "control power_line_frequency 0 2 1 1\nitem 3 Hz\n",
            "outside the menu's range"},
        {std::string(kMinimal) + "item 1 Hz\n", "item outside a menu control"},
        {std::string(kMinimal) + "control gain 0 10 1 0\nmanual-when gain_automatic 0\n",
            "names no other control"},
        {std::string(kMinimal) + "frobnicate\n", "cannot read \"frobnicate\""},
    };
    for (const Case& c : cases) {
        Profile p;
        std::string error;
        EXPECT_FALSE(parseProfile(c.text, &p, &error)) << c.text;
        // A substring match lets a case leave out the line number where it does not matter.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "gave: " << error;
    }
}

TEST(Profile, ShippedProfilesAreValid)
{
    std::string dir = VISTEL_SOURCE_DIR "/tests/harness/fakecam/profiles";
    DIR* d = opendir(dir.c_str());
    // An assertion rather than an expectation, since readdir needs an open directory.
    ASSERT_TRUE(d);
    int count = 0;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Needs at least one character before ".txt", which also keeps the substr start in range
        // and skips "." and "..".
        if (name.size() < 5 || name.substr(name.size() - 4) != ".txt") continue;
        Profile p;
        std::string error;
        EXPECT_TRUE(loadProfile(dir + "/" + name, &p, &error)) << error;
        count++;
    }
    closedir(d);
    // Without a minimum count, a directory with no profiles would pass without testing anything.
    EXPECT_GE(count, 4);
}

TEST(Frames, MoveRepeatAndEncode)
{
    const std::uint32_t w = 64, h = 48;
    FrameMaker yuyv;
    yuyv.setMode(V4L2_PIX_FMT_YUYV, w, h);
    // YUYV takes two bytes per pixel, so a 64x48 frame is 6144 bytes.
    std::vector<std::uint8_t> a(w * h * 2), b(w * h * 2), c(w * h * 2);
    ASSERT_EQ(yuyv.render(0, a.data(), a.size()), a.size());
    ASSERT_EQ(yuyv.render(1, b.data(), b.size()), b.size());
    // Frame kCycle must equal frame 0, which the comparison of a and c checks.
    ASSERT_EQ(yuyv.render(FrameMaker::kCycle, c.data(), c.size()), c.size());
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(yuyv.render(0, a.data(), a.size() - 1), 0u) << "a frame never overruns its buffer";
    yuyv.setLumaOffset(40);
    ASSERT_EQ(yuyv.render(0, c.data(), c.size()), c.size());
    // In YUYV the first byte is the luma of the first pixel, so the offset shows there directly.
    EXPECT_GT(c[0], a[0]) << "brightness raises luma";

    FrameMaker jpeg;
    jpeg.setMode(V4L2_PIX_FMT_MJPEG, w, h);
    std::vector<std::uint8_t> j(w * h * 2);
    size_t n = jpeg.render(3, j.data(), j.size());
    // More than four bytes, so the start and end markers tested below cannot overlap.
    ASSERT_GT(n, 4u);
    // A JPEG starts with the marker FF D8 and ends with FF D9.
    EXPECT_EQ(j[0], 0xff);
    EXPECT_EQ(j[1], 0xd8);
    EXPECT_EQ(j[n - 2], 0xff);
    EXPECT_EQ(j[n - 1], 0xd9);
    // Truncation is checked by the length returned, half of the frame.
    EXPECT_EQ(damageJpeg(Damage::Truncated, j.data(), n), n / 2);
    // Garbage keeps the length, and the start marker must survive, so the damage does not show in
    // the first two bytes.
    EXPECT_EQ(damageJpeg(Damage::Garbage, j.data(), n), n);
    EXPECT_EQ(j[0], 0xff);
    EXPECT_EQ(j[1], 0xd8);
}

} // namespace
