#include "frame_source.h"

#include <cerrno>
#include <cmath>
#include <ctime>

#include "vistel.h"

double monotonicSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

FrameSource::FrameSource(Vistel& engine, Feed feed)
    : engine_(engine)
    , feed_(std::move(feed))
{
}

int FrameSource::start(int width, int height)
{
    frame_ = 0;
    due_ = 0;
    return engine_.start(width, height);
}

void FrameSource::stop() { engine_.stop(); }

bool FrameSource::next(FrameTimes& times)
{
    ++frame_;
    const double begin = monotonicSeconds();
    double captured = 0;
    if (feed_) {
        if (!feed_(engine_, frame_, captured)) return false;
    } else {
        // The fixed schedule; a frame more than one period late starts it again from now.
        const double period = 1.0 / kRate;
        if (due_ == 0 || begin - due_ > period) due_ = begin;
        for (double now = begin; now < due_; now = monotonicSeconds()) {
            const double wait = due_ - now;
            timespec t;
            t.tv_sec = time_t(wait);
            t.tv_nsec = long((wait - double(t.tv_sec)) * 1e9);
            if (nanosleep(&t, nullptr) != 0 && errno == EINTR) break; // a signal: go on
        }
        due_ += period;
    }
    const double ready = monotonicSeconds();
    engine_.update();
    const double done = monotonicSeconds();
    times.waited = ready - begin;
    times.updated = done - ready;
    times.captured = feed_ ? captured : done;
    return true;
}
