// The grabber's pure decisions: source strings and order, frame-rate refusal, camera mode,
// surface layout and row copy, and the terminal bell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "capture.h"
#include "grabber_internal.h"
#include "sources.h"
#include "surface.h"

using namespace capture;

// Each row runs one text through parseSource and checks kind, canonical text and delivery
// together. A plain path becomes a file URI with its space escaped as %20, while a text that is
// already a URI keeps its %20 and is not escaped twice.
TEST(SourceStrings, KindAndCanonicalText)
{
    struct Case {
        const char* text;
        SourceKind kind;
        const char* canonical;
        // Rows that leave this out still assert something: that the source gets Newest. So the
        // every-frame prefix before a pattern or a device is dropped from the text and has no
        // effect on delivery, and with nothing after it the source is Unset.
        Delivery delivery = Delivery::Newest;
    };
    const Case cases[] = {
        {"", SourceKind::Unset, ""},
        {"pattern", SourceKind::Pattern, "pattern"},
        {"pattern:still", SourceKind::Pattern, "pattern:still"},
        {"/dev/video2", SourceKind::Device, "/dev/video2"},
        {"/dev/video99", SourceKind::Device, "/dev/video99"},
        {"file:///tmp/a%20b.avi", SourceKind::File, "file:///tmp/a%20b.avi"},
        {"/tmp/clip.mkv", SourceKind::File, "file:///tmp/clip.mkv"},
        {"/tmp/a b.avi", SourceKind::File, "file:///tmp/a%20b.avi"},
        // Every-frame delivery is for files; the canonical text leaves it out.
        {"every-frame:/tmp/clip.mkv", SourceKind::File, "file:///tmp/clip.mkv",
            Delivery::EveryFrame},
        {"every-frame,loop:file:///tmp/a%20b.avi", SourceKind::File, "file:///tmp/a%20b.avi",
            Delivery::EveryFrameLoop},
        {"every-frame:pattern", SourceKind::Pattern, "pattern"},
        {"every-frame:/dev/video2", SourceKind::Device, "/dev/video2"},
        {"every-frame:", SourceKind::Unset, ""},
    };
    for (const Case& c : cases) {
        SourceChoice s = parseSource(c.text);
        EXPECT_EQ(int(s.kind), int(c.kind)) << c.text;
        EXPECT_EQ(s.text, c.canonical) << c.text;
        EXPECT_EQ(int(s.delivery), int(c.delivery)) << c.text;
    }
    // A relative path becomes an absolute file URI.
    char cwd[4096];
    // The name is resolved against the working directory, so the expected text is built at run
    // time. The comparison adds that directory unescaped and thus holds where its path needs no
    // percent-encoding.
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(parseSource("clip.avi").text, "file://" + std::string(cwd) + "/clip.avi");
}

static int cameraCalls = 0;
static std::string oneCamera()
{
    cameraCalls++;
    return "/dev/video0";
}
// An empty string is how a lookup reports that there is no camera; the order then goes on without
// a device entry.
static std::string noCamera()
{
    cameraCalls++;
    return "";
}

// Joins the entries with single spaces, so one string comparison checks the order, the number of
// entries and the absence of repeats.
static std::string texts(const std::vector<SourceChoice>& order)
{
    std::string out;
    for (const SourceChoice& s : order) out += (out.empty() ? "" : " ") + s.text;
    return out;
}

// With the first argument true, the environment's text is the only entry, whatever is stored.
// Otherwise the stored source comes first, then the camera found, then the pattern as the last
// resort.
TEST(SourceOrder, EnvironmentAloneElseStoredCameraPattern)
{
    cameraCalls = 0;
    EXPECT_EQ(texts(sourceOrder(true, "/dev/video99", "pattern", oneCamera)), "/dev/video99");
    EXPECT_EQ(texts(sourceOrder(true, "pattern", "/dev/video0", oneCamera)), "pattern");
    // Checked before the cases below, which may run the lookup: a source given by the environment
    // must not cause a search for cameras.
    EXPECT_EQ(cameraCalls, 0);
    EXPECT_EQ(texts(sourceOrder(false, "", "", oneCamera)), "/dev/video0 pattern");
    EXPECT_EQ(texts(sourceOrder(false, "", "", noCamera)), "pattern");
    EXPECT_EQ(
        texts(sourceOrder(false, "", "/dev/video5", oneCamera)), "/dev/video5 /dev/video0 pattern");
    // A stored source equal to the camera found is listed once. In the next case a stored pattern
    // likewise moves to the front and is not repeated at the end.
    EXPECT_EQ(texts(sourceOrder(false, "", "/dev/video0", oneCamera)), "/dev/video0 pattern");
    EXPECT_EQ(texts(sourceOrder(false, "", "pattern", oneCamera)), "pattern /dev/video0");
    EXPECT_EQ(texts(sourceOrder(false, "", "/tmp/x.avi", noCamera)), "file:///tmp/x.avi pattern");
}

