// The live page's side of one vistel-track run, on the frame loop's thread: the web server
// (web_server.h, which runs on a thread of its own), the settings the pages change
// (live_settings.h), the ignore mask they paint, the settings file they save, and what each
// frame shows on the pages and in the /tracks feed.
//
// The frame loop calls poll() before each frame (and while it waits for one), then frame()
// after the frame's outputs are written. Both cost next to nothing while no page or feed
// client is connected: an atomic read each.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "live_settings.h"
#include "options.h"
#include "output_frame.h"
#include "run_outputs.h"
#include "web_server.h"

// What one frame shows: pointers valid for the call only.
struct FrameReport {
    const OutputFrame* output = nullptr;              // as written to the JSON lines
    const std::vector<TrackedGlob>* tracks = nullptr; // in the order of output->globs
    const uint8_t* picture = nullptr;                 // RGB
    const uint8_t* mask = nullptr; // the selection's raw mask (maskChannels per pixel)
    int maskChannels = 1;
    const uint8_t* cleaned = nullptr; // grey: the mask the regions come from
    double origin = 0;                // where the latency counts from (seconds, monotonic clock)
    double stages[5] = {};            // seconds: waiting, update, foreground, tracking, output
};

class WebSession {
public:
    explicit WebSession(const Options& start);
    ~WebSession();

    // Starts the server and says (one line) where the page is; a token made here is shown in
    // that line, the only time it is shown. False with the reason.
    bool start(const Say& say, std::string& error);
    void stop();

    struct Changes {
        bool settings = false; // options() changed
        bool ignore = false;   // ignore() changed
    };
    // Carries out the pages' commands that came since the last call (at most kPerPoll) and
    // answers each page.
    Changes poll();
    static const size_t kPerPoll = 64;
    const Options& options() const { return live_.options(); }
    const std::vector<uint8_t>& ignore() const { return ignore_; } // empty: nothing ignored

    void frame(const FrameReport& report); // counts it, and hands it over when wanted
    int port() const { return server_.port(); }

private:
    std::string stateJson() const;
    std::string maskPathShown() const;
    void save(int client);
    void ignoreChanged();

    LiveSettings live_;
    const std::string config_;
    std::string ignorePath_; // the --ignore file while the mask is still that file's
    std::vector<uint8_t> ignore_;
    long ignoreVersion_ = 0;
    std::string token_;
    bool tokenMade_ = false;
    WebServer server_;
    std::deque<double> frameTimes_; // the last second's frames, for the frame rate
    double lastPageFrame_ = 0;      // when a frame last went to the pages
    long lastFrame_ = 0;            // the number of the last frame made
    static constexpr double kPageInterval = 1.0 / 61;
};

// Where the page's files are: beside the program in the build tree, or the installed share
// folder. "" when neither holds them.
std::string findPageFolder();
