#include "options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "option_reader.h"
#include "tuio.h"

namespace {

bool integer(const std::string& s, long lo, long hi, long& out)
{
    if (s.empty() || std::isspace((unsigned char)s[0])) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool real(const std::string& s, double& out)
{
    if (s.empty() || std::isspace((unsigned char)s[0])) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (errno || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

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
    bool color = false, notColor = false, motion = false, adapt = false;
};

// One option being read into the options.
struct Reading {
    const std::string& name;
    const std::string& value;
    Options& o;
    Given& given;
    std::string notA(const char* what) const { return name + ": \"" + value + "\" is not " + what; }
};

// An option: its name, whether it takes a value, and how that is read: "" when it is
// good, else the line saying what is wrong. No rule for --help, -h and --version.
struct Rule {
    const char* name;
    bool valued;
    std::string (*read)(Reading& r);
};

std::string colorValue(Reading& r, bool& given)
{
    const auto p = split(r.value, ',');
    long c[3];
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

const Rule kRules[] = {
    // Source and picture
    {"--source", true,
        [](Reading& r) {
            if (r.value.empty()) return r.notA("a source");
            r.o.source = r.value;
            return std::string();
        }},
    {"--loop", false, [](Reading& r) { return r.o.loop = true, std::string(); }},
    {"--realtime", false, [](Reading& r) { return r.o.realtime = true, std::string(); }},
    {"--size", true,
        [](Reading& r) {
            const auto p = split(r.value, 'x');
            long w, h;
            if (p.size() != 2 || !integer(p[0], 1, 8192, w) || !integer(p[1], 1, 8192, h))
                return r.notA("WxH with sides from 1 to 8192");
            r.o.width = int(w);
            r.o.height = int(h);
            return std::string();
        }},
    // Selection
    {"--color", true, [](Reading& r) { return colorValue(r, r.given.color); }},
    {"--not-color", true, [](Reading& r) { return colorValue(r, r.given.notColor); }},
    {"--tolerance", true,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 0, 766, n, "a whole number from 0 to 766");
            if (why.empty()) r.o.tolerance = int(n);
            return why;
        }},
    {"--motion", false, [](Reading& r) { return r.given.motion = true, std::string(); }},
    {"--adapt", true,
        [](Reading& r) {
            double d = 0;
            if (!real(r.value, d) || !(d >= 1.0)) return r.notA("a number of 1 or more");
            r.o.adapt = float(d);
            r.given.adapt = true;
            return std::string();
        }},
    {"--min", true,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 0, INT_MAX, n, "a whole number of 0 or more");
            if (why.empty()) r.o.minPixels = int(n);
            return why;
        }},
    {"--max", true,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 1, INT_MAX, n, "a whole number of 1 or more");
            if (why.empty()) r.o.maxPixels = int(n);
            return why;
        }},
    // Limits
    {"--frames", true,
        [](Reading& r) {
            return wholeValue(r, 1, LONG_MAX, r.o.frames, "a whole number of 1 or more");
        }},
    {"--seconds", true,
        [](Reading& r) {
            double d = 0;
            if (!real(r.value, d) || !(d > 0)) return r.notA("a number above 0");
            r.o.seconds = d;
            return std::string();
        }},
    // Tracker
    {"--max-jump", true,
        [](Reading& r) {
            double d = 0;
            if (!real(r.value, d) || !(d > 0) || d > 1e6) return r.notA("a number above 0");
            r.o.tracker.maxJump = float(d);
            return std::string();
        }},
    {"--min-hits", true,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 1, INT_MAX, n, "a whole number of 1 or more");
            if (why.empty()) r.o.tracker.minHits = int(n);
            return why;
        }},
    {"--keep", true,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 0, INT_MAX, n, "a whole number of 0 or more");
            if (why.empty()) r.o.tracker.keep = int(n);
            return why;
        }},
    // Coordinates
    {"--corners", true,
        [](Reading& r) {
            const auto p = split(r.value, ',');
            if (p.size() != 8) return r.notA("eight numbers X1,Y1,X2,Y2,X3,Y3,X4,Y4");
            for (int k = 0; k < 8; ++k)
                if (!real(p[k], r.o.corner[k]))
                    return r.notA("eight numbers X1,Y1,X2,Y2,X3,Y3,X4,Y4");
            PlaneMap m;
            if (!mapFromCorners(r.o.corner, m))
                return std::string("--corners: the four points must make a convex "
                                   "quadrilateral, in order around it, with no three on one "
                                   "line");
            r.o.corners = true;
            return std::string();
        }},
    // Outputs
    {"--jsonl", true,
        [](Reading& r) {
            if (r.value.empty()) return r.notA("a file name");
            r.o.jsonl = r.value;
            return std::string();
        }},
    {"--csv", true,
        [](Reading& r) {
            if (r.value.empty()) return r.notA("a file name");
            r.o.csv = r.value;
            return std::string();
        }},
    {"--quads", false, [](Reading& r) { return r.o.quads = true, std::string(); }},
    {"--edges", true,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, 1, INT_MAX, n, "a whole number of 1 or more");
            if (why.empty()) r.o.edgeStep = int(n);
            return why;
        }},
    {"--tuio", true,
        [](Reading& r) {
            TuioTarget t;
            if (!parseTuioTarget(r.value, t.host, t.port))
                return r.notA("HOST[:PORT] with a port from 1 to 65535");
            r.o.tuio.push_back(t);
            return std::string();
        }},
    {"--tuio-packet", true,
        [](Reading& r) {
            long n = 0;
            std::string why = wholeValue(r, TuioSender::kMinPacket, TuioSender::kMaxPacket, n,
                "a whole number from 576 to 65507");
            if (why.empty()) r.o.tuioPacket = int(n);
            return why;
        }},
    {"--stats", false, [](Reading& r) { return r.o.stats = true, std::string(); }},
};

