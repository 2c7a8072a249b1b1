// vistel.Engine's globs of the last detection, as new arrays at every read, and
// vistel.Snapshot: one frame's results read at once.
#include <cstdint>
#include <cstring>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "binding.h"

namespace binding {

namespace {

// One frame's results as Python objects; None for what was not asked for.
struct Snapshot {
    long long frameNumber = 0;
    double frameTime = 0;
    bool frameIsNew = false;
    // These hold Python references, so a Snapshot may be filled, copied or destroyed just with the
    // GIL held.
    py::object boxes, centers, pixels, edgePoints, quads;
    py::object camera, retina, difference, mask;
};

// What the engine holds for one frame, copied under its lock.
struct FrameCopy {
    // Plain C++ values throughout, which is what allows this struct to be filled while the GIL is
    // released.
    long long frameNumber = 0;
    double frameTime = 0;
    bool frameIsNew = false;
    std::vector<GlobBox> boxes;
    std::vector<GlobCenter> centers;
    GlobList list; // the glob pixel list, and the edge points when asked for
    std::vector<GlobQuad> quads;
};

// Call this and the three functions below under the engine's lock: pointer and count come from
// separate calls, and an update() between them could leave a count that does not fit the records.
std::vector<GlobBox> copyBoxes(Vistel& v)
{
    return std::vector<GlobBox>(v.globBoxes(), v.globBoxes() + v.globCount());
}

std::vector<GlobCenter> copyCenters(Vistel& v)
{
    return std::vector<GlobCenter>(v.globCenters(), v.globCenters() + v.globCount());
}

std::vector<EdgePoint> sampleEdges(Vistel& v, int step)
{
    // The order matters: this call does the sampling and returns the number of points, and the
    // next one fetches where they are.
    const int n = v.globEdgePoints(step);
    const EdgePoint* p = v.globEdgePointsResult();
    return std::vector<EdgePoint>(p, p + n);
}

std::vector<GlobQuad> fitQuads(Vistel& v, float minDist, float maxDist)
{
    const GlobQuad* q = v.globQuads(minDist, maxDist);
    // The result has one quad per glob, so globCount() is its length and row i belongs to the glob
    // in row i of the boxes.
    return std::vector<GlobQuad>(q, q + v.globCount());
}

py::array boxArray(const std::vector<GlobBox>& boxes)
{
    // intArray copies the records' bytes without comparing them with the shape, so the columns
    // must match the ints in a record. Three boxes give shape (3, 4), 12 ints or 48 bytes; no
    // globs give (0, 4) and nothing is copied.
    return intArray(boxes, {py::ssize_t(boxes.size()), 4});
}

py::array centerArray(const std::vector<GlobCenter>& centers)
{
    return intArray(centers, {py::ssize_t(centers.size()), 2});
}

py::array quadArray(const std::vector<GlobQuad>& quads)
{
    // Eight ints per quad, corner by corner: corner k of quad i starts at int 8 * i + 2 * k, so
    // corner 2 of quad 1 starts at int 12.
    return intArray(quads, {py::ssize_t(quads.size()), 4, 2});
}

// Writable uint8 arrays of the engine's image shapes, filled under the engine's lock.
struct ImageCopies {
    // NumPy leaves the memory of these arrays unset, so they must be filled completely before
    // Python sees them.
    py::array_t<std::uint8_t> camera, retina, difference, mask;
    explicit ImageCopies(const EngineHandle& e)
        : camera({py::ssize_t(e.height()), py::ssize_t(e.width()), py::ssize_t(3)})
        , retina({py::ssize_t(e.height()), py::ssize_t(e.width()), py::ssize_t(3)})
        , difference({py::ssize_t(e.height()), py::ssize_t(e.width()), py::ssize_t(3)})
        , mask({py::ssize_t(e.height()), py::ssize_t(e.width())})
    {
    }
};

// Works in three stages: allocate the image arrays with the GIL, copy everything under the lock
// without it, then build the remaining Python objects with the GIL back. A closed engine is
// noticed in the second stage; the exception then frees the arrays of the first.
Snapshot snapshot(EngineHandle& e, std::optional<int> edgeStep,
    std::optional<std::pair<float, float>> quads, bool images)
{
    // The engine's size is fixed from open to close, so the copies are made beforehand,
    // with the GIL, and filled under the lock without it.
    std::optional<ImageCopies> copies;
    if (images) copies.emplace(e);
    struct Into {
        unsigned char *camera, *retina, *difference, *mask;
    } into{};
    // Raw pointers are taken here because mutable_data() looks at the Python array object, which
    // the code running without the GIL must not do. Without images they stay null and are not
    // used.
    if (copies)
        into = {copies->camera.mutable_data(), copies->retina.mutable_data(),
            copies->difference.mutable_data(), copies->mask.mutable_data()};
    // Everything below comes from one hold of the lock: one frame, whatever other threads do.
    FrameCopy f = withEngineReleased(e, [&](Vistel& v) {
        FrameCopy c;
        c.frameNumber = v.frameNumber();
        c.frameTime = v.frameTime();
        c.frameIsNew = v.frameIsNew() == 1;
        c.boxes = copyBoxes(v);
        c.centers = copyCenters(v);
        c.list.pixels = copyPixels(v);
        // The test is whether a step was given, not its value: edge_step=0 still asks for edge
        // points.
        if (edgeStep) c.list.edges = sampleEdges(v, *edgeStep);
        if (quads) c.quads = fitQuads(v, quads->first, quads->second);
        if (copies) {
            // Widened before multiplying so that large sizes cannot overflow int. At 640 x 480
            // this is 307200: that many bytes for the mask, 921600 for each colour image. The size
            // must equal the one the arrays were allocated with.
            const std::size_t pixels = std::size_t(v.width()) * std::size_t(v.height());
            std::memcpy(into.camera, v.cameraImage(), 3 * pixels);
            std::memcpy(into.retina, v.retinaImage(), 3 * pixels);
            std::memcpy(into.difference, v.differenceImage(), 3 * pixels);
            std::memcpy(into.mask, v.globsImage(), pixels);
        }
        return c;
    });
    Snapshot s;
    s.frameNumber = f.frameNumber;
    s.frameTime = f.frameTime;
    s.frameIsNew = f.frameIsNew;
    s.boxes = boxArray(f.boxes);
    s.centers = centerArray(f.centers);
    s.pixels = pixelArray(f.list.pixels);
    // edgeArray looks up each point's glob in the pixel list, so both lists must come from the
    // same detection, as they do in f. The cast gives the two branches a common type, which
    // py::array and py::none lack.
    s.edgePoints = edgeStep ? py::object(edgeArray(f.list)) : py::none();
    s.quads = quads ? py::object(quadArray(f.quads)) : py::none();
    if (copies) {
        // Shares the array by reference; the pixels are not copied a second time, and the arrays
        // outlive the local copies.
        s.camera = copies->camera;
        s.retina = copies->retina;
        s.difference = copies->difference;
        s.mask = copies->mask;
    } else {
        // A default py::object is a null pointer, not None, so the fields left out have to be set.
        s.camera = s.retina = s.difference = s.mask = py::none();
    }
    return s;
}

const char* kSnapshotDoc = R"(One frame's results, read from the engine at once (Engine.snapshot()).

Every field describes the same frame, the one of the update() before the snapshot, whatever
other threads did meanwhile. Arrays are the snapshot's own: later updates leave them as they
are. Fields not asked for are None.)";

} // namespace

