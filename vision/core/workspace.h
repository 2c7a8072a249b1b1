// The engine's working state that is no part of its fields: made by allocate(), freed by
// release(), reached through Vistel::workspace by the core's own files only.
#pragma once

#include <cstddef>
#include <cstdint>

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
    // own storage: while idsRecorded holds, it is zero except at the pixels of the last
    // pass's glob pixel list. That pass recorded their indices in fillStackY while they were
    // few (recordTotal up to an eighth of the pixels), and when they were many and its globs
    // fewer than the rows, it noted the rows they lie in (rowsNoted).
    bool idsRecorded;        // false after allocate() or a lone fill
    int recordTotal;         // entries of that record
    bool rowsNoted;          // rowTouched holds that pass's rows
    int* rowTouched;         // per row: 1 where an accepted glob's box reaches, else 0
    std::uint64_t* scanBits; // the mask as bits for the scan: height + 2 rows of
                             // (width + 63) / 64 + 2 words
    unsigned char* grid;     // a pass's copy of a mask with bytes other than 0 and 255,
                             // inside a frame of zeros: gridBytes(width, height) bytes
};

void resetDetection(Workspace& work); // the next pass clears all of globIds

// Bytes after the glob mask's own, for the detection's reads of a word at its last pixels.
constexpr std::size_t kMaskSlack = 4;

// Bytes of the grid of a width x height mask: (width + 2) x (height + 2), and kGridSlack
// after them for reads of a word or of 64 pixels at a row's end. 0 for no pixels.
constexpr std::size_t kGridSlack = 64;
std::size_t gridBytes(int width, int height);

} // namespace vistel_core
