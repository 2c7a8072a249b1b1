// Command line of a sketch program: the host's own options, GLUT's options and the options a
// sketch declares. Pure: parseCommandLine turns the words into a plan that main() carries out,
// so tests check every case without a window. With no arguments the plan is to run.
#pragma once

#include <string>
#include <vector>

//------------------------------------------------------------------------------------------
// Options
//------------------------------------------------------------------------------------------
struct DeclaredOption {
    std::string name;      // as typed, "--count"
    std::string valueName; // shown in --help, "N"; empty for a flag without a value
    std::string help;      // one line for --help
};

struct GivenOption {
    std::string name;
    std::string value; // empty for a flag
};

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::string error;                  // for Error: one line, without the program's name
    std::vector<std::string> glutArgs;  // argv[0] and GLUT's own options, in order, for glutInit
    std::string display;                // the value of -display; empty when not given
    bool geometry = false;              // -geometry was given: GLUT places the first window
    std::string fps;                    // the value of --fps; empty when not given
    bool showFps = false;               // --show-fps
    std::vector<GivenOption> options;   // the sketch's declared options that were given, in order
    std::vector<std::string> arguments; // words that are not options, in order
};

// argv as given to main (argv[0] first). An option of the host, of GLUT or of the sketch is
// recognised by its exact name; "--name=value" works for options with a value, and "--"
// makes every later word an argument. The first unknown option, missing value or value given
// to a flag gives Error; --help (-h) and --version give Help and Version.
CommandLine parseCommandLine(
    const std::vector<std::string>& argv, const std::vector<DeclaredOption>& sketchOptions);

//------------------------------------------------------------------------------------------
// Texts
//------------------------------------------------------------------------------------------
// argv[0] without its folders; "sketch" when empty.
std::string programNameFrom(const std::string& argv0);
// The --help text: usage line, the sketch's description, the options and the host keys.
std::string usageText(const std::string& program, const std::string& description,
    const std::vector<DeclaredOption>& sketchOptions);
// The --version line: "relief (Vistel 2.0.0)".
std::string versionText(const std::string& program, const std::string& version);
// The one line for an unusable display: DISPLAY unset (displayName empty) or not reachable.
std::string noDisplayMessage(const std::string& program, const std::string& displayName);

//------------------------------------------------------------------------------------------
// Values
//------------------------------------------------------------------------------------------
// A frame-rate cap in frames per second, 0 (no cap) to 1000, fractions allowed; false for
// anything else, out untouched.
bool parseFps(const std::string& text, double* out);
