/*
 * Turns option words into checked settings. A table gives each option a reader that parses one
 * value and stores it, and a check of the options together follows once the words are read.
 * parseOptions reads the command line into throwaway options first, to report the first bad word,
 * then puts the words of a settings file beneath the command line's and reads the merged list into
 * the result. That last reading is optionsFromWords, which also serves callers that already hold a
 * list of words. The scopes in the same table decide what a settings file may hold and what may
 * change during a run.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "grey_png.h"
#include "option_reader.h"
#include "settings_file.h"
#include "tuio.h"

namespace {

// Reads s as a decimal number that must fill the whole string and lie from lo to hi. out is
// written on success only, so a caller's earlier value survives a bad one. "12x" stops at the x
// and fails; "+5" is read as 5.
bool integer(const std::string& s, long lo, long hi, long& out)
{
    // strtol skips leading white space and makes 0 of an empty string, so both are refused before
    // it is called.
    if (s.empty() || std::isspace((unsigned char)s[0])) return false;
    // strtol reports overflow through errno and does not clear it on success, so a value left by
    // an earlier call would make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Works as integer does, but without a range: the rules check their own limits afterwards. Those
// checks need not think of NaN or infinity, which are turned down here.
bool real(const std::string& s, double& out)
{
    if (s.empty() || std::isspace((unsigned char)s[0])) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // strtod accepts the words "inf" and "nan" without setting errno, so isfinite has to catch
    // them; a number too large, such as 1e999, is caught by errno.
    if (errno || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Cuts s at each sep and keeps empty parts, so there is one part more than there are separators.
// "1,,2" gives three parts with an empty one in the middle, which integer and real then refuse; an
// empty s gives one empty part. Callers can therefore check the form by the number of parts alone.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t next = s.find(sep, at);
        parts.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return parts;
        at = next + 1;
    }
}

// Which options of the selection were given, for the checks of the options together.
struct Given {
    // These record that an option was given, which its value cannot show: a colour or a rate equal
    // to the default would look like no option at all. They are set by the rules and read by
    // combine after the last word.
    bool color = false, notColor = false, motion = false, adapt = false, background = false;
    std::string backgroundOption; // the first option that works on the background's regions
};

// One option being read into the options.
struct Reading {
    // References, not copies: a Reading must not outlive the word and the options it was made
    // from, and a rule writes straight into o and given.
    const std::string& name;
    const std::string& value;
    Options& o;
    Given& given;
    // For --size with the value 320 this makes: --size: "320" is not WxH with sides from 1 to
    // 8192.
    std::string notA(const char* what) const { return name + ": \"" + value + "\" is not " + what; }
};

// Where an option may be given: on the command line only; also in a settings file; also
// changed from the live page while the run goes on.
enum class Scope { Command, File, Live };

// An option: its name, whether it takes a value, where it may be given, and how it is read:
// "" when it is good, else the line saying what is wrong. No rule for --help, -h and
// --version.
struct Rule {
    const char* name;
    bool valued;
    Scope scope;
    // A plain function pointer, so the lambdas in the table cannot capture anything and reach what
    // they need through r.
    std::string (*read)(Reading& r);
};

// A token as the URL-safe characters that need no escaping in a query.
bool tokenCharacters(const std::string& s)
{
    for (char c : s)
        if (!std::isalnum((unsigned char)c) && c != '-' && c != '.' && c != '_' && c != '~')
            return false;
    // An empty string gets here as well; the rule for --web-token checks the length itself.
    return true;
}

// Serves --color and --not-color, which share the same red, green and blue. Only the flag passed
// as given tells them apart, and combine makes the selection from it.
std::string colorValue(Reading& r, bool& given)
{
    const auto p = split(r.value, ',');
    long c[3];
    // The count is tested first, so the parts are not indexed unless all three exist. The numbers
    // go to c before the options, so a bad blue does not leave a new red behind.
    if (p.size() != 3 || !integer(p[0], 0, 255, c[0]) || !integer(p[1], 0, 255, c[1]) ||
        !integer(p[2], 0, 255, c[2]))
        return r.notA("R,G,B with values from 0 to 255");
    r.o.red = int(c[0]);
    r.o.green = int(c[1]);
    r.o.blue = int(c[2]);
    given = true;
    return {};
}

// A whole number from lo to hi into out; what it must be otherwise.
std::string wholeValue(Reading& r, long lo, long hi, long& out, const char* what)
{
    return integer(r.value, lo, hi, out) ? std::string() : r.notA(what);
}

// A rule looks at its own value only; conflicts between options wait for combine, because the
// words may come in any order. A repeated option overwrites what it stored before, except --tuio,
// which adds a receiver each time. An option that tunes the background's regions must also be
// named in worksOnBackground, and one that may change live must have its field covered by
// copySettings.
const Rule kRules[] = {
    // Source and picture
    {"--source", true, Scope::Command,
        [](Reading& r) {
            // An empty source means that none was given, and the program then looks at
            // VISTEL_SOURCE, so it cannot be accepted as a value.
            if (r.value.empty()) return r.notA("a source");
            r.o.source = r.value;
            return std::string();
        }},
    {"--loop", false, Scope::Command, [](Reading& r) { return r.o.loop = true, std::string(); }},
    {"--realtime", false, Scope::Command,
        [](Reading& r) { return r.o.realtime = true, std::string(); }},
    {"--size", true, Scope::File,
        [](Reading& r) {
            const auto p = split(r.value, 'x');
            long w, h;
            // "320x240" gives the parts 320 and 240. "320" gives one part and "1x2x3" three, and
            // both are refused; so is "320x", whose second part is empty.
            if (p.size() != 2 || !integer(p[0], 1, 8192, w) || !integer(p[1], 1, 8192, h))
                return r.notA("WxH with sides from 1 to 8192");
            r.o.width = int(w);
            r.o.height = int(h);
            return std::string();
        }},
    // Selection
    {"--color", true, Scope::Live, [](Reading& r) { return colorValue(r, r.given.color); }},
    {"--not-color", true, Scope::Live, [](Reading& r) { return colorValue(r, r.given.notColor); }},
    {"--tolerance", true, Scope::Live,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 0, 766, n, "a whole number from 0 to 766");
            // The number is read as a long and narrowed once it is known to be good; the range
            // given to wholeValue has to fit an int for this cast to keep the value. The other
            // whole-number rules with int fields work the same way.
            if (why.empty()) r.o.tolerance = int(n);
            return why;
        }},
    {"--motion", false, Scope::Live,
        [](Reading& r) { return r.given.motion = true, std::string(); }},
    {"--adapt", true, Scope::Live,
        [](Reading& r) {
            double d = 0;
            // The background moves 1/RATE of the way to each frame, so a rate of 1 moves it all
            // the way and a smaller one would carry it past the frame: 0.5 would move it twice the
            // distance.
            if (!real(r.value, d) || !(d >= 1.0)) return r.notA("a number of 1 or more");
            r.o.adapt = float(d);
            // This alone selects motion in combine; --motion need not be given as well.
            r.given.adapt = true;
            return std::string();
        }},
    {"--min", true, Scope::Live,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 0, INT_MAX, n, "a whole number of 0 or more");
            if (why.empty()) r.o.minPixels = int(n);
            return why;
        }},
    {"--max", true, Scope::Live,
        [](Reading& r) {
            long n = 0;
            // 0 is refused here because a maxPixels of 0 means no limit to combine. The way back
            // to no limit is to leave the option out.
            std::string why = wholeValue(r, 1, INT_MAX, n, "a whole number of 1 or more");
            if (why.empty()) r.o.maxPixels = int(n);
            return why;
        }},
    // The background model and its regions
    {"--background", true, Scope::Live,
        [](Reading& r) {
            // The model is parsed straight into the options, and the default model is background
            // as well; the flag below is what lets combine see that the option was really given.
            if (!parseBackgroundModel(r.value, r.o.pipeline.foreground.model))
                return r.notA("a model: gauss, mog2 or knn");
            r.given.background = true;
            return std::string();
        }},
    {"--history", true, Scope::Live,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 1, 1000000, n, "a whole number from 1 to 1000000");
            if (why.empty()) r.o.pipeline.foreground.history = int(n);
            return why;
        }},
    {"--threshold", true, Scope::Live,
        [](Reading& r) {
            double d = 0;
            if (!real(r.value, d) || !(d > 0) || d > 1e6) return r.notA("a number above 0");
            r.o.pipeline.foreground.threshold = float(d);
            return std::string();
        }},
    {"--shadows", false, Scope::Live,
        [](Reading& r) { return r.o.pipeline.foreground.shadows = true, std::string(); }},
    {"--open", true, Scope::Live,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 0, 64, n, "a whole number from 0 to 64");
            if (why.empty()) r.o.pipeline.regions.open = int(n);
            return why;
        }},
    {"--close", true, Scope::Live,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 0, 64, n, "a whole number from 0 to 64");
            if (why.empty()) r.o.pipeline.regions.close = int(n);
            return why;
        }},
    {"--min-area", true, Scope::Live,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 0, INT_MAX, n, "a whole number of 0 or more");
            if (why.empty()) r.o.pipeline.regions.minArea = int(n);
            return why;
        }},
    {"--max-area", true, Scope::Live,
        [](Reading& r) {
            long n = 0;
            // As with --max, 0 is kept for no limit and cannot be asked for by value.
            std::string why = wholeValue(r, 1, INT_MAX, n, "a whole number of 1 or more");
            if (why.empty()) r.o.pipeline.regions.maxArea = int(n);
            return why;
        }},
    {"--join", true, Scope::Live,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 0, 256, n, "a whole number from 0 to 256");
            if (why.empty()) r.o.pipeline.regions.join = int(n);
            return why;
        }},
    {"--stay", true, Scope::Live,
        [](Reading& r) {
            double d = 0;
            if (!real(r.value, d) || !(d >= 0) || d > 1e6) return r.notA("a number of 0 or more");
            r.o.pipeline.stay = d;
            return std::string();
        }},
    // Limits
    {"--frames", true, Scope::Command,
        [](Reading& r) {
            // The field is a long itself, so the number goes straight into it, without the
            // narrowing of the other rules.
            return wholeValue(r, 1, LONG_MAX, r.o.frames, "a whole number of 1 or more");
        }},
    {"--seconds", true, Scope::Command,
        [](Reading& r) {
            double d = 0;
            if (!real(r.value, d) || !(d > 0)) return r.notA("a number above 0");
            r.o.seconds = d;
            return std::string();
        }},
    // Tracker
    {"--max-jump", true, Scope::Live,
        [](Reading& r) {
            double d = 0;
            if (!real(r.value, d) || !(d > 0) || d > 1e6) return r.notA("a number above 0");
            // The tracker's values are gathered in o.tracker; the pipeline has its own copy, which
            // combine fills.
            r.o.tracker.maxJump = float(d);
            return std::string();
        }},
    {"--min-hits", true, Scope::Live,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 1, INT_MAX, n, "a whole number of 1 or more");
            if (why.empty()) r.o.tracker.minHits = int(n);
            return why;
        }},
    {"--keep", true, Scope::Live,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 0, INT_MAX, n, "a whole number of 0 or more");
            if (why.empty()) r.o.tracker.keep = int(n);
            return why;
        }},
    {"--smooth", true, Scope::Live,
        [](Reading& r) {
            const auto p = split(r.value, ',');
            double c = 0, b = 0;
            // Two parts are needed: 1,0.05 gives a cut-off of 1 and a beta of 0.05. The cut-off
            // must be above 0, while a beta of 0 is allowed.
            if (p.size() != 2 || !real(p[0], c) || !real(p[1], b) || !(c > 0) || !(b >= 0) ||
                c > 1e6 || b > 1e6)
                return r.notA("MINCUTOFF,BETA with a cut-off above 0 and a beta of 0 or more");
            r.o.tracker.smoothCutoff = float(c);
            r.o.tracker.smoothBeta = float(b);
            return std::string();
        }},
    // Coordinates
    {"--corners", true, Scope::Live,
        [](Reading& r) {
            const auto p = split(r.value, ',');
            if (p.size() != 8) return r.notA("eight numbers X1,Y1,X2,Y2,X3,Y3,X4,Y4");
            // The points are written into the options as they are parsed, so a bad fifth number
            // leaves four new ones behind. The corners flag is set at the very end, and options
            // whose reading failed are not to be used.
            for (int k = 0; k < 8; ++k)
                if (!real(p[k], r.o.corner[k]))
                    return r.notA("eight numbers X1,Y1,X2,Y2,X3,Y3,X4,Y4");
            PlaneMap m;
            // The map itself is thrown away: it is made here to find out whether the four points
            // give one, so that a bad set is refused while the option can still be named.
            if (!mapFromCorners(r.o.corner, m))
                return std::string("--corners: the four points must make a convex "
                                   "quadrilateral, in order around it, with no three on one "
                                   "line");
            r.o.corners = true;
            return std::string();
        }},
    // Outputs
    {"--jsonl", true, Scope::Command,
        [](Reading& r) {
            // An empty name is how the options say that this output is off, so it is no valid
            // value. "-" passes and stands for standard output.
            if (r.value.empty()) return r.notA("a file name");
            r.o.jsonl = r.value;
            return std::string();
        }},
    {"--csv", true, Scope::Command,
        [](Reading& r) {
            if (r.value.empty()) return r.notA("a file name");
            r.o.csv = r.value;
            return std::string();
        }},
    {"--quads", false, Scope::Command, [](Reading& r) { return r.o.quads = true, std::string(); }},
    {"--edges", true, Scope::Command,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 1, INT_MAX, n, "a whole number of 1 or more");
            if (why.empty()) r.o.edgeStep = int(n);
            return why;
        }},
    {"--tuio", true, Scope::Command,
        [](Reading& r) {
            TuioTarget t;
            // The target is parsed into a local one and added when it is good, so the list of
            // receivers holds no half-read entry.
            if (!parseTuioTarget(r.value, t.host, t.port))
                return r.notA("HOST[:PORT] with a port from 1 to 65535");
            r.o.tuio.push_back(t);
            return std::string();
        }},
    {"--tuio-packet", true, Scope::Command,
        [](Reading& r) {
            long n = 0;
            // The text spells out both limits, so it has to change together with kMinPacket and
            // kMaxPacket.
            std::string why = wholeValue(r, TuioSender::kMinPacket, TuioSender::kMaxPacket, n,
                "a whole number from 576 to 65507");
            if (why.empty()) r.o.tuioPacket = int(n);
            return why;
        }},
    {"--stats", false, Scope::Command, [](Reading& r) { return r.o.stats = true, std::string(); }},
    // Live page and settings
    {"--web", true, Scope::Command,
        [](Reading& r) {
            // Starts with the host that the options already hold, so a value that is just a port,
            // such as 8080, leaves the host as it is.
            std::string host = r.o.webHost, port = r.value;
            if (!r.value.empty() && r.value[0] == '[') {
                const size_t close = r.value.find(']');
                // The bracket must be followed at once by a colon: "[::1]" without a port has
                // nothing after the bracket and is refused.
                if (close == std::string::npos || r.value.compare(close, 2, "]:") != 0)
                    return r.notA("[ADDRESS]:PORT");
                // In [::1]:8080 the closing bracket is at 4, so the host is the 3 characters from
                // 1, "::1", and the port starts at 6.
                host = r.value.substr(1, close - 1);
                port = r.value.substr(close + 2);
            } else if (r.value.find(':') != std::string::npos) {
                const size_t colon = r.value.find(':');
                // A second colon means an IPv6 address without brackets, where the port could not
                // be told from the last group of the address.
                if (r.value.find(':', colon + 1) != std::string::npos)
                    return r.notA("[HOST:]PORT (an IPv6 address in brackets: [::1]:8080)");
                host = r.value.substr(0, colon);
                port = r.value.substr(colon + 1);
            }
            long n = 0;
            // Checks the host and the port of all three forms at once. ":8080" fails by its empty
            // host and "localhost:" by its empty port, which integer refuses.
            if (host.empty() || host.find_first_of(" \t/") != std::string::npos ||
                !integer(port, 0, 65535, n))
                return r.notA("[HOST:]PORT with a port from 0 to 65535");
            r.o.web = true;
            r.o.webHost = host;
            r.o.webPort = int(n);
            return std::string();
        }},
    {"--web-token", true, Scope::Command,
        [](Reading& r) {
            // The line is written out here instead of using notA, which would repeat the value,
            // and with it the token, in the error text.
            if (r.value.size() < 8 || r.value.size() > 256 || !tokenCharacters(r.value))
                return r.name + ": a token is 8 to 256 letters, digits, '-', '.', '_' or '~'";
            r.o.webToken = r.value;
            return std::string();
        }},
    {"--config", true, Scope::Command,
        [](Reading& r) {
            if (r.value.empty()) return r.notA("a file name");
            r.o.config = r.value;
            return std::string();
        }},
    {"--ignore", true, Scope::File,
        [](Reading& r) {
            if (r.value.empty()) return r.notA("a file name");
            // Just the path is kept at this point. The mask must have the picture's size, and
            // --size may still follow, so optionsFromWords reads the file after all the words.
            r.o.ignorePath = r.value;
            return std::string();
        }},
};

// Null for a name outside the table, which includes --help, -h and --version. The table is static,
// so the pointer stays good for the whole run.
const Rule* ruleFor(const std::string& name)
{
    for (const Rule& rule : kRules)
        if (name == rule.name) return &rule;
    return nullptr;
}

// Tells the option reader whether a value belongs to a name. The three names without a rule are
// answered first, or they would count as unknown.
OptionKind kindOf(const std::string& name)
{
    if (name == "--help" || name == "-h" || name == "--version") return OptionKind::Flag;
    const Rule* rule = ruleFor(name);
    return !rule ? OptionKind::Unknown : rule->valued ? OptionKind::Valued : OptionKind::Flag;
}

// The line for a word that is not a usable option.
std::string wordError(const OptionToken& t)
{
    switch (t.type) {
    case OptionToken::Type::Argument: return "unexpected argument \"" + t.name + "\" (see --help)";
    case OptionToken::Type::Unknown: return "unknown option " + t.name + " (see --help)";
    case OptionToken::Type::MissingValue: return t.name + " needs a value (see --help)";
    case OptionToken::Type::ValueNotTaken: return t.name + " takes no value";
    case OptionToken::Type::Option: break;
    }
    // Reached for a token of type Option, which has nothing wrong with it.
    return {};
}

// The options that tune the background model's regions, and so need that selection.
bool worksOnBackground(const std::string& name)
{
    // A name in this list has two effects: combine refuses it beside another selection, and
    // selectionOf counts it as asking for the background model.
    static const char* const names[] = {"--history", "--threshold", "--shadows", "--open",
        "--close", "--min-area", "--max-area", "--join", "--stay"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// The checks of the options together, and what follows from them.
std::string combine(const Given& given, Options& o)
{
    if (given.color && given.notColor) return "--color and --not-color cannot be used together";
    // --motion and --adapt are one kind of selection and may be given together; a colour goes with
    // neither.
    if ((given.color || given.notColor) && (given.motion || given.adapt))
        return std::string(given.color ? "--color" : "--not-color") +
            " cannot be used with --motion or --adapt";
    if (given.background && (given.color || given.notColor || given.motion || given.adapt))
        return std::string(given.color  ? "--color"
                       : given.notColor ? "--not-color"
                       : given.motion   ? "--motion"
                                        : "--adapt") +
            " cannot be used with --background";
    // The checks above leave at most one kind of selection, so the order of these tests does not
    // decide between rivals. With none given, the background model is used.
    o.selection = given.color         ? Selection::Color
        : given.notColor              ? Selection::NotColor
        : given.motion || given.adapt ? Selection::Motion
                                      : Selection::Background;
    // The selection is tested and not given.background, so --open alone passes with the default
    // selection, while --open with --motion is refused.
    if (!given.backgroundOption.empty() && o.selection != Selection::Background)
        return given.backgroundOption + " works on the background model's regions, not " +
            "with --motion, --color or --not-color";
    // A maxArea of 0 is no limit and skips the test. The default minimum counts as well:
    // --max-area 50 alone fails against the default --min-area of 60, and so does 60, since the
    // two may not be equal.
    if (o.pipeline.regions.maxArea > 0 && o.pipeline.regions.maxArea <= o.pipeline.regions.minArea)
        return "--max-area must be above --min-area (" +
            std::to_string(o.pipeline.regions.minArea) + ")";
    // Copied after all the words are read, so that the pipeline's tracker has the same values as
    // o.tracker whatever order the options came in.
    o.pipeline.tracker = o.tracker;
    if (o.maxPixels > 0 && o.maxPixels <= o.minPixels)
        return "--max must be above --min (" + std::to_string(o.minPixels) + ")";
    if (o.jsonl == "-" && o.csv == "-")
        return "--jsonl and --csv cannot both go to standard output";
    // With no output asked for, JSON lines go to standard output. Filling in the name here lets
    // later code, such as the check for a closed standard output, treat this case like an explicit
    // "--jsonl -".
    if (o.jsonl.empty() && o.csv.empty() && o.tuio.empty()) o.jsonl = "-";
    // Left until all the words are read, so --web-token may come before --web.
    if (!o.webToken.empty() && !o.web) return "--web-token needs --web";
    return {};
}

// The selection an option asks for: 'b' the background model, 'm' motion, 'c' a colour,
// 'n' away from a colour; 0 for an option of no selection.
char selectionOf(const std::string& name)
{
    // The options that tune the regions count as 'b' without --background, because combine refuses
    // them beside another selection. --tolerance, --min and --max are in none of these tests and
    // give 0, so they survive a change of selection in overrideWords.
    if (name == "--background" || worksOnBackground(name)) return 'b';
    if (name == "--motion" || name == "--adapt") return 'm';
    if (name == "--color") return 'c';
    if (name == "--not-color") return 'n';
    return 0;
}

// Reads each word by its rule; the options' names must be in the table.
std::string readWords(const std::vector<OptionWord>& words, Options& o, Given& given)
{
    // The words are read in order, so the last of a name wins for options that hold one value.
    // Reading stops at the first error and leaves o partly filled.
    for (const OptionWord& w : words) {
        const Rule* rule = ruleFor(w.name);
        if (!rule) return "unknown option " + w.name;
        Reading r{w.name, w.value, o, given};
        std::string error = rule->read(r);
        if (!error.empty()) return error;
        // Noted after the rule has accepted the value, and not replaced by later ones, so that
        // combine names the option that came first.
        if (given.backgroundOption.empty() && worksOnBackground(w.name))
            given.backgroundOption = w.name;
    }
    return {};
}

} // namespace

// The defaults and ranges in this text are typed by hand. A change to a rule's range, or to a
// default in Options, has to be repeated here, and a new option needs its own entry.
const char* helpText()
{
    return "usage: vistel-track [options]\n"
           "Finds globs in a camera picture, video file or the test pattern, follows each under\n"
           "one id, and writes them as JSON lines, CSV or TUIO 1.1 (OSC over UDP).\n"
           "Exit status: 0 done, 1 a source or output failed, 2 bad options.\n"
           "\n"
           "Source and picture:\n"
           "  --source SOURCE      a camera (/dev/video2), a video file, or \"pattern\"; else\n"
           "                       VISTEL_SOURCE, else the stored or first camera, else the "
           "pattern\n"
           "                       A video file is read frame by frame, every frame once,\n"
           "                       as fast as they are tracked; its end ends the run\n"
           "  --loop               a video file starts again at its end\n"
           "  --realtime           a video file's frames come at the file's own pace, as\n"
           "                       they were recorded (for a live TUIO client); cameras and\n"
           "                       the pattern are always in real time\n"
           "  --size WxH           the engine's picture size (default 320x240)\n"
           "Selection (default: --background gauss):\n"
           "  --background MODEL   pixels that do not fit a background learnt per pixel:\n"
           "                       gauss (one Gaussian per pixel: the fastest, for a fixed\n"
           "                       camera), mog2 (a mixture: for backgrounds that alternate,\n"
           "                       such as leaves or screens), knn (kept samples: the most\n"
           "                       robust to odd noise, the slowest)\n"
           "  --history FRAMES     the background learns at 1/FRAMES (default 300)\n"
           "  --threshold T        squared distance over variance that is foreground\n"
           "                       (default 16)\n"
           "  --shadows            leave out the background darkened by a shadow\n"
           "  --open R             remove specks narrower than a disc of radius R (default 1)\n"
           "  --close R            fill gaps narrower than a disc of radius R (default 2)\n"
           "  --min-area PIXELS    smallest region, in filled pixels (default 60)\n"
           "  --max-area PIXELS    largest region (default: no limit)\n"
           "  --join PIXELS        pieces closer than this are one region (default 0)\n"
           "  --stay SECONDS       a still track stays foreground this long (default 5)\n"
           "  --color R,G,B        pixels near this colour\n"
           "  --not-color R,G,B    pixels away from this colour\n"
           "  --tolerance T        colour distance, the sum over red, green and blue\n"
           "                       (default 120; 60 with --motion)\n"
           "  --motion             pixels that differ from the engine's adaptive background\n"
           "  --adapt RATE         the background moves 1/RATE of the way to each frame\n"
           "                       (default 5; implies --motion)\n"
           "  --min PIXELS         smallest glob, in outline pixels (default 30; engine globs)\n"
           "  --max PIXELS         largest glob (default: no limit; engine globs)\n"
           "Limits (default: until Ctrl-C or the end of a video file):\n"
           "  --frames N           stop after N frames\n"
           "  --seconds S          stop after S seconds\n"
           "Tracking:\n"
           "  --max-jump PIXELS    farthest a glob moves from its predicted place between\n"
           "                       frames and keeps its id (default 40)\n"
           "  --min-hits N         frames in a row a new glob is seen before it gets an id\n"
           "                       (default 3)\n"
           "  --keep FRAMES        frames a vanished glob keeps its id (default 10)\n"
           "  --smooth MINCUTOFF,BETA\n"
           "                       smooth the centres with a One Euro filter: cut-off in Hz\n"
           "                       when still, its rise in Hz per pixel/s (try 1,0.05)\n"
           "Coordinates (default: the picture's, divided by its width and height):\n"
           "  --corners X1,Y1,X2,Y2,X3,Y3,X4,Y4\n"
           "                       four points in the engine picture's pixels (of --size,\n"
           "                       0,0 the top-left pixel): the top-left, top-right,\n"
           "                       bottom-right and bottom-left corners of a surface, which\n"
           "                       become the unit square\n"
           "Outputs (any number at once; with none of --jsonl, --csv and --tuio, JSON lines\n"
           "go to standard output):\n"
           "  --jsonl FILE         one JSON object per frame (\"-\": standard output)\n"
           "  --csv FILE           one row per glob per frame, with a header row\n"
           "  --quads              add each glob's quadrilateral\n"
           "  --edges STEP         add every STEP-th edge point of each glob (JSON lines)\n"
           "  --tuio HOST[:PORT]   TUIO 1.1 /tuio/2Dcur and /tuio/2Dblb bundles (port 3333);\n"
           "                       an IPv6 address as [ADDRESS]:PORT; give it again for\n"
           "                       more receivers. The run ends with an empty alive list.\n"
           "                       A video file read as fast as it is tracked sends faster\n"
           "                       than a receiver may read, which then loses bundles:\n"
           "                       add --realtime\n"
           "  --tuio-packet BYTES  largest bundle (default 1500, 576 to 65507)\n"
           "  --stats              print the time of each stage per frame at the end\n"
           "Live page and settings:\n"
           "  --web [HOST:]PORT    serve a page that shows the picture, the masks and the\n"
           "                       tracks live, tunes the settings and calibrates the\n"
           "                       corners and the ignore mask (--web 8080: on\n"
           "                       http://127.0.0.1:8080/, this machine only; port 0: any\n"
           "                       free port); a WebSocket feed of the JSON lines at /tracks\n"
           "  --web-token TOKEN    every request must carry TOKEN (?token=TOKEN); needed for\n"
           "                       an address other than loopback, else a random one is\n"
           "                       made and printed\n"
           "  --config FILE        settings from FILE, one option per line as here (the\n"
           "                       command line's win); the page's Save writes it, with the\n"
           "                       ignore mask beside it (FILE without its extension,\n"
           "                       and -ignore.png)\n"
           "  --ignore FILE.png    leave out the picture where this grey PNG of the\n"
           "                       picture's size is white (128 and above)\n"
           "  --help               this text\n"
           "  --version            the version\n"
           "\n"
           "Example: follow an orange ball of the test pattern for 10 s, to a file and to\n"
           "a TUIO client on this machine:\n"
           "  vistel-track --source pattern --color 255,208,96 --seconds 10 \\\n"
           "      --jsonl ball.jsonl --tuio 127.0.0.1:3333\n";
}

// Goes through the words from left to right and returns at the first that settles the outcome:
// --help after a bad option is not reached, while a bad option after --help goes unnoticed. o is
// filled by the last reading alone, so it stays as it was for Help, Version and errors found
// before that.
ParseResult parseOptions(int argc, const char* const* argv, Options& o, std::string& error)
{
    OptionReader reader(std::vector<std::string>(argv, argv + argc));
    std::vector<OptionWord> words;
    // The first reading cannot go into o: the settings file belongs beneath the command line, and
    // its name is not known until --config has been read. Reading the words twice into the same
    // options would also add each --tuio receiver twice.
    Options scratch;
    Given scratchGiven;
    while (!reader.done()) {
        const OptionToken t = reader.read(kindOf);
        if (t.type != OptionToken::Type::Option) {
            error = wordError(t);
            return ParseResult::Error;
        }
        if (t.name == "--help" || t.name == "-h") return ParseResult::Help;
        if (t.name == "--version") return ParseResult::Version;
        // Each option is checked as it comes, so that the first bad one is the one named.
        Reading r{t.name, t.value, scratch, scratchGiven};
        // The result of ruleFor is used without a test. This relies on the reader giving type
        // Option just for names that kindOf knows; those without a rule have returned above.
        error = ruleFor(t.name)->read(r);
        if (!error.empty()) return ParseResult::Error;
        words.push_back({t.name, t.value});
    }
    if (!scratch.config.empty()) {
        std::vector<OptionWord> fileWords;
        bool missing = false;
        if (!readSettingsWords(scratch.config, fileWords, error, &missing)) {
            // A settings file not made yet is made by the page's first save.
            if (!missing || !scratch.web) return ParseResult::Error;
            struct stat st;
            const std::string folder = folderOfPath(scratch.config);
            // Looks at the folder now, since a mistyped one would otherwise show up no earlier
            // than the first save.
            if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                error = "--config: there is no folder " + folder;
                return ParseResult::Error;
            }
            // The run starts from the command line's words alone. error still holds the text of
            // the failed read at this point, and optionsFromWords overwrites it.
            fileWords.clear();
        }
        // The command line goes on top. A file with --color 255,0,0 and --min 50 under a command
        // line with --motion gives --min 50 --motion: the colour goes, as it asks for another
        // selection, and the minimum stays.
        words = overrideWords(fileWords, words);
    }
    if (!optionsFromWords(words, o, error)) return ParseResult::Error;
    // The merged words are kept with the options because LiveSettings starts from them, sorting
    // them into live settings and words of the command line only.
    o.words = words;
    return ParseResult::Run;
}

// Expects o to be freshly made: the rules write just the fields their words name, so older values
// would show through, and --tuio would add to the receivers already there. When it returns false,
// o may be partly filled and should be dropped.
bool optionsFromWords(const std::vector<OptionWord>& words, Options& o, std::string& error)
{
    Given given;
    error = readWords(words, o, given);
    if (error.empty()) error = combine(given, o);
    // The mask comes last, when the width and height it is checked against are final. An error
    // found earlier also spares the reading of the file.
    if (error.empty() && !o.ignorePath.empty()) {
        std::string why;
        if (!readMaskPng(o.ignorePath, o.width, o.height, o.ignore, why))
            error = "--ignore: " + why;
    }
    return error.empty();
}

// Checks each line by itself, so that an error can name the file and the line. Conflicts between
// lines are not looked for here: they are judged after the merge, where the command line may have
// replaced one side. out is left alone on failure.
bool readSettingsWords(
    const std::string& path, std::vector<OptionWord>& out, std::string& error, bool* missing)
{
    std::string text, why;
    if (!readFileCapped(path, kMaxSettingsFile, text, why, missing)) {
        error = "--config: " + why;
        return false;
    }
    std::vector<SettingsLine> lines;
    if (!splitSettings(text, lines, why)) {
        error = "--config: " + path + " " + why;
        return false;
    }
    std::vector<OptionWord> words;
    // The values read into these options are thrown away; what counts is whether each rule accepts
    // its line. The caller reads the words again together with the command line's.
    Options scratch;
    Given given;
    for (const SettingsLine& line : lines) {
        const std::string where = "--config: " + path + " line " + std::to_string(line.line) + ": ";
        const Rule* rule = ruleFor(line.name);
        if (!rule) {
            error = where + "unknown option " + line.name;
            return false;
        }
        // This turns down the source, the outputs and the limits, and --config itself, so one
        // settings file cannot name another.
        if (rule->scope == Scope::Command) {
            error = where + line.name + " is not a setting; give it on the command line";
            return false;
        }
        // Whether a value was written is asked of the line and not of the value's text, so this
        // check is separate from a rule's own opinion of an empty value.
        if (rule->valued && !line.valued) {
            error = where + line.name + " needs a value";
            return false;
        }
        if (!rule->valued && line.valued) {
            error = where + line.name + " takes no value";
            return false;
        }
        OptionWord w{line.name, line.value};
        // A relative mask name is taken from the settings file's folder and not from the current
        // one, because the page saves the mask beside the file. With a folder of /show, mask.png
        // becomes /show/mask.png. An empty value is left alone, so that the rule can refuse it.
        if (w.name == "--ignore" && !w.value.empty() && w.value[0] != '/')
            w.value = folderOfPath(path) + "/" + w.value;
        Reading r{w.name, w.value, scratch, given};
        const std::string wrong = rule->read(r);
        if (!wrong.empty()) {
            error = where + wrong;
            return false;
        }
        words.push_back(w);
    }
    // Done after the last line has passed, so a file with one bad line hands over none of its
    // words.
    out.swap(words);
    return true;
}

// Gives the words of base that over does not replace, followed by the whole of over, each in its
// old order. Names repeated within one list are not merged, so several --tuio of a command line
// all come through.
std::vector<OptionWord> overrideWords(
    const std::vector<OptionWord>& base, const std::vector<OptionWord>& over)
{
    std::vector<OptionWord> out;
    for (const OptionWord& w : base) {
        const char kind = selectionOf(w.name);
        bool replaced = false;
        for (const OptionWord& o : over) {
            const char other = selectionOf(o.name);
            // Besides a word of the same name, a word of a rival selection goes: --history 500 in
            // base is dropped when over has --color, since combine would refuse the two together.
            // A kind of 0 on either side has no rival.
            if (o.name == w.name || (kind && other && other != kind)) replaced = true;
        }
        if (!replaced) out.push_back(w);
    }
    out.insert(out.end(), over.begin(), over.end());
    return out;
}

// False for --help, -h and --version, which have no rule.
bool isOption(const std::string& name) { return ruleFor(name) != nullptr; }

bool optionTakesValue(const std::string& name)
{
    // An unknown name gives false, the same as a flag, so a caller that must tell them apart asks
    // isOption first.
    const Rule* rule = ruleFor(name);
    return rule && rule->valued;
}

bool isSettingOption(const std::string& name)
{
    const Rule* rule = ruleFor(name);
    // True for the live options as well as for those of File scope, such as --size.
    return rule && rule->scope != Scope::Command;
}

bool isLiveOption(const std::string& name)
{
    const Rule* rule = ruleFor(name);
    return rule && rule->scope == Scope::Live;
}

// Copies what the settings decide and leaves the source, the outputs, the limits, the page's
// address and the ignore mask of to as they are. A new setting with a field directly in Options
// needs a line here, or a change from the page would be accepted without reaching the running
// options.
void copySettings(const Options& from, Options& to)
{
    to.width = from.width;
    to.height = from.height;
    to.selection = from.selection;
    to.red = from.red;
    to.green = from.green;
    to.blue = from.blue;
    to.tolerance = from.tolerance;
    to.adapt = from.adapt;
    to.minPixels = from.minPixels;
    to.maxPixels = from.maxPixels;
    // Brings along the pipeline's own copy of the tracker's values, which is up to date only if
    // from has gone through combine.
    to.pipeline = from.pipeline;
    to.tracker = from.tracker;
    to.corners = from.corners;
    std::copy(from.corner, from.corner + 8, to.corner);
}
