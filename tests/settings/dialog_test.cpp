// The settings dialog in a real X server, driven with real key events (xdotool) while
// the engine waits in settings(), as the viewer's "c" key does.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gst/gst.h>
#include <gtk/gtk.h>

#include "grabber_internal.h"
#include "engine_fixture.h"
#include "xsession.h"

namespace {

const char* const kDialogTitle = "Camera settings";

// The dialog while it is on the screen, else 0.
xsession::Window dialogWindow()
{
    const std::vector<xsession::Window> named = xsession::windowsNamed(kDialogTitle);
    return named.empty() ? 0 : named.front();
}

// Mean brightness (0..255) of the middle of the dialog's preview, read from the screen;
// -1 when none of it is on the screen.
double previewMean(xsession::Window dialog)
{
    const xsession::Shot shot = xsession::screenshot(dialog);
    double sum = 0;
    int n = 0;
    for (int y = 50; y < 190; y++)
        for (int x = 70; x < 270; x++)
            if (shot.contains(x, y)) {
                const unsigned char* p = shot.at(x, y);
                sum += (p[0] + p[1] + p[2]) / 3.0;
                n++;
            }
    return n ? sum / n : -1;
}

// What the test does while settings() waits in the dialog's modal loop: steps taken in turn
// by a timer of that loop. A step returns true once done, and describes what it sees.
struct Step {
    std::string awaited;
    std::function<bool(std::string* seen)> run;
};
std::vector<Step> script;
size_t scriptNext = 0;
std::string scriptSeen;
guint scriptTimer = 0;

gboolean runScript(gpointer)
{
    if (scriptNext < script.size()) {
        scriptSeen.clear();
        if (script[scriptNext].run(&scriptSeen)) scriptNext++;
    }
    if (scriptNext < script.size()) return G_SOURCE_CONTINUE;
    scriptTimer = 0;
    return G_SOURCE_REMOVE;
}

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
        bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    return ok;
}

bool gaveUp = false;

// A dialog that the keys did not close is cancelled at the deadline, so a test fails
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
        ASSERT_TRUE(xsession::haveDisplay());
        start();
    }
    // Opens the dialog and runs the script in its modal loop; a dialog still open at the
    // deadline is cancelled, and the step it waited in is named.
    void settings()
    {
        gaveUp = false;
        scriptNext = 0;
        scriptTimer = g_timeout_add(50, runScript, nullptr);
        const guint timer = g_timeout_add(xsession::kPatienceMs, giveUp, nullptr);
        v.settings();
        if (!gaveUp) g_source_remove(timer);
        if (scriptTimer) g_source_remove(scriptTimer);
        scriptTimer = 0;
        if (scriptNext < script.size())
            ADD_FAILURE() << "the dialog closed while waiting for " << script[scriptNext].awaited
                          << "; last seen: " << scriptSeen;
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
