// vistel.Tracker: the tracker of vistel-track on regions given as arrays.
#include <memory>
#include <vector>

#include "track_binding.h"

namespace binding {

namespace {

// Offers the tracker by itself, for regions found by any means. Unlike the other two classes it
// binds the C++ type directly, without a holding struct. Each update converts the given array to
// detections, advances the tracker by one frame and returns its tracks; records and tracks read
// the state that the last update left.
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

} // namespace

void bindTracker(py::module_& m)
{
    py::class_<Tracker> tracker(m, "Tracker", kTrackerDoc);
    tracker
        .def(py::init([](float maxJump, int minHits, int keep, py::object smooth) {
            // trackerSettings runs first, so settings it refuses raise before a tracker exists.
            return std::make_unique<Tracker>(trackerSettings(maxJump, minHits, keep, smooth));
        }),
            py::arg("max_jump") = 40.0f, py::arg("min_hits") = 3, py::arg("keep") = 10,
            py::arg("smooth") = py::none())
        .def(
            "update",
            [](Tracker& t, const py::object& regions, double time) {
                const std::vector<Detection> d = regionsArgument(regions);
                // With no regions the count is 0 and update is still called, so the tracker is
                // told of the empty frame and its time. d stays alive until the call returns.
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
    // An attribute of the class, readable without an instance; it names the columns of the arrays
    // from update and tracks.
    tracker.attr("COLUMNS") = trackColumns();
}

} // namespace binding
