// Camera settings dialog: a modal GTK 3 dialog with a live preview of the chosen source,
// the source choice, the picture controls and a V4L2 camera's own controls.
//
// It runs on the caller's thread, inside the caller's event handling: GTK is initialised on
// first use (with the process locale left alone, so number parsing stays "C"), the engine's
// pipeline is stopped while the preview holds the device, and when the dialog has gone the
// key events that reached its owner's window meanwhile are dropped, so none is acted on
// later. The caller names that window (DialogOwner): this layer knows nothing of its toolkit.
#include <gst/gst.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "grabber_internal.h"
#include "gst_helpers.h"
#include "settings.h"
#include "sources.h"
#include "v4l2_controls.h"

// Xlib after our headers: it defines Status, None and others as macros.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status

namespace capture {

namespace {

constexpr const char* kTitle = "Camera settings";
constexpr int kPreviewWidth = 320, kPreviewHeight = 240;
constexpr int kCameraListHeight = 200; // the camera's controls scroll within this

// GTK on first use; false when no display can be opened.
bool gtkReady()
{
    static bool ready = false, localeKept = false;
    if (ready) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(wayland && *wayland)) return false;
    if (!localeKept) {
        gtk_disable_setlocale();
        localeKept = true;
    }
    ready = gtk_init_check(nullptr, nullptr);
    return ready;
}

// Key presses and releases queued for the owner's window while the dialog was open.
void dropOwnerKeys(const DialogOwner& owner)
{
    Display* display = static_cast<Display*>(owner.xDisplay);
    if (!display) return;
    XSync(display, False);
    XEvent event;
    auto isKey = [](Display*, XEvent* e, XPointer) -> Bool {
        return e->type == KeyPress || e->type == KeyRelease;
    };
    while (XCheckIfEvent(display, &event, isKey, nullptr)) {}
}

void drainGtk()
{
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (GdkDisplay* d = gdk_display_get_default()) gdk_display_sync(d);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

std::string sourceLabel(const std::string& source)
{
    SourceChoice choice = parseSource(source);
    if (choice.kind == SourceKind::Pattern) return "Test pattern";
    if (choice.kind == SourceKind::File) {
        gchar* path = g_filename_from_uri(choice.text.c_str(), nullptr, nullptr);
        gchar* shown = path ? g_filename_display_basename(path)
                            : g_uri_unescape_string(choice.text.c_str(), nullptr);
        std::string label = std::string("Video file: ") + (shown ? shown : "?");
        g_free(shown);
        g_free(path);
        return label;
    }
    return choice.text;
}

class Dialog;

struct ControlWidget {
    Dialog* dialog;
    V4l2Control control;
    GtkWidget* widget;
};

class Dialog {
public:
    Grabber* grabber;
    ChannelSettings chosen;
    std::vector<SourceInfo> sources;
    GtkWidget* window = nullptr;
    GtkWidget* outer = nullptr; // scrolls everything but the buttons
    GtkWidget* previewBox = nullptr;
    GtkWidget* status = nullptr;
    GtkWidget* cameraFrame = nullptr;
    GtkWidget* cameraGrid = nullptr;
    GtkWidget* brightness = nullptr;
    GstElement* pipeline = nullptr;
    GstElement* balance = nullptr;
    GstElement* source = nullptr;
    GstElement* convert = nullptr;
    guint busWatch = 0;
    std::unique_ptr<ControlDevice> device;
    std::vector<std::unique_ptr<ControlWidget>> controlWidgets;
    // Camera controls as they were before the dialog touched them: device -> id -> value.
    std::map<std::string, std::map<std::uint32_t, std::int32_t>> touched;

    Dialog(Grabber* g, const ChannelSettings& current)
        : grabber(g)
        , chosen(clampedSettings(current))
    {
    }

    void build(bool sourceFixed);
    void fitScreen();
    void startPreview();
    void stopPreview();
    void showCameraControls(const std::vector<CameraControl>& known);
    void restoreControls(bool keepChosen);
    void setStatus(const char* text) { gtk_label_set_text(GTK_LABEL(status), text); }
};

//------------------------------------------------------------------------------------------
// Preview: source ! videoconvert ! BGRx ! videobalance ! videoconvert ! gtksink
// The fixed format before videobalance matters: a slider leaving the defaults ends the
// balance's passthrough, and a renegotiation through a free format fails upstream.
//------------------------------------------------------------------------------------------
gboolean onPreviewMessage(GstBus*, GstMessage* msg, gpointer data)
{
    auto* d = static_cast<Dialog*>(data);
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
        GError* err = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(msg, &err, &debug);
        // Said in the dialog; GStreamer's debug text is for developers, not for the user.
        std::string text =
            std::string("No picture from this source: ") + (err ? err->message : "error");
        d->setStatus(text.c_str());
        if (err) g_error_free(err);
        g_free(debug);
        if (d->pipeline) gst_element_set_state(d->pipeline, GST_STATE_NULL);
    } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS && d->pipeline) {
        gst_element_seek_simple(d->pipeline, GST_FORMAT_TIME,
            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
    }
    return TRUE;
}

// The camera in the mode the engine's grabber opens it in, decoded when that is MJPEG, as
// one bin: the preview shows what the engine gets, at its rate.
GstElement* cameraBin(Grabber* grabber, const std::string& path)
{
    const CameraMode mode = cameraModeFor(grabber, path);
    GstElement* camera = newCameraSource(path);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* dec = mode.mjpeg ? gst_element_factory_make("jpegdec", nullptr) : nullptr;
    GstElement* bin = gst_bin_new(nullptr);
    for (GstElement* e : {camera, filter, dec})
        if (e) gst_bin_add(GST_BIN(bin), e);
    if (filter && mode.found) setCaps(filter, mode.caps.c_str());
    GstElement* last = dec ? dec : filter;
    GstPad* pad = last ? gst_element_get_static_pad(last, "src") : nullptr;
    bool ok = camera && filter && (dec || !mode.mjpeg) && gst_element_link(camera, filter) &&
        (!dec || gst_element_link(filter, dec)) && pad &&
        gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
    if (pad) gst_object_unref(pad);
    if (ok) return bin;
    gst_object_unref(bin);
    return nullptr;
}

GstElement* makeSource(Grabber* grabber, const SourceChoice& choice, GstElement* next)
{
    if (choice.kind == SourceKind::Pattern) return newPatternSource(choice.text, 30, nullptr);
    if (choice.kind == SourceKind::Device) return cameraBin(grabber, choice.text);
    if (choice.kind == SourceKind::File) return newFileDecoder(choice.text, next);
    return nullptr;
}

// The preview takes no input. GStreamer's navigation events are of no use here, and the
// video widget fails an assertion on each one before its first frame.
gboolean swallowInput(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

void Dialog::startPreview()
{
    stopPreview();
    setStatus("");
    SourceChoice choice = parseSource(chosen.source);
    // Anything but a regular file (a named pipe, a device) could block the preview's start.
    const std::string path = localPath(choice);
    const std::string problem = path.empty() ? "" : fileProblem(path);
    if (!problem.empty()) {
        setStatus(("No picture from this source: " + problem + ".").c_str());
        return;
    }
    pipeline = gst_pipeline_new("vistel-settings-preview");
    convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* format = gst_element_factory_make("capsfilter", nullptr);
    balance = gst_element_factory_make("videobalance", nullptr);
    GstElement* convert2 = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = gst_element_factory_make("gtksink", nullptr);
    source = convert ? makeSource(grabber, choice, convert) : nullptr;
    for (GstElement* e : {source, convert, format, balance, convert2, sink})
        if (e) gst_bin_add(GST_BIN(pipeline), e);
    if (format) {
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
        g_object_set(format, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
    bool ok = source && convert && format && balance && convert2 && sink &&
        gst_element_link_many(convert, format, balance, convert2, sink, nullptr) &&
        (choice.kind == SourceKind::File || gst_element_link(source, convert));
    if (!ok) {
        setStatus(
            sink ? "No picture from this source." : "No preview: the GTK video sink is missing.");
        gst_object_unref(pipeline);
        pipeline = balance = source = convert = nullptr;
        return;
    }
    g_object_set(balance, "brightness", chosen.brightness, "contrast", chosen.contrast,
        "saturation", chosen.saturation, "hue", chosen.hue, nullptr);

    GtkWidget* video = nullptr;
    g_object_get(sink, "widget", &video, nullptr);
    if (video) {
        for (const char* signal : {"motion-notify-event", "button-press-event",
                 "button-release-event", "scroll-event", "key-press-event", "key-release-event"})
            g_signal_connect(video, signal, G_CALLBACK(swallowInput), nullptr);
        gtk_widget_set_size_request(video, kPreviewWidth, kPreviewHeight);
        gtk_box_pack_start(GTK_BOX(previewBox), video, TRUE, TRUE, 0);
        gtk_widget_show(video);
        g_object_unref(video);
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    busWatch = gst_bus_add_watch(bus, onPreviewMessage, this);
    gst_object_unref(bus);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        setStatus("No picture from this source.");
}

void Dialog::stopPreview()
{
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (busWatch) g_source_remove(busWatch);
    busWatch = 0;
    gst_object_unref(pipeline);
    pipeline = balance = source = convert = nullptr;
    // The sink's widget leaves with the pipeline.
    GList* children = gtk_container_get_children(GTK_CONTAINER(previewBox));
    for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
}

//------------------------------------------------------------------------------------------
// The wheel: over a slider or a menu it scrolls the list or window that holds it, and
// changes no value (scrolling through the camera's controls must not turn them)
//------------------------------------------------------------------------------------------
gboolean scrollInstead(GtkWidget* widget, GdkEventScroll* event, gpointer)
{
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP)
        dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN)
        dy = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        dy = event->delta_y;
    for (GtkWidget* w = gtk_widget_get_parent(widget); w && dy != 0; w = gtk_widget_get_parent(w)) {
        if (!GTK_IS_SCROLLED_WINDOW(w)) continue;
        GtkAdjustment* a = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w));
        const double lo = gtk_adjustment_get_lower(a);
        const double hi = gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a);
        if (hi <= lo) continue; // nothing to scroll here: the one around it
        // The step a scrolled window takes for one notch of the wheel.
        const double v =
            gtk_adjustment_get_value(a) + dy * std::pow(gtk_adjustment_get_page_size(a), 2.0 / 3.0);
        gtk_adjustment_set_value(a, v < lo ? lo : (v > hi ? hi : v));
        break;
    }
    return TRUE;
}

