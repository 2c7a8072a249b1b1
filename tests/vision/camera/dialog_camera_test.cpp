// The settings dialog on emulated webcams, in a real X server, while the engine of this
// process (which has the emulator preloaded: the test runs under fakecam-run) waits in
// settings(). Real keys and wheel clicks (xdotool) go to the dialog; the emulator's log
// shows what reached the camera. Steps run in turn from a timer of the dialog's modal loop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog_steps.h"
#include "grabber_internal.h"
#include "prefs.h"
#include "rig.h"
#include "settings.h"
#include "v4l2_controls.h"
#include "vistel.h"
#include "xsession.h"

namespace {

using dialog_steps::kTitle;

//------------------------------------------------------------------------------------------
// The dialog's widgets, found as a user sees them: by the labels beside them
//------------------------------------------------------------------------------------------
GtkWidget* dialog()
{
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)) &&
            g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), kTitle) == 0)
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

void collect(GtkWidget* w, std::vector<GtkWidget*>* out)
{
    out->push_back(w);
    if (GTK_IS_CONTAINER(w))
        gtk_container_forall(
            GTK_CONTAINER(w),
            [](GtkWidget* child, gpointer data) {
                collect(child, static_cast<std::vector<GtkWidget*>*>(data));
            },
            out);
}

std::vector<GtkWidget*> widgetsIn(GtkWidget* root)
{
    std::vector<GtkWidget*> all;
    if (root) collect(root, &all);
    return all;
}

// The frame with this title.
GtkWidget* frame(const char* title)
{
    for (GtkWidget* w : widgetsIn(dialog()))
        if (GTK_IS_FRAME(w) && g_strcmp0(gtk_frame_get_label(GTK_FRAME(w)), title) == 0) return w;
    return nullptr;
}

// The control beside the label with this text in a frame's grid.
GtkWidget* control(const char* frameTitle, const char* label)
{
    for (GtkWidget* w : widgetsIn(frame(frameTitle))) {
        if (!GTK_IS_LABEL(w) || g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), label) != 0) continue;
        GtkWidget* grid = gtk_widget_get_parent(w);
        if (!GTK_IS_GRID(grid)) continue;
        int top = 0;
        gtk_container_child_get(GTK_CONTAINER(grid), w, "top-attach", &top, nullptr);
        return gtk_grid_get_child_at(GTK_GRID(grid), 1, top);
    }
    return nullptr;
}

// The source choice (the menu beside "Source").
GtkWidget* sourceChoice()
{
    for (GtkWidget* w : widgetsIn(dialog()))
        if (GTK_IS_LABEL(w) && g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), "Source") == 0)
            return gtk_label_get_mnemonic_widget(GTK_LABEL(w));
    return nullptr;
}

std::vector<std::string> menuItems(GtkWidget* combo)
{
    std::vector<std::string> items;
    GtkTreeModel* model = combo ? gtk_combo_box_get_model(GTK_COMBO_BOX(combo)) : nullptr;
    GtkTreeIter it;
    for (bool ok = model && gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it)) {
        gchar* text = nullptr;
        gtk_tree_model_get(model, &it, 0, &text, -1);
        items.push_back(text ? text : "");
        g_free(text);
    }
    return items;
}

std::string activeItem(GtkWidget* combo)
{
    gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

GtkAdjustment* scrollOf(GtkWidget* w)
{
    while (w && !GTK_IS_SCROLLED_WINDOW(w)) w = gtk_widget_get_parent(w);
    return w ? gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w)) : nullptr;
}

struct Rect {
    int x, y, width, height;
};

// Where a widget is on the screen.
Rect onScreen(GtkWidget* w)
{
    GtkWidget* top = gtk_widget_get_toplevel(w);
    int x = 0, y = 0, ox = 0, oy = 0;
    gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    return {ox + x, oy + y, a.width, a.height};
}

bool inside(const Rect& r, const xsession::Size& screen)
{
    return r.x >= 0 && r.y >= 0 && r.x + r.width <= screen.width && r.y + r.height <= screen.height;
}

std::string describe(const Rect& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x) +
        "," + std::to_string(r.y);
}

//------------------------------------------------------------------------------------------
// Steps run from a timer of the dialog's modal loop
//------------------------------------------------------------------------------------------
std::vector<dialog_steps::Step> script;

// A step that checks something once; a failed check is reported and the script goes on.
void check(const std::string& what, std::function<void()> body)
{
    script.push_back({what, [body](std::string*) {
                          body();
                          return true;
                      }});
}