// One structure that permits the rate is enough: raw at 10 beside JPEG at 30 is accepted. Rates
// just below also count as 30, such as 30000/1001, about 29.97, but 25 does not. A list must hold
// the rate and a range must span it; empty or unparsable caps are refused.
TEST(FrameRate, CapsDecideRefusal)
{
    struct Case {
        const char* caps;
        bool accepted;
    };
    const Case cases[] = {
        {"video/x-raw,framerate=5/1", false},
        {"video/x-raw,framerate=25/1", false},
        {"video/x-raw,framerate=30/1", true},
        {"video/x-raw,framerate=2997/100", true},
        {"video/x-raw,framerate=30000/1001", true},
        {"video/x-raw,framerate=[1/1,60/1]", true},
        {"video/x-raw,framerate=[1/1,15/1]", false},
        {"video/x-raw,framerate={15/1,30/1}", true},
        {"video/x-raw,framerate={15/1,10/1}", false},
        {"video/x-raw,width=640,height=480,framerate=10/1; "
         "image/jpeg,width=640,height=480,framerate=30/1",
            true},
        {"video/x-raw,width=640", true}, // no rate field: any rate
        {"ANY", true},
        {"EMPTY", false},
        {"", false},
        {"not caps at all ((", false},
    };
    for (const Case& c : cases) EXPECT_EQ(capsAllowRate(c.caps, 30), c.accepted) << c.caps;
    // A rate of 0 is refused even with usable caps, and 5 is accepted when 5 is asked for, so the
    // answer depends on the requested rate.
    EXPECT_FALSE(capsAllowRate("video/x-raw,framerate=30/1", 0));
    EXPECT_TRUE(capsAllowRate("video/x-raw,framerate=5/1", 5));
}

TEST(CameraMode, SmallestRawAt30ElseMjpeg)
{
    const std::string cam = "video/x-raw,format=YUY2,width=1280,height=720,framerate=10/1;"
                            "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1};"
                            "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1;"
                            "video/x-raw,format=YUY2,width=160,height=120,framerate=30/1;"
                            "image/jpeg,width=1280,height=720,framerate=30/1;"
                            "image/jpeg,width=1920,height=1080,framerate=30/1";
    struct Case {
        int w, h;
        bool mjpeg, rateOk;
        const char* caps;
    };
    // The smallest raw mode that covers the request at 30 wins: 200x150 passes over 160x120 and
    // takes 320x240. For 800x600 the only raw mode large enough runs at 10, so the smaller of the
    // two JPEG modes is taken. Nothing covers 4000x3000, and the choice falls back to the largest
    // raw mode at 30, not to the larger JPEG.
    const Case cases[] = {
        {160, 120, false, true,
            "video/x-raw, format=(string)YUY2, width=(int)160, height=(int)120, "
            "framerate=(fraction)30/1"},
        {200, 150, false, true,
            "video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240, "
            "framerate=(fraction)30/1"},
        {640, 480, false, true,
            "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
            "framerate=(fraction)30/1"},
        {800, 600, true, true,
            "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction)30/1"},
        {4000, 3000, false, true,
            "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
            "framerate=(fraction)30/1"},
    };
    for (const Case& c : cases) {
        CameraMode m = chooseCameraMode(cam, c.w, c.h, 30);
        EXPECT_TRUE(m.found);
        EXPECT_EQ(m.mjpeg, c.mjpeg) << c.w;
        EXPECT_EQ(m.rateOk, c.rateOk) << c.w;
        // Compared as exact text, so field order, type names and spacing matter as well as the
        // values.
        EXPECT_EQ(m.caps, c.caps) << c.w;
    }
}

// When no mode reaches 30, a mode is still found, but rateOk is false and the caps carry no
// framerate, which would otherwise demand a rate the camera lacks. Size still decides: 320x240 is
// the smaller mode covering 160x120.
TEST(CameraMode, SlowCameraGetsNoRateSoStartNeverFails)
{
    CameraMode m = chooseCameraMode("video/x-raw,format=YUY2,width=640,height=480,framerate=5/1;"
                                    "video/x-raw,format=YUY2,width=320,height=240,framerate=5/1",
        160, 120, 30);
    ASSERT_TRUE(m.found);
    EXPECT_FALSE(m.rateOk);
    EXPECT_FALSE(m.mjpeg);
    EXPECT_EQ(m.caps, "video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240");

    // Ranges (stepwise cameras) and a rate range that holds 30 but is not 30.
    m = chooseCameraMode(
        "video/x-raw,format={YUY2,NV12},width=[32,1920],height=[32,1080],framerate=[2997/100,30/1]",
        160, 120, 30);
    ASSERT_TRUE(m.found);
    // Ranges are fixed to the requested 160x120 and 30/1, and the format is left out where the
    // camera offers several.
    EXPECT_EQ(m.caps, "video/x-raw, width=(int)160, height=(int)120, framerate=(fraction)30/1");
    m = chooseCameraMode(
        "video/x-raw,format=YUY2,width=640,height=480,framerate=30000/1001", 160, 120, 30);
    // The camera's own fraction is kept, because caps asking for exactly 30/1 would not match a
    // 30000/1001 mode.
    EXPECT_EQ(m.caps,
        "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
        "framerate=(fraction)30000/1001");

    EXPECT_FALSE(chooseCameraMode("", 160, 120, 30).found);
    EXPECT_FALSE(chooseCameraMode("audio/x-raw,rate=44100", 160, 120, 30).found);
    EXPECT_FALSE(chooseCameraMode("((garbage", 160, 120, 30).found);
}