// No constructor is bound, so Python code gets a Snapshot just from Engine.snapshot(). The
// attributes cannot be reassigned, but the arrays they refer to are writable.
void bindSnapshot(py::module_& m)
{
    py::class_<Snapshot> snap(m, "Snapshot", kSnapshotDoc);
    snap.def_readonly("frame_number", &Snapshot::frameNumber, "As Engine.frame_number.");
    snap.def_readonly("frame_time", &Snapshot::frameTime, "As Engine.frame_time.");
    snap.def_readonly("frame_is_new", &Snapshot::frameIsNew, "As Engine.frame_is_new.");
    snap.def_readonly("boxes", &Snapshot::boxes, "As Engine.boxes: int32 array (n, 4).");
    snap.def_readonly("centers", &Snapshot::centers, "As Engine.centers: int32 array (n, 2).");
    snap.def_readonly("pixels", &Snapshot::pixels, "As Engine.pixels: fields x, y, glob.");
    snap.def_readonly("edge_points", &Snapshot::edgePoints,
        "As Engine.edge_points(edge_step), or None without edge_step.");
    snap.def_readonly(
        "quads", &Snapshot::quads, "As Engine.quads(*quads): int32 array (n, 4, 2), or None.");
    snap.def_readonly("camera", &Snapshot::camera,
        "A copy of Engine.camera, uint8 (height, width, 3), or None without images=True.");
    snap.def_readonly("retina", &Snapshot::retina, "A copy of Engine.retina, or None.");
    snap.def_readonly("difference", &Snapshot::difference, "A copy of Engine.difference, or None.");
    snap.def_readonly("mask", &Snapshot::mask, "A copy of Engine.mask, (height, width), or None.");
    snap.def("__repr__", [](const Snapshot& s) {
        // The length of the boxes array is its first dimension, so a frame without globs shows 0.
        return "<vistel.Snapshot frame " + std::to_string(s.frameNumber) + ", " +
            std::to_string(py::len(s.boxes)) + " globs>";
    });
}

