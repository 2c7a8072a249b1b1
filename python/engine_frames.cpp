// vistel.Engine per frame: update() and adapt(), what the last update took, waiting for the
// next frame, and the length of a source with an end.
#include <chrono>
#include <cmath>
#include <optional>

#include "binding.h"

namespace binding {

namespace {

// A wait sleeps in slices of this many milliseconds: between two it sees Ctrl-C (as
// time.sleep does) and a close() on another thread, and lets other calls take the engine.
constexpr int kWaitSliceMs = 20;

// Reads the steady clock, so setting the system's time cannot stretch or cut a wait. Its zero
// point is arbitrary: just differences between two readings count.
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits in slices, taking and dropping the lock for each, since one long hold would keep update()
// and close() out for the whole timeout. With a timeout of 0.05 and no frame, the slices are 20
// ms, 20 ms and a last one of about 10 ms.
bool waitFrame(EngineHandle& e, double timeout)
{
    // Written as a negation so that NaN, which fails every comparison, is refused along with
    // negative values.
    if (!(timeout >= 0)) throw py::value_error("wait_frame(timeout) needs seconds >= 0");
    const double deadline = monotonicSeconds() + timeout; // inf: no deadline
    for (bool first = true;; first = false) {
        int ready = 0;
        bool last = false;
        {
            py::gil_scoped_release released;
            // A std::mutex promises no turn to threads already waiting, so a loop that unlocks and
            // relocks at once could shut them out for many slices. The first pass has held nothing
            // yet and skips this.
            if (!first) e.letWaitingCallsIn();
            const auto lock = e.takeLock();
            // An engine closed before the call raises; one closed during the wait ends it with
            // False, through the next line.
            if (first) requireOpen(e);
            if (!e.isOpen() || e.closeRequested()) return false;
            // Measured after the lock is taken, so time spent waiting for another thread's
            // update() counts against the timeout.
            const double left = deadline - monotonicSeconds();
            last = left * 1000 <= kWaitSliceMs;
            // Rounding up turns a remaining 0.3 ms into 1. A deadline already passed gives 0, so a
            // timeout of 0 still asks the engine once. An infinite timeout makes last false, so
            // infinity is never converted to int.
            ready = e.engine().waitFrame(
                last ? int(std::ceil(std::max(left, 0.0) * 1000)) : kWaitSliceMs);
        }
        // 0 means the slice passed without a result, and the loop goes on; 1 is a frame ready, and
        // other values end the wait with False.
        if (ready != 0) return ready == 1;
        if (last) return false;
        // The GIL is held again here, as the block above has ended, and this call needs it. It
        // runs pending signal handlers; when one raises, the Python exception is passed on.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
}

} // namespace

// In update(), the Vistel& goes unused: the work is done by the handle's own update(), and
// withEngineReleased supplies the lock and the check for a closed engine.
void bindEngineFrames(EngineClass& engine)
{
    //--------------------------------------------------------------------------------------
    // Per frame
    //--------------------------------------------------------------------------------------
    engine.def(
        "update", [](EngineHandle& e) { withEngineReleased(e, [&](Vistel&) { e.update(); }); },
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
    // Bound without withEngine around it: waitFrame locks for itself, and locking a std::mutex
    // twice on one thread is undefined behaviour.
    engine.def("wait_frame", waitFrame, py::arg("timeout") = 1.0,
        "Sleeps until the next update() will take a new frame, at most timeout seconds\n"
        "(math.inf: no limit), letting other Python threads run. True when one is ready (at\n"
        "once if one already is); False when none came in time, none can come (source_ended\n"
        "tells), or close() was called on another thread meanwhile. Ctrl-C ends it with\n"
        "KeyboardInterrupt, as it ends time.sleep().\n\n"
        "    while engine.wait_frame():\n"
        "        engine.update()");
    engine.def_property_readonly(
        "source_ended",
        [](EngineHandle& e) {
            return withEngine(e, [](Vistel& v) { return v.sourceEnded() == 1; });
        },
        "True once update() took the last frame of a video file played frame by frame\n"
        "(source=\"every-frame:clip.mp4\"). Cameras, the pattern and files played in real\n"
        "time never end.");
    engine.def_property_readonly(
        "source_duration",
        [](EngineHandle& e) -> std::optional<double> {
            const double s = withEngine(e, [](Vistel& v) { return v.sourceDuration(); });
            // A negative length stands for unknown and becomes None; 0 is passed on as 0.0.
            return s < 0 ? std::nullopt : std::optional<double>(s);
        },
        "A video file's length in seconds, or None when it is unknown (and for a live\n"
        "source). Once known, it stays known after the file has ended.");
    engine.def_property_readonly(
        "source_frame_count",
        [](EngineHandle& e) -> std::optional<long long> {
            const long long n = withEngine(e, [](Vistel& v) { return v.sourceFrameCount(); });
            return n < 0 ? std::nullopt : std::optional<long long>(n);
        },
        "The number of frames of a video file played frame by frame, or None when it is\n"
        "unknown. Once known, it stays known after the file has ended.");
}

} // namespace binding