void wheelScrolls(GtkWidget* control)
{
    gtk_widget_add_events(control, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(control, "scroll-event", G_CALLBACK(scrollInstead), nullptr);
}

//------------------------------------------------------------------------------------------
// Picture controls
//------------------------------------------------------------------------------------------
struct PictureControl {
    const char* label;
    const char* property;
    double ChannelSettings::*field;
    double lo, hi;
};

const PictureControl kPicture[] = {
    {"_Brightness", "brightness", &ChannelSettings::brightness, -1, 1},
    {"Co_ntrast", "contrast", &ChannelSettings::contrast, 0, 2},
    {"_Saturation", "saturation", &ChannelSettings::saturation, 0, 2},
    {"_Hue", "hue", &ChannelSettings::hue, -1, 1},
};

void onPictureChanged(GtkRange* range, gpointer data)
{
    auto* d = static_cast<Dialog*>(data);
    const auto* pc =
        static_cast<const PictureControl*>(g_object_get_data(G_OBJECT(range), "control"));
    double v = gtk_range_get_value(range);
    d->chosen.*(pc->field) = v;
    if (d->balance) g_object_set(d->balance, pc->property, v, nullptr);
}

//------------------------------------------------------------------------------------------
// Camera controls (V4L2 devices)
//------------------------------------------------------------------------------------------
void setCameraControl(ControlWidget* cw, std::int32_t value)
{
    Dialog* d = cw->dialog;
    if (!d->device) return;
    auto& before = d->touched[d->chosen.source];
    if (!before.count(cw->control.id)) before[cw->control.id] = cw->control.value;
    d->device->set(cw->control.id, value);
    for (CameraControl& c : d->chosen.controls)
        if (c.id == cw->control.id) c.value = value;
    // Auto modes switch other controls on and off.
    std::vector<V4l2Control> now = d->device->list();
    for (auto& other : d->controlWidgets)
        for (const V4l2Control& n : now)
            if (n.id == other->control.id) gtk_widget_set_sensitive(other->widget, !n.inactive);
}

void onControlScale(GtkRange* r, gpointer data)
{
    setCameraControl(static_cast<ControlWidget*>(data), std::int32_t(gtk_range_get_value(r)));
}
void onControlToggle(GtkToggleButton* b, gpointer data)
{
    setCameraControl(static_cast<ControlWidget*>(data), gtk_toggle_button_get_active(b) ? 1 : 0);
}
void onControlButton(GtkButton*, gpointer data)
{
    setCameraControl(static_cast<ControlWidget*>(data), 1);
}
void onControlMenu(GtkComboBox* box, gpointer data)
{
    auto* cw = static_cast<ControlWidget*>(data);
    int i = gtk_combo_box_get_active(box);
    if (i >= 0 && std::size_t(i) < cw->control.menu.size())
        setCameraControl(cw, std::int32_t(cw->control.menu[std::size_t(i)].value));
}

// Known: the stored controls of this source, shown when the device cannot be asked.
void Dialog::showCameraControls(const std::vector<CameraControl>& known)
{
    controlWidgets.clear();
    GList* children = gtk_container_get_children(GTK_CONTAINER(cameraGrid));
    for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    device.reset();
    chosen.controls = known;

    SourceChoice choice = parseSource(chosen.source);
    if (choice.kind == SourceKind::Device) device = std::make_unique<ControlDevice>(choice.text);
    std::vector<V4l2Control> controls = device ? device->list() : std::vector<V4l2Control>{};
    if (!controls.empty()) chosen.controls = storedControls(controls);
    // The camera's identity goes with its path, as the camera gives it; one that cannot be
    // asked keeps the identity it was listed or stored with.
    if (choice.kind != SourceKind::Device) chosen.cameraCard = chosen.cameraBus = "";
    if (device && device->identity().capture) {
        chosen.cameraCard = device->identity().card;
        chosen.cameraBus = device->identity().bus;
    }

    int row = 0;
    for (const V4l2Control& c : controls) {
        auto cw = std::make_unique<ControlWidget>(ControlWidget{this, c, nullptr});
        GtkWidget* w = nullptr;
        if (c.kind == ControlKind::Integer) {
            double step = double(c.step);
            w = gtk_scale_new_with_range(
                GTK_ORIENTATION_HORIZONTAL, double(c.minimum), double(c.maximum), step);
            gtk_scale_set_digits(GTK_SCALE(w), 0);
            gtk_range_set_increments(GTK_RANGE(w), step, step * 10);
            gtk_range_set_value(GTK_RANGE(w), c.value);
            g_signal_connect(w, "value-changed", G_CALLBACK(onControlScale), cw.get());
        } else if (c.kind == ControlKind::Boolean) {
            w = gtk_check_button_new();
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c.value != 0);
            g_signal_connect(w, "toggled", G_CALLBACK(onControlToggle), cw.get());
        } else if (c.kind == ControlKind::Menu) {
            w = gtk_combo_box_text_new();
            int active = -1, i = 0;
            for (const MenuItem& m : c.menu) {
                gchar* label = g_utf8_make_valid(m.label.c_str(), -1);
                gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), label);
                g_free(label);
                if (m.value == c.value) active = i;
                i++;
            }
            gtk_combo_box_set_active(GTK_COMBO_BOX(w), active);
            g_signal_connect(w, "changed", G_CALLBACK(onControlMenu), cw.get());
        } else {
            w = gtk_button_new_with_label("Do");
            g_signal_connect(w, "clicked", G_CALLBACK(onControlButton), cw.get());
        }
        gchar* text = g_utf8_make_valid(c.label.c_str(), -1);
        GtkWidget* label = gtk_label_new(text);
        g_free(text);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_widget_set_hexpand(w, TRUE);
        gtk_widget_set_sensitive(w, !c.inactive);
        wheelScrolls(w);
        gtk_grid_attach(GTK_GRID(cameraGrid), label, 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(cameraGrid), w, 1, row, 1, 1);
        cw->widget = w;
        controlWidgets.push_back(std::move(cw));
        row++;
    }
    gtk_widget_show_all(cameraGrid);
    gtk_widget_set_visible(cameraFrame, row > 0);
}

