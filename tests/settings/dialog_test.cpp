// The settings dialog in a real X server, driven with real key events (xdotool) while
// the engine waits in settings(), as the viewer's "c" key does.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gst/gst.h>
#include <gtk/gtk.h>

#include "grabber_internal.h"
#include "engine_fixture.h"

namespace {

// Runs a shell script once the dialog is on screen and has the focus, from a background
// process, so that it runs while settings() waits in its modal loop. $w is the dialog.
void onceDialogShows(const std::string& script)
{
    std::string cmd = "timeout 60 sh -c 'w=$(xdotool search --sync --onlyvisible --name \"^Camera "
                      "settings$\" | head -n1)"
                      " && xdotool windowfocus --sync $w && sleep 0.5 && " +
        script + "' >/dev/null 2>&1 &";
    ASSERT_EQ(0, std::system(cmd.c_str()));
}

void typeIntoDialogLater(const std::string& keys)
{
    onceDialogShows("xdotool key --delay 150 " + keys);
}

// Mean brightness (0..255) of the middle of the dialog's preview, read from the screen.
const std::string kPreviewMean = "eval $(xdotool getwindowgeometry --shell $w) && xwd -root "
                                 "-silent | convert xwd:- -crop 200x140+$((X+70))+$((Y+50))"
                                 " -colorspace gray -format \"%[fx:255*mean]\" info:";

bool dialogOnScreen()
{
    return std::system("xdotool search --onlyvisible --name '^Camera settings$' >/dev/null 2>&1") ==
        0;
}

// A video file of black frames, made with GStreamer.
bool makeBlackVideo(const std::string& path)
{
    std::string d = "videotestsrc num-buffers=20 pattern=black ! "
                    "video/x-raw,width=160,height=120,framerate=10/1"
                    " ! jpegenc ! avimux ! filesink location=" +
        path;
    GstElement* p = gst_parse_launch(d.c_str(), nullptr);
    if (!p) return false;
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(p);
    GstMessage* m = gst_bus_timed_pop_filtered(
        bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    return ok;
}

bool gaveUp = false;

// A dialog that the keys did not close is cancelled after a while, so a test fails
// instead of hanging. The timer runs in the dialog's own modal loop.
gboolean giveUp(gpointer)
{
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_DIALOG(w->data) &&
            g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), "Camera settings") == 0)
            gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    g_list_free(windows);
    gaveUp = true;
    return G_SOURCE_REMOVE;
}

class Dialog : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
        start();
    }
    void settings()
    {
        gaveUp = false;
        guint timer = g_timeout_add_seconds(30, giveUp, nullptr);
        v.settings();
        if (!gaveUp) g_source_remove(timer);
        EXPECT_FALSE(gaveUp) << "the keys closed the dialog";
    }
};

} // namespace

TEST_F(Dialog, ReturnConfirmsTheChangedPicture)
{
    double before = mean();
    ASSERT_GE(before, 0) << "no frames from the pattern";

    typeIntoDialogLater("End Return"); // brightness slider has the focus: to its maximum
    settings();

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

TEST_F(Dialog, EscapeCancelsAndStoresTheUnchangedSettings)
{
    double before = mean();
    ASSERT_GE(before, 0);

    typeIntoDialogLater("End Escape"); // changed in the preview, then cancelled
    settings();

    EXPECT_FALSE(dialogOnScreen());
    EXPECT_EQ(0.0, capture::currentSettings(v.grabber).brightness);
    double after = mean();
    EXPECT_NEAR(before, after, 15) << "the picture is as before";
    capture::ChannelSettings s;
    ASSERT_TRUE(stored(s));
    EXPECT_EQ(0.0, s.brightness);
}

TEST_F(Dialog, ChangesShowLiveInThePreview)
{
    const std::string dir = root;
    onceDialogShows("xdotool key Home && sleep 1.5 && " + kPreviewMean + " > " + dir +
        "/dark && xdotool key End && sleep 1.5 && " + kPreviewMean + " > " + dir +
        "/bright && xdotool key Escape");
    settings();
    double dark = std::atof(readText(dir + "/dark").c_str());
    double bright = std::atof(readText(dir + "/bright").c_str());
    EXPECT_LT(dark, 10) << "brightness at its minimum: a black preview";
    EXPECT_GT(bright, 245) << "brightness at its maximum: a white preview";
    EXPECT_EQ(0.0, capture::currentSettings(v.grabber).brightness) << "cancelled";
}

TEST_F(Dialog, ChosenSourceIsUsedAndStored)
{
    // A black video file is the stored source; the dialog switches to the pattern.
    const std::string file = root + "/black.avi";
    ASSERT_TRUE(makeBlackVideo(file));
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

    typeIntoDialogLater("alt+u Home alt+o"); // focus the source choice, first entry, OK
    settings();

    EXPECT_EQ("pattern", capture::currentSettings(v.grabber).source);
    EXPECT_GT(mean(), black + 20) << "frames flow from the chosen source";
    ASSERT_TRUE(stored(s));
    EXPECT_EQ("pattern", s.source);
}

TEST_F(Dialog, AgainAfterACancel)
{
    typeIntoDialogLater("Escape");
    settings();
    typeIntoDialogLater("Home Return"); // brightness to its minimum
    settings();
    EXPECT_EQ(-1.0, capture::currentSettings(v.grabber).brightness);
    EXPECT_LT(mean(), 20) << "a black picture";
}
