// vistel.Foreground, vistel.Tracker and vistel.TrackPipeline: the foreground stage and the
// tracker of vistel-track on frames given as NumPy arrays (a picture of your own, or an
// engine's camera view). Every call holds the GIL, so an object is never used by two
// threads at once; results are new arrays.
#include "track_binding.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline.h"

namespace py = pybind11;

namespace binding {

namespace {

// Column order of the arrays that trackArray returns, published to Python as Tracker.COLUMNS.
// Position is the only link between a name and its value: "detection" is index 9 here and the
// tenth entry of the row in trackArray.
const char* const kTrackColumns[] = {"id", "x", "y", "vx", "vy", "min_x", "min_y", "max_x", "max_y",
    "detection", "occluded_in", "missed", "smoothed_x", "smoothed_y", "still"};
// Sizes the tuple of names, the array and the row buffer. Too small a value fails to compile at
// the row's initializer; too large a value would make names() read past the list.
const int kTrackColumnCount = 15;
// Used in both directions: regionArray writes this order and regionsArgument reads it. Moving a
// name means changing the indices in both.
const char* const kRegionColumns[] = {"x", "y", "min_x", "min_y", "max_x", "max_y", "area"};
const int kRegionColumnCount = 7;

// A frame of width x height RGB pixels (uint8, shape (height, width, 3)), contiguous.
py::array_t<uint8_t, py::array::c_style> frameArgument(
    const py::object& frame, int width, int height, int channels, const char* what)
{
    // A type error here is clearer than a silent conversion, which ensure would do for a nested
    // list of numbers.
    if (!py::isinstance<py::array>(frame))
        throw py::type_error(std::string(what) + " must be a numpy.ndarray of uint8");
    py::array a = py::reinterpret_borrow<py::array>(frame);
    // NumPy keeps one shared descriptor per built-in type, so comparing identity is enough. A
    // float picture in the range 0 to 1 is refused here instead of being cut down to zeros and
    // ones.
    if (!a.dtype().is(py::dtype::of<uint8_t>()))
        throw py::type_error(
            std::string(what) + " must have dtype uint8, not " + std::string(py::str(a.dtype())));
    // The caller chooses the layout through channels: 3 asks for (height, width, 3), and another
    // value for a flat (height, width) mask.
    const bool shaped = channels == 3
        ? a.ndim() == 3 && a.shape(0) == height && a.shape(1) == width && a.shape(2) == 3
        : a.ndim() == 2 && a.shape(0) == height && a.shape(1) == width;
    if (!shaped)
        throw py::value_error(std::string(what) + " must have the shape (" +
            std::to_string(height) + ", " + std::to_string(width) + (channels == 3 ? ", 3)" : ")"));
    // May return the caller's own array or a new contiguous copy, for example for frame[:, ::-1].
    // Callers hold the result in a variable while its data pointer is in use.
    return py::array_t<uint8_t, py::array::c_style>::ensure(a);
}

// The new array belongs to Python and shares no memory with data, which must hold width * height
// bytes without padding between rows.
py::array_t<uint8_t> maskArray(const uint8_t* data, int width, int height)
{
    py::array_t<uint8_t> out({py::ssize_t(height), py::ssize_t(width)});
    // The cast comes before the multiplication, so the product is computed in size_t.
    std::memcpy(out.mutable_data(), data, size_t(width) * height);
    return out;
}

// Serves Tracker.update, TrackPipeline.process and the tracks properties, so they return the same
// layout. Reading it does not change the tracker.
py::array_t<double> trackArray(const Tracker& t)
{
    const auto& g = t.globs();
    py::array_t<double> out({py::ssize_t(g.size()), py::ssize_t(kTrackColumnCount)});
    auto r = out.mutable_unchecked<2>();
    for (size_t i = 0; i < g.size(); ++i) {
        const TrackedGlob& s = g[i];
        // Entries must stand in the order of kTrackColumns. Integers get an explicit cast, as a
        // braced list refuses to narrow them to double implicitly.
        const double row[kTrackColumnCount] = {double(s.id), s.x, s.y, s.vx, s.vy, double(s.minX),
            double(s.minY), double(s.maxX), double(s.maxY), double(s.detection),
            double(s.occludedIn), double(s.missed), s.sx, s.sy, s.still};
        for (int c = 0; c < kTrackColumnCount; ++c) r(py::ssize_t(i), c) = row[c];
    }
    return out;
}

// The same tracks as trackArray, as one dict per track. Related values are grouped into tuples,
// and split_from and inside are added, which the array does not have.
py::list trackRecords(const Tracker& t)
{
    py::list out;
    std::vector<int> into(0);
    for (const TrackedGlob& s : t.globs()) {
        py::dict d;
        d["id"] = s.id;
        d["center"] = py::make_tuple(s.x, s.y);
        d["smoothed_center"] = py::make_tuple(s.sx, s.sy);
        d["velocity"] = py::make_tuple(s.vx, s.vy);
        d["box"] = py::make_tuple(s.minX, s.minY, s.maxX, s.maxY);
        d["detection"] = s.detection;
        // Derived from the index: 0 is a valid detection, so the test is for 0 or above and not
        // for non-zero.
        d["seen"] = s.detection >= 0;
        d["occluded"] = s.occludedIn >= 0;
        // Searches the merges for this track's id and takes the id it went into. Without a match
        // the value is 0; with several, the last match wins.
        int inside = 0;
        for (const Merge& m : t.merges())
            if (m.id == s.id) inside = m.into;
        d["inside"] = inside;
        d["missed"] = s.missed;
        d["split_from"] = s.splitFrom;
        d["still"] = s.still;
        out.append(d);
    }
    return out;
}

// Gives shape (0, 7) for a frame without regions, which regionsArgument accepts, so the result can
// be passed to Tracker.update unchanged.
py::array_t<double> regionArray(const std::vector<Detection>& d)
{
    py::array_t<double> out({py::ssize_t(d.size()), py::ssize_t(kRegionColumnCount)});
    auto r = out.mutable_unchecked<2>();
    for (size_t i = 0; i < d.size(); ++i) {
        const double row[kRegionColumnCount] = {d[i].x, d[i].y, double(d[i].minX),
            double(d[i].minY), double(d[i].maxX), double(d[i].maxY), double(d[i].area)};
        for (int c = 0; c < kRegionColumnCount; ++c) r(py::ssize_t(i), c) = row[c];
    }
    return out;
}

// Regions given to Tracker.update: an array of shape (N, 7) with the region columns (or
// at least x and y: (N, 2), boxes then the centre and area 1).
std::vector<Detection> regionsArgument(const py::object& regions)
{
    // forcecast lets integer arrays and nested lists through by converting them to double. On
    // input that cannot be converted, ensure clears the Python error and returns a null array,
    // which the next test turns into a ValueError.
    py::array_t<double, py::array::c_style | py::array::forcecast> a =
        py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(regions);
    // Accepts exactly 2 columns, or 7 and more, of which the first 7 are read. The null test has
    // to come first, as ndim() and shape() need a real array.
    if (!a || a.ndim() != 2 || (a.shape(1) != 2 && a.shape(1) < kRegionColumnCount))
        throw py::value_error("regions must be an array of shape (N, 7): x, y, min_x, min_y, "
                              "max_x, max_y, area (or (N, 2): x, y)");
    auto r = a.unchecked<2>();
    std::vector<Detection> out(size_t(a.shape(0)));
    for (py::ssize_t i = 0; i < a.shape(0); ++i) {
        Detection& d = out[size_t(i)];
        d.x = float(r(i, 0));
        d.y = float(r(i, 1));
        const bool full = a.shape(1) >= kRegionColumnCount;
        // Guards the change to int, which is undefined for values out of range. For example 99.5
        // becomes 100, while NaN or 2e9 becomes 0.
        const auto whole = [](double v) {
            return std::isfinite(v) && std::fabs(v) < 1e9 ? int(std::lround(v)) : 0;
        };
        // Without box columns the four edges collapse onto the rounded centre: the row (20.4, 7.5)
        // gives minX = maxX = 20 and minY = maxY = 8.
        d.minX = full ? whole(r(i, 2)) : whole(d.x);
        d.minY = full ? whole(r(i, 3)) : whole(d.y);
        d.maxX = full ? whole(r(i, 4)) : whole(d.x);
        d.maxY = full ? whole(r(i, 5)) : whole(d.y);
        // Both fields get the same number, since the input has a single area column; a bare point
        // counts as 1.
        d.area = d.pixels = full ? whole(r(i, 6)) : 1;
    }
    return out;
}

// Shared by the Foreground and TrackPipeline constructors, so both accept the same values and give
// the same messages. A bad value throws before a settings object is returned.
ForegroundSettings foregroundSettings(
    const std::string& model, int history, float threshold, bool shadows)
{
    ForegroundSettings f;
    // The parser writes the chosen model straight into f.model and reports an unknown name by
    // returning false.
    if (!parseBackgroundModel(model, f.model))
        throw py::value_error(
            "model must be \"gauss\", \"mog2\" or \"knn\", not \"" + model + "\"");
    if (history < 1) throw py::value_error("history must be 1 or more");
    // The negated test also catches NaN, which a plain threshold <= 0 would let through.
    if (!(threshold > 0)) throw py::value_error("threshold must be above 0");
    f.history = history;
    f.threshold = threshold;
    f.shadows = shadows;
    return f;
}

// Used by Tracker and TrackPipeline alike. Zero is allowed for keep but not for min_hits or
// max_jump.
TrackerSettings trackerSettings(float maxJump, int minHits, int keep, py::object smooth)
{
    TrackerSettings t;
    if (!(maxJump > 0)) throw py::value_error("max_jump must be above 0");
    if (minHits < 1) throw py::value_error("min_hits must be 1 or more");
    if (keep < 0) throw py::value_error("keep must be 0 or more");
    t.maxJump = maxJump;
    t.minHits = minHits;
    t.keep = keep;
    // None leaves the smoothing fields at their TrackerSettings defaults. Otherwise a sequence of
    // two numbers is needed, and the cast throws on another length.
    if (!smooth.is_none()) {
        const auto pair = smooth.cast<std::pair<float, float>>();
        // A beta of 0 is valid, a cutoff of 0 is not; NaN fails both tests because they are
        // negated.
        if (!(pair.first > 0) || !(pair.second >= 0))
            throw py::value_error("smooth must be (min_cutoff > 0, beta >= 0)");
        t.smoothCutoff = pair.first;
        t.smoothBeta = pair.second;
    }
    return t;
}

// Has to run before sizes are multiplied or buffers allocated: a negative width cast to size_t
// would become a huge number.
void checkSize(int width, int height)
{
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
        throw py::value_error("width and height must be 1 to 8192");
}

// Makes the tuples for the class attributes COLUMNS and REGION_COLUMNS. A tuple cannot be changed
// in place by Python code.
py::tuple names(const char* const* n, int count)
{
    py::tuple t(count);
    for (int i = 0; i < count; ++i) t[i] = n[i];
    return t;
}

// The signature and defaults in this text are typed by hand; they have to agree with the py::arg
// values in bindTracker, and the same holds for the two texts below.
const char* kForegroundDoc = R"(A background learnt per pixel, and the foreground of each frame.

Foreground(width, height, model="gauss", history=300, threshold=16.0, shadows=False).
model: "gauss" (one Gaussian per pixel, the fastest, for a fixed camera), "mog2" (OpenCV's
mixture of Gaussians, for backgrounds that alternate) or "knn" (OpenCV's nearest
neighbours). The background learns at 1/history and adapts to slowly changing light.
apply(frame, hold=None) takes an RGB frame (uint8, shape (height, width, 3), such as an
Engine's camera view) and returns the mask (uint8, (height, width), 255 foreground); pixels
where hold (uint8, (height, width)) is non-zero do not learn from it.)";

const char* kTrackerDoc = R"(Lasting ids for regions, through occlusion.

Tracker(max_jump=40.0, min_hits=3, keep=10, smooth=None). update(regions, time) takes the
regions of one frame (an array of shape (N, 7): x, y, min_x, min_y, max_x, max_y, area, in
pixels, as TrackPipeline.regions gives them; or (N, 2): x, y) and the frame's time in
seconds, and returns the tracks as an array with the columns Tracker.COLUMNS. A region
farther than max_jump from a prediction is never its track's; a new one gets an id after
min_hits frames in a row; a vanished one keeps its id for keep frames; a track hidden inside
another's region is occluded and moves on its prediction. smooth=(min_cutoff, beta)
smooths the centres with a One Euro filter (smoothed_x, smoothed_y). records() gives the
last tracks as dicts.)";

const char* kPipelineDoc = R"(vistel-track's default path from frames to tracks.

TrackPipeline(width, height, model="gauss", history=300, threshold=16.0, shadows=False,
open=1, close=2, min_area=60, max_area=0, join=0, stay=5.0, max_jump=40.0, min_hits=3,
keep=10, smooth=None). process(frame, time) runs the foreground stage on an RGB frame
(uint8, (height, width, 3)), cleans the mask (an opening and a closing of those radii),
finds its regions by filled area (pieces nearer than join pixels are one), tracks them, and
returns the tracks (columns Tracker.COLUMNS). A track that moved is held in the
foreground (the background does not learn under it) until it has stood still for stay
seconds. mask and cleaned_mask are the last masks, regions the last regions (columns
TrackPipeline.REGION_COLUMNS), records() the tracks as dicts.)";

