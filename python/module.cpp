// The Python module vistel: the whole engine as the class vistel.Engine, its images as
// NumPy views of the engine's own buffers, its glob results as NumPy arrays.
//
// Every engine call goes through withEngine (GIL held, for quick calls) or
// withEngineReleased (GIL released, for calls that work on whole frames or wait). Both
// take the engine's lock, so threads never work on one engine at once and close() waits
// for a running update(); both raise once the engine is closed. Results are copied out of
// the engine under the lock and become Python objects after it is released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine_handle.h"
#include "vistel.h"

namespace py = pybind11;

// An injection source: taken as given and checked by injectionSource, so that a wrong
// argument gets a message naming what was expected. Signatures show it as numpy.ndarray.
struct SourceArgument {
    py::object object;
};

namespace pybind11::detail {
template <> struct type_caster<SourceArgument> {
    PYBIND11_TYPE_CASTER(SourceArgument, const_name("numpy.ndarray[numpy.uint8]"));
    bool load(handle src, bool)
    {
        value.object = reinterpret_borrow<object>(src);
        return true;
    }
    static handle cast(const SourceArgument& s, return_value_policy, handle)
    {
        return s.object.inc_ref();
    }
};
} // namespace pybind11::detail

namespace {

//------------------------------------------------------------------------------------------
// Calling the engine
//------------------------------------------------------------------------------------------
void requireOpen(const EngineHandle& e)
{
    if (!e.isOpen()) throw std::runtime_error("the vistel.Engine is closed");
}

// op(engine) under the engine's lock, with the GIL held. When another thread holds the
// lock (in an update()), the GIL is released while waiting for it.
template <typename Op> auto withEngine(EngineHandle& e, Op op) -> decltype(op(e.engine()))
{
    std::unique_lock<std::mutex> lock(e.lock(), std::try_to_lock);
    if (!lock.owns_lock()) {
        py::gil_scoped_release released;
        lock.lock();
    }
    requireOpen(e);
    return op(e.engine());
}

// op(engine) under the engine's lock, with the GIL released: other Python threads run
// meanwhile. op must not touch Python objects.
template <typename Op> auto withEngineReleased(EngineHandle& e, Op op) -> decltype(op(e.engine()))
{
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(e.lock());
    requireOpen(e);
    return op(e.engine());
}

void closeEngine(EngineHandle& e)
{
    std::unique_lock<std::mutex> lock(e.lock(), std::try_to_lock);
    if (!lock.owns_lock()) {
        py::gil_scoped_release released;
        lock.lock();
    }
    e.close();
}

//------------------------------------------------------------------------------------------
// Arrays out
//------------------------------------------------------------------------------------------
// A glob pixel or edge point with the index of its glob (0 = the first glob of the
// detection) in place of the engine's first/last marker.
struct GlobPoint {
    std::int32_t x, y, glob;
};

// A read-only view of one of the engine's images. The view holds the ImageStore, which
// owns the buffer once the engine has stopped.
py::array imageView(EngineHandle& e, unsigned char* ImageStore::*image, bool rgb)
{
    requireOpen(e);
    auto store = e.images();
    const py::ssize_t h = e.height(), w = e.width();
    std::vector<py::ssize_t> shape{h, w}, strides{w, 1};
    if (rgb) {
        shape = {h, w, 3};
        strides = {3 * w, 3, 1};
    }
    py::capsule keeper(new std::shared_ptr<ImageStore>(store),
        [](void* p) { delete static_cast<std::shared_ptr<ImageStore>*>(p); });
    py::array view(py::dtype::of<std::uint8_t>(), shape, strides, (*store).*image, keeper);
    py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return view;
}

// An int32 array of the given shape holding a copy of the records.
template <typename Record>
py::array_t<std::int32_t> intArray(
    const std::vector<Record>& records, std::vector<py::ssize_t> shape)
{
    static_assert(sizeof(Record) % sizeof(std::int32_t) == 0, "records are packed ints");
    py::array_t<std::int32_t> a(shape);
    if (!records.empty())
        std::memcpy(a.mutable_data(), records.data(), records.size() * sizeof(Record));
    return a;
}

// The glob of every record of the glob pixel list: a record with the first-marker bit (1,
// or 3 for a glob of one pixel) opens the next glob.
std::vector<int> globOfRecords(const std::vector<GlobPixel>& pixels)
{
    std::vector<int> glob(pixels.size());
    int g = -1;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i].marker & 1) ++g;
        glob[i] = g;
    }
    return glob;
}

