// The class vistel.Engine: the engine's operations with Python names, its images as
// views, its glob results as arrays.
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "binding.h"

namespace binding {

namespace {

// Exposes the engine to Python as one class whose methods are lambdas over an EngineHandle. Most
// calls run through withEngine or withEngineReleased, which take the engine's lock and raise
// RuntimeError once it is closed; results are copied into C++ vectors under that lock and turned
// into NumPy arrays after it is released. The image properties differ: they hand out views of the
// live buffers and take no lock, relying on the GIL. closeEngine therefore changes the handle with
// both the lock and the GIL held, and skips the open check so that closing twice is harmless.
void closeEngine(EngineHandle& e)
{
    // Waits here while another thread is inside update() or another locked call, with the GIL let
    // go during the wait. Once the lock is held the GIL is held again too, so a thread creating an
    // image view, which checks only isOpen(), cannot run in the middle of the close.
    const auto lock = lockHoldingGil(e);
    e.close();
}

// Shared body of the three inject methods. Hijack is a pointer to the Vistel member that
// understands the given channel order, and channels must match what that member reads per pixel,
// since the array's third dimension is checked against it.
template <typename Hijack>
void inject(EngineHandle& e, const char* op, const SourceArgument& arg, int channels, Hijack hijack)
{
    // The array is checked before the engine is, so a wrong argument raises TypeError or
    // ValueError even on a closed engine. The result swaps NumPy's order: an array of shape (480,
    // 640, 3) gives width 640 and height 480.
    Source s = injectionSource(op, arg.object, channels);
    // data() gives a const pointer and also accepts read-only arrays, which mutable_data() would
    // refuse with an exception. The cast only fits the pointer type passed to the hijack members.
    auto* pixels = static_cast<unsigned char*>(const_cast<void*>(s.array.data()));
    // The GIL stays held and s keeps a reference to the array, so the pixel memory outlives the
    // call and no other Python code runs while the engine reads it.
    withEngine(e, [&](Vistel& v) { (v.*hijack)(s.width, s.height, pixels); });
}

//------------------------------------------------------------------------------------------
// The settings dialog
//------------------------------------------------------------------------------------------
// GTK works on one thread: the first that opened the dialog.
std::mutex dialogMutex;
// Tells whether dialogThread holds a real thread yet. Both variables are guarded by dialogMutex
// and shared by all engines of the process, because the one-thread rule belongs to GTK and not to
// an engine.
bool dialogOpened = false;
std::thread::id dialogThread;

// The first caller claims the dialog for its thread, and nothing gives the claim back later. Calls
// from that same thread pass, on this engine or another; calls from a different thread raise
// RuntimeError before any engine lock is taken.
void openSettings(EngineHandle& e)
{
    {
        // Held only for the check, in its own block. This lock is taken with the GIL held, so
        // keeping it during the dialog would deadlock: a second thread would wait here holding the
        // GIL, while the first needs the GIL back before it could let the mutex go.
        std::lock_guard<std::mutex> lock(dialogMutex);
        if (!dialogOpened) {
            dialogOpened = true;
            dialogThread = std::this_thread::get_id();
        } else if (dialogThread != std::this_thread::get_id()) {
            throw std::runtime_error("settings() shows a GTK dialog, and GTK works on one thread: "
                                     "call it from the thread that called it first");
        }
    }
    // The engine's lock stays taken until the dialog is closed, so calls on this engine from other
    // threads wait that long, close() included. Other engines are not held up.
    withEngineReleased(e, [](Vistel& v) { v.settings(); });
}

//------------------------------------------------------------------------------------------
// Docstrings
//------------------------------------------------------------------------------------------
const char* kEngineDoc = R"(One vision engine with its own camera.

Engine(width, height) brings the camera up at width x height pixels; close(), or leaving a
`with` block, stops it. Several engines may run at once, each with its own camera. Every
call after close() raises RuntimeError; arrays read before close() stay valid.

Each update() takes the newest camera frame (or the picture given to inject()), converts it
to the RGB image `camera`, moves the background `retina` toward it by 1/adaptivity of the
way, forms `difference` = |camera - retina| per channel, marks in `mask` the pixels whose
difference lies near (track_color) or away from (track_not_color) the tracked colour, and,
while find_globs is True, finds the globs of the mask: `boxes`, `centers`, `pixels`, and on
demand edge_points() and quads(). The newest frame may be the one taken before:
frame_is_new tells, and wait_frame() sleeps until a new one is ready. A video file named
as VISTEL_SOURCE=every-frame:clip.mp4 gives every frame once, in order, then ends.

The engine may be used from several threads: its calls are serialised, and update(),
quads() and settings() let other Python threads run while they work.)";

} // namespace

