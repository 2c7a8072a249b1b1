// The Python module vistel. Each class has its own binding file; the pieces they share
// are in binding.h.
#include "binding.h"
#include "track_binding.h"

namespace {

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

} // namespace

PYBIND11_MODULE(vistel, m)
{
    m.doc() = kModuleDoc;
    m.attr("__version__") = VISTEL_VERSION;
    PYBIND11_NUMPY_DTYPE(binding::GlobPoint, x, y, glob);
    binding::bindEngine(m);
    binding::bindTracker(m);
}
