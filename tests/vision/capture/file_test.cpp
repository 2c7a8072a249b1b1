// Video files played as a camera: made here at run time, looped past their end, scaled to
// fill the surface; switching to a file through the channel settings.
#include <glib.h>

#include "capture_fixture.h"

using namespace capturetest;

namespace {

// 2 s of a white ball on grey, 16:9, 10 fps, MJPEG in AVI.
std::string makeClip(const TempDir& dir)
{
    std::string path = dir.path + "/clip.avi";
    bool ok = makeVideo(
        "videotestsrc num-buffers=20 pattern=ball background-color=0xff606060 ! "
        "video/x-raw,width=320,height=180,framerate=10/1 ! jpegenc ! avimux ! filesink location=" +
        path);
    EXPECT_TRUE(ok);
    return path;
}

} // namespace

TEST(File, LoopsPastItsEndAndFillsTheSurface)
{
    TempDir dir;
    std::string path = makeClip(dir);
    Rig rig(160, 120, path.c_str());
    ASSERT_EQ(rig.start, kOk);
    EXPECT_EQ(rig.rate, kOk);
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    EXPECT_EQ(currentSettings(rig.grabber).source, uri);
    g_free(uri);

    // Pictures keep changing after the clip's end: poll until one changes later than the
    // clip's length and a half (so in a second pass).
    const gint64 start = g_get_monotonic_time();
    gint64 lastChange = start;
    std::string last = rig.snapshot();
    int changes = 0;
    EXPECT_TRUE(rig.idleUntil("pictures that change after the clip's end", [&](std::string* seen) {
        const std::string now = rig.snapshot();
        if (now != last) {
            changes++;
            lastChange = g_get_monotonic_time();
            last = now;
        }
        *seen = std::to_string(changes) + " changes, the last " +
            std::to_string((lastChange - start) / 1000) + " ms after the start";
        return changes > 20 && lastChange - start > 3500 * 1000;
    }));

    // 320 x 180 into 160 x 120 fills every row: no black borders, alpha opaque.
    for (int y = 0; y < rig.h; y++)
        for (int x = 0; x < rig.w; x++) {
            const unsigned char* p = rig.px(x, y);
            ASSERT_EQ(p[0], 255);
            ASSERT_GT(p[1] + p[2] + p[3], 3 * 0x40) << "black at " << x << "," << y;
        }
}

TEST(File, ChannelSettingsSwitchToAFileAndBack)
{
    TempDir dir;
    std::string path = makeClip(dir);
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    std::string fileUri = uri;
    g_free(uri);

    ChannelSettings s;
    s.source = "pattern";
    Rig rig(64, 48, nullptr, &s);
    ASSERT_EQ(rig.start, kOk);
    s.source = fileUri;
    EXPECT_EQ(setChannelSettings(rig.grabber, rig.channel, s), kOk);
    EXPECT_EQ(currentSettings(rig.grabber).source, fileUri);
    ASSERT_TRUE(rig.frames(3));
    // The file's grey background, not the pattern's gradient: top and bottom rows alike.
    EXPECT_NEAR(rig.px(1, 0)[1], rig.px(1, rig.h - 1)[1], 12);

    s.source = "pattern";
    EXPECT_EQ(setChannelSettings(rig.grabber, rig.channel, s), kOk);
    EXPECT_EQ(currentSettings(rig.grabber).source, "pattern");
    EXPECT_TRUE(rig.frames(3));
}
