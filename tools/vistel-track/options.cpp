#include "options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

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

} // namespace

const char* helpText()
{
    return "usage: vistel-track [options]\n"
           "Finds globs in a camera picture, video file or the test pattern, follows each under\n"
           "one id, and writes them as JSON lines, CSV or TUIO 1.1 (OSC over UDP).\n"
           "\n"
           "Source and picture:\n"
           "  --source SOURCE      a camera (/dev/video2), a video file, or \"pattern\"; else\n"
           "                       VISTEL_SOURCE, else the stored or first camera, else the "
           "pattern\n"
           "                       A video file is read frame by frame, every frame once,\n"
           "                       as fast as they are tracked; its end ends the run\n"
           "  --loop               a video file starts again at its end\n"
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
           "                       four picture points (top-left, top-right, bottom-right,\n"
           "                       bottom-left of a surface) that become the unit square\n"
           "Outputs (any number at once):\n"
           "  --jsonl FILE         one JSON object per frame (\"-\": standard output)\n"
           "  --csv FILE           one row per glob per frame, with a header row\n"
           "  --quads              add each glob's quadrilateral\n"
           "  --edges STEP         add every STEP-th edge point of each glob (JSON lines)\n"
           "  --tuio HOST[:PORT]   TUIO 1.1 /tuio/2Dcur and /tuio/2Dblb bundles (port 3333)\n"
           "  --tuio-packet BYTES  largest bundle (default 1500, 576 to 65507)\n"
           "  --stats              print the time of each stage per frame at the end\n"
           "  --help               this text\n"
           "\n"
           "Example: follow an orange ball of the test pattern for 10 s, to a file and to\n"
           "a TUIO client on this machine:\n"
           "  vistel-track --source pattern --color 255,208,96 --seconds 10 \\\n"
           "      --jsonl ball.jsonl --tuio 127.0.0.1:3333\n";
}

