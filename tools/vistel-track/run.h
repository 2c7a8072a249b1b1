// One run of vistel-track: checks the outputs, resolves the TUIO receivers, starts the
// source, opens the files, sets the engine's selection, then per frame update, tracking and
// output until a limit, the end of the input, a stop request or an output that fails; ends
// the outputs (an empty alive list to TUIO receivers), stops the source and, with --stats,
// prints the time of each stage.
#pragma once

#include <csignal>
#include <cstdio>

#include "frame_source.h"
#include "options.h"

// Messages (one line each) go to err; *stop set to non-zero ends the run after the frame
// in progress (or a write that waits on a reader). Returns the exit status: 0 done, 1 a
// source or output failed (also a TUIO receiver that no frame reached), 2 outputs that
// clash (see outputClash).
int runTrack(const Options& options, FrameSource& source, std::FILE* err,
    const volatile std::sig_atomic_t* stop);
