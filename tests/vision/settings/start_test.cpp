// Stored settings at start: applied before the preview starts, a missing or corrupt value
// leaves the source's own settings, a stored source that is gone falls back, and
// VISTEL_SOURCE wins for the run. Also settings() without a display.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine_fixture.h"

namespace {

capture::ChannelSettings patternWith(double brightness)
{
    capture::ChannelSettings s;
    s.source = "pattern";
    s.brightness = brightness;
    return s;
}

void store(const capture::ChannelSettings& s)
{
    Vistel w;
    capture::ChannelSettings copy = s;
    ASSERT_EQ(0, w.SaveSettingsPreference(&copy));
}

} // namespace

TEST_F(EngineFixture, StoredSettingsAreAppliedAtStart)
{
    start();
    double plain = mean();
    ASSERT_GE(plain, 0);
    v.stop();
    started = false;

    store(patternWith(1.0));
    start();
    double bright = mean();
    EXPECT_GT(bright, plain + 60) << plain << " -> " << bright;
    EXPECT_EQ(1.0, capture::currentSettings(v.grabber).brightness);
}

TEST_F(EngineFixture, MissingOrCorruptValueLeavesTheSourcesOwnSettings)
{
    start();
    double plain = mean();
    v.stop();
    started = false;

    const std::string corrupt =
        "[preferences]\nsgVideoSettings=VlNFVAEA\n"; // "VSET" 1, then nothing
    writeText(capture::prefsPath(), corrupt);
    start();
    EXPECT_EQ(0.0, capture::currentSettings(v.grabber).brightness);
    EXPECT_NEAR(plain, mean(), 15);
    EXPECT_EQ(corrupt, readText(capture::prefsPath())) << "start never rewrites the file";
}

TEST_F(EngineFixture, EnvironmentSourceWinsOverTheStoredOne)
{
    capture::ChannelSettings s = patternWith(0.5);
    s.source = "/dev/video-that-is-not-there";
    store(s);
    start(); // VISTEL_SOURCE=pattern
    EXPECT_GE(mean(), 0) << "frames from the pattern";
    EXPECT_EQ("pattern", capture::currentSettings(v.grabber).source);
    EXPECT_EQ(0.5, capture::currentSettings(v.grabber).brightness)
        << "the picture controls still apply";
}

TEST_F(EngineFixture, StoredSourceThatIsGoneFallsBack)
{
    unsetenv("VISTEL_SOURCE");
    capture::ChannelSettings s = patternWith(0.0);
    s.source = "/dev/video-that-is-not-there";
    store(s);
    start();
    EXPECT_GE(mean(), 0) << "frames from the next source in the order";
    EXPECT_NE(s.source, capture::currentSettings(v.grabber).source);
}

TEST_F(EngineFixture, SettingsWithoutADisplayChangeNothing)
{
    unsetenv("WAYLAND_DISPLAY");
    store(patternWith(0.25));
    const std::string before = readText(capture::prefsPath());
    start();
    for (const char* display : {"", ":32767"}) { // none, and one that cannot be opened
        setenv("DISPLAY", display, 1);
        v.settings(); // returns at once: no dialog to wait for
        EXPECT_EQ(before, readText(capture::prefsPath())) << display;
        EXPECT_EQ(0.25, capture::currentSettings(v.grabber).brightness);
        EXPECT_GE(mean(), 0) << "frames still flow";
    }
}
