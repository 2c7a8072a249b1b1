/* A GStreamer device provider for tests ("fakecamdeviceprovider"): presents the emulated
 * cameras to the device monitor the way the V4L2 provider presents real ones, which it
 * cannot do here (it learns of devices from udev). Load it through GST_PLUGIN_PATH in a
 * process that has the emulator preloaded.
 *
 * The nodes it looks at are those in $FAKECAM_DIR/cameras and the node numbered one above
 * each (where a UVC camera puts its metadata node). Like the V4L2 provider it opens each,
 * keeps those whose device_caps hold V4L2_CAP_VIDEO_CAPTURE, and gives each device the
 * class "Video/Source", the card name as its display name, the caps v4l2src reports, the
 * properties device.api "v4l2", device.path and v4l2.device.*, and a v4l2src as element.
 * The list is read when the monitor probes or starts; it does not follow later changes. */
#include <gst/gst.h>

#include <ctype.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

typedef struct {
    GstDevice parent;
    gchar* path;
} FakecamDevice;
typedef struct {
    GstDeviceClass parent_class;
} FakecamDeviceClass;
G_DEFINE_TYPE(FakecamDevice, fakecam_device, GST_TYPE_DEVICE)

typedef struct {
    GstDeviceProvider parent;
} FakecamProvider;
typedef struct {
    GstDeviceProviderClass parent_class;
} FakecamProviderClass;
G_DEFINE_TYPE(FakecamProvider, fakecam_provider, GST_TYPE_DEVICE_PROVIDER)

/*------------------------------------------------------------------------------------------
 * Devices
 *------------------------------------------------------------------------------------------*/
static GstElement* fakecam_device_create_element(GstDevice* device, const gchar* name)
{
    GstElement* src = gst_element_factory_make("v4l2src", name);
    if (src) g_object_set(src, "device", ((FakecamDevice*)device)->path, NULL);
    return src;
}

static gboolean fakecam_device_reconfigure_element(GstDevice* device, GstElement* element)
{
    g_object_set(element, "device", ((FakecamDevice*)device)->path, NULL);
    return TRUE;
}

static void fakecam_device_finalize(GObject* object)
{
    g_free(((FakecamDevice*)object)->path);
    G_OBJECT_CLASS(fakecam_device_parent_class)->finalize(object);
}

static void fakecam_device_class_init(FakecamDeviceClass* klass)
{
    GST_DEVICE_CLASS(klass)->create_element = fakecam_device_create_element;
    GST_DEVICE_CLASS(klass)->reconfigure_element = fakecam_device_reconfigure_element;
    G_OBJECT_CLASS(klass)->finalize = fakecam_device_finalize;
}

static void fakecam_device_init(FakecamDevice* device) { (void)device; }

/* The caps v4l2src offers for the node, read with the device open. */
static GstCaps* probe_caps(const char* path)
{
    GstElement* src = gst_element_factory_make("v4l2src", NULL);
    GstCaps* caps = NULL;
    if (!src) return NULL;
    g_object_set(src, "device", path, NULL);
    if (gst_element_set_state(src, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS) {
        GstPad* pad = gst_element_get_static_pad(src, "src");
        caps = gst_pad_query_caps(pad, NULL);
        gst_object_unref(pad);
    }
    gst_element_set_state(src, GST_STATE_NULL);
    gst_object_unref(src);
    return caps;
}

static GstDevice* probe_node(const char* path)
{
    struct v4l2_capability cap;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return NULL;
    memset(&cap, 0, sizeof cap);
    int ok = ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    close(fd);
    guint32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!ok || !(caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE))) return NULL;

    GstCaps* formats = probe_caps(path);
    if (!formats || gst_caps_is_empty(formats)) {
        if (formats) gst_caps_unref(formats);
        return NULL;
    }
    GstStructure* props = gst_structure_new("v4l2deviceprovider", "device.path", G_TYPE_STRING,
        path, "udev-probed", G_TYPE_BOOLEAN, FALSE, "device.api", G_TYPE_STRING, "v4l2",
        "v4l2.device.driver", G_TYPE_STRING, (const char*)cap.driver, "v4l2.device.card",
        G_TYPE_STRING, (const char*)cap.card, "v4l2.device.bus_info", G_TYPE_STRING,
        (const char*)cap.bus_info, "v4l2.device.version", G_TYPE_UINT, cap.version,
        "v4l2.device.capabilities", G_TYPE_UINT, cap.capabilities, "v4l2.device.device_caps",
        G_TYPE_UINT, cap.device_caps, NULL);
    GstDevice* device =
        g_object_new(fakecam_device_get_type(), "display-name", (const char*)cap.card, "caps",
            formats, "device-class", "Video/Source", "properties", props, NULL);
    ((FakecamDevice*)device)->path = g_strdup(path);
    gst_structure_free(props);
    gst_caps_unref(formats);
    return device;
}

