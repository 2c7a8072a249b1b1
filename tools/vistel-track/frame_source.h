// Where vistel-track's frames come from: the one place that knows how a frame reaches the
// engine and when it was captured.
//
// From the engine's source, a frame is one update() after waitFrame() said a new frame is
// ready, so no frame is taken twice; its capture time is the engine's frameTime(). A
// camera or the pattern runs in real time (the newest frame each time). A video file named
// through everyFrameSource() gives every frame once, in order, as fast as the run goes,
// with frame times on the file's own timeline, and its end ends the input. A feed gives
// frames of the caller's own instead: it injects a picture before each update() and names
// its capture time; the schedule is then the feed's, as fast as the caller goes. In real
// time, a video file's frames are handed on at the file's own pace instead: each one no
// sooner than its place in the file after the first.
#pragma once

#include <functional>
#include <string>

class Vistel;

struct FrameTimes {
    double waited;   // seconds spent waiting for the frame
    double updated;  // seconds in update()
    double captured; // capture time, seconds on the monotonic clock
    double arrived;  // when the frame was ready for update(), seconds on the monotonic clock
};

class FrameSource {
public:
    // frame counts from 1. Returns false when it has no more frames; otherwise it may
    // inject a picture (hijackRGB) and sets captureTime.
    using Feed = std::function<bool(Vistel& engine, long frame, double& captureTime)>;

    explicit FrameSource(Vistel& engine, Feed feed = Feed());
    int start(int width, int height); // starts the engine: 0 when frames flow
    // Waits for the next frame and runs update(). False at the end of the input, or when
    // keepWaiting (asked about every tenth of a second while no frame comes) says false.
    bool next(FrameTimes& times, const std::function<bool()>& keepWaiting = {});
    void stop(); // stops the engine
    // Frames of a video file at the file's own pace, from the next frame on; the feed's and a
    // live source's frames are never held.
    void setRealtime(bool on) { realtime_ = on; }
    Vistel& engine() { return engine_; }
    bool fromFeed() const { return bool(feed_); }

private:
    // Sleeps until a frame captured at `captured` is due; the seconds held, or -1 when
    // keepWaiting said stop.
    double holdUntilDue(double captured, const std::function<bool()>& keepWaiting);

    Vistel& engine_;
    Feed feed_;
    long frame_ = 0;
    bool realtime_ = false;
    double firstCaptured_ = 0, firstHanded_ = 0; // the first frame's time in the file, and
                                                 // when it was handed on
};

// The source text that asks the engine for every frame of a video file once, in order
// ("every-frame:", or with loop "every-frame,loop:", before it); cameras and the pattern
// ignore it. A text that already asks for a delivery is kept as it is.
std::string everyFrameSource(const std::string& source, bool loop);

double monotonicSeconds(); // CLOCK_MONOTONIC
