// The class vistel.Engine: its docstring, and its blocks in the order help() lists them,
// each bound in a file of its own.
#include "binding.h"

namespace binding {

namespace {

// A raw string, so its line breaks, quotes and indentation reach help() exactly as typed here.
const char* kEngineDoc = R"(One vision engine with its own camera.

Engine(width, height, source=None, background=None) brings the camera up at width x height
pixels; close(), or leaving a `with` block, stops it. Several engines may run at once, each
with its own camera. Every call after close() raises RuntimeError; arrays read before
close() stay valid.

Each update() takes the newest camera frame (or the picture given to inject()), converts it
to the RGB image `camera`, moves the background `retina` toward it by 1/adaptivity of the
way, forms `difference` = |camera - retina| per channel, marks in `mask` the pixels whose
difference lies near (track_color) or away from (track_not_color) the tracked colour, and,
while find_globs is True, finds the globs of the mask: `boxes`, `centers`, `pixels`, and on
demand edge_points() and quads(). The colour test reads the difference, not the camera
picture: to track a colour, keep the retina black (adaptivity 0, no adapt()); to track what
moves, take a frame as the background (background="first") and select what differs from
it (track_not_color(0, 0, 0, 60)). The newest frame may be the one taken before:
frame_is_new tells, and wait_frame() sleeps until a new one is ready. A video file named
as source="every-frame:clip.mp4" gives every frame once, in order, then ends.

The engine may be used from several threads: its calls are serialised, and update(),
wait_frame(), quads(), snapshot() and settings() let other Python threads run while they
work. A frame's results belong together: the images, frame_number, frame_time, boxes,
centers, pixels, edge_points() and quads() all describe the frame of the last update().
Each read takes the engine on its own, so an update() on another thread between two reads
makes them describe different frames; snapshot() reads them all at once.)";

} // namespace

// Calling bindSnapshot before this lets the signature of Engine.snapshot() name its result as the
// Python class: pybind11 writes signatures when a method is defined, and a type not registered by
// then appears under its C++ name.
void bindEngine(py::module_& m)
{
    // Constructing this object creates the Python class and puts it in the module, which keeps it
    // alive after the local handle is gone. The blocks get it by reference and add to that one
    // class.
    EngineClass engine(m, "Engine", kEngineDoc);
    // Names must differ across the blocks: a def() under a method name already there adds an
    // overload, tried after the first, while a second property of one name replaces the earlier
    // one.
    bindEngineLifeCycle(engine);
    bindEngineFrames(engine);
    bindEngineTuning(engine);
    bindEngineImages(engine);
    bindEngineGlobs(engine);
    bindEngineInjection(engine);
    bindEngineSettings(engine);
}

} // namespace binding
