// The settings dialog in a real X server, driven with real key events (xdotool) while
// the engine waits in settings(), as the viewer's "c" key does.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "grabber_internal.h"
#include "capture_fixture.h"
#include "dialog_steps.h"
#include "engine_fixture.h"
#include "xsession.h"

namespace {

using dialog_steps::dialogWindow;
using dialog_steps::previewMean;

// What the test does while settings() waits in the dialog's modal loop.
std::vector<dialog_steps::Step> script;

// A step that waits for the dialog, gives it the focus and types keys into it.
void typeIntoDialog(const std::string& keys)
{
    script.push_back(
        {"the dialog on the screen, to type \"" + keys + "\"", [keys](std::string* seen) {
             const xsession::Window w = dialogWindow();
             *seen = w ? "the dialog, but the keys failed" : "no dialog";
             return w && xsession::key(w, keys, 150);
         }});
}

// A step that waits until the preview's mean brightness passes test; *mean keeps it.
void waitForPreview(const std::string& awaited, bool (*test)(double), double* mean)
{
    script.push_back({awaited, [test, mean](std::string* seen) {
                          *mean = previewMean(dialogWindow());
                          *seen = "preview mean " + std::to_string(*mean);
                          return test(*mean);
                      }});
}

class Dialog : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(xsession::haveDisplay());
        start();
    }
    // Opens the dialog and runs the script in its modal loop; a dialog still open at the
    // deadline is cancelled, and the step it waited in is named.
    void settings()
    {
        const bool gaveUp = dialog_steps::run(script, [this] { v.settings(); });
        EXPECT_FALSE(gaveUp) << "the keys closed the dialog within " << xsession::kPatienceMs / 1000
                             << " s";
        script.clear();
    }
};

} // namespace

TEST_F(Dialog, ReturnConfirmsTheChangedPicture)
{
    double before = mean();
    ASSERT_GE(before, 0) << "no frames from the pattern";

    typeIntoDialog("End Return"); // brightness slider has the focus: to its maximum
    settings();

    EXPECT_EQ(dialogWindow(), 0u) << "the dialog has left the screen";
    EXPECT_EQ(1.0, capture::currentSettings(v.grabber).brightness);
    double after = mean();
    EXPECT_GT(after, before + 60) << "frames flow again, brighter: " << before << " -> " << after;

    capture::ChannelSettings s;
    ASSERT_TRUE(stored(s)) << "the confirmed settings are stored";
    EXPECT_EQ(1.0, s.brightness);
    EXPECT_EQ("", s.source) << "VISTEL_SOURCE is for this run only: no source is stored";
    EXPECT_NE(std::string::npos, readText(capture::prefsPath()).find("sgVideoSettings="));
    EXPECT_STREQ("C", std::setlocale(LC_NUMERIC, nullptr)) << "GTK left the process locale alone";
}

TEST_F(Dialog, EscapeCancelsAndStoresTheUnchangedSettings)
{
    double before = mean();
    ASSERT_GE(before, 0);

    typeIntoDialog("End Escape"); // changed in the preview, then cancelled
    settings();

    EXPECT_EQ(dialogWindow(), 0u);
    EXPECT_EQ(0.0, capture::currentSettings(v.grabber).brightness);
    double after = mean();
    EXPECT_NEAR(before, after, 15) << "the picture is as before";
    capture::ChannelSettings s;
    ASSERT_TRUE(stored(s));
    EXPECT_EQ(0.0, s.brightness);
}

TEST_F(Dialog, ChangesShowLiveInThePreview)
{
    double dark = -1, bright = -1;
    typeIntoDialog("Home");
    waitForPreview(
        "a black preview", [](double m) { return m >= 0 && m < 10; }, &dark);
    typeIntoDialog("End");
    waitForPreview(
        "a white preview", [](double m) { return m > 245; }, &bright);
    typeIntoDialog("Escape");
    settings();
    EXPECT_LT(dark, 10) << "brightness at its minimum: a black preview";
    EXPECT_GT(bright, 245) << "brightness at its maximum: a white preview";
    EXPECT_EQ(0.0, capture::currentSettings(v.grabber).brightness) << "cancelled";
}

TEST_F(Dialog, ChosenSourceIsUsedAndStored)
{
    // A black video file is the stored source; the dialog switches to the pattern.
    const std::string file = root + "/black.avi";
    ASSERT_TRUE(capturetest::makeVideo("videotestsrc num-buffers=20 pattern=black ! "
                                       "video/x-raw,width=160,height=120,framerate=10/1 ! "
                                       "jpegenc ! avimux ! filesink location=" +
        file));
    unsetenv("VISTEL_SOURCE");
    capture::ChannelSettings s;
    s.source = "file://" + file;
    Vistel w;
    ASSERT_EQ(0, w.SaveSettingsPreference(&s));
    v.stop();
    v.start(160, 120);
    double black = mean();
    ASSERT_GE(black, 0);
    EXPECT_LT(black, 20) << "the file plays";

    typeIntoDialog("alt+u Home alt+o"); // focus the source choice, first entry, OK
    settings();

    EXPECT_EQ("pattern", capture::currentSettings(v.grabber).source);
    EXPECT_GT(mean(), black + 20) << "frames flow from the chosen source";
    ASSERT_TRUE(stored(s));
    EXPECT_EQ("pattern", s.source);
}

TEST_F(Dialog, AgainAfterACancel)
{
    typeIntoDialog("Escape");
    settings();
    typeIntoDialog("Home Return"); // brightness to its minimum
    settings();
    EXPECT_EQ(-1.0, capture::currentSettings(v.grabber).brightness);
    EXPECT_LT(mean(), 20) << "a black picture";
}
