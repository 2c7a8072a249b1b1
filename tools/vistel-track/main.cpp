// vistel-track: finds globs with the vision engine, follows each under one id, and writes
// them as JSON lines, CSV or TUIO. See --help.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame_source.h"
#include "options.h"
#include "run.h"
#include "vistel.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    switch (parseOptions(argc, argv, options, error)) {
    case ParseResult::Help: std::fputs(helpText(), stdout); return 0;
    case ParseResult::Error: std::fprintf(stderr, "vistel-track: %s\n", error.c_str()); return 2;
    case ParseResult::Run: break;
    }
    // The engine's source order starts with VISTEL_SOURCE; a video file named there is
    // read frame by frame.
    const char* env = std::getenv("VISTEL_SOURCE");
    if (options.source.empty() && env && *env) options.source = env;
    if (!options.source.empty())
        setenv("VISTEL_SOURCE", everyFrameSource(options.source, options.loop).c_str(), 1);

    // Ctrl-C or a termination request ends the run after the frame in progress, so every
    // file ends with a whole frame; a second Ctrl-C ends the process at once.
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    stop.sa_flags = SA_RESETHAND;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a closed pipe shows as a write error instead

    Vistel engine;
    FrameSource source(engine);
    return runTrack(options, source, stderr, &stopRequested);
}