/*------------------------------------------------------------------------------------------
 * Provider
 *------------------------------------------------------------------------------------------*/
/* The node numbered one above path (/dev/video42 -> /dev/video43); NULL without a number. */
static gchar* sibling_node(const char* path)
{
    size_t len = strlen(path), i = len;
    while (i > 0 && isdigit((unsigned char)path[i - 1])) i--;
    if (i == len || len - i > 6) return NULL;
    return g_strdup_printf("%.*s%ld", (int)i, path, strtol(path + i, NULL, 10) + 1);
}

static void add_candidate(GPtrArray* nodes, const char* path)
{
    for (guint i = 0; i < nodes->len; i++)
        if (strcmp(g_ptr_array_index(nodes, i), path) == 0) return;
    g_ptr_array_add(nodes, g_strdup(path));
}

static GList* fakecam_provider_probe(GstDeviceProvider* provider)
{
    (void)provider;
    const char* dir = g_getenv("FAKECAM_DIR");
    gchar *file, *text = NULL;
    GList* devices = NULL;
    if (!dir) return NULL;
    file = g_build_filename(dir, "cameras", NULL);
    if (g_file_get_contents(file, &text, NULL, NULL)) {
        GPtrArray* nodes = g_ptr_array_new_with_free_func(g_free);
        gchar** lines = g_strsplit(text, "\n", -1);
        for (gchar** l = lines; *l; l++) {
            char path[512];
            gchar* hash = strchr(*l, '#');
            if (hash) *hash = 0;
            if (sscanf(*l, "%511s", path) != 1) continue;
            gchar* sibling = sibling_node(path);
            add_candidate(nodes, path);
            if (sibling) add_candidate(nodes, sibling);
            g_free(sibling);
        }
        g_strfreev(lines);
        for (guint i = 0; i < nodes->len; i++) {
            GstDevice* device = probe_node(g_ptr_array_index(nodes, i));
            if (device)
                devices = g_list_append(devices, device); /* floating, as probe returns them */
        }
        g_ptr_array_free(nodes, TRUE);
    }
    g_free(text);
    g_free(file);
    return devices;
}

static void fakecam_provider_class_init(FakecamProviderClass* klass)
{
    GstDeviceProviderClass* dp = GST_DEVICE_PROVIDER_CLASS(klass);
    dp->probe = fakecam_provider_probe;
    gst_device_provider_class_set_static_metadata(dp, "Emulated V4L2 camera provider",
        "Source/Video", "Lists the emulated V4L2 cameras of the tests", "Vistel tests");
}

static void fakecam_provider_init(FakecamProvider* provider) { (void)provider; }

static gboolean plugin_init(GstPlugin* plugin)
{
    return gst_device_provider_register(
        plugin, "fakecamdeviceprovider", GST_RANK_PRIMARY, fakecam_provider_get_type());
}

/* The descriptor GST_PLUGIN_DEFINE would make, spelled out in full. */
GST_PLUGIN_EXPORT const GstPluginDesc gst_plugin_desc = {GST_VERSION_MAJOR, GST_VERSION_MINOR,
    "fakecamprovider", "Device provider for the emulated cameras of the tests", plugin_init, "1.0",
    "unknown", "fakecamprovider", "vistel-tests", "vistel", NULL, {NULL, NULL, NULL, NULL}};
