// The tracker's part of the module: vistel.Foreground, vistel.Tracker and
// vistel.TrackPipeline (frames as NumPy arrays in, tracks as arrays and records out), one
// binding file each, and the pieces they share (track_arrays.cpp).
//
// The foreground stage and the tracker of vistel-track on frames given as NumPy arrays (a
// picture of your own, or an engine's camera view). Every call holds the GIL, so an object
// is never used by two threads at once; results are new arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h> // in every file of the module, so all see the same casters

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline.h"

namespace py = pybind11;

namespace binding {

//------------------------------------------------------------------------------------------
// Arguments in: frames, regions and settings; a wrong one raises TypeError or ValueError
//------------------------------------------------------------------------------------------
// A frame of width x height pixels (uint8, shape (height, width, 3), or (height, width) for
// one channel), contiguous; what names the argument in the messages.
py::array_t<uint8_t, py::array::c_style> frameArgument(
    const py::object& frame, int width, int height, int channels, const char* what);
// Regions given to Tracker.update: an array of shape (N, 7) with the region columns (or
// at least x and y: (N, 2), boxes then the centre and area 1).
std::vector<Detection> regionsArgument(const py::object& regions);
void checkFrameSize(int width, int height); // 1 to 8192 on a side
ForegroundSettings foregroundSettings(
    const std::string& model, int history, float threshold, bool shadows);
TrackerSettings trackerSettings(float maxJump, int minHits, int keep, py::object smooth);

//------------------------------------------------------------------------------------------
// Arrays and records out
//------------------------------------------------------------------------------------------
py::tuple trackColumns();  // Tracker.COLUMNS: the columns of trackArray
py::tuple regionColumns(); // TrackPipeline.REGION_COLUMNS: the columns of regionArray
py::array_t<uint8_t> maskArray(const uint8_t* data, int width, int height); // (h, w) copy
py::array_t<double> trackArray(const Tracker& t);                           // one row per track
py::list trackRecords(const Tracker& t);                                    // one dict per track
py::array_t<double> regionArray(const std::vector<Detection>& d);           // one row per region

//------------------------------------------------------------------------------------------
// Classes, one binding file each
//------------------------------------------------------------------------------------------
void bindForeground(py::module_& m);    // vistel.Foreground (track_foreground.cpp)
void bindTracker(py::module_& m);       // vistel.Tracker (track_tracker.cpp)
void bindTrackPipeline(py::module_& m); // vistel.TrackPipeline (track_pipeline.cpp)

} // namespace binding
