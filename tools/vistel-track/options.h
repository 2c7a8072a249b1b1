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

// One option as given: its name and its value as text ("" for a flag).
struct OptionWord {
    std::string name, value;
};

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
    // Live page (--web) and settings file
    bool web = false;
    std::string webHost = "127.0.0.1"; // name or address, IPv6 without brackets
    int webPort = 8080;                // 0: any free port
    std::string webToken;              // --web-token; empty when none was given
    std::string config;                // --config FILE; empty for none
    std::string ignorePath;            // --ignore FILE.png (a settings file's: beside it)
    std::vector<unsigned char> ignore; // its mask, width x height, 255 ignored; empty: none
    // The options the run was given in order, a settings file's first and then the
    // command line's (which win over them): what the page starts from and saves.
    std::vector<OptionWord> words;

    bool engineGlobs() const { return selection != Selection::Background; }
    int effectiveTolerance() const
    {
        return tolerance >= 0 ? tolerance : selection == Selection::Motion ? 60 : 120;
    }
    bool writesToStandardOutput() const { return jsonl == "-" || csv == "-"; }
};

enum class ParseResult { Run, Help, Version, Error };

//------------------------------------------------------------------------------------------
// The command line
//------------------------------------------------------------------------------------------
// argv[1..argc-1], and with --config FILE the options in that file (the command line's win
// over them). Error: error holds one line saying what is wrong. Help and Version: the first
// --help (-h) or --version, when no error came before it.
ParseResult parseOptions(int argc, const char* const* argv, Options& out, std::string& error);
const char* helpText(); // every option and an example

//------------------------------------------------------------------------------------------
// Options as words: for the settings file and the live page
//------------------------------------------------------------------------------------------
// Options from words, each read by its option's rule, then checked together, as on the
// command line (an --ignore mask is read from its file). False with the line saying what is
// wrong; out is then partly set.
bool optionsFromWords(const std::vector<OptionWord>& words, Options& out, std::string& error);
// A settings file's options, each checked on its own ("FILE line N: ..." otherwise). Only
// options that are settings may be in it (isSettingOption); a relative --ignore path is
// taken from the file's folder. missing: the file does not exist (an error too).
bool readSettingsWords(
    const std::string& path, std::vector<OptionWord>& out, std::string& error, bool* missing);
// base with the options of over in their place: a word of base goes when over has one of
// its name, or asks for another selection (--background and its regions' options, --motion
// and --adapt, --color, --not-color each ask for their own); over's words follow.
std::vector<OptionWord> overrideWords(
    const std::vector<OptionWord>& base, const std::vector<OptionWord>& over);

bool isOption(const std::string& name);         // in the table (not --help, --version)
bool optionTakesValue(const std::string& name); // an option with a value
bool isSettingOption(const std::string& name);  // may be in a settings file
bool isLiveOption(const std::string& name);     // the live page may change it
// The fields that the live options and --size set, from one Options to another.
void copySettings(const Options& from, Options& to);
