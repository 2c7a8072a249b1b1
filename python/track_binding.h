// The tracker's part of the module: vistel.Foreground, vistel.Tracker and
// vistel.TrackPipeline (frames as NumPy arrays in, tracks as arrays and records out).
#pragma once

#include <pybind11/pybind11.h>

namespace binding {
void bindTracker(pybind11::module_& m);
}