void waitFor(const std::string& what, std::function<bool(std::string* seen)> condition)
{
    script.push_back({what, std::move(condition)});
}

// Keys typed into the dialog, once it is on the screen.
void typeKeys(const std::string& keys)
{
    waitFor("the dialog on the screen, to type \"" + keys + "\"", [keys](std::string* seen) {
        const std::vector<xsession::Window> w = xsession::windowsNamed(kTitle);
        *seen = w.empty() ? "no dialog" : "the keys failed";
        return !w.empty() && xsession::key(w.front(), keys, 120);
    });
}

//------------------------------------------------------------------------------------------
// Fixture: three emulated cameras, the engine started on the first
//------------------------------------------------------------------------------------------
class CameraDialog : public testing::Test {
protected:
    std::unique_ptr<fakecam::Rig> rig;
    Vistel v;
    bool started = false;

    void SetUp() override
    {
        ASSERT_TRUE(xsession::haveDisplay());
        const char* dir = std::getenv("FAKECAM_DIR");
        ASSERT_TRUE(dir && *dir) << "run under fakecam-run";
        unsetenv("VISTEL_SOURCE");
        std::remove(capture::prefsPath().c_str());
        rig = std::make_unique<fakecam::Rig>(dir);
        rig->plug("/dev/video42", "webcam");
        rig->plug("/dev/video44", "mjpeg");
        rig->plug("/dev/video60", "laptop"); // and its metadata node /dev/video61
        ASSERT_EQ(0, v.start(160, 120));
        started = true;
    }
    void TearDown() override
    {
        if (started) v.stop();
        for (const char* node : {"/dev/video42", "/dev/video44", "/dev/video60"}) rig->unplug(node);
    }

    // Opens the dialog and runs the script in its modal loop.
    void settings()
    {
        const bool gaveUp = dialog_steps::run(
            script, [this] { v.settings(); }, 3 * xsession::kPatienceMs);
        EXPECT_FALSE(gaveUp) << "the dialog was still open at the deadline";
        script.clear();
    }

    // This process's log lines with every word, from line `from` on.
    std::vector<std::string> lines(const std::vector<std::string>& words, std::size_t from = 0)
    {
        const std::string me = std::to_string(getpid()) + " ";
        std::vector<std::string> all = rig->log(), out;
        for (std::size_t i = from; i < all.size(); i++) {
            bool every = all[i].compare(0, me.size(), me) == 0;
            for (const std::string& w : words) every = every && all[i].find(w) != std::string::npos;
            if (every) out.push_back(all[i]);
        }
        return out;
    }
    std::size_t logSize() { return rig->log().size(); }

    // The camera's contrast as the device has it now.
    int deviceContrast()
    {
        capture::ControlDevice device("/dev/video42");
        for (const capture::V4l2Control& c : device.list())
            if (c.id == V4L2_CID_CONTRAST) return c.value;
        return -1;
    }

    // Focuses the camera's contrast slider, then types keys into the dialog.
    void keysOnContrast(const std::string& keys)
    {
        waitFor("the camera's contrast slider", [](std::string* seen) {
            GtkWidget* contrast = control("Camera", "Contrast");
            *seen = contrast ? "" : "no slider beside \"Contrast\" in the Camera frame";
            if (contrast) gtk_widget_grab_focus(contrast);
            return contrast != nullptr;
        });
        typeKeys(keys);
    }
};

} // namespace