// Puts back the camera controls the dialog changed; with keepChosen, those of the chosen
// source stay as set (the engine applies them again anyway).
void Dialog::restoreControls(bool keepChosen)
{
    device.reset();
    for (const auto& [path, values] : touched) {
        if (keepChosen && path == chosen.source) continue;
        std::vector<CameraControl> before;
        for (const auto& [id, value] : values) before.push_back({id, "", value});
        // Values first, while the modes the dialog may have switched still let them in.
        ControlDevice(parseSource(path).text).setStored(before, ControlOrder::ValuesFirst);
    }
}

//------------------------------------------------------------------------------------------
// The window
//------------------------------------------------------------------------------------------
void onSourceChanged(GtkComboBox* box, gpointer data)
{
    auto* d = static_cast<Dialog*>(data);
    int i = gtk_combo_box_get_active(box);
    if (i < 0 || std::size_t(i) >= d->sources.size()) return;
    d->stopPreview(); // the device is free before its controls are read or another opens
    d->chosen.source = d->sources[std::size_t(i)].source;
    d->chosen.cameraCard = d->sources[std::size_t(i)].card;
    d->chosen.cameraBus = d->sources[std::size_t(i)].bus;
    d->showCameraControls({});
    d->startPreview();
}

GtkWidget* framed(const char* title, GtkWidget* child)
{
    GtkWidget* frame = gtk_frame_new(title);
    gtk_container_set_border_width(GTK_CONTAINER(child), 6);
    gtk_container_add(GTK_CONTAINER(frame), child);
    return frame;
}

