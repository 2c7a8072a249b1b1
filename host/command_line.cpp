/*
 * Sorts the words of a command line into a plan and builds the texts a sketch program prints about
 * itself. The parser makes one pass from left to right, and each word ends up as an argument, a
 * GLUT option, a host option or a sketch option. The first mistake ends the pass, so what it
 * returns then holds only what was gathered up to that word. The same option tables serve parsing
 * and the help text. Nothing here prints, exits or opens a display; results go back as values.
 */
#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// GLUT's own options (freeglut on X11); glutInit takes them from the command line.
struct GlutOption {
    const char* name;
    // The value is always the next word: "-display=:0" matches no entry here and ends as an
    // unknown option.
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

// The help text lists every entry, but the parser looks up only --fps and --show-fps here and
// tests the other two by hand. A new host option therefore also needs its name in that test and a
// branch that stores it.
const OptionSpec hostOptions[] = {
    {"--fps", "N", "draw at most N frames per second (0: no cap, the default; or VISTEL_FPS)"},
    {"--show-fps", "",
        "show the frame rate in the window's top-right corner (or VISTEL_SHOW_FPS=1)"},
    {"--help", "", "show this help and exit (also -h)"},
    {"--version", "", "show the version and exit"},
};

// The result points into options, so that vector must outlive it. With duplicate names the first
// entry wins.
const OptionSpec* findOption(const std::vector<OptionSpec>& options, const std::string& name)
{
    for (const OptionSpec& s : options)
        if (s.name == name) return &s;
    return nullptr;
}

CommandLine failed(CommandLine line, std::string message)
{
    line.action = CommandLine::Action::Error;
    line.error = std::move(message);
    return line;
}

void appendOptionLine(std::string& text, const std::string& left, const std::string& help)
{
    // Help starts 20 characters in: "--fps N" has 7, so 2 + 7 + 11 spaces. From 18 characters on,
    // two spaces follow instead, and the size_t subtraction cannot wrap below zero.
    const size_t column = 20;
    text += "  " + left;
    text += left.size() + 2 < column ? std::string(column - 2 - left.size(), ' ') : "  ";
    text += help + "\n";
}

} // namespace

CommandLine parseCommandLine(
    const std::vector<std::string>& argv, const std::vector<OptionSpec>& sketchOptions)
{
    CommandLine line;
    line.glutArgs.push_back(argv.empty() ? std::string() : argv[0]);
    bool onlyArguments = false;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        // An empty word and a lone "-" count as arguments, but "-5" is taken for an option unless
        // "--" came before it.
        if (onlyArguments || word.size() < 2 || word[0] != '-') {
            line.arguments.push_back(word);
            continue;
        }
        if (word == "--") {
            onlyArguments = true;
            continue;
        }
        // Order decides: "--help --bogus" gives Help, while "--bogus --help" has already failed.
        if (word == "--help" || word == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (word == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        }

        const GlutOption* glut = nullptr;
        for (const GlutOption& g : glutOptions)
            if (word == g.name) glut = &g;
        if (glut) {
            line.glutArgs.push_back(word);
            if (glut->takesValue) {
                if (i + 1 >= argv.size())
                    return failed(line, "option '" + word + "' needs a value");
                // The value is taken even when it starts with a dash, as a geometry such as "-0+0"
                // does. word still refers to the option after i moves on.
                line.glutArgs.push_back(argv[++i]);
                if (word == "-display") line.display = argv[i];
                if (word == "-geometry") line.geometry = true;
            }
            continue;
        }

        // Long options of the host and of the sketch, with "--name value" or "--name=value".
        const size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
        // Only the first "=" splits, so "--title=a=b" gives the value "a=b". Without one, equals
        // is npos and substr keeps the whole word.
        const std::string name = word.substr(0, equals);
        const bool inlineValue = equals != std::string::npos;
        const OptionSpec* known = nullptr;
        if (name == "--fps" || name == "--show-fps") {
            // Static because known points into it after this block ends.
            static const std::vector<OptionSpec> own(
                std::begin(hostOptions), std::end(hostOptions));
            known = findOption(own, name);
        } else {
            known = findOption(sketchOptions, name);
        }
        if (!known) return failed(line, "unknown option '" + name + "'");
        std::string value;
        if (known->valueName.empty()) {
            if (inlineValue) return failed(line, "option '" + name + "' takes no value");
        } else if (inlineValue) {
            value = word.substr(equals + 1);
        } else if (i + 1 < argv.size()) {
            // "--fps -5" takes "-5" as the value, which parseFps then refuses.
            value = argv[++i];
        } else {
            return failed(line, "option '" + name + "' needs a value (" + known->valueName + ")");
        }

        if (name == "--fps") {
            // The number only validates; the plan keeps the text, and a repeated --fps replaces
            // it.
            double fps = 0;
            if (!parseFps(value, &fps))
                return failed(line,
                    "option '--fps' needs a number of frames per second from 0 to 1000, not '" +
                        value + "'");
            line.fps = value;
        } else if (name == "--show-fps") {
            line.showFps = true;
        } else {
            line.options.push_back({name, value});
        }
    }
    return line;
}

std::string programNameFrom(const std::string& argv0)
{
    const size_t slash = argv0.find_last_of('/');
    std::string name = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
    // A path ending in a slash also leaves an empty name.
    return name.empty() ? "sketch" : name;
}

std::string usageText(const std::string& program, const std::string& description,
    const std::vector<OptionSpec>& sketchOptions)
{
    std::string text = "usage: " + program + " [options]\n";
    if (!description.empty()) text += description + "\n";
    text += "\nOptions:\n";
    for (const OptionSpec& s : hostOptions)
        appendOptionLine(text, s.valueName.empty() ? s.name : s.name + " " + s.valueName, s.help);
    if (!sketchOptions.empty()) {
        text += "\nOptions of " + program + ":\n";
        for (const OptionSpec& s : sketchOptions)
            appendOptionLine(
                text, s.valueName.empty() ? s.name : s.name + " " + s.valueName, s.help);
    }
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
    // strtod would skip a leading space and accept a sign; "-0" would even pass the range test
    // below.
    if (text.empty() || text[0] == ' ' || text[0] == '+' || text[0] == '-') return false;
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so an old error would reject a good
    // number.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // "30fps" fails because end stops after two characters. NaN compares false with both limits,
    // so it needs isfinite.
    if (errno || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0 || v > 1000)
        return false;
    *out = v;
    return true;
}