// Each property read copies the whole list anew, so Python code looping over engine.boxes[i]
// should keep the array in a variable first.
void bindEngineGlobs(EngineClass& engine)
{
    engine.def_property_readonly(
        "boxes", [](EngineHandle& e) { return boxArray(withEngine(e, copyBoxes)); },
        "int32 array (n, 4): min_x, min_y, max_x, max_y of each glob, inclusive.\n"
        "Read alone: with update() on other threads, take it from snapshot() together\n"
        "with the other results of its frame.");
    engine.def_property_readonly(
        "centers", [](EngineHandle& e) { return centerArray(withEngine(e, copyCenters)); },
        "int32 array (n, 2): x, y of each glob's box centre (halves dropped). Read alone\n"
        "(see boxes and snapshot()).");
    engine.def_property_readonly(
        "pixels", [](EngineHandle& e) { return pixelArray(withEngine(e, copyPixels)); },
        "Structured array of the globs' pixels, fields x, y and glob (int32): the index of\n"
        "the pixel's glob in boxes. Glob after glob, each in the order the fill took them.\n"
        "Read alone (see boxes and snapshot()).");
    engine.def(
        "edge_points",
        [](EngineHandle& e, int step) {
            // Pixels and edge points are copied in one hold of the lock; with two, an update() in
            // between could leave points that are not in the list edgeArray searches.
            return edgeArray(withEngine(e, [&](Vistel& v) {
                return GlobList{copyPixels(v), sampleEdges(v, step)};
            }));
        },
        py::arg("step") = 1,
        "Samples every step-th boundary pixel of each glob (step <= 0 counts as 1); the last\n"
        "step points of a glob are not sampled. Structured array with fields x, y, glob.");
    engine.def(
        "quads",
        [](EngineHandle& e, float minDist, float maxDist) {
            // Just the fitting runs without the GIL: withEngineReleased has returned and taken it
            // back before quadArray creates the array.
            return quadArray(
                withEngineReleased(e, [&](Vistel& v) { return fitQuads(v, minDist, maxDist); }));
        },
        py::arg("min_dist"), py::arg("max_dist"),
        "Best-fit quadrilateral of each glob: int32 array (n, 4, 2) of corners (x, y),\n"
        "largest angle first. Tries the corner spacings int(min_dist), int(min_dist) + 1, ...\n"
        "below max_dist and keeps the largest area; a glob with no area above 0 gets all\n"
        "four corners at its centre. Its cost grows with max_dist - min_dist. Other Python\n"
        "threads run meanwhile.");
    // None arrives as an empty optional, and quads takes a sequence of two numbers. The result can
    // be converted to Python once bindSnapshot has registered its class.
    engine.def("snapshot", snapshot, py::arg("edge_step") = py::none(),
        py::arg("quads") = py::none(), py::arg("images") = false,
        "The results of the last update()'s frame, all read at once: a vistel.Snapshot with\n"
        "frame_number, frame_time, frame_is_new, boxes, centers and pixels; edge_points\n"
        "with edge_step (as edge_points(edge_step)); quads with quads=(min_dist, max_dist)\n"
        "(as quads(min_dist, max_dist)); copies of camera, retina, difference and mask with\n"
        "images=True. Use it where other threads update the engine: separate reads may\n"
        "each see another frame. Other Python threads run while it reads.");
}

} // namespace binding