// When adding an operation, choose withEngineReleased only if it works on whole frames or waits,
// and keep Python objects out of its lambda. In both cases return C++ values that own their data,
// never pointers into the engine, because the lock is gone by the time the result is converted.
void bindEngine(py::module_& m)
{
    py::class_<EngineHandle> engine(m, "Engine", kEngineDoc);

    //--------------------------------------------------------------------------------------
    // Life cycle
    //--------------------------------------------------------------------------------------
    engine.def(py::init([](int width, int height) {
        // Sizes are checked before anything is allocated. The area check that follows multiplies
        // in long long, since 65536 x 65536 would overflow an int. Its limit is 1 << 26 = 67108864
        // pixels: 16384 x 4096 is exactly that and passes, 16384 x 4097 does not.
        if (width <= 0 || height <= 0)
            throw py::value_error("Engine(width, height) needs a positive width and height, got " +
                std::to_string(width) + " x " + std::to_string(height));
        // The engine holds at most 8192 x 8192 pixels; the capture surface at most 16384
        // pixels on a side (wider engines would read a surface that is not there).
        if ((long long)width * height > (1LL << 26) || width > 16384 || height > 16384)
            throw py::value_error("Engine(width, height) takes at most 8192 x 8192 pixels and "
                                  "16384 on a side, got " +
                std::to_string(width) + " x " + std::to_string(height));
        // Owned by a unique_ptr from the start, so the handle is freed if open() fails or throws.
        auto handle = std::make_unique<EngineHandle>();
        bool opened;
        {
            // No engine lock is needed here: the handle has not been returned yet, so no other
            // thread can reach it.
            py::gil_scoped_release released; // bringing a camera up waits for its first frame
            // False means only that the engine did not take the requested size; open() has then
            // stopped it already. A camera that does not start still gives true, and its status is
            // kept for start_status.
            opened = handle->open(width, height);
        }
        // Thrown outside the block above, when the GIL is held again, because pybind11 turns
        // std::bad_alloc into a Python MemoryError.
        if (!opened) throw std::bad_alloc();
        return handle;
    }),
        py::arg("width"), py::arg("height"),
        "Starts an engine of width x height pixels and brings its camera up.\n\n"
        "start_status tells whether frames flow. Raises ValueError for a size that is not\n"
        "positive or too large, MemoryError when the buffers cannot be had.");
    // Calling it is optional: the destructor of EngineHandle closes the engine as well when Python
    // frees the object, but at a moment the caller does not choose.
    engine.def("close", closeEngine,
        "Stops the engine: closes the camera and frees its buffers. Arrays already read stay\n"
        "valid. Calling it again does nothing.");
    // Takes no engine lock, so it answers at once while another thread runs update(), and it does
    // not raise after close().
    engine.def_property_readonly(
        "closed", [](EngineHandle& e) { return !e.isOpen(); }, "True after close().");
    // The returned reference leads pybind11 back to the Python object that already wraps this
    // handle, so `with engine as e` binds e to the same object and not to a copy.
    engine.def(
        "__enter__",
        [](EngineHandle& e) -> EngineHandle& {
            // Makes a `with` block on a closed engine fail on entry, before its body runs.
            requireOpen(e);
            return e;
        },
        py::return_value_policy::reference_internal, "Returns the engine itself.");
    // py::args swallows the three exception arguments Python passes. The lambda returns None, so
    // an exception raised in the block carries on after the engine is closed. A close() inside the
    // block does no harm.
    engine.def(
        "__exit__", [](EngineHandle& e, py::args) { closeEngine(e); }, "Closes the engine.");
    // Reads the handle and not the engine, without lock or open check, so printing a closed engine
    // works: "<vistel.Engine 640x480, closed>".
    engine.def("__repr__", [](EngineHandle& e) {
        return "<vistel.Engine " + std::to_string(e.width()) + "x" + std::to_string(e.height()) +
            (e.isOpen() ? "" : ", closed") + ">";
    });
    // The value was stored by open() and lives in the handle; withEngine is used for its lock and
    // open check, and the engine it passes is ignored.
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
    // Frames
    //--------------------------------------------------------------------------------------
    engine.def_property_readonly(
        "frame_is_new",
        [](EngineHandle& e) {
            return withEngine(e, [](Vistel& v) { return v.frameIsNew() == 1; });
        },
        "True when the last update() took a frame that no update had taken (an injected\n"
        "picture always counts as new); False when it took the same frame again.");
    engine.def_property_readonly(
        "frame_number",
        [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.frameNumber(); }); },
        "New frames taken since the start: 1 after the first.");
    engine.def_property_readonly(
        "frame_time",
        [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.frameTime(); }); },
        "When the picture in `camera` was captured, in seconds on the clock of\n"
        "time.monotonic(): the frame's own timestamp; an injected picture: when it was\n"
        "injected; a file played frame by frame: its place in the file, counted from the\n"
        "moment its first frame came (ahead of the clock when frames are taken faster than\n"
        "real time). 0.0 before the first frame.");
    engine.def(
        "wait_frame",
        [](EngineHandle& e, double timeout) {
            // Written as !(timeout >= 0) and not as timeout < 0 so that NaN is refused too: every
            // comparison with NaN is false, and converting NaN to int below would be undefined.
            if (!(timeout >= 0)) throw py::value_error("wait_frame(timeout) needs seconds >= 0");
            // Rounds up, so a short positive wait does not become zero: 0.0004 s gives 1 ms. Above
            // 2e6 seconds, infinity included, the wait is capped at 2000000000 ms, which still
            // fits an int (at most 2147483647).
            const int ms = timeout > 2e6 ? 2000000000 : int(std::ceil(timeout * 1000));
            // The engine's lock is held for the whole wait, so another thread's update() or
            // close() on this engine can be delayed by up to the timeout.
            return withEngineReleased(e, [&](Vistel& v) { return v.waitFrame(ms); }) == 1;
        },
        py::arg("timeout") = 1.0,
        "Sleeps until the next update() will take a new frame, at most timeout seconds,\n"
        "letting other Python threads run. True when one is ready (at once if one already\n"
        "is); False when none came in time, or none can come (source_ended tells).\n\n"
        "    while engine.wait_frame():\n"
        "        engine.update()");
    engine.def_property_readonly(
        "source_ended",
        [](EngineHandle& e) {
            return withEngine(e, [](Vistel& v) { return v.sourceEnded() == 1; });
        },
        "True once update() took the last frame of a video file played frame by frame\n"
        "(VISTEL_SOURCE=every-frame:clip.mp4). Cameras, the pattern and files played in\n"
        "real time never end.");
    engine.def_property_readonly(
        "source_duration",
        [](EngineHandle& e) -> std::optional<double> {
            const double s = withEngine(e, [](Vistel& v) { return v.sourceDuration(); });
            // A negative length stands for unknown and becomes None; 0 is passed on as 0.0.
            return s < 0 ? std::nullopt : std::optional<double>(s);
        },
        "A video file's length in seconds, or None when it is unknown (and for a live\n"
        "source).");
    engine.def_property_readonly(
        "source_frame_count",
        [](EngineHandle& e) -> std::optional<long long> {
            const long long n = withEngine(e, [](Vistel& v) { return v.sourceFrameCount(); });
            return n < 0 ? std::nullopt : std::optional<long long>(n);
        },
        "The number of frames of a video file played frame by frame, or None when it is\n"
        "unknown.");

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
    // Unlike __repr__, width and height ask the engine itself and so raise RuntimeError after
    // close().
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
    // The member pointer picks which buffer of the ImageStore to show. Each read makes a new array
    // over the same memory without taking the engine's lock, so pixels can change under a reader
    // while another thread runs update(). Copy the array to keep a frame.
    engine.def_property_readonly(
        "retina", [](EngineHandle& e) { return imageView(e, &ImageStore::retina, true); },
        "The adaptive background, uint8 array (height, width, 3); a read-only view.");
    engine.def_property_readonly(
        "difference", [](EngineHandle& e) { return imageView(e, &ImageStore::difference, true); },
        "|camera - retina| per channel, uint8 array (height, width, 3); a read-only view.");
    // Passing false gives one byte per pixel and a two-dimensional shape; the other images pass
    // true and get three bytes per pixel.
    engine.def_property_readonly(
        "mask", [](EngineHandle& e) { return imageView(e, &ImageStore::mask, false); },
        "The glob mask, uint8 array (height, width): 255 selected, 0 not; globs that failed\n"
        "the density limits are erased. A read-only view.");
    engine.def(
        "_buffers",
        [](EngineHandle& e) {
            // All four addresses are read under one lock and kept as plain integers; the dict is
            // filled afterwards by position, so the order here must match the indexes below.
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
            // Copied under the lock because the pointer leads into the engine's own storage, which
            // a later detection may rewrite. With no globs the range is empty and the array has
            // shape (0, 4).
            auto boxes = withEngine(e, [](Vistel& v) {
                return std::vector<GlobBox>(v.globBoxes(), v.globBoxes() + v.globCount());
            });
            // The shape must account for every int of the record, since intArray copies the
            // records' full size into it: 3 boxes of 4 ints are 48 bytes for a (3, 4) array.
            return intArray(boxes, {py::ssize_t(boxes.size()), 4});
        },
        "int32 array (n, 4): min_x, min_y, max_x, max_y of each glob, inclusive.");
    // Read under its own lock, apart from boxes. Row i of both describes the same glob only if no
    // update() ran between the two reads.
    engine.def_property_readonly(
        "centers",
        [](EngineHandle& e) {
            auto centers = withEngine(e, [](Vistel& v) {
                return std::vector<GlobCenter>(v.globCenters(), v.globCenters() + v.globCount());
            });
            return intArray(centers, {py::ssize_t(centers.size()), 2});
        },
        "int32 array (n, 2): x, y of each glob's box centre (halves dropped).");
    // Only the copy is made under the lock; the glob indexes are worked out afterwards by counting
    // first markers. Records with markers 1, 0, 0, 3 get the globs 0, 0, 0, 1.
    engine.def_property_readonly(
        "pixels", [](EngineHandle& e) { return pixelArray(withEngine(e, copyPixels)); },
        "Structured array of the globs' pixels, fields x, y and glob (int32): the index of\n"
        "the pixel's glob in boxes. Glob after glob, each in the order the fill took them.");
    engine.def(
        "edge_points",
        [](EngineHandle& e, int step) {
            // Both lists are copied in one locked call because edgeArray finds each edge point's
            // glob by searching the pixel list; lists from two different detections would not
            // match up.
            return edgeArray(withEngine(e, [&](Vistel& v) {
                // Must run before globEdgePointsResult(): it does the sampling and returns how
                // many points that result holds.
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
            // The lambda touches only the engine and two floats, as it must with the GIL released.
            // The quads are copied before the lock goes, one per glob, so they follow the order of
            // boxes.
            auto quads = withEngineReleased(e, [&](Vistel& v) {
                const GlobQuad* q = v.globQuads(minDist, maxDist);
                return std::vector<GlobQuad>(q, q + v.globCount());
            });
            // Each record is 8 ints, four corners of x and y, so 2 globs fill a (2, 4, 2) array
            // with 16 ints.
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
    // The check sees only the shape, which is the same as for inject_argb, so a picture in the
    // wrong channel order is accepted and shows wrong colours.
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
            // Runs under the lock, so the mean comes from a finished difference image, which a
            // NumPy mean over the view cannot promise while another thread updates. The bytes in
            // out end with the lambda and are therefore returned by value; the tuple becomes a
            // Python object after the lock is released.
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

} // namespace binding