py::array_t<GlobPoint> pointArray(const std::vector<GlobPoint>& points)
{
    py::array_t<GlobPoint> a(py::ssize_t(points.size()));
    if (!points.empty())
        std::memcpy(a.mutable_data(), points.data(), points.size() * sizeof(GlobPoint));
    return a;
}

struct GlobList {
    std::vector<GlobPixel> pixels;
    std::vector<EdgePoint> edges;
};

std::vector<GlobPixel> copyPixels(Vistel& v)
{
    return std::vector<GlobPixel>(v.globPixels(), v.globPixels() + v.globPixelsCount());
}

py::array pixelArray(const std::vector<GlobPixel>& pixels)
{
    std::vector<int> glob = globOfRecords(pixels);
    std::vector<GlobPoint> points(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) points[i] = {pixels[i].x, pixels[i].y, glob[i]};
    return pointArray(points);
}

// Edge points are sampled from the glob pixel list in its order, so each one is found by
// walking that list forward; a point not found there (none is) gets glob -1.
py::array edgeArray(const GlobList& list)
{
    std::vector<int> glob = globOfRecords(list.pixels);
    std::vector<GlobPoint> points(list.edges.size());
    std::size_t at = 0;
    for (std::size_t k = 0; k < list.edges.size(); ++k) {
        const EdgePoint& p = list.edges[k];
        std::size_t i = at;
        while (i < list.pixels.size() && (list.pixels[i].x != p.x || list.pixels[i].y != p.y)) ++i;
        if (i < list.pixels.size()) {
            points[k] = {p.x, p.y, glob[i]};
            at = i + 1;
        } else {
            points[k] = {p.x, p.y, -1};
        }
    }
    return pointArray(points);
}

//------------------------------------------------------------------------------------------
// Arrays in
//------------------------------------------------------------------------------------------
// The pixels of an injection source: a C-contiguous uint8 ndarray of shape
// (height, width, channels). Anything else raises TypeError or ValueError.
struct Source {
    py::array array; // holds the pixels while they are read
    int width, height;
};

Source injectionSource(const char* op, py::handle obj, int channels)
{
    std::string expected = std::string(op) +
        "() expects a C-contiguous numpy.ndarray of dtype uint8 and shape (height, width, " +
        std::to_string(channels) + ")";
    if (!py::isinstance<py::array>(obj))
        throw py::type_error(expected + ", got " + std::string(py::str(py::type::of(obj))));
    auto a = py::reinterpret_borrow<py::array>(obj);
    py::dtype dt = a.dtype();
    if (dt.kind() != 'u' || dt.itemsize() != 1 || dt.has_fields())
        throw py::type_error(expected + ", got dtype " + std::string(py::str(dt)));
    std::string shape =
        py::str(py::tuple(py::cast(std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()))));
    if (a.ndim() != 3 || a.shape(2) != channels)
        throw py::value_error(expected + ", got shape " + shape);
    if (!(a.flags() & py::array::c_style))
        throw py::value_error(
            expected + ", got a non-contiguous array (numpy.ascontiguousarray makes one)");
    if (a.shape(0) > INT_MAX || a.shape(1) > INT_MAX)
        throw py::value_error(expected + " with sides up to 2147483647, got shape " + shape);
    return {a, int(a.shape(1)), int(a.shape(0))};
}

template <typename Hijack>
void inject(EngineHandle& e, const char* op, const SourceArgument& arg, int channels, Hijack hijack)
{
    Source s = injectionSource(op, arg.object, channels);
    auto* pixels = static_cast<unsigned char*>(const_cast<void*>(s.array.data()));
    withEngine(e, [&](Vistel& v) { (v.*hijack)(s.width, s.height, pixels); });
}

