// vistel-track: finds globs with the vision engine, follows each under one id, and writes
// them as JSON lines, CSV or TUIO. See --help.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "frame_source.h"
#include "options.h"
#include "run.h"
#include "vistel.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

// Gives each of standard input, output and error that is closed /dev/null, so that no file
// or socket opened later takes its number (and JSON lines meant for standard output never
// go into a socket). Returns whether standard output was closed.
bool fillClosedStandardStreams()
{
    bool outputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) outputClosed = true;
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return outputClosed;
}

} // namespace

int main(int argc, char** argv)
{
    const bool outputClosed = fillClosedStandardStreams();
    Options options;
    std::string error;
    switch (parseOptions(argc, argv, options, error)) {
    case ParseResult::Help: std::fputs(helpText(), stdout); return 0;
    case ParseResult::Version: std::printf("vistel-track (Vistel %s)\n", VISTEL_VERSION); return 0;
    case ParseResult::Error: std::fprintf(stderr, "vistel-track: %s\n", error.c_str()); return 2;
    case ParseResult::Run: break;
    }
    if (outputClosed && options.writesToStandardOutput()) {
        std::fprintf(
            stderr, "vistel-track: standard output is closed; name a file with --jsonl or --csv\n");
        return 1;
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