void Dialog::build(bool sourceFixed)
{
    window = gtk_dialog_new_with_buttons(kTitle, nullptr, GTK_DIALOG_MODAL, "_Cancel",
        GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    // The preview and the source on the left, the controls on the right, all in a window
    // that scrolls when the screen is too small for it (fitScreen).
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(window));
    outer = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(
        GTK_SCROLLED_WINDOW(outer), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(outer), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(outer), TRUE);
    gtk_box_pack_start(GTK_BOX(content), outer, TRUE, TRUE, 0);
    GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(columns), 8);
    gtk_container_add(GTK_CONTAINER(outer), columns);
    GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    GtkWidget* right = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_box_pack_start(GTK_BOX(columns), left, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(columns), right, TRUE, TRUE, 0);

    previewBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(previewBox, kPreviewWidth, kPreviewHeight);
    gtk_box_pack_start(GTK_BOX(left), previewBox, FALSE, FALSE, 0);
    status = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(status), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(status), 40);
    gtk_box_pack_start(GTK_BOX(left), status, FALSE, FALSE, 0);

    // Source choice: the cameras, the pattern, and the source in use when it is another one.
    sources = listSources();
    bool listed = false;
    for (const SourceInfo& s : sources)
        listed = listed || parseSource(s.source).text == parseSource(chosen.source).text;
    if (!listed && !chosen.source.empty())
        sources.push_back({sourceLabel(chosen.source), chosen.source, "", ""});
    GtkWidget* combo = gtk_combo_box_text_new();
    wheelScrolls(combo);
    int active = 0, i = 0;
    for (const SourceInfo& s : sources) {
        gchar* name =
            g_utf8_make_valid(s.name.empty() ? sourceLabel(s.source).c_str() : s.name.c_str(), -1);
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), name);
        g_free(name);
        if (parseSource(s.source).text == parseSource(chosen.source).text) active = i;
        i++;
    }
    if (chosen.source.empty() && !sources.empty()) chosen.source = sources[0].source;
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
    if (sourceFixed) {
        gtk_widget_set_sensitive(combo, FALSE);
        gtk_widget_set_tooltip_text(combo, "Chosen by VISTEL_SOURCE for this run");
    }
    GtkWidget* sourceRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* sourceLabelWidget = gtk_label_new_with_mnemonic("So_urce");
    gtk_label_set_mnemonic_widget(GTK_LABEL(sourceLabelWidget), combo);
    gtk_box_pack_start(GTK_BOX(sourceRow), sourceLabelWidget, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(sourceRow), combo, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(left), sourceRow, FALSE, FALSE, 0);

    GtkWidget* picture = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(picture), 8);
    int row = 0;
    for (const PictureControl& pc : kPicture) {
        GtkWidget* label = gtk_label_new_with_mnemonic(pc.label);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, pc.lo, pc.hi, 0.01);
        gtk_scale_set_digits(GTK_SCALE(scale), 2);
        gtk_range_set_increments(GTK_RANGE(scale), 0.01, 0.1);
        gtk_range_set_value(GTK_RANGE(scale), chosen.*(pc.field));
        gtk_widget_set_hexpand(scale, TRUE);
        gtk_widget_set_size_request(scale, 240, -1);
        gtk_label_set_mnemonic_widget(GTK_LABEL(label), scale);
        g_object_set_data(G_OBJECT(scale), "control", const_cast<PictureControl*>(&pc));
        g_signal_connect(scale, "value-changed", G_CALLBACK(onPictureChanged), this);
        wheelScrolls(scale);
        gtk_grid_attach(GTK_GRID(picture), label, 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(picture), scale, 1, row, 1, 1);
        if (row == 0) brightness = scale;
        row++;
    }
    gtk_box_pack_start(GTK_BOX(right), framed("Picture", picture), FALSE, FALSE, 0);

    cameraGrid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(cameraGrid), 8);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(
        GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroll), kCameraListHeight);
    gtk_container_add(GTK_CONTAINER(scroll), cameraGrid);
    cameraFrame = framed("Camera", scroll);
    gtk_box_pack_start(GTK_BOX(right), cameraFrame, TRUE, TRUE, 0);

    gtk_widget_show_all(content);
    g_signal_connect(combo, "changed", G_CALLBACK(onSourceChanged), this);
}