//------------------------------------------------------------------------------------------
// The settings dialog
//------------------------------------------------------------------------------------------
// GTK works on one thread: the first that opened the dialog.
std::mutex dialogMutex;
bool dialogOpened = false;
std::thread::id dialogThread;

void openSettings(EngineHandle& e)
{
    {
        std::lock_guard<std::mutex> lock(dialogMutex);
        if (!dialogOpened) {
            dialogOpened = true;
            dialogThread = std::this_thread::get_id();
        } else if (dialogThread != std::this_thread::get_id()) {
            throw std::runtime_error("settings() shows a GTK dialog, and GTK works on one thread: "
                                     "call it from the thread that called it first");
        }
    }
    withEngineReleased(e, [](Vistel& v) { v.settings(); });
}

//------------------------------------------------------------------------------------------
// Docstrings
//------------------------------------------------------------------------------------------
const char* kModuleDoc =
    R"(Vistel vision engine: camera frames, an adaptive background and glob tracking.

    import vistel
    with vistel.Engine(640, 480) as engine:
        engine.track_not_color(0, 0, 0, 60)  # pixels that differ from the background
        engine.adaptivity = 5.0              # the background follows the picture slowly
        for _ in range(100):
            engine.update()
            print(engine.boxes)              # one row (min_x, min_y, max_x, max_y) per glob

Images are read-only NumPy views of the engine's own buffers (no copy), overwritten in
place by every update(); glob results are new arrays at every read. The picture source is
chosen by the environment variable VISTEL_SOURCE when the engine starts: "pattern" (the
built-in test pattern), a device path such as /dev/video2, or a video file.)";

const char* kEngineDoc = R"(One vision engine with its own camera.

Engine(width, height) brings the camera up at width x height pixels; close(), or leaving a
`with` block, stops it. Several engines may run at once, each with its own camera. Every
call after close() raises RuntimeError; arrays read before close() stay valid.

Each update() takes the newest camera frame (or the picture given to inject()), converts it
to the RGB image `camera`, moves the background `retina` toward it by 1/adaptivity of the
way, forms `difference` = |camera - retina| per channel, marks in `mask` the pixels whose
difference lies near (track_color) or away from (track_not_color) the tracked colour, and,
while find_globs is True, finds the globs of the mask: `boxes`, `centers`, `pixels`, and on
demand edge_points() and quads().

The engine may be used from several threads: its calls are serialised, and update(),
quads() and settings() let other Python threads run while they work.)";

} // namespace

