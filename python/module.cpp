// The Python module vistel: one bind call per class, each in a binding file of its own (the
// pieces they share are in binding.h).
#include "binding.h"
#include "track_binding.h"

namespace {

// Raw string, so quotes, line breaks and indentation reach help(vistel) as typed. The compiler
// does not check the sample session, so keep its names and argument order in step with the
// bindings.
const char* kModuleDoc =
    R"(Vistel vision engine: camera frames, an adaptive background and glob tracking.

    import vistel
    with vistel.Engine(640, 480, source="pattern", background="first") as engine:
        engine.track_not_color(0, 0, 0, 60)  # pixels that differ from the background
        engine.adaptivity = 5.0              # the background follows the picture slowly
        while engine.wait_frame() and engine.frame_number < 100:
            engine.update()
            print(engine.boxes)              # one row (min_x, min_y, max_x, max_y) per glob

Images are read-only NumPy views of the engine's own buffers (no copy), overwritten in
place by every update(); glob results are new arrays at every read, and snapshot() reads
all of one frame's results at once. The picture source is Engine(source=...) in the texts
of the environment variable VISTEL_SOURCE: "pattern" (the built-in test pattern), a device
path such as /dev/video2, or a video file; without it VISTEL_SOURCE chooses.)";

} // namespace

// Python runs this body when the module is first imported; the name given here must be the one
// used in the import statement.
PYBIND11_MODULE(vistel, m)
{
    m.doc() = kModuleDoc;
    m.attr("__version__") = VISTEL_VERSION;
    // Comes before the bind calls so that pybind11 knows GlobPoint as a NumPy record type before
    // arrays of it are made.
    PYBIND11_NUMPY_DTYPE(binding::GlobPoint, x, y, glob);
    binding::bindSnapshot(m);
    binding::bindEngine(m);
    binding::bindForeground(m);
    binding::bindTracker(m);
    binding::bindTrackPipeline(m);
}
