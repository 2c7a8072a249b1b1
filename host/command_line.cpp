/*
 * Sorts a sketch program's command-line words into a CommandLine plan and builds the texts that go
 * with it: help, version and the missing-display message. parseCommandLine pulls tokens from an
 * OptionReader, which calls back into a lookup over three sources of names (GLUT's table, the
 * host's table, the sketch's list) to learn whether a name takes a value. Each token then lands in
 * the GLUT words, the host's own fields or the sketch's options, and the first refusal ends the
 * parse. The host's table also feeds usageText, so its wording is shown to users as it stands.
 */
#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "option_reader.h"

namespace {

// GLUT's own options (freeglut on X11); glutInit takes them from the command line.
struct GlutOption {
    const char* name;
    bool takesValue;
};
const GlutOption glutOptions[] = {
    {"-display", true},
    {"-geometry", true},
    {"-iconic", false},
    {"-direct", false},
    {"-indirect", false},
    {"-gldebug", false},
    {"-sync", false},
};

// --help and --version stand here for the usage text only, since the parse loop catches them
// itself. A new host option needs a row here, its name in optionNamed and a branch in
// parseCommandLine.
const DeclaredOption hostOptions[] = {
    {"--fps", "N", "draw at most N frames per second (0: no cap, the default; or VISTEL_FPS)"},
    {"--show-fps", "",
        "show the frame rate in the window's top-right corner (or VISTEL_SHOW_FPS=1)"},
    {"--help", "", "show this help and exit (also -h)"},
    {"--version", "", "show the version and exit"},
};

// The result points into the given vector, so it is good only while that vector lives unchanged.
// With duplicate names the first one wins.
const DeclaredOption* findOption(
    const std::vector<DeclaredOption>& options, const std::string& name)
{
    for (const DeclaredOption& s : options)
        if (s.name == name) return &s;
    return nullptr;
}

// Works on a copy, so the plan returned still holds what was collected before the error.
CommandLine failed(CommandLine line, std::string message)
{
    line.action = CommandLine::Action::Error;
    line.error = std::move(message);
    return line;
}

void appendOptionLine(std::string& text, const std::string& left, const std::string& help)
{
    const size_t column = 20;
    text += "  " + left;
    // "--fps N" has 7 characters, so 11 spaces bring its help to column 20. From 18 characters on,
    // two spaces are used instead, which also keeps the unsigned subtraction from wrapping.
    text += left.size() + 2 < column ? std::string(column - 2 - left.size(), ' ') : "  ";
    text += help + "\n";
}

} // namespace

CommandLine parseCommandLine(
    const std::vector<std::string>& argv, const std::vector<DeclaredOption>& sketchOptions)
{
    CommandLine line;
    // The program's name slot is filled even for an empty argv, so GLUT's options start at index
    // 1.
    line.glutArgs.push_back(argv.empty() ? std::string() : argv[0]);
    static const std::vector<DeclaredOption> own(std::begin(hostOptions), std::end(hostOptions));
    const auto glutOption = [](const std::string& name) -> const GlutOption* {
        for (const GlutOption& g : glutOptions)
            if (name == g.name) return &g;
        return nullptr;
    };
    // GLUT's options first, then the host's long options, then the sketch's.
    const auto optionNamed = [&](const std::string& name) {
        // These two names go to the host's table alone, so a sketch that declares "--fps" too
        // never receives it.
        return name == "--fps" || name == "--show-fps" ? findOption(own, name)
                                                       : findOption(sketchOptions, name);
    };
    const auto kindOf = [&](const std::string& name) {
        if (const GlutOption* g = glutOption(name))
            return g->takesValue ? OptionKind::Valued : OptionKind::Flag;
        const DeclaredOption* option = optionNamed(name);
        if (!option) return OptionKind::Unknown;
        return option->valueName.empty() ? OptionKind::Flag : OptionKind::Valued;
    };

    OptionReader reader(argv);
    while (!reader.done()) {
        // --help, -h and --version as whole words, before anything else is looked up.
        if (reader.nextIsOption()) {
            // Words are taken in order, so "--help --bogus" gives Help while "--bogus --help"
            // gives Error.
            const std::string& word = reader.nextWord();
            if (word == "--help" || word == "-h") {
                line.action = CommandLine::Action::Help;
                return line;
            }
            if (word == "--version") {
                line.action = CommandLine::Action::Version;
                return line;
            }
        }
        const OptionToken t = reader.read(kindOf);
        const GlutOption* glut = glutOption(t.name);
        switch (t.type) {
        // This continue moves on to the next word of the while loop; a break would fall into the
        // option handling below.
        case OptionToken::Type::Argument: line.arguments.push_back(t.name); continue;
        case OptionToken::Type::Unknown: return failed(line, "unknown option '" + t.name + "'");
        case OptionToken::Type::ValueNotTaken:
            return failed(line, "option '" + t.name + "' takes no value");
        case OptionToken::Type::MissingValue:
            if (glut) line.glutArgs.push_back(t.name);
            // The dereference relies on MissingValue being reported only for names that kindOf
            // called Valued: one that is not GLUT's was then found by optionNamed.
            return failed(line,
                "option '" + t.name + "' needs a value" +
                    (glut ? std::string() : " (" + optionNamed(t.name)->valueName + ")"));
        case OptionToken::Type::Option: break;
        }

        if (glut) {
            line.glutArgs.push_back(t.name);
            // Name and value are passed on as two separate words.
            if (glut->takesValue) line.glutArgs.push_back(t.value);
            if (t.name == "-display") line.display = t.value;
            if (t.name == "-geometry") line.geometry = true;
        } else if (t.name == "--fps") {
            double fps = 0;
            // The number is parsed only to check it; the plan keeps the text. When --fps is
            // repeated, the last one stands.
            if (!parseFps(t.value, &fps))
                return failed(line,
                    "option '--fps' needs a number of frames per second from 0 to 1000, not '" +
                        t.value + "'");
            line.fps = t.value;
        } else if (t.name == "--show-fps") {
            line.showFps = true;
        } else {
            // Repeated sketch options are all kept, in the order given.
            line.options.push_back({t.name, t.value});
        }
    }
    return line;
}

