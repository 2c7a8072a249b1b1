/*
 * Takes pictures from a feed or frames from the engine, runs update() for each and reports its
 * times. start() resets the frame count and the pacing origin, so a restarted run is paced afresh.
 * next() then delivers one frame per call, and in real time passes engine frames through
 * holdUntilDue(). Both the wait for a frame and the hold work in short slices, so that keepWaiting
 * can end them.
 */
#include "frame_source.h"

#include <algorithm>
#include <ctime>

#include "vistel.h"

namespace {
const int kWaitSliceMs = 100; // how often a wait without frames asks keepWaiting
}

double monotonicSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

std::string everyFrameSource(const std::string& source, bool loop)
{
    if (source.rfind("every-frame:", 0) == 0 || source.rfind("every-frame,loop:", 0) == 0)
        return source;
    return (loop ? "every-frame,loop:" : "every-frame:") + source;
}

double FrameSource::holdUntilDue(double captured, const std::function<bool()>& keepWaiting)
{
    const double now = monotonicSeconds();
    // 0 means that no frame has been handed on yet; this one becomes the origin for the rest.
    if (firstHanded_ == 0) {
        firstCaptured_ = captured;
        firstHanded_ = now;
        return 0;
    }
    // A first frame captured at 2.0 and handed on at 100.0 makes one captured at 2.5 due at 100.5.
    // Measuring from the first frame keeps delays from adding up.
    const double due = firstHanded_ + (captured - firstCaptured_);
    for (double t = now; t < due; t = monotonicSeconds()) {
        const double slice = std::min(due - t, kWaitSliceMs * 1e-3);
        timespec pause{time_t(slice), long((slice - double(time_t(slice))) * 1e9)};
        nanosleep(&pause, nullptr);
        if (keepWaiting && !keepWaiting()) return -1;
    }
    return monotonicSeconds() - now;
}

FrameSource::FrameSource(Vistel& engine, Feed feed)
    : engine_(engine)
    , feed_(std::move(feed))
{
}

int FrameSource::start(int width, int height)
{
    frame_ = 0;
    firstHanded_ = 0;
    return engine_.start(width, height);
}

void FrameSource::stop() { engine_.stop(); }

bool FrameSource::next(FrameTimes& times, const std::function<bool()>& keepWaiting)
{
    const double begin = monotonicSeconds();
    if (feed_) {
        double captured = 0;
        if (!feed_(engine_, ++frame_, captured)) return false;
        const double ready = monotonicSeconds();
        engine_.update();
        times.waited = ready - begin;
        times.updated = monotonicSeconds() - ready;
        times.captured = captured;
        times.arrived = ready;
        return true;
    }
    for (;;) {
        const int ready = engine_.waitFrame(kWaitSliceMs);
        if (ready < 0) return false; // the end of a video file
        if (ready > 0) {
            const double arrived = monotonicSeconds();
            engine_.update();
            // Not new only when the source failed between the wait and the update.
            if (engine_.frameIsNew()) {
                times.updated = monotonicSeconds() - arrived;
                times.captured = engine_.frameTime();
                const double held = realtime_ ? holdUntilDue(times.captured, keepWaiting) : 0;
                if (held < 0) return false;
                // The hold comes after update() but counts as waiting, so updated stays the pure
                // cost of the engine.
                times.waited = arrived - begin + held;
                times.arrived = arrived + held;
                return true;
            }
        }
        if (keepWaiting && !keepWaiting()) return false;
    }
}
