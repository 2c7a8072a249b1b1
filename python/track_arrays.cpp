// The pieces that vistel.Foreground, vistel.Tracker and vistel.TrackPipeline share: their
// arguments checked and converted, and their results as new arrays and records.
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "track_binding.h"

namespace binding {

namespace {

// Names in the order in which trackArray fills a row. The two lists are matched by position alone,
// so a new column goes into the same place in both, and the count below rises with it.
const char* const kTrackColumns[] = {"id", "x", "y", "vx", "vy", "min_x", "min_y", "max_x", "max_y",
    "detection", "occluded_in", "missed", "smoothed_x", "smoothed_y", "still"};
const int kTrackColumnCount = 15;
// Order shared by regionArray, which writes these columns, and regionsArgument, which reads them
// back by index 0 to 6.
const char* const kRegionColumns[] = {"x", "y", "min_x", "min_y", "max_x", "max_y", "area"};
const int kRegionColumnCount = 7;

// The array arrives as a bare pointer, so its length comes separately; a count above the number of
// names would read past the end.
py::tuple names(const char* const* n, int count)
{
    py::tuple t(count);
    for (int i = 0; i < count; ++i) t[i] = n[i];
    return t;
}

} // namespace

//------------------------------------------------------------------------------------------
// Arguments in
//------------------------------------------------------------------------------------------
py::array_t<uint8_t, py::array::c_style> frameArgument(
    const py::object& frame, int width, int height, int channels, const char* what)
{
    // Tested first because ensure at the end would otherwise turn a list into an array silently.
    if (!py::isinstance<py::array>(frame))
        throw py::type_error(std::string(what) + " must be a numpy.ndarray of uint8");
    py::array a = py::reinterpret_borrow<py::array>(frame);
    if (!a.dtype().is(py::dtype::of<uint8_t>()))
        throw py::type_error(
            std::string(what) + " must have dtype uint8, not " + std::string(py::str(a.dtype())));
    // Rows come first: a 640 x 480 RGB frame must have the shape (480, 640, 3), a one-channel mask
    // (480, 640).
    const bool shaped = channels == 3
        ? a.ndim() == 3 && a.shape(0) == height && a.shape(1) == width && a.shape(2) == 3
        : a.ndim() == 2 && a.shape(0) == height && a.shape(1) == width;
    if (!shaped)
        throw py::value_error(std::string(what) + " must have the shape (" +
            std::to_string(height) + ", " + std::to_string(width) + (channels == 3 ? ", 3)" : ")"));
    // A contiguous array passes through without a copy; a sliced or transposed view is copied into
    // row order, so that callers can read data() as one block.
    return py::array_t<uint8_t, py::array::c_style>::ensure(a);
}

// Converts numbers of other types, and nested lists, to double, then fills one Detection per row
// in the same order.
std::vector<Detection> regionsArgument(const py::object& regions)
{
    py::array_t<double, py::array::c_style | py::array::forcecast> a =
        py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(regions);
    // A failed conversion gives a null array, hence the first test. Widths 3 to 6 are refused and
    // columns after the seventh are ignored. A frame without regions needs the shape (0, 7) or (0,
    // 2), since a bare [] has one dimension.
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
        // Rounds halves away from zero (2.5 gives 3, -2.5 gives -3). NaN, infinities and sizes
        // from 1e9 up become 0, which keeps the result within a 32-bit int.
        const auto whole = [](double v) {
            return std::isfinite(v) && std::fabs(v) < 1e9 ? int(std::lround(v)) : 0;
        };
        // With two columns the box shrinks to the rounded centre: x = 10.6 gives minX = maxX = 11.
        d.minX = full ? whole(r(i, 2)) : whole(d.x);
        d.minY = full ? whole(r(i, 3)) : whole(d.y);
        d.maxX = full ? whole(r(i, 4)) : whole(d.x);
        d.maxY = full ? whole(r(i, 5)) : whole(d.y);
        d.area = d.pixels = full ? whole(r(i, 6)) : 1;
    }
    return out;
}