PYBIND11_MODULE(vistel, m)
{
    m.doc() = kModuleDoc;
    m.attr("__version__") = VISTEL_VERSION;
    PYBIND11_NUMPY_DTYPE(GlobPoint, x, y, glob);

    py::class_<EngineHandle> engine(m, "Engine", kEngineDoc);

    //--------------------------------------------------------------------------------------
    // Life cycle
    //--------------------------------------------------------------------------------------
    engine.def(py::init([](int width, int height) {
        if (width <= 0 || height <= 0)
            throw py::value_error("Engine(width, height) needs a positive width and height, got " +
                std::to_string(width) + " x " + std::to_string(height));
        // The engine holds at most 8192 x 8192 pixels; the capture surface at most 16384
        // pixels on a side (wider engines would read a surface that is not there).
        if ((long long)width * height > (1LL << 26) || width > 16384 || height > 16384)
            throw py::value_error("Engine(width, height) takes at most 8192 x 8192 pixels and "
                                  "16384 on a side, got " +
                std::to_string(width) + " x " + std::to_string(height));
        auto handle = std::make_unique<EngineHandle>();
        bool opened;
        {
            py::gil_scoped_release released; // bringing a camera up waits for its first frame
            opened = handle->open(width, height);
        }
        if (!opened) throw std::bad_alloc();
        return handle;
    }),
        py::arg("width"), py::arg("height"),
        "Starts an engine of width x height pixels and brings its camera up.\n\n"
        "start_status tells whether frames flow. Raises ValueError for a size that is not\n"
        "positive or too large, MemoryError when the buffers cannot be had.");
    engine.def("close", closeEngine,
        "Stops the engine: closes the camera and frees its buffers. Arrays already read stay\n"
        "valid. Calling it again does nothing.");
    engine.def_property_readonly(
        "closed", [](EngineHandle& e) { return !e.isOpen(); }, "True after close().");
    engine.def(
        "__enter__",
        [](EngineHandle& e) -> EngineHandle& {
            requireOpen(e);
            return e;
        },
        py::return_value_policy::reference_internal, "Returns the engine itself.");
    engine.def(
        "__exit__", [](EngineHandle& e, py::args) { closeEngine(e); }, "Closes the engine.");
    engine.def("__repr__", [](EngineHandle& e) {
        return "<vistel.Engine " + std::to_string(e.width()) + "x" + std::to_string(e.height()) +
            (e.isOpen() ? "" : ", closed") + ">";
    });
    engine.def_property_readonly(
        "start_status",
        [](EngineHandle& e) { return withEngine(e, [&](Vistel&) { return e.startStatus(); }); },
        "What starting the camera returned: 0 when frames flow, negative when no source\n"
        "started (the engine then runs on black frames, or injected ones).");

    //--------------------------------------------------------------------------------------
    // Per frame
    //--------------------------------------------------------------------------------------
    engine.def(
        "update", [](EngineHandle& e) { withEngineReleased(e, [](Vistel& v) { v.update(); }); },
        "Runs one frame: grab (or take the injected picture), convert, retina, difference,\n"
        "mask and, while find_globs is True, glob detection. Other Python threads run\n"
        "meanwhile. The images change in place.");
    engine.def(
        "adapt", [](EngineHandle& e) { withEngine(e, [](Vistel& v) { v.adapt(); }); },
        "Makes the background (retina) equal to the current camera image.");

    //--------------------------------------------------------------------------------------
    // Tuning
    //--------------------------------------------------------------------------------------
    engine.def_property(
        "adaptivity",
        [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.adaptRate; }); },
        [](EngineHandle& e, float rate) { withEngine(e, [&](Vistel& v) { v.adaptivity(rate); }); },
        "Divisor of the retina's step toward the camera image per update(): 1 copies the\n"
        "picture, 5 moves a fifth of the way, 0 (the start value) keeps the retina fixed.");
    engine.def(
        "track_color",
        [](EngineHandle& e, int red, int green, int blue, int tolerance) {
            withEngine(e, [&](Vistel& v) { v.trackColor(red, green, blue, tolerance); });
        },
        py::arg("red"), py::arg("green"), py::arg("blue"), py::arg("tolerance"),
        "Selects into the mask the pixels whose difference (red, green, blue) lies within\n"
        "tolerance of the colour: |dr - red| + |dg - green| + |db - blue| < tolerance.\n"
        "The low 8 bits of each channel count. Sets sensitivity to tolerance.");
    engine.def(
        "track_not_color",
        [](EngineHandle& e, int red, int green, int blue, int tolerance) {
            withEngine(e, [&](Vistel& v) { v.trackNotColor(red, green, blue, tolerance); });
        },
        py::arg("red"), py::arg("green"), py::arg("blue"), py::arg("tolerance"),
        "As track_color, but selects the pixels at tolerance or farther from the colour:\n"
        "track_not_color(0, 0, 0, t) selects what differs from the background by t or more.");
    engine.def_property(
        "sensitivity",
        [](EngineHandle& e) {
            return withEngine(e, [](Vistel& v) { return v.sensitivityThreshold; });
        },
        [](EngineHandle& e, float t) { withEngine(e, [&](Vistel& v) { v.sensitivity(t); }); },
        "Colour distance threshold of the mask (10.0 at start; track_color sets it too).");
    engine.def_property(
        "find_globs",
        [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.doGlobs == 1; }); },
        [](EngineHandle& e, bool on) {
            withEngine(e, [&](Vistel& v) { v.findGlobs(on ? 1 : 0); });
        },
        "Whether update() runs glob detection (True at start). While False, the glob\n"
        "results keep what the last detection found.");
    engine.def_property(
        "min_density",
        [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.minDensityPx; }); },
        [](EngineHandle& e, int px) { withEngine(e, [&](Vistel& v) { v.minDensity(px); }); },
        "Smallest pixel count of an accepted glob (100 at start). Smaller globs are erased\n"
        "from the mask.");
    engine.def_property(
        "max_density",
        [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.maxDensityPx; }); },
        [](EngineHandle& e, int px) { withEngine(e, [&](Vistel& v) { v.maxDensity(px); }); },
        "Largest pixel count of an accepted glob; applies only while greater than\n"
        "min_density (0 at start: no upper limit).");

    //--------------------------------------------------------------------------------------
    // Size and version
    //--------------------------------------------------------------------------------------
    engine.def_property_readonly(
        "width", [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.width(); }); },
        "Frame width in pixels.");
    engine.def_property_readonly(
        "height",
        [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.height(); }); },
        "Frame height in pixels.");
    engine.def_property_readonly(
        "version",
        [](EngineHandle& e) {
            return withEngine(e, [](Vistel& v) { return std::string(v.version()); });
        },
        "The engine's version text, \"BETA 2.0\".");

    //--------------------------------------------------------------------------------------
    // Images: read-only views of the engine's buffers, rewritten by every update()
    //--------------------------------------------------------------------------------------
    engine.def_property_readonly(
        "camera", [](EngineHandle& e) { return imageView(e, &ImageStore::camera, true); },
        "RGB image of the latest frame, uint8 array (height, width, 3), top row first.\n"
        "A read-only view of the engine's buffer: update() rewrites it in place.");
    engine.def_property_readonly(
        "retina", [](EngineHandle& e) { return imageView(e, &ImageStore::retina, true); },
        "The adaptive background, uint8 array (height, width, 3); a read-only view.");
    engine.def_property_readonly(
        "difference", [](EngineHandle& e) { return imageView(e, &ImageStore::difference, true); },
        "|camera - retina| per channel, uint8 array (height, width, 3); a read-only view.");
    engine.def_property_readonly(
        "mask", [](EngineHandle& e) { return imageView(e, &ImageStore::mask, false); },
        "The glob mask, uint8 array (height, width): 255 selected, 0 not; globs that failed\n"
        "the density limits are erased. A read-only view.");
    engine.def(
        "_buffers",
        [](EngineHandle& e) {
            auto at = withEngine(e, [](Vistel& v) {
                return std::vector<std::uintptr_t>{std::uintptr_t(v.cameraImage()),
                    std::uintptr_t(v.retinaImage()), std::uintptr_t(v.differenceImage()),
                    std::uintptr_t(v.globsImage())};
            });
            py::dict d;
            d["camera"] = at[0];
            d["retina"] = at[1];
            d["difference"] = at[2];
            d["mask"] = at[3];
            return d;
        },
        "Addresses of the engine's image buffers, as the engine hands them out (for tests).");

    //--------------------------------------------------------------------------------------
    // Globs of the last detection: new arrays at every read
    //--------------------------------------------------------------------------------------
    engine.def_property_readonly(
        "boxes",
        [](EngineHandle& e) {
            auto boxes = withEngine(e, [](Vistel& v) {
                return std::vector<GlobBox>(v.globBoxes(), v.globBoxes() + v.globCount());
            });
            return intArray(boxes, {py::ssize_t(boxes.size()), 4});
        },
        "int32 array (n, 4): min_x, min_y, max_x, max_y of each glob, inclusive.");
    engine.def_property_readonly(
        "centers",
        [](EngineHandle& e) {
            auto centers = withEngine(e, [](Vistel& v) {
                return std::vector<GlobCenter>(v.globCenters(), v.globCenters() + v.globCount());
            });
            return intArray(centers, {py::ssize_t(centers.size()), 2});
        },
        "int32 array (n, 2): x, y of each glob's box centre (halves dropped).");
    engine.def_property_readonly(
        "pixels", [](EngineHandle& e) { return pixelArray(withEngine(e, copyPixels)); },
        "Structured array of the globs' pixels, fields x, y and glob (int32): the index of\n"
        "the pixel's glob in boxes. Glob after glob, each in the order the fill took them.");
    engine.def(
        "edge_points",
        [](EngineHandle& e, int step) {
            return edgeArray(withEngine(e, [&](Vistel& v) {
                int n = v.globEdgePoints(step);
                const EdgePoint* p = v.globEdgePointsResult();
                return GlobList{copyPixels(v), std::vector<EdgePoint>(p, p + n)};
            }));
        },
        py::arg("step") = 1,
        "Samples every step-th boundary pixel of each glob (step <= 0 counts as 1); the last\n"
        "step points of a glob are not sampled. Structured array with fields x, y, glob.");
    engine.def(
        "quads",
        [](EngineHandle& e, float minDist, float maxDist) {
            auto quads = withEngineReleased(e, [&](Vistel& v) {
                const GlobQuad* q = v.globQuads(minDist, maxDist);
                return std::vector<GlobQuad>(q, q + v.globCount());
            });
            return intArray(quads, {py::ssize_t(quads.size()), 4, 2});
        },
        py::arg("min_dist"), py::arg("max_dist"),
        "Best-fit quadrilateral of each glob: int32 array (n, 4, 2) of corners (x, y),\n"
        "largest angle first. Tries the corner spacings int(min_dist), int(min_dist) + 1, ...\n"
        "below max_dist and keeps the largest area; a glob with no area above 0 gets all\n"
        "four corners at its centre. Its cost grows with max_dist - min_dist.");

    //--------------------------------------------------------------------------------------
    // Injection and averaging
    //--------------------------------------------------------------------------------------
    engine.def(
        "inject",
        [](EngineHandle& e, const SourceArgument& rgb) {
            inject(e, "inject", rgb, 3, &Vistel::hijackRGB);
        },
        py::arg("rgb"),
        "Gives the next update() this picture instead of a camera frame: a C-contiguous\n"
        "uint8 array (h, w, 3) of red, green, blue, top row first. Its top-left pixel lands on\n"
        "the engine's; pixels it does not cover are black. The picture is copied.");
    engine.def(
        "inject_argb",
        [](EngineHandle& e, const SourceArgument& argb) {
            inject(e, "inject_argb", argb, 4, &Vistel::hijackARGB);
        },
        py::arg("argb"), "As inject, from a uint8 array (h, w, 4) of alpha, red, green, blue.");
    engine.def(
        "inject_bgra_bottom_up",
        [](EngineHandle& e, const SourceArgument& bgra) {
            inject(e, "inject_bgra_bottom_up", bgra, 4, &Vistel::hijackARGBInvert);
        },
        py::arg("bgra"),
        "As inject, from a uint8 array (h, w, 4) of blue, green, red, alpha whose first row\n"
        "is the picture's bottom (as OpenGL reads pixels back): engine row y takes array row\n"
        "height - 1 - y; rows the array does not have are black.");
    engine.def(
        "average",
        [](EngineHandle& e, int x1, int y1, int x2, int y2) {
            return withEngine(e, [&](Vistel& v) {
                unsigned char out[3];
                v.average(x1, y1, x2, y2, out);
                return std::make_tuple(int(out[0]), int(out[1]), int(out[2]));
            });
        },
        py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"),
        "Mean (red, green, blue) of the difference image over columns x1 <= x < x2 and rows\n"
        "y1 <= y < y2, clipped to the image; (0, 0, 0) when empty.");

    //--------------------------------------------------------------------------------------
    // Camera settings
    //--------------------------------------------------------------------------------------
    engine.def("settings", openSettings,
        "Opens the modal camera settings dialog and stores the choice for the next start.\n"
        "Returns when the dialog is closed; does nothing without a display. Other Python\n"
        "threads run meanwhile. Call it from one thread only (GTK's rule).");
}