TEST(Surface, ArgbRowsWidthPlusFourApartStartBlack)
{
    Surface* s = newSurface(5, 3);
    unsigned char* p = surfacePixels(s);
    ASSERT_NE(p, nullptr);
    // The four extra pixels of each row are included: 9 x 3 pixels of 4 bytes, 108 bytes in all.
    for (int i = 0; i < (5 + 4) * 3 * 4; i++) ASSERT_EQ(p[i], 0) << i;

    // A 6 x 4 source with padded rows (stride 32) is clipped to 5 x 3, row by row.
    unsigned char src[4 * 32];
    // Gives the values 1 to 128, all different and none zero, so a misplaced byte shows up and a
    // zero in the surface can only mean untouched.
    for (int i = 0; i < 4 * 32; i++) src[i] = (unsigned char)(i + 1);
    copyToSurface(src, 32, 6, 4, s);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 9; x++)
            for (int b = 0; b < 4; b++) {
                int got = p[(y * 9 + x) * 4 + b];
                // For x 2, y 1, byte 0 the source byte is src[40], value 41, expected at p[44].
                // Columns 5 to 8 must stay zero, even though the source has a sixth pixel that
                // could spill into them.
                int want = x < 5 ? src[y * 32 + x * 4 + b] : 0;
                ASSERT_EQ(got, want) << x << "," << y << " byte " << b;
            }
    // A smaller source leaves the rest alone; bad strides and null sources draw nothing.
    unsigned char one[4] = {9, 9, 9, 9};
    copyToSurface(one, 4, 1, 1, s);
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(p[4], src[4]);
    // A stride of 2 cannot hold a row of 6 pixels, 24 bytes. Had this call or the next one copied
    // anything, p[0] would have gone from 9 back to 1.
    copyToSurface(src, 2, 6, 4, s);
    copyToSurface(nullptr, 32, 6, 4, s);
    copyToSurface(src, 32, 6, 4, nullptr);
    EXPECT_EQ(p[0], 9);
    disposeSurface(s);

    // Every size an engine takes has pixels, however wide; more pixels than that have none.
    for (auto wh : {std::pair<int, int>{0, 10}, {10, -1}, {8193, 8192}, {100000, 1000}}) {
        // 8193 x 8192 is only 8192 pixels more than 8192 x 8192. Copying to and disposing of a
        // surface without pixels must both be harmless.
        Surface* bad = newSurface(wh.first, wh.second);
        EXPECT_EQ(surfacePixels(bad), nullptr) << wh.first << " x " << wh.second;
        copyToSurface(src, 32, 6, 4, bad);
        disposeSurface(bad);
    }
    Surface* wide = newSurface(100000, 2);
    ASSERT_NE(surfacePixels(wide), nullptr);
    copyToSurface(src, 32, 6, 4, wide);
    // The limit is on the pixel count, not the width. Rows here are 100004 pixels apart, so this
    // finds a copy that uses the wrong row distance; the expected byte is src[52], value 53.
    EXPECT_EQ(surfacePixels(wide)[(100004 + 5) * 4], src[32 + 5 * 4]) << "row 1, pixel 5";
    disposeSurface(wide);
    EXPECT_EQ(surfacePixels(nullptr), nullptr);
    disposeSurface(nullptr);
}

TEST(Beep, TerminalBellWithoutDisplay)
{
    // The variable stays unset for whatever runs later in this process.
    unsetenv("DISPLAY");
    testing::internal::CaptureStderr();
    beep();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\a");
}

TEST(NullArguments, DefinedResults)
{
    EXPECT_EQ(startPreview(nullptr), kParamErr);
    EXPECT_EQ(idle(nullptr), kParamErr);
    EXPECT_EQ(setFrameRate(nullptr, 30), kParamErr);
    EXPECT_EQ(framesCopied(nullptr), 0u);
    // Starts as a non-null dummy, never dereferenced, so the check below proves that the failing
    // call itself sets the result to null.
    ChannelSettings* out = reinterpret_cast<ChannelSettings*>(1);
    EXPECT_EQ(getChannelSettings(nullptr, nullptr, &out), kParamErr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(getChannelSettings(nullptr, nullptr, nullptr), kParamErr);
    // These calls return nothing to compare; the test only requires that they come back without
    // crashing.
    setChannelBounds(nullptr, 10, 10);
    closeGrabber(nullptr);
    disposeVideoChannel(nullptr, nullptr);
    disposeSettings(nullptr);
    suspendGrabber(nullptr);
    EXPECT_EQ(resumeGrabber(nullptr), kParamErr);
    EXPECT_TRUE(currentSettings(nullptr).source.empty());
}
