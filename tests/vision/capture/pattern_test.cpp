// The real pipeline on the built-in test pattern: frames, layout, picture controls, source
// choice and suspend/resume.
#include <cmath>

#include "capture_fixture.h"
#include "gst_helpers.h"
#include "sources.h"

using namespace capturetest;

TEST(Pattern, FramesFlowWithArgbLayoutAndMotion)
{
    for (auto size : {std::pair<int, int>{160, 120}, {97, 61}}) {
        Rig rig(size.first, size.second, "pattern");
        ASSERT_EQ(rig.start, kOk);
        EXPECT_EQ(rig.rate, kOk);
        EXPECT_EQ(currentSettings(rig.grabber).source, "pattern");
        ASSERT_TRUE(rig.frames(3));
        for (int y = 0; y < rig.h; y++) {
            for (int x = 0; x < rig.w; x++)
                ASSERT_EQ(rig.px(x, y)[0], 255) << "alpha at " << x << "," << y;
            for (int x = rig.w; x < rig.w + 4; x++)
                for (int b = 0; b < 4; b++)
                    ASSERT_EQ(rig.px(x, y)[b], 0) << "row gap at " << x << "," << y;
        }
        EXPECT_FALSE(rig.allZero());
        // Brightness varies across the picture: the gradient runs top (dark) to bottom (light).
        double top = 0, bottom = 0;
        for (int x = 0; x < rig.w; x++) {
            top += rig.px(x, 0)[1];
            bottom += rig.px(x, rig.h - 1)[1];
        }
        EXPECT_LT(top / rig.w + 40, bottom / rig.w);
        std::string before = rig.snapshot();
        ASSERT_TRUE(rig.frames(6));
        EXPECT_NE(rig.snapshot(), before) << "the pattern moves";
    }
}

static double meanOver(Rig& rig, int frames)
{
    double sum = 0;
    for (int i = 0; i < frames; i++) {
        EXPECT_TRUE(rig.frames(1));
        sum += rig.meanLuma();
    }
    return sum / frames;
}

TEST(Pattern, BrightnessAndContrastApplyAtOnceAndAreClamped)
{
    Rig rig(160, 120, "pattern");
    ASSERT_EQ(rig.start, kOk);
    double plain = meanOver(rig, 4);

    ChannelSettings s;
    s.brightness = 0.3;
    EXPECT_EQ(setChannelSettings(rig.grabber, rig.channel, s), kOk);
    ASSERT_TRUE(rig.frames(2)); // a frame already in flight may predate the change
    double brighter = meanOver(rig, 4);
    EXPECT_GT(brighter, plain + 25) << plain << " -> " << brighter;

    s.brightness = 0;
    s.contrast = 0; // everything grey
    setChannelSettings(rig.grabber, rig.channel, s);
    ASSERT_TRUE(rig.frames(2));
    ASSERT_TRUE(rig.frames(1));
    int lo = 255, hi = 0;
    for (int y = 0; y < rig.h; y++)
        for (int x = 0; x < rig.w; x++) {
            lo = std::min<int>(lo, rig.px(x, y)[2]);
            hi = std::max<int>(hi, rig.px(x, y)[2]);
        }
    EXPECT_LE(hi - lo, 6);

    s.brightness = 5;
    s.contrast = -3;
    s.saturation = NAN;
    s.hue = -9;
    setChannelSettings(rig.grabber, rig.channel, s);
    const ChannelSettings& now = currentSettings(rig.grabber);
    EXPECT_EQ(now.brightness, 1.0);
    EXPECT_EQ(now.contrast, 0.0);
    EXPECT_EQ(now.saturation, 1.0);
    EXPECT_EQ(now.hue, -1.0);
    EXPECT_EQ(now.source, "pattern");

    ChannelSettings* copy = nullptr;
    ASSERT_EQ(getChannelSettings(rig.grabber, rig.channel, &copy), kOk);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->source, "pattern");
    EXPECT_EQ(copy->brightness, 1.0);
    disposeSettings(copy);
}

TEST(Pattern, SettingsBeforePreviewApplyAtStart)
{
    ChannelSettings s;
    s.source = "pattern";
    s.brightness = -1; // black
    Rig rig(64, 48, nullptr, &s);
    ASSERT_EQ(rig.start, kOk);
    ASSERT_TRUE(rig.frames(2));
    EXPECT_LT(rig.meanLuma(), 3);
    EXPECT_EQ(rig.px(10, 10)[0], 255);
}

TEST(Sources, MissingDeviceNamedByEnvironmentFailsAndStaysBlack)
{
    Rig rig(160, 120, "/dev/video99");
    EXPECT_NE(rig.rate, kOk);
    EXPECT_EQ(rig.start, kNoSource);
    EXPECT_TRUE(rig.allZero());
    // Tried again: still nothing.
    EXPECT_TRUE(rig.throughRetry());
    EXPECT_EQ(idle(rig.grabber), kNoSource);
    EXPECT_TRUE(rig.allZero());
    EXPECT_EQ(currentSettings(rig.grabber).source, "/dev/video99");

    // A device that is no camera, and a missing file, are no different.
    for (const char* source : {"/dev/null", "/nonexistent/clip.avi"}) {
        Rig other(32, 24, source);
        EXPECT_EQ(other.start, kNoSource) << source;
        EXPECT_TRUE(other.throughRetry()) << source;
        EXPECT_TRUE(other.allZero()) << source;
    }
}

