// The engine's working state that is no part of its fields: made by allocate(), freed by
// release(), reached through Vistel::workspace by the core's own files only.
#pragma once

#include "vistel_pipeline.h"

namespace vistel_core {

struct Workspace {
    // Per-frame pipeline
    vistel_pipeline::StepTable stepTable; // retina steps for stepRate
    float stepRate;                       // adaptRate that stepTable was last built for
    bool stepTableBuilt;                  // false: the next adapting update builds it
    unsigned char* blackRow;              // one surface row of zeros: the frame without a surface

    // Frames update() took (frameIsNew, frameNumber, frameTime)
    bool frameNew;        // the last update() took a frame no update had taken
    long long frameCount; // new frames taken since start
    double frameTime;     // capture time of the camera image, seconds on CLOCK_MONOTONIC
    double injectTime;    // when the pending injection was made

    // Glob detection: what the last pass left for the next one. globIds is the detection's
    // own storage: while idsListed holds, it is zero except at the pixels of the glob pixel
    // list, so a pass clears only those entries.
    bool idsListed;                  // false after allocate() or a lone fill
    int idsListedTotal;              // globPixelTotal of the pass that made it hold
    unsigned long long idsListedSum; // order-free hash of that pass's listed pixels
    int filled;                      // pixels filled by the last pass, rejected ones too
};

void resetDetection(Workspace& work); // the next pass clears all of globIds

} // namespace vistel_core
