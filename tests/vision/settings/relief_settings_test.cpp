// End to end: the relief viewer on the test pattern in a real X server, driven with real
// input events. "c" opens the settings dialog; the dialog's result is stored in the
// viewer's settings file and applied again at its next start.
//
// The camera image is measured by an engine of this process that reads the viewer's
// settings file and starts on the same pattern, as the viewer's next start does. (The
// relief on the screen is no measure of brightness: depth follows brightness, so a
// brighter picture also moves the relief, out of view at full brightness.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "dialog_steps.h"
#include "xsession.h"

namespace {

using dialog_steps::dialogWindow;

// The viewer on the test pattern, killed at the end if a failed assertion left it running.
struct Relief {
    xsession::Program program;
    xsession::Window window = 0;

    // Starts it and waits until it draws full screen (from the first frame).
    testing::AssertionResult start()
    {
        program = xsession::start({RELIEF}, {"VISTEL_SOURCE=pattern"});
        window = xsession::findWindow(program);
        if (!window) return testing::AssertionFailure() << "no window; log:\n" << log();
        const xsession::Size screen = xsession::screenSize();
        testing::AssertionResult full =
            xsession::waitGeometry(window, screen.width, screen.height, -1, -1);
        if (!full) return full << "\n" << log();
        return xsession::waitNewFrames(program, window);
    }
    std::string log() const { return xsession::log(program); }
    ~Relief() { xsession::kill(program); }
};

class ReliefSettings : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(xsession::haveDisplay());
        // This process reads and writes the viewer's own settings file.
        capture::setPrefsApplication("relief");
        xsession::shell("xdotool mousemove 0 0"); // the relief faces the viewer, untilted
    }

    // The camera image of an engine started as the viewer starts, with its settings file.
    double engineMean()
    {
        start();
        double m = mean();
        v.stop();
        started = false;
        return m;
    }

    // One run of the viewer: opens the dialog with "c" and types dialogKeys into it.
    // Meanwhile keys go to the viewer's window too; none may be acted on afterwards (an
    // Escape there would end the viewer). Escape then ends the viewer.
    void changeSettings(const std::string& dialogKeys, bool* drawsAfter)
    {
        Relief relief;
        ASSERT_TRUE(relief.start());
        ASSERT_TRUE(xsession::key(relief.window, "c"));
        xsession::Window dialog = 0;
        ASSERT_TRUE(xsession::waitUntil("the settings dialog on the screen",
            [&](std::string* seen) {
                dialog = dialogWindow();
                *seen = std::to_string(xsession::topWindows().size()) + " windows, none named \"" +
                    dialog_steps::kTitle + "\"";
                return dialog != 0;
            }))
            << relief.log();
        ASSERT_TRUE(xsession::key(relief.window, "Escape 7", 100));
        ASSERT_TRUE(xsession::key(dialog, dialogKeys, 150));
        EXPECT_TRUE(xsession::waitUntil("the dialog to leave the screen", [&](std::string* seen) {
            *seen = dialogWindow() ? "the dialog on the screen" : "";
            return dialogWindow() == 0;
        }));
        *drawsAfter = xsession::waitNewFrames(relief.program, relief.window);
        EXPECT_TRUE(xsession::running(relief.program))
            << "keys typed into the viewer meanwhile were dropped; log:\n"
            << relief.log();
        ASSERT_TRUE(xsession::key(relief.window, "Escape"));
        EXPECT_EQ(0, xsession::waitExit(relief.program)) << "Escape ends the viewer";
    }

    // The viewer starts with what is stored and runs until Escape.
    void startViewerAgain()
    {
        Relief relief;
        ASSERT_TRUE(relief.start()) << "the viewer draws";
        ASSERT_TRUE(xsession::key(relief.window, "Escape"));
        EXPECT_EQ(0, xsession::waitExit(relief.program));
    }
};

} // namespace

TEST_F(ReliefSettings, ConfirmedBrightnessIsStoredAndAppliedAtTheNextStart)
{
    const double plain = engineMean();
    ASSERT_GE(plain, 0);

    bool draws = false;
    ASSERT_NO_FATAL_FAILURE(changeSettings("End Return", &draws)); // brightness to its maximum
    EXPECT_TRUE(draws) << "frames flow again after the dialog";
    EXPECT_NE(std::string::npos, readText(capture::prefsPath()).find("sgVideoSettings="));
    capture::ChannelSettings s;
    ASSERT_TRUE(stored(s));
    EXPECT_EQ(1.0, s.brightness);
    EXPECT_EQ("", s.source) << "VISTEL_SOURCE is for this run only: no source is stored";

    ASSERT_NO_FATAL_FAILURE(startViewerAgain());
    double next = engineMean();
    EXPECT_GT(next, plain + 60) << "camera image " << plain << " -> " << next;
}

TEST_F(ReliefSettings, CancelStoresTheUnchangedSettings)
{
    const double plain = engineMean();
    ASSERT_GE(plain, 0);

    bool draws = false;
    ASSERT_NO_FATAL_FAILURE(changeSettings("End Escape", &draws));
    EXPECT_TRUE(draws) << "frames flow again after the dialog";
    capture::ChannelSettings s;
    ASSERT_TRUE(stored(s)) << "closing the dialog stores the channel's settings";
    EXPECT_EQ(0.0, s.brightness);
    EXPECT_EQ("", s.source) << "VISTEL_SOURCE is for this run only: no source is stored";

    ASSERT_NO_FATAL_FAILURE(startViewerAgain());
    EXPECT_NEAR(plain, engineMean(), 15) << "the picture is as before";
}

TEST_F(ReliefSettings, CorruptSettingsFileIsIgnoredUntilTheNextConfirmedDialog)
{
    const std::string corrupt = "[preferences]\nsgVideoSettings=garbage!\n";
    writeText(capture::prefsPath(), corrupt);
    ASSERT_NO_FATAL_FAILURE(startViewerAgain());
    EXPECT_EQ(corrupt, readText(capture::prefsPath())) << "a start leaves it alone";

    bool draws = false;
    ASSERT_NO_FATAL_FAILURE(changeSettings("End Return", &draws));
    capture::ChannelSettings s;
    ASSERT_TRUE(stored(s)) << "the confirmed dialog replaced it";
    EXPECT_EQ(1.0, s.brightness);
}