// What the dialog shows of the cameras, what its preview asks of the camera, that it fits
// the screen, that the wheel scrolls the controls without turning one, and that Cancel
// puts back on the camera what the dialog changed.
TEST_F(CameraDialog, ShowsTheCamerasPreviewsInTheGrabbersModeAndCancelPutsBack)
{
    const std::size_t before = logSize();
    const xsession::Size screen = xsession::screenSize();
    waitFor("the dialog's camera controls", [](std::string* seen) {
        *seen = dialog() ? "no Camera frame with a Contrast slider" : "no dialog";
        return control("Camera", "Contrast") != nullptr;
    });
    check("the sources and the camera's controls", [] {
        EXPECT_EQ(menuItems(sourceChoice()),
            (std::vector<std::string>{"HD Webcam: HD Webcam", "Full HD webcam: Full HD webcam",
                "Integrated Camera: Integrated C", "Test pattern"}))
            << "each camera once, no metadata node";
        EXPECT_EQ("HD Webcam: HD Webcam", activeItem(sourceChoice()));

        GtkWidget* contrast = control("Camera", "Contrast");
        ASSERT_TRUE(GTK_IS_SCALE(contrast));
        GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(contrast));
        EXPECT_EQ(0, gtk_adjustment_get_lower(a));
        EXPECT_EQ(64, gtk_adjustment_get_upper(a));
        EXPECT_EQ(32, gtk_adjustment_get_value(a)) << "the profile's default";

        GtkWidget* power = control("Camera", "Power Line Frequency");
        ASSERT_TRUE(GTK_IS_COMBO_BOX_TEXT(power));
        EXPECT_EQ(menuItems(power), (std::vector<std::string>{"Disabled", "50 Hz", "60 Hz"}));
        EXPECT_EQ("50 Hz", activeItem(power));
        GtkWidget* exposure = control("Camera", "Auto Exposure");
        ASSERT_TRUE(GTK_IS_COMBO_BOX_TEXT(exposure));
        EXPECT_EQ(menuItems(exposure),
            (std::vector<std::string>{"Manual Mode", "Aperture Priority Mode"}));
        EXPECT_EQ("Aperture Priority Mode", activeItem(exposure));
        GtkWidget* time = control("Camera", "Exposure Time, Absolute");
        ASSERT_NE(nullptr, time);
        EXPECT_FALSE(gtk_widget_get_sensitive(time)) << "inactive while exposure is automatic";
    });
    waitFor("the preview streaming", [&](std::string* seen) {
        *seen = std::to_string(lines({"STREAMON"}, before).size()) + " STREAMON since the dialog";
        return lines({"STREAMON"}, before).size() == 1;
    });
    check("the preview's mode, and the dialog on the screen", [&] {
        EXPECT_EQ(1u, lines({"/dev/video42 STREAMON YUYV 160x120 1/30"}, before).size())
            << "the mode the grabber opens for a 160 x 120 engine";
        EXPECT_TRUE(lines({"1920x1080"}).empty());
        GdkRectangle frameRect;
        gdk_window_get_frame_extents(gtk_widget_get_window(dialog()), &frameRect);
        const Rect whole{frameRect.x, frameRect.y, frameRect.width, frameRect.height};
        EXPECT_TRUE(inside(whole, screen)) << "the dialog " << describe(whole) << " on a "
                                           << screen.width << "x" << screen.height << " screen";
        for (int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}) {
            const Rect button =
                onScreen(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog()), response));
            EXPECT_TRUE(inside(button, screen)) << "button " << response << " " << describe(button);
        }
        // Everything can be scrolled into view: the camera's controls included.
        GtkAdjustment* outer = scrollOf(frame("Picture"));
        ASSERT_NE(nullptr, outer);
        gtk_adjustment_set_value(outer, gtk_adjustment_get_upper(outer));
    });
    waitFor("the Camera frame scrolled into view", [&](std::string* seen) {
        const Rect camera = onScreen(frame("Camera"));
        const Rect window = onScreen(dialog());
        *seen = "the Camera frame " + describe(camera) + " in the dialog " + describe(window);
        return camera.y + camera.height <= window.y + window.height && camera.y >= window.y;
    });

    // Three wheel clicks down over the contrast slider.
    waitFor("the wheel over the contrast slider", [&](std::string* seen) {
        // The slider in the middle of the dialog's scrolled part, if that scrolls.
        GtkAdjustment* outer = scrollOf(frame("Picture"));
        GtkWidget* view = gtk_widget_get_parent(gtk_widget_get_parent(frame("Picture")));
        while (view && !GTK_IS_SCROLLED_WINDOW(view)) view = gtk_widget_get_parent(view);
        const Rect r = onScreen(control("Camera", "Contrast")), shown = onScreen(view);
        *seen = "slider " + describe(r) + " in the dialog's view " + describe(shown);
        if (r.y < shown.y || r.y + r.height > shown.y + shown.height) {
            gtk_adjustment_set_value(outer,
                gtk_adjustment_get_value(outer) + (r.y + r.height / 2) -
                    (shown.y + shown.height / 2));
            return false;
        }
        // On a screen narrower than the dialog its view scrolls sideways too: the wheel goes
        // to the middle of the slider's part that is in view.
        const int left = std::max(r.x, shown.x),
                  right = std::min(r.x + r.width, shown.x + shown.width);
        if (right - left < 8) {
            GtkAdjustment* across = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(view));
            gtk_adjustment_set_value(across,
                gtk_adjustment_get_value(across) + (r.x + r.width / 2) -
                    (shown.x + shown.width / 2));
            return false;
        }
        const int x = (left + right) / 2, y = r.y + r.height / 2;
        return xsession::shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                   " click 5 click 5 click 5") == 0;
    });
    waitFor("the camera's controls scrolled", [&](std::string* seen) {
        const double at = gtk_adjustment_get_value(scrollOf(control("Camera", "Contrast")));
        *seen = "list at " + std::to_string(at);
        return at > 0;
    });
    check("no control turned by the wheel", [&] {
        EXPECT_TRUE(lines({"S_CTRL"}, before).empty()) << lines({"S_CTRL"}, before).front();
        EXPECT_EQ(32, gtk_range_get_value(GTK_RANGE(control("Camera", "Contrast"))));
    });

    // A key on the slider reaches the camera at once; Escape cancels and puts it back.
    keysOnContrast("Right");
    waitFor("contrast 33 on the camera", [&](std::string* seen) {
        *seen = std::to_string(lines({"S_CTRL"}, before).size()) + " S_CTRL lines";
        return !lines({"S_CTRL contrast 33"}, before).empty();
    });
    typeKeys("Escape");
    settings();

    const std::vector<std::string> set = lines({"S_CTRL"}, before);
    ASSERT_EQ(2u, set.size());
    EXPECT_NE(std::string::npos, set[1].find("/dev/video42 S_CTRL contrast 32")) << set[1];
    EXPECT_EQ(32, deviceContrast()) << "Cancel put the camera back";
    capture::ChannelSettings* stored = nullptr;
    ASSERT_EQ(0, v.GetSettingsPreference(&stored));
    EXPECT_EQ("/dev/video42", stored->source);
    capture::disposeSettings(stored);
}