const Rule* ruleFor(const std::string& name)
{
    for (const Rule& rule : kRules)
        if (name == rule.name) return &rule;
    return nullptr;
}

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
    return {};
}

// The checks of the options together, and what follows from them.
std::string combine(const Given& given, Options& o)
{
    if (given.color && given.notColor) return "--color and --not-color cannot be used together";
    if ((given.color || given.notColor) && (given.motion || given.adapt))
        return std::string(given.color ? "--color" : "--not-color") +
            " cannot be used with --motion or --adapt";
    o.selection = given.color ? Selection::Color
        : given.notColor      ? Selection::NotColor
                              : Selection::Motion;
    if (o.maxPixels > 0 && o.maxPixels <= o.minPixels)
        return "--max must be above --min (" + std::to_string(o.minPixels) + ")";
    if (o.jsonl == "-" && o.csv == "-")
        return "--jsonl and --csv cannot both go to standard output";
    if (o.jsonl.empty() && o.csv.empty() && o.tuio.empty()) o.jsonl = "-";
    return {};
}

} // namespace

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
           "Selection (default: --motion):\n"
           "  --color R,G,B        pixels near this colour\n"
           "  --not-color R,G,B    pixels away from this colour\n"
           "  --tolerance T        colour distance, the sum over red, green and blue\n"
           "                       (default 120; 60 with --motion)\n"
           "  --motion             pixels that differ from the adaptive background\n"
           "  --adapt RATE         the background moves 1/RATE of the way to each frame\n"
           "                       (default 5; implies --motion)\n"
           "  --min PIXELS         smallest glob, in outline pixels (default 30)\n"
           "  --max PIXELS         largest glob (default: no limit)\n"
           "Limits (default: until Ctrl-C or the end of a video file):\n"
           "  --frames N           stop after N frames\n"
           "  --seconds S          stop after S seconds\n"
           "Tracking:\n"
           "  --max-jump PIXELS    farthest a glob moves from its predicted place between\n"
           "                       frames and keeps its id (default 64)\n"
           "  --min-hits N         frames in a row a new glob is seen before it gets an id\n"
           "                       (default 1)\n"
           "  --keep FRAMES        frames a vanished glob keeps its id (default 5)\n"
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
           "  --help               this text\n"
           "  --version            the version\n"
           "\n"
           "Example: follow an orange ball of the test pattern for 10 s, to a file and to\n"
           "a TUIO client on this machine:\n"
           "  vistel-track --source pattern --color 255,208,96 --seconds 10 \\\n"
           "      --jsonl ball.jsonl --tuio 127.0.0.1:3333\n";
}

ParseResult parseOptions(int argc, const char* const* argv, Options& o, std::string& error)
{
    OptionReader reader(std::vector<std::string>(argv, argv + argc));
    Given given;
    while (!reader.done()) {
        const OptionToken t = reader.read(kindOf);
        if (t.type != OptionToken::Type::Option) {
            error = wordError(t);
            return ParseResult::Error;
        }
        if (t.name == "--help" || t.name == "-h") return ParseResult::Help;
        if (t.name == "--version") return ParseResult::Version;
        Reading r{t.name, t.value, o, given};
        error = ruleFor(t.name)->read(r);
        if (!error.empty()) return ParseResult::Error;
    }
    error = combine(given, o);
    return error.empty() ? ParseResult::Run : ParseResult::Error;
}