// At the upper limit a frame has 8192 * 8192 = 67,108,864 pixels, or 201,326,592 bytes as RGB,
// which still fits a 32-bit int.
void checkFrameSize(int width, int height)
{
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
        throw py::value_error("width and height must be 1 to 8192");
}

ForegroundSettings foregroundSettings(
    const std::string& model, int history, float threshold, bool shadows)
{
    ForegroundSettings f;
    if (!parseBackgroundModel(model, f.model))
        throw py::value_error(
            "model must be \"gauss\", \"mog2\" or \"knn\", not \"" + model + "\"");
    if (history < 1) throw py::value_error("history must be 1 or more");
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(threshold > 0)) throw py::value_error("threshold must be above 0");
    f.history = history;
    f.threshold = threshold;
    f.shadows = shadows;
    return f;
}

TrackerSettings trackerSettings(float maxJump, int minHits, int keep, py::object smooth)
{
    TrackerSettings t;
    if (!(maxJump > 0)) throw py::value_error("max_jump must be above 0");
    if (minHits < 1) throw py::value_error("min_hits must be 1 or more");
    if (keep < 0) throw py::value_error("keep must be 0 or more");
    t.maxJump = maxJump;
    t.minHits = minHits;
    t.keep = keep;
    // With None the two smoothing fields keep the values that TrackerSettings starts with.
    // Anything that is not a pair of numbers makes the cast throw.
    if (!smooth.is_none()) {
        const auto pair = smooth.cast<std::pair<float, float>>();
        if (!(pair.first > 0) || !(pair.second >= 0))
            throw py::value_error("smooth must be (min_cutoff > 0, beta >= 0)");
        t.smoothCutoff = pair.first;
        t.smoothBeta = pair.second;
    }
    return t;
}

//------------------------------------------------------------------------------------------
// Arrays and records out
//------------------------------------------------------------------------------------------
py::tuple trackColumns() { return names(kTrackColumns, kTrackColumnCount); }

py::tuple regionColumns() { return names(kRegionColumns, kRegionColumnCount); }

// Copies the mask into an array that Python owns, so later writes to the source buffer do not
// change a result already handed out.
py::array_t<uint8_t> maskArray(const uint8_t* data, int width, int height)
{
    py::array_t<uint8_t> out({py::ssize_t(height), py::ssize_t(width)});
    std::memcpy(out.mutable_data(), data, size_t(width) * height);
    return out;
}

// One row per track in the order of globs(); without tracks the shape is (0, 15), so column
// indexing still works in Python.
py::array_t<double> trackArray(const Tracker& t)
{
    const auto& g = t.globs();
    py::array_t<double> out({py::ssize_t(g.size()), py::ssize_t(kTrackColumnCount)});
    auto r = out.mutable_unchecked<2>();
    for (size_t i = 0; i < g.size(); ++i) {
        const TrackedGlob& s = g[i];
        // The integer fields are cast because a braced list does not allow an implicit change from
        // integer to double.
        const double row[kTrackColumnCount] = {double(s.id), s.x, s.y, s.vx, s.vy, double(s.minX),
            double(s.minY), double(s.maxX), double(s.maxY), double(s.detection),
            double(s.occludedIn), double(s.missed), s.sx, s.sy, s.still};
        for (int c = 0; c < kTrackColumnCount; ++c) r(py::ssize_t(i), c) = row[c];
    }
    return out;
}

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
        // A negative index means none, both for the detection and for the track that hides this
        // one.
        d["seen"] = s.detection >= 0;
        d["occluded"] = s.occludedIn >= 0;
        // Stays 0 if no merge names this track; if several do, the last one in merges() counts.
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

// Rows follow the order of the vector, and the result can go straight into regionsArgument. The
// pixels field has no column, so after such a round trip it equals area.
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

} // namespace binding