// The scrolled part at most as large as the screen's work area leaves room for: the
// buttons and window frame stay on the screen, and the rest scrolls on a small screen.
void Dialog::fitScreen()
{
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // What the dialog adds around the scrolled part: its buttons, borders and, under a
    // window manager, a title bar.
    GtkRequisition whole, inner;
    gtk_widget_get_preferred_size(window, nullptr, &whole);
    gtk_widget_get_preferred_size(outer, nullptr, &inner);
    const int frameWidth = whole.width - inner.width + 16;
    const int frameHeight = whole.height - inner.height + 48;
    gtk_scrolled_window_set_max_content_width(
        GTK_SCROLLED_WINDOW(outer), std::max(100, area.width - frameWidth));
    gtk_scrolled_window_set_max_content_height(
        GTK_SCROLLED_WINDOW(outer), std::max(100, area.height - frameHeight));
}

// Keeps the dialog above its owner's window, full screen or not, under a window manager.
GdkWindow* stayAboveOwner(GtkWidget* window, const DialogOwner& owner)
{
    GdkDisplay* display = gtk_widget_get_display(window);
    if (!owner.xWindow || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    gdk_x11_display_error_trap_push(display);
    GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, Window(owner.xWindow));
    gdk_x11_display_error_trap_pop_ignored(display);
    if (parent) gdk_window_set_transient_for(gtk_widget_get_window(window), parent);
    return parent;
}

} // namespace

Status settingsDialog(Grabber* grabber, VideoChannel* channel, const DialogOwner& owner)
{
    if (!grabber) return kParamErr;
    if (!gtkReady()) return kNoDisplay;
    ensureGstreamer();

    Dialog d(grabber, currentSettings(grabber));
    std::vector<CameraControl> known = d.chosen.controls;
    suspendGrabber(grabber);

    d.build(sourceFixed(grabber));
    d.showCameraControls(known);
    d.fitScreen();
    gtk_widget_realize(d.window);
    GdkWindow* parent = stayAboveOwner(d.window, owner);
    d.startPreview();
    gtk_widget_grab_focus(d.brightness);
    gtk_window_present(GTK_WINDOW(d.window));

    bool ok = gtk_dialog_run(GTK_DIALOG(d.window)) == GTK_RESPONSE_OK;

    d.stopPreview();
    d.restoreControls(ok);
    if (ok) setChannelSettings(grabber, channel, d.chosen);
    resumeGrabber(grabber);
    gtk_widget_destroy(d.window);
    d.controlWidgets.clear();
    if (parent) g_object_unref(parent);
    drainGtk();
    dropOwnerKeys(owner);
    return kOk;
}

} // namespace capture
