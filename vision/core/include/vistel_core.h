// The engine without a camera: what start(), stop() and update() do to the engine's own
// memory. Vistel's life cycle is these steps plus the capture layer; tests, benchmarks and
// fuzz targets call them directly, with frames in plain memory. Nothing here reaches
// GStreamer, GTK or X.
#pragma once

#include <cstddef>

#include "vistel.h"

namespace vistel_core {

//------------------------------------------------------------------------------------------
// Life cycle
//------------------------------------------------------------------------------------------
// start() without the camera: every field gets its start value (grabber, videoChannel and
// gworld become null), every buffer and the workspace are allocated, the five images are
// black. Width or height <= 0, more than 8192 x 8192 pixels, or memory refused: a 0 x 0
// engine (imgWidth = imgHeight = 0) whose operations work on empty images.
void allocate(Vistel& v, int width, int height);
void release(Vistel& v); // stop() without the camera: frees every buffer and the workspace

//------------------------------------------------------------------------------------------
// One frame
//------------------------------------------------------------------------------------------
// A surface holds width x height pixels of 4 bytes A, R, G, B, top row first, rows
// (width + 4) pixels apart: this many bytes.
std::size_t surfaceStride(int width);

// What update() knows of the camera frame that the surface holds.
struct SurfaceFrame {
    bool fresh = false;     // no update took it before
    double captureTime = 0; // seconds on CLOCK_MONOTONIC
};

// update() after the grab: the pending injected image (the injection is then used up),
// else the surface (null: a black frame), becomes the camera image; then the retina step,
// the difference, the mask and, while doGlobs is exactly 1, glob detection. Allocates
// nothing. An injected frame is always a new one, captured when it was injected; the
// surface's frame is new when `frame` says so.
void process(Vistel& v, const unsigned char* surface, SurfaceFrame frame = SurfaceFrame());

double monotonicNow(); // seconds on CLOCK_MONOTONIC

} // namespace vistel_core