// OK stores the camera, its identity and the changed control; the next start writes that
// value to the camera (plugged in anew, so at its defaults) before its first frame.
TEST_F(CameraDialog, OkStoresAndTheNextStartSetsItBeforeTheFirstFrame)
{
    keysOnContrast("Right Right Return");
    settings();
    EXPECT_EQ(34, deviceContrast());

    capture::ChannelSettings* stored = nullptr;
    ASSERT_EQ(0, v.GetSettingsPreference(&stored));
    EXPECT_EQ("/dev/video42", stored->source);
    EXPECT_EQ("HD Webcam: HD Webcam", stored->cameraCard);
    EXPECT_EQ("usb-0000:00:14.0-1", stored->cameraBus);
    bool found = false;
    for (const capture::CameraControl& c : stored->controls)
        if (c.id == V4L2_CID_CONTRAST) found = c.value == 34;
    EXPECT_TRUE(found) << "contrast 34 stored";
    capture::disposeSettings(stored);

    v.stop();
    started = false;
    rig->unplug("/dev/video42");
    rig->plug("/dev/video42", "webcam");
    const std::size_t replugged = logSize();
    ASSERT_EQ(0, v.start(160, 120));
    started = true;
    const std::vector<std::string> after = lines({"/dev/video42"}, replugged);
    std::size_t set = after.size(), first = after.size();
    for (std::size_t i = 0; i < after.size(); i++) {
        if (set == after.size() && after[i].find("S_CTRL contrast 34") != std::string::npos)
            set = i;
        if (first == after.size() && after[i].find("first-frame") != std::string::npos) first = i;
    }
    EXPECT_LT(set, first) << "contrast 34 set before the first frame";
    EXPECT_TRUE(lines({"refused"}).empty()) << lines({"refused"}).front();
}

// The second camera chosen in the dialog is stored with its own identity and streams.
TEST_F(CameraDialog, ChosenCameraIsStoredWithItsIdentity)
{
    const std::size_t before = logSize();
    typeKeys("alt+u Down alt+o");
    settings();

    capture::ChannelSettings* stored = nullptr;
    ASSERT_EQ(0, v.GetSettingsPreference(&stored));
    EXPECT_EQ("/dev/video44", stored->source);
    EXPECT_EQ("Full HD webcam: Full HD webcam", stored->cameraCard);
    EXPECT_EQ("usb-0000:00:14.0-3", stored->cameraBus);
    capture::disposeSettings(stored);
    const std::vector<std::string> on = lines({"STREAMON"}, before);
    ASSERT_FALSE(on.empty());
    EXPECT_NE(std::string::npos, on.back().find("/dev/video44 STREAMON MJPG 320x240 1/30"))
        << on.back();
}
