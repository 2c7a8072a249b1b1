// vistel-track's command line: the options, their defaults, and the help text.
#pragma once

#include <string>

#include "pipeline.h"
#include "plane_map.h"
#include "tracker.h"

// Background: the foreground stage's background model and its regions (the default);
// the others: the engine's globs of its colour mask.
enum class Selection { Background, Motion, Color, NotColor };

struct Options {
    // Source and picture
    std::string source; // --source; empty: VISTEL_SOURCE, stored, first camera, pattern
    bool loop = false;  // --loop: a video file starts again at its end
    int width = 320, height = 240;
    // Selection
    Selection selection = Selection::Background;
    int red = 0, green = 0, blue = 0; // --color / --not-color
    int tolerance = -1;               // -1: 120 for a colour, 60 for motion
    float adapt = 5.0f;               // --adapt: the background's divisor in motion mode
    int minPixels = 30, maxPixels = 0;
    // Foreground stage (--background): model, regions, and how long a still track is held
    PipelineSettings pipeline;
    // Limits (0: none)
    long frames = 0;
    double seconds = 0;
    // Tracker
    TrackerSettings tracker;
    // Coordinates
    bool corners = false;
    double corner[8] = {};
    // Outputs
    std::string jsonl, csv; // paths, "-" for standard output, empty for none
    bool quads = false;
    int edgeStep = 0; // 0: no edge points
    bool tuio = false;
    std::string tuioHost;
    int tuioPort = 3333;
    int tuioPacket = 1500;
    bool stats = false;

    bool engineGlobs() const { return selection != Selection::Background; }
    int effectiveTolerance() const
    {
        return tolerance >= 0 ? tolerance : selection == Selection::Motion ? 60 : 120;
    }
};

enum class ParseResult { Run, Help, Error };

// argv[1..argc-1]. Error: error holds one line saying what is wrong.
ParseResult parseOptions(int argc, const char* const* argv, Options& out, std::string& error);
const char* helpText(); // every option and an example
