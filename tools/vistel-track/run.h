// One run of vistel-track: opens the outputs, starts the source, sets the engine's
// selection, then per frame update, tracking and output until a limit, the end of the
// input, a stop request or an output that fails; closes everything and, with --stats,
// prints the time of each stage.
#pragma once

#include <csignal>
#include <cstdio>

#include "frame_source.h"
#include "options.h"

// Messages (one line each) go to err; *stop set to non-zero ends the run after the frame
// in progress. Returns the exit status: 0 done, 1 a source or output failed.
int runTrack(const Options& options, FrameSource& source, std::FILE* err,
    const volatile std::sig_atomic_t* stop);