std::string programNameFrom(const std::string& argv0)
{
    const size_t slash = argv0.find_last_of('/');
    std::string name = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
    // "/usr/bin/relief" gives "relief"; a path ending in a slash leaves nothing and gives
    // "sketch".
    return name.empty() ? "sketch" : name;
}

std::string usageText(const std::string& program, const std::string& description,
    const std::vector<DeclaredOption>& sketchOptions)
{
    std::string text = "usage: " + program + " [options]\n";
    if (!description.empty()) text += description + "\n";
    text += "\nOptions:\n";
    for (const DeclaredOption& s : hostOptions)
        appendOptionLine(text, s.valueName.empty() ? s.name : s.name + " " + s.valueName, s.help);
    if (!sketchOptions.empty()) {
        text += "\nOptions of " + program + ":\n";
        for (const DeclaredOption& s : sketchOptions)
            appendOptionLine(
                text, s.valueName.empty() ? s.name : s.name + " " + s.valueName, s.help);
    }
    // GLUT's options are written out by hand here, so a change to glutOptions needs the same
    // change in this text.
    text +=
        "\nGLUT's own options (-display DISPLAY, -geometry WxH+X+Y, -iconic, -sync, -direct,\n"
        "-indirect, -gldebug) are handed to GLUT.\n"
        "\n"
        "Keys: Escape quits; Ctrl-F or F11 switches full screen; F12 saves a PNG of the window;\n"
        "Shift-F12 starts and stops recording the window to a WebM video; Ctrl-P saves the\n"
        "next frame as a PDF (VISTEL_VECTOR_FORMAT=svg: SVG). Every key also reaches the\n"
        "sketch. Files go to VISTEL_SAVE_DIR, else XDG_PICTURES_DIR, else ~/Pictures.\n";
    return text;
}

std::string versionText(const std::string& program, const std::string& version)
{
    return program + " (Vistel " + version + ")";
}

std::string noDisplayMessage(const std::string& program, const std::string& displayName)
{
    if (displayName.empty())
        return program +
            ": no X display: DISPLAY is not set (run it in a desktop session, or set DISPLAY, "
            "for example DISPLAY=:0)";
    return program + ": cannot open the X display '" + displayName +
        "' (set DISPLAY to a running X server, for example DISPLAY=:0)";
}

bool parseFps(const std::string& text, double* out)
{
    // strtod would skip a leading space and accept a sign, so these are refused first; "-0" would
    // otherwise pass the range test below.
    if (text.empty() || text[0] == ' ' || text[0] == '+' || text[0] == '-') return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a value left by an earlier call
    // would refuse a good number.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The end test refuses trailing text such as "30x". NaN needs isfinite because both
    // comparisons are false for it.
    if (errno || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0 || v > 1000)
        return false;
    *out = v;
    return true;
}