// What a Python Foreground object holds: the model and an output buffer that apply reuses from
// frame to frame. Both are made for one size in the constructor, and that size stays fixed.
struct PyForeground {
    std::unique_ptr<Foreground> fg;
    // One byte per pixel, 307,200 for 640 x 480. apply overwrites it, and Python receives a copy.
    std::vector<uint8_t> mask;
};

// Owns the pipeline on the heap; the bound methods reach masks, regions and tracks through it and
// copy them out.
struct PyPipeline {
    std::unique_ptr<TrackPipeline> p;
};

} // namespace

// Registers Foreground, Tracker and TrackPipeline. Their constructors check the arguments and
// build settings; the per-frame calls convert the input, run the C++ stage and copy its result
// into a new array. The helpers' exceptions reach Python as TypeError, ValueError or IndexError
// through pybind11.
void bindTracker(py::module_& m)
{
    py::class_<PyForeground>(m, "Foreground", kForegroundDoc)
        .def(py::init([](int width, int height, const std::string& model, int history,
                          float threshold, bool shadows) {
            checkSize(width, height);
            auto f = std::make_unique<PyForeground>();
            // If the settings are refused, the exception leaves through f, which frees the holder,
            // so no half-built object reaches Python.
            f->fg.reset(new Foreground(
                foregroundSettings(model, history, threshold, shadows), width, height));
            f->mask.resize(size_t(width) * height);
            return f;
        }),
            py::arg("width"), py::arg("height"), py::arg("model") = "gauss",
            py::arg("history") = 300, py::arg("threshold") = 16.0f, py::arg("shadows") = false)
        .def(
            "apply",
            [](PyForeground& f, const py::object& frame, const py::object& hold) {
                // The expected size comes from the model itself, so a frame of another size is
                // refused before its pointer is used.
                const int w = f.fg->width(), h = f.fg->height();
                const auto rgb = frameArgument(frame, w, h, 3, "frame");
                // Declared outside the if so that a contiguous copy made by frameArgument lives
                // until apply has read it.
                py::array_t<uint8_t, py::array::c_style> held;
                if (!hold.is_none()) held = frameArgument(hold, w, h, 1, "hold");
                // The choice tests hold and not held, because a default-made array_t is an empty
                // array and not a null one.
                f.fg->apply(rgb.data(), hold.is_none() ? nullptr : held.data(), f.mask.data());
                return maskArray(f.mask.data(), w, h);
            },
            py::arg("frame"), py::arg("hold") = py::none(),
            "The frame's mask (255 foreground); the background learns it, except where hold "
            "is non-zero.")
        .def(
            "reset", [](PyForeground& f) { f.fg->reset(); }, "Forgets the background.")
        .def_property_readonly(
            "model",
            [](const PyForeground& f) {
                return std::string(backgroundModelName(f.fg->settings().model));
            },
            "The background model's name.")
        .def_property_readonly(
            "frames", [](const PyForeground& f) { return f.fg->frames(); }, "Frames applied.");

    // Tracker is bound directly, without a holder struct, so free functions that take a const
    // Tracker& can serve as its methods. The variable is kept to set COLUMNS on the class
    // afterwards.
    py::class_<Tracker> tracker(m, "Tracker", kTrackerDoc);
    tracker
        .def(py::init([](float maxJump, int minHits, int keep, py::object smooth) {
            return std::make_unique<Tracker>(trackerSettings(maxJump, minHits, keep, smooth));
        }),
            py::arg("max_jump") = 40.0f, py::arg("min_hits") = 3, py::arg("keep") = 10,
            py::arg("smooth") = py::none())
        .def(
            "update",
            [](Tracker& t, const py::object& regions, double time) {
                // The vector has to outlive the update call, which gets a bare pointer and a
                // count. A (0, 7) array gives a count of 0 and update still runs, so a frame
                // without regions reaches the tracker too.
                const std::vector<Detection> d = regionsArgument(regions);
                t.update(d.data(), int(d.size()), time);
                return trackArray(t);
            },
            py::arg("regions"), py::arg("time"),
            "One frame's regions and time (seconds); returns the tracks.")
        .def("records", &trackRecords, "The last tracks as dicts.")
        .def_property_readonly("tracks", &trackArray, "The last tracks (columns COLUMNS).")
        .def_property_readonly(
            "last_id", &Tracker::lastId, "The highest id given so far, 0 for none.")
        .def("reset", &Tracker::reset, "Forgets every track; ids go on from where they were.");
    // Lets Python look columns up by name: Tracker.COLUMNS.index("missed") is 11.
    tracker.attr("COLUMNS") = names(kTrackColumns, kTrackColumnCount);

    py::class_<PyPipeline> pipeline(m, "TrackPipeline", kPipelineDoc);
    pipeline
        .def(py::init([](int width, int height, const std::string& model, int history,
                          float threshold, bool shadows, int open, int close, int minArea,
                          int maxArea, int join, double stay, float maxJump, int minHits, int keep,
                          py::object smooth) {
            // The arguments are checked in groups before the pipeline is made. Later changes are
            // not offered: the properties are read-only, so other settings need a new object.
            checkSize(width, height);
            PipelineSettings s;
            s.foreground = foregroundSettings(model, history, threshold, shadows);
            if (open < 0 || close < 0 || open > 64 || close > 64)
                throw py::value_error("open and close must be 0 to 64");
            // The two areas are not compared with each other, as the defaults themselves are 60
            // and 0.
            if (minArea < 0 || maxArea < 0 || join < 0 || join > 256)
                throw py::value_error("min_area, max_area must be 0 or more, join 0 to 256");
            // Zero is allowed, and NaN is refused through the negation.
            if (!(stay >= 0)) throw py::value_error("stay must be 0 or more");
            // Filled by position, and all five are ints, so swapping two of them would still
            // compile. The order must follow the fields of the settings struct.
            s.regions = {open, close, minArea, maxArea, join};
            s.stay = stay;
            s.tracker = trackerSettings(maxJump, minHits, keep, smooth);
            auto p = std::make_unique<PyPipeline>();
            p->p.reset(new TrackPipeline(s, width, height));
            return p;
        }),
            py::arg("width"), py::arg("height"), py::arg("model") = "gauss",
            py::arg("history") = 300, py::arg("threshold") = 16.0f, py::arg("shadows") = false,
            py::arg("open") = 1, py::arg("close") = 2, py::arg("min_area") = 60,
            py::arg("max_area") = 0, py::arg("join") = 0, py::arg("stay") = 5.0,
            py::arg("max_jump") = 40.0f, py::arg("min_hits") = 3, py::arg("keep") = 10,
            py::arg("smooth") = py::none())
        .def(
            "process",
            [](PyPipeline& p, const py::object& frame, double time) {
                // rgb keeps the frame, or its contiguous copy, alive while process reads it. The
                // tracks are then copied out, so the returned array stays as it is when the next
                // frame comes.
                const auto rgb = frameArgument(frame, p.p->width(), p.p->height(), 3, "frame");
                p.p->process(rgb.data(), time);
                return trackArray(p.p->tracker());
            },
            py::arg("frame"), py::arg("time"),
            "One RGB frame and its time (seconds); returns the tracks.")
        .def(
            "records", [](const PyPipeline& p) { return trackRecords(p.p->tracker()); },
            "The last tracks as dicts.")
        .def_property_readonly(
            "tracks", [](const PyPipeline& p) { return trackArray(p.p->tracker()); },
            "The last tracks (columns Tracker.COLUMNS).")
        .def_property_readonly(
            "regions", [](const PyPipeline& p) { return regionArray(p.p->detections()); },
            "The last frame's regions (columns REGION_COLUMNS).")
        .def_property_readonly(
            "mask",
            [](const PyPipeline& p) { return maskArray(p.p->mask(), p.p->width(), p.p->height()); },
            "The last frame's foreground mask, before cleaning.")
        .def_property_readonly(
            "cleaned_mask",
            [](const PyPipeline& p) {
                // This mask comes from the regions stage, while the mask property reads the
                // pipeline's own, so the two can be compared for the same frame.
                return maskArray(p.p->regions().cleanedMask(), p.p->width(), p.p->height());
            },
            "The last frame's mask after the opening and the closing.")
        .def(
            "outline",
            [](const PyPipeline& p, int region, int step) {
                std::vector<int> xy;
                // region is a row number of the regions array, counted from 0. Negative numbers
                // are refused and do not count from the end as in Python lists.
                if (region < 0 || region >= int(p.p->detections().size()))
                    throw py::index_error("no region " + std::to_string(region));
                p.p->regions().outline(region, step, xy);
                // xy is a flat list x0, y0, x1, y1 and so on, so 8 ints make a (4, 2) array.
                py::array_t<int> out({py::ssize_t(xy.size() / 2), py::ssize_t(2)});
                // An empty vector may have a null data pointer, which memcpy must not be given
                // even for zero bytes.
                if (!xy.empty())
                    std::memcpy(out.mutable_data(), xy.data(), xy.size() * sizeof(int));
                return out;
            },
            py::arg("region"), py::arg("step") = 1,
            "Region's outer boundary, every step-th point, as an (N, 2) array of x, y.")
        .def_property_readonly(
            "last_id", [](const PyPipeline& p) { return p.p->tracker().lastId(); },
            "The highest id given so far, 0 for none.");
    // Set on the class, so it can be read without making a pipeline; index 6 is "area".
    pipeline.attr("REGION_COLUMNS") = names(kRegionColumns, kRegionColumnCount);
}

} // namespace binding
