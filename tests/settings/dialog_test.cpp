// The settings dialog in a real X server, driven with real key events (xdotool) while
// the engine waits in settings(), as the viewer's "c" key does.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/grabber_internal.h"
#include "engine_fixture.h"

namespace {

// Types keys into the dialog once it is on screen, from a background process, so that
// they arrive while settings() runs its modal loop.
void typeIntoDialogLater(const std::string& keys) {
    std::string cmd = "timeout 60 sh -c 'w=$(xdotool search --sync --onlyvisible --name \"^Camera settings$\" | head -n1)"
                      " && xdotool windowfocus --sync \"$w\" && sleep 0.5 && xdotool key --delay 150 " +
                      keys + "' >/dev/null 2>&1 &";
    ASSERT_EQ(0, std::system(cmd.c_str()));
}

bool dialogOnScreen() {
    return std::system("xdotool search --onlyvisible --name '^Camera settings$' >/dev/null 2>&1") == 0;
}

class Dialog : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
        start();
    }
};

}  // namespace

TEST_F(Dialog, ReturnConfirmsTheChangedPicture) {
    double before = mean();
    ASSERT_GE(before, 0) << "no frames from the pattern";

    typeIntoDialogLater("End Return");   // brightness slider has the focus: to its maximum
    v.settings();

    EXPECT_FALSE(dialogOnScreen()) << "the dialog has left the screen";
    EXPECT_EQ(1.0, capture::currentSettings(v.grabber).brightness);
    double after = mean();
    EXPECT_GT(after, before + 60) << "frames flow again, brighter: " << before << " -> " << after;

    capture::ChannelSettings s;
    ASSERT_TRUE(stored(s)) << "the confirmed settings are stored";
    EXPECT_EQ(1.0, s.brightness);
    EXPECT_EQ("pattern", s.source);
    EXPECT_NE(std::string::npos, readText(capture::prefsPath()).find("sgVideoSettings="));
    EXPECT_STREQ("C", std::setlocale(LC_NUMERIC, nullptr)) << "GTK left the process locale alone";
}

TEST_F(Dialog, EscapeCancelsAndStoresTheUnchangedSettings) {
    double before = mean();
    ASSERT_GE(before, 0);

    typeIntoDialogLater("End Escape");   // changed in the preview, then cancelled
    v.settings();

    EXPECT_FALSE(dialogOnScreen());
    EXPECT_EQ(0.0, capture::currentSettings(v.grabber).brightness);
    double after = mean();
    EXPECT_NEAR(before, after, 15) << "the picture is as before";
    capture::ChannelSettings s;
    ASSERT_TRUE(stored(s));
    EXPECT_EQ(0.0, s.brightness);
}

TEST_F(Dialog, AgainAfterACancel) {
    typeIntoDialogLater("Escape");
    v.settings();
    typeIntoDialogLater("Home Return");  // brightness to its minimum
    v.settings();
    EXPECT_EQ(-1.0, capture::currentSettings(v.grabber).brightness);
    EXPECT_LT(mean(), 20) << "a black picture";
}