// The caps a source offers in READY, as the grabber reads a camera's, decide the refusal.
static std::string readyCaps(const char* description)
{
    GstElement* bin = gst_parse_bin_from_description(description, TRUE, nullptr);
    if (!bin) return "";
    gst_object_ref_sink(bin);
    std::string text;
    if (gst_element_set_state(bin, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
        GstPad* pad = gst_element_get_static_pad(bin, "src");
        GstCaps* caps = gst_pad_query_caps(pad, nullptr);
        gchar* t = gst_caps_to_string(caps);
        text = t;
        g_free(t);
        gst_caps_unref(caps);
        gst_object_unref(pad);
    }
    gst_element_set_state(bin, GST_STATE_NULL);
    gst_object_unref(bin);
    return text;
}

TEST(FrameRate, ReadyCapsOfASlowSourceAreRefused)
{
    ensureGstreamer();
    EXPECT_FALSE(
        capsAllowRate(readyCaps("videotestsrc ! capsfilter caps=video/x-raw,framerate=5/1"), 30));
    EXPECT_FALSE(capsAllowRate(
        readyCaps("videotestsrc ! capsfilter caps=\"video/x-raw,framerate=[1/1,25/1]\""), 30));
    EXPECT_TRUE(capsAllowRate(
        readyCaps("videotestsrc ! capsfilter caps=video/x-raw,framerate=30000/1001"), 30));
    EXPECT_TRUE(capsAllowRate(readyCaps("videotestsrc"), 30));
}

TEST(Sources, StoredSourceThatIsGoneFallsBack)
{
    ChannelSettings s;
    s.source = "/dev/video98";
    Rig rig(80, 60, nullptr, &s);
    EXPECT_EQ(rig.start, kOk);
    EXPECT_NE(currentSettings(rig.grabber).source, "/dev/video98");
    EXPECT_TRUE(rig.frames(2));
}

TEST(Sources, EnvironmentWinsOverStoredSource)
{
    ChannelSettings s;
    s.source = "/dev/video98";
    Rig rig(80, 60, "pattern", &s);
    EXPECT_EQ(rig.start, kOk);
    EXPECT_EQ(currentSettings(rig.grabber).source, "pattern");
    s.source = "file:///nonexistent.avi";
    EXPECT_EQ(setChannelSettings(rig.grabber, rig.channel, s), kOk);
    EXPECT_EQ(currentSettings(rig.grabber).source, "pattern");
    EXPECT_TRUE(rig.frames(2));
}

TEST(Sources, ListEndsWithThePattern)
{
    std::vector<SourceInfo> list = listSources();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().source, "pattern");
    for (size_t i = 0; i + 1 < list.size(); i++)
        EXPECT_EQ(list[i].source.compare(0, 5, "/dev/"), 0);
}

TEST(Suspend, NoFramesWhileSuspendedThenResume)
{
    Rig rig(80, 60, "pattern");
    ASSERT_EQ(rig.start, kOk);
    suspendGrabber(rig.grabber);
    const std::uint64_t n = framesCopied(rig.grabber), tries = rig.grabber->attempts;
    // Longer than a failed source waits for its retry: no frame, and the source is not tried
    // (the settings dialog has the device meanwhile).
    rig.run(2500);
    EXPECT_EQ(framesCopied(rig.grabber), n);
    EXPECT_EQ(rig.grabber->attempts, tries);

    ChannelSettings s = currentSettings(rig.grabber);
    s.brightness = 0.5;
    EXPECT_EQ(setChannelSettings(rig.grabber, rig.channel, s), kOk); // kept for the resume
    EXPECT_EQ(framesCopied(rig.grabber), n);
    EXPECT_EQ(resumeGrabber(rig.grabber), kOk);
    EXPECT_TRUE(rig.frames(3));
    EXPECT_EQ(currentSettings(rig.grabber).brightness, 0.5);
}

TEST(Failure, SourceErrorStopsReportsOnceAndRecovers)
{
    Rig rig(80, 60, "pattern");
    ASSERT_EQ(rig.start, kOk);
    ASSERT_TRUE(rig.frames(2));
    std::string before = rig.snapshot();
    testing::internal::CaptureStderr();
    postSourceError(rig.grabber, "Device unplugged");
    EXPECT_EQ(idle(rig.grabber), kNoSource);
    // Until the retry, no frame, and the surface keeps its last picture.
    const std::uint64_t n = framesCopied(rig.grabber);
    int late = 0;
    EXPECT_TRUE(rig.throughRetry(
        [&] { late += framesCopied(rig.grabber) != n || rig.snapshot() != before; }));
    EXPECT_EQ(late, 0) << "idle calls that drew a frame before the retry";
    EXPECT_TRUE(rig.frames(3)) << "tried again";
    EXPECT_EQ(idle(rig.grabber), kOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "vistel: source pattern: Device unplugged; trying again\n");
}

TEST(Pattern, StillVariantDrawsTheSamePictureOnEveryFrame)
{
    Rig rig(160, 120, "pattern:still");
    ASSERT_EQ(rig.start, kOk);
    EXPECT_EQ(rig.rate, kOk);
    EXPECT_EQ(currentSettings(rig.grabber).source, "pattern:still");
    ASSERT_TRUE(rig.frames(2));
    const std::string first = rig.snapshot();
    EXPECT_FALSE(rig.allZero());
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(rig.frames(1)) << "frames keep coming";
        EXPECT_EQ(rig.snapshot(), first) << "frame " << i;
    }
}
