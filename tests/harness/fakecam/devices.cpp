// fakecam_devices: lists what GStreamer's device monitor finds among video sources, one
// line each: "<display name>|<device.api>|<device.path>|<caps>" (run under fakecam-run).
#include <gst/gst.h>

#include <cstdio>

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_set_show_all_devices(monitor, TRUE);
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    // The monitor is never started; asking a stopped monitor probes the providers once, which is
    // enough for a one-time listing.
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* l = devices; l; l = l->next) {
        GstDevice* device = GST_DEVICE(l->data);
        GstStructure* props = gst_device_get_properties(device);
        gchar* name = gst_device_get_display_name(device);
        GstCaps* caps = gst_device_get_caps(device);
        // The empty text is duplicated too, so that g_free fits both cases.
        gchar* capsText = caps ? gst_caps_to_string(caps) : g_strdup("");
        // Both strings belong to props, so props may be freed only after the line is printed. A
        // missing property prints as an empty field, which keeps the number of separators
        // constant.
        const char* api = props ? gst_structure_get_string(props, "device.api") : nullptr;
        const char* path = props ? gst_structure_get_string(props, "device.path") : nullptr;
        std::printf("%s|%s|%s|%s\n", name, api ? api : "", path ? path : "", capsText);
        g_free(capsText);
        if (caps) gst_caps_unref(caps);
        g_free(name);
        if (props) gst_structure_free(props);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return 0;
}