ParseResult parseOptions(int argc, const char* const* argv, Options& o, std::string& error)
{
    bool color = false, notColor = false, motion = false, adapt = false, background = false;
    std::string backgroundOption; // the first option that works on the background's regions
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i], value;
        bool inlineValue = false;
        const size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        static const char* const flags[] = {
            "--help", "-h", "--motion", "--quads", "--stats", "--loop", "--shadows"};
        static const char* const valued[] = {"--source", "--size", "--color", "--not-color",
            "--tolerance", "--adapt", "--min", "--max", "--frames", "--seconds", "--max-jump",
            "--min-hits", "--keep", "--corners", "--jsonl", "--csv", "--edges", "--tuio",
            "--tuio-packet", "--background", "--history", "--threshold", "--open", "--close",
            "--min-area", "--max-area", "--join", "--stay", "--smooth"};
        bool isFlag = false, isValued = false;
        for (const char* f : flags) isFlag = isFlag || name == f;
        for (const char* v : valued) isValued = isValued || name == v;
        if (!isFlag && !isValued) {
            error = name.rfind("-", 0) == 0 ? "unknown option " + name + " (see --help)"
                                            : "unexpected argument \"" + name + "\" (see --help)";
            return ParseResult::Error;
        }
        if (isFlag && inlineValue) {
            error = name + " takes no value";
            return ParseResult::Error;
        }
        if (isValued && !inlineValue) {
            if (i + 1 >= argc) {
                error = name + " needs a value (see --help)";
                return ParseResult::Error;
            }
            value = argv[++i];
        }
        const auto bad = [&](const char* what) {
            error = name + ": \"" + value + "\" is not " + what;
            return ParseResult::Error;
        };
        long n = 0;
        double d = 0;
        if (name == "--help" || name == "-h") {
            return ParseResult::Help;
        } else if (name == "--source") {
            if (value.empty()) return bad("a source");
            o.source = value;
        } else if (name == "--loop") {
            o.loop = true;
        } else if (name == "--size") {
            const auto p = split(value, 'x');
            long w, h;
            if (p.size() != 2 || !integer(p[0], 1, 8192, w) || !integer(p[1], 1, 8192, h))
                return bad("WxH with sides from 1 to 8192");
            o.width = int(w);
            o.height = int(h);
        } else if (name == "--color" || name == "--not-color") {
            const auto p = split(value, ',');
            long c[3];
            if (p.size() != 3 || !integer(p[0], 0, 255, c[0]) || !integer(p[1], 0, 255, c[1]) ||
                !integer(p[2], 0, 255, c[2]))
                return bad("R,G,B with values from 0 to 255");
            o.red = int(c[0]);
            o.green = int(c[1]);
            o.blue = int(c[2]);
            (name == "--color" ? color : notColor) = true;
        } else if (name == "--tolerance") {
            if (!integer(value, 0, 766, n)) return bad("a whole number from 0 to 766");
            o.tolerance = int(n);
        } else if (name == "--motion") {
            motion = true;
        } else if (name == "--adapt") {
            if (!real(value, d) || !(d >= 1.0)) return bad("a number of 1 or more");
            o.adapt = float(d);
            adapt = true;
        } else if (name == "--min") {
            if (!integer(value, 0, INT_MAX, n)) return bad("a whole number of 0 or more");
            o.minPixels = int(n);
        } else if (name == "--max") {
            if (!integer(value, 1, INT_MAX, n)) return bad("a whole number of 1 or more");
            o.maxPixels = int(n);
        } else if (name == "--frames") {
            if (!integer(value, 1, LONG_MAX, n)) return bad("a whole number of 1 or more");
            o.frames = n;
        } else if (name == "--seconds") {
            if (!real(value, d) || !(d > 0)) return bad("a number above 0");
            o.seconds = d;
        } else if (name == "--max-jump") {
            if (!real(value, d) || !(d > 0) || d > 1e6) return bad("a number above 0");
            o.tracker.maxJump = float(d);
        } else if (name == "--min-hits") {
            if (!integer(value, 1, INT_MAX, n)) return bad("a whole number of 1 or more");
            o.tracker.minHits = int(n);
        } else if (name == "--keep") {
            if (!integer(value, 0, INT_MAX, n)) return bad("a whole number of 0 or more");
            o.tracker.keep = int(n);
        } else if (name == "--corners") {
            const auto p = split(value, ',');
            if (p.size() != 8) return bad("eight numbers X1,Y1,X2,Y2,X3,Y3,X4,Y4");
            for (int k = 0; k < 8; ++k)
                if (!real(p[k], o.corner[k])) return bad("eight numbers X1,Y1,X2,Y2,X3,Y3,X4,Y4");
            PlaneMap m;
            if (!mapFromCorners(o.corner, m)) {
                error = "--corners: the four points must make a convex quadrilateral, in order "
                        "around it, with no three on one line";
                return ParseResult::Error;
            }
            o.corners = true;
        } else if (name == "--jsonl" || name == "--csv") {
            if (value.empty()) return bad("a file name");
            (name == "--jsonl" ? o.jsonl : o.csv) = value;
        } else if (name == "--quads") {
            o.quads = true;
        } else if (name == "--edges") {
            if (!integer(value, 1, INT_MAX, n)) return bad("a whole number of 1 or more");
            o.edgeStep = int(n);
        } else if (name == "--tuio") {
            if (!parseTuioTarget(value, o.tuioHost, o.tuioPort))
                return bad("HOST[:PORT] with a port from 1 to 65535");
            o.tuio = true;
        } else if (name == "--tuio-packet") {
            if (!integer(value, TuioSender::kMinPacket, TuioSender::kMaxPacket, n))
                return bad("a whole number from 576 to 65507");
            o.tuioPacket = int(n);
        } else if (name == "--stats") {
            o.stats = true;
        } else if (name == "--background") {
            if (!parseBackgroundModel(value, o.pipeline.foreground.model))
                return bad("a model: gauss, mog2 or knn");
            background = true;
        } else if (name == "--history") {
            if (!integer(value, 1, 1000000, n)) return bad("a whole number from 1 to 1000000");
            o.pipeline.foreground.history = int(n);
        } else if (name == "--threshold") {
            if (!real(value, d) || !(d > 0) || d > 1e6) return bad("a number above 0");
            o.pipeline.foreground.threshold = float(d);
        } else if (name == "--shadows") {
            o.pipeline.foreground.shadows = true;
        } else if (name == "--open" || name == "--close") {
            if (!integer(value, 0, 64, n)) return bad("a whole number from 0 to 64");
            (name == "--open" ? o.pipeline.regions.open : o.pipeline.regions.close) = int(n);
        } else if (name == "--min-area") {
            if (!integer(value, 0, INT_MAX, n)) return bad("a whole number of 0 or more");
            o.pipeline.regions.minArea = int(n);
        } else if (name == "--max-area") {
            if (!integer(value, 1, INT_MAX, n)) return bad("a whole number of 1 or more");
            o.pipeline.regions.maxArea = int(n);
        } else if (name == "--join") {
            if (!integer(value, 0, 256, n)) return bad("a whole number from 0 to 256");
            o.pipeline.regions.join = int(n);
        } else if (name == "--stay") {
            if (!real(value, d) || !(d >= 0) || d > 1e6) return bad("a number of 0 or more");
            o.pipeline.stay = d;
        } else if (name == "--smooth") {
            const auto p = split(value, ',');
            double c = 0, b = 0;
            if (p.size() != 2 || !real(p[0], c) || !real(p[1], b) || !(c > 0) || !(b >= 0) ||
                c > 1e6 || b > 1e6)
                return bad("MINCUTOFF,BETA with a cut-off above 0 and a beta of 0 or more");
            o.tracker.smoothCutoff = float(c);
            o.tracker.smoothBeta = float(b);
        }
        if (backgroundOption.empty() &&
            (name == "--history" || name == "--threshold" || name == "--shadows" ||
                name == "--open" || name == "--close" || name == "--min-area" ||
                name == "--max-area" || name == "--join" || name == "--stay"))
            backgroundOption = name;
    }
    if (color && notColor) {
        error = "--color and --not-color cannot be used together";
        return ParseResult::Error;
    }
    if ((color || notColor) && (motion || adapt)) {
        error = std::string(color ? "--color" : "--not-color") +
            " cannot be used with --motion or --adapt";
        return ParseResult::Error;
    }
    if (background && (color || notColor || motion || adapt)) {
        error = std::string(color  ? "--color"
                        : notColor ? "--not-color"
                        : motion   ? "--motion"
                                   : "--adapt") +
            " cannot be used with --background";
        return ParseResult::Error;
    }
    o.selection = color   ? Selection::Color
        : notColor        ? Selection::NotColor
        : motion || adapt ? Selection::Motion
                          : Selection::Background;
    if (!backgroundOption.empty() && o.selection != Selection::Background) {
        error = backgroundOption + " works on the background model's regions, not " +
            "with --motion, --color or --not-color";
        return ParseResult::Error;
    }
    if (o.pipeline.regions.maxArea > 0 &&
        o.pipeline.regions.maxArea <= o.pipeline.regions.minArea) {
        error = "--max-area must be above --min-area (" +
            std::to_string(o.pipeline.regions.minArea) + ")";
        return ParseResult::Error;
    }
    o.pipeline.tracker = o.tracker;
    if (o.maxPixels > 0 && o.maxPixels <= o.minPixels) {
        error = "--max must be above --min (" + std::to_string(o.minPixels) + ")";
        return ParseResult::Error;
    }
    if (o.jsonl == "-" && o.csv == "-") {
        error = "--jsonl and --csv cannot both go to standard output";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}
