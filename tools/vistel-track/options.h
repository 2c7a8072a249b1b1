// vistel-track's command line: the options, their defaults, and the help text. The words
// are read by the reader the sketch host uses too (option_reader.h); each option's value is
// checked by a rule of its own, then the options are checked together.
#pragma once

#include <string>
#include <vector>

#include "pipeline.h"
#include "plane_map.h"
#include "tracker.h"

// Background: the foreground stage's background model and its regions (the default);
// the others: the engine's globs of its colour mask.
enum class Selection { Background, Motion, Color, NotColor };

struct TuioTarget {
    std::string host; // name or address, IPv6 without brackets
    int port = 3333;
};

struct Options {
    // Source and picture
    std::string source;    // --source; empty: VISTEL_SOURCE, stored, first camera, pattern
    bool loop = false;     // --loop: a video file starts again at its end
    bool realtime = false; // --realtime: a video file's frames at the file's own pace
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
    // Without --jsonl, --csv or --tuio, jsonl is "-": JSON lines to standard output.
    std::string jsonl, csv; // paths, "-" for standard output, empty for none
    bool quads = false;
    int edgeStep = 0;             // 0: no edge points
    std::vector<TuioTarget> tuio; // each --tuio, in order
    int tuioPacket = 1500;
    bool stats = false;

    bool engineGlobs() const { return selection != Selection::Background; }
    int effectiveTolerance() const
    {
        return tolerance >= 0 ? tolerance : selection == Selection::Motion ? 60 : 120;
    }
    bool writesToStandardOutput() const { return jsonl == "-" || csv == "-"; }
};

enum class ParseResult { Run, Help, Version, Error };

// argv[1..argc-1]. Error: error holds one line saying what is wrong. Help and Version: the
// first --help (-h) or --version, when no error came before it.
ParseResult parseOptions(int argc, const char* const* argv, Options& out, std::string& error);
const char* helpText(); // every option and an example
