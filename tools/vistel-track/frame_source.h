// Where vistel-track's frames come from: the one place that knows how a frame reaches the
// engine and when it was captured.
//
// Today the engine's update() takes the newest picture of its source without saying
// whether it is new or when it was captured. So a frame is one update() on a fixed
// schedule at the rate the capture layer asks sources for (30 per second), and the frame's
// time is the moment update() returns. A feed gives frames of the caller's own instead:
// it injects a picture before each update() and names its capture time; the schedule is
// then the feed's, as fast as the caller goes.
#pragma once

#include <functional>

class Vistel;

struct FrameTimes {
    double waited;   // seconds spent waiting for the frame
    double updated;  // seconds in update()
    double captured; // capture time, seconds on the monotonic clock
};

class FrameSource {
public:
    static const int kRate = 30; // frames per second without a feed

    // frame counts from 1. Returns false when it has no more frames; otherwise it may
    // inject a picture (hijackRGB) and sets captureTime.
    using Feed = std::function<bool(Vistel& engine, long frame, double& captureTime)>;

    explicit FrameSource(Vistel& engine, Feed feed = Feed());
    int start(int width, int height); // starts the engine: 0 when frames flow
    // Waits for the next frame and runs update(). False at the end of the input.
    bool next(FrameTimes& times);
    void stop(); // stops the engine
    Vistel& engine() { return engine_; }

private:
    Vistel& engine_;
    Feed feed_;
    long frame_ = 0;
    double due_ = 0; // when the next scheduled frame is due
};

double monotonicSeconds(); // CLOCK_MONOTONIC
