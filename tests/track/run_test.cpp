// vistel-track's run on the real pipeline: moving discs, injected into the engine (started
// on the test pattern) before each update and read from a video file made here, written as
// JSON lines, CSV and TUIO and compared frame by frame; and a mask of hundreds of globs
// over TUIO.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "clips.h"
#include "json.h"
#include "osc_receiver.h"
#include "run.h"
#include "vistel.h"

namespace {

const int W = 320, H = 240;

// Position is linear in the frame number, which counts from 1. Hidden range 0 to 0 therefore means
// shown throughout, as it covers frame 0 alone. Disc 0 is at (34.3, 60.2) in frame 1.
struct Disc {
    float x0, y0, vx, vy, r;
    int hiddenFrom, hiddenTo; // frames without it (inclusive), 0 for none
    float x(long n) const { return x0 + vx * n; }
    float y(long n) const { return y0 + vy * n; }
    bool shown(long n) const { return !(n >= hiddenFrom && n <= hiddenTo); }
};

// Three white discs on black, one of them hidden for two frames.
const Disc kDiscs[3] = {
    {30, 60, 4.3f, 0.2f, 9, 0, 0},
    {290, 120, -4.1f, 0, 9, 0, 0},
    {40, 200, 3.2f, -1.4f, 7, 10, 11},
};
// The expected totals follow from this: 60 JSON lines, 179 CSV lines and 122 bundles.
const long kFrames = 60;

// Pixel centres lie at whole coordinates, and a pixel is white when its centre is within r of the
// disc's. With cx 34.3 and r 9 the columns 26 to 43 are white.
std::vector<unsigned char> discFrame(long n)
{
    std::vector<unsigned char> rgb(size_t(W) * H * 3, 0);
    for (const Disc& d : kDiscs) {
        if (!d.shown(n)) continue;
        const float cx = d.x(n), cy = d.y(n);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= d.r * d.r)
                    std::fill_n(&rgb[3 * (size_t(y) * W + x)], 3, 255);
    }
    return rgb;
}

// The process id keeps test programs running side by side from sharing files. An empty TMPDIR
// counts as unset.
std::string tempPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vistel-track-" + std::to_string(getpid()) +
        "-" + name;
}

// getline gives the same lines whether or not the file ends with a newline, so that is reported
// apart. A file that cannot be opened gives no lines and false.
std::vector<std::string> lines(const std::string& path, bool* endsWithNewline = nullptr)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string all = ss.str();
    if (endsWithNewline) *endsWithNewline = !all.empty() && all.back() == '\n';
    std::vector<std::string> out;
    std::string line;
    std::istringstream is(all);
    while (std::getline(is, line)) out.push_back(line);
    return out;
}

// Keeps empty fields, also the one after a trailing comma: "a,,b," gives four. Quotes have no
// meaning here, which suits rows of plain numbers.
std::vector<std::string> fields(const std::string& row)
{
    std::vector<std::string> f;
    std::string cur;
    for (char c : row) {
        if (c == ',') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    f.push_back(cur);
    return f;
}

// Runs vistel-track in this process with the given arguments, on a thread of its own, while
// this thread drains rx (when given) so that no datagram is lost. With a feed, the frames
// are its pictures, injected; without one, the engine's own source.
int run(std::vector<std::string> args, const FrameSource::Feed& feed, OscReceiver* rx,
    std::string* messages)
{
    // Takes the place of the program's name, argv[0]. It must come before the pointers are
    // gathered below, since inserting moves the strings.
    args.insert(args.begin(), "vistel-track");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    Options o;
    std::string error;
    EXPECT_EQ(parseOptions(int(argv.size()), argv.data(), o, error), ParseResult::Run) << error;
    std::FILE* err = std::tmpfile();
    std::atomic<bool> done{false};
    int status = -1;
    std::thread tracker([&] {
        // The engine and its source live wholly on this thread, from construction to destruction.
        // Environment variables for the engine therefore have to be set before run is called.
        Vistel engine;
        FrameSource source(engine, feed);
        status = runTrack(o, source, err, nullptr);
        // Set after status is written. The other thread then stops draining, but reads status
        // after the join, when the engine is gone too.
        done = true;
    });
    // drain waits up to 10 ms for a datagram, and the short sleep keeps the loop from spinning
    // when there is no receiver. Datagrams may still be queued when it ends, so callers drain
    // again.
    while (!done)
        if (!rx || rx->drain(10) == 0) usleep(1000);
    tracker.join();
    // The messages were written through this same stream, so it has to be set back to the start
    // before reading.
    std::rewind(err);
    char buf[4096];
    std::string text;
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, err)) > 0;) text.append(buf, n);
    std::fclose(err);
    if (messages) *messages = text;
    return status;
}

// A feed of `frames` pictures, captured 1/30 s apart from 100 s on.
FrameSource::Feed pictures(
    long frames, const std::function<std::vector<unsigned char>(long)>& picture)
{
    // Captures by copy, the picture function included, so the feed stays usable after the
    // arguments of this call are gone.
    return [=](Vistel& e, long n, double& captured) {
        // Frames count from 1, so the picture numbered `frames` is the last one; false then ends
        // the run.
        if (n > frames) return false;
        std::vector<unsigned char> rgb = picture(n);
        e.hijackRGB(W, H, rgb.data());
        captured = 100.0 + n / 30.0;
        return true;
    };
}

// The bundles received, by profile and frame.
using Frames = std::map<std::string, std::map<int, std::vector<OscBundle>>>;
// Keeps a list for each frame, in order of arrival, because a frame with many globs is split over
// several bundles with the same fseq.
Frames byFrame(const std::vector<OscBundle>& bundles)
{
    Frames f;
    for (const OscBundle& b : bundles) f[b.path][b.fseq].push_back(b);
    return f;
}

// The disc run twice: its frames injected by a feed, and read from a video file made here
// (every frame once, then the file's end ends the run).
struct DiscResult {
    // One run's way of input, its files and what it sent. Status starts at -1, so a run that was
    // never reached fails the tests' check for 0.
    const char* input;
    bool fromFile;
    std::string jsonl, csv, messages;
    int status = -1;
    std::vector<OscBundle> bundles;
};

// Both runs are made once, before the first of the tests, which then read the results and leave
// them unchanged. The results are static because each test gets a fixture object of its own.
class DiscRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clip = tempPath("discs.avi");
        std::string why;
        ASSERT_TRUE(clips::writeClip(clip, W, H, 30, kFrames, discFrame, &why)) << why;
        for (DiscResult& result : results) {
            result.jsonl = tempPath(std::string(result.input) + "-discs.jsonl");
            result.csv = tempPath(std::string(result.input) + "-discs.csv");
            // Chosen before run makes its engine. setenv copies the text, so the temporary string
            // with the clip's path may go at the end of the statement.
            setenv(
                "VISTEL_SOURCE", result.fromFile ? ("every-frame:" + clip).c_str() : "pattern", 1);
            // A new receiver for each input keeps their bundles apart. It is bound before the run
            // starts, so the first frame already has a port to arrive at.
            OscReceiver receiver;
            ASSERT_TRUE(receiver.ok());
            result.status =
                run({"--color", "255,255,255", "--min", "20", "--min-hits", "1", "--quads",
                        "--edges", "4", "--jsonl", result.jsonl, "--csv", result.csv, "--tuio",
                        "127.0.0.1:" + std::to_string(receiver.port())},
                    result.fromFile ? FrameSource::Feed() : pictures(kFrames, discFrame), &receiver,
                    &result.messages);
            // The last bundles of the run clear the alive lists after frame kFrames.
            harness::pollUntil(
                [&] {
                    receiver.drain(100);
                    const auto f = byFrame(receiver.bundles);
                    // Frame 61 is the closing one. The count comes first because at() throws for a
                    // profile that has not arrived yet.
                    return f.count("/tuio/2Dblb") && f.at("/tuio/2Dblb").count(int(kFrames) + 1);
                },
                harness::kPatienceMs, 0);
            // Takes what is already queued without waiting, so a bundle that came in behind the
            // awaited one is kept too.
            receiver.drain(0);
            result.bundles = receiver.bundles;
        }
        unsetenv("VISTEL_SOURCE");
    }
    static void TearDownTestSuite()
    {
        for (DiscResult& result : results) {
            std::remove(result.jsonl.c_str());
            std::remove(result.csv.c_str());
        }
        std::remove(clip.c_str());
    }

    // The disc drawn nearest to (x, y) in frame n, in picture pixels.
    static int nearestDisc(long n, double x, double y, double* distance)
    {
        // Hidden discs are skipped, so a glob reported where a hidden disc would be is measured
        // against another disc and fails the callers' one-pixel limit. With no disc shown the
        // result is -1 and distance is left as it was.
        int best = -1;
        for (int d = 0; d < 3; ++d) {
            if (!kDiscs[d].shown(n)) continue;
            const double dist = std::hypot(x - kDiscs[d].x(n), y - kDiscs[d].y(n));
            // The test for best comes first, so distance is not read before a disc has set it.
            if (best < 0 || dist < *distance) {
                best = d;
                *distance = dist;
            }
        }
        return best;
    }

    static std::string clip;
    static DiscResult results[2];
};
std::string DiscRun::clip;
DiscResult DiscRun::results[2] = {
    {"feed", false, {}, {}, {}, -1, {}}, {"file", true, {}, {}, {}, -1, {}}};

// Output coordinates back to picture pixels: x * W - 0.5 is the pixel column.
double px(double v) { return v * W - 0.5; }
// Row r spans r / H to (r + 1) / H, so its centre is at (r + 0.5) / H: 60.5 / 240 gives row 60.
double py(double v) { return v * H - 0.5; }

} // namespace

TEST_F(DiscRun, JsonLinesGiveEachDiscOneIdAndItsCentre)
{
    for (const DiscResult& result : results) {
        SCOPED_TRACE(result.input);
        ASSERT_EQ(result.status, 0) << result.messages;
        bool newline = false;
        const auto text = lines(result.jsonl, &newline);
        ASSERT_EQ(long(text.size()), kFrames) << "one line per frame, none after the last";
        EXPECT_TRUE(newline);
        // Kept across the frames, so the id seen first for a disc is the one asked of it in all
        // later frames, also when disc 2 returns in frame 12 after two frames away.
        std::map<int, int> idOfDisc;
        std::set<int> ids;
        // Frames 1/30 s apart: the feed's capture times, the 30 fps file's timeline.
        double firstTime = 100.0 + 1 / 30.0;
        for (long n = 1; n <= kFrames; ++n) {
            SCOPED_TRACE(testing::Message() << "frame " << n);
            Json f;
            ASSERT_TRUE(JsonReader::parse(text[n - 1], f)) << text[n - 1];
            EXPECT_EQ(f["frame"].number, n);
            // A file has its own time origin, so its first time is taken as the base and the
            // following frames are checked for their spacing.
            if (n == 1 && result.fromFile) firstTime = f["capture_time"].number;
            // Times are written with six decimals, so two of them can differ from the true spacing
            // by about a millionth of a second.
            EXPECT_NEAR(f["capture_time"].number, firstTime + (n - 1) / 30.0, 2e-6);
            EXPECT_EQ(f["write_time"].kind, Json::Number);
            const Json& globs = f["globs"];
            // Two in frames 10 and 11, when disc 2 is hidden: a missing glob that is not occluded
            // is left out of the line.
            ASSERT_EQ(globs.size(), size_t(kDiscs[2].shown(n) ? 3 : 2));
            std::set<int> seen;
            for (const Json& g : globs.items) {
                const double x = px(g["center"][0].number), y = py(g["center"][1].number);
                double distance = 0;
                const int d = nearestDisc(n, x, y, &distance);
                EXPECT_LE(distance, 1.0) << "disc " << d;
                // A second glob nearest to the same disc fails here. With the count above, each
                // shown disc has exactly one glob.
                EXPECT_TRUE(seen.insert(d).second);
                const int id = int(g["id"].number);
                if (!idOfDisc.count(d)) {
                    idOfDisc[d] = id;
                    EXPECT_TRUE(ids.insert(id).second) << "two discs with one id";
                }
                EXPECT_EQ(id, idOfDisc[d]) << "disc " << d << " changed its id";
                // Box, quadrilateral and edge points lie around the disc.
                const Json& box = g["box"];
                // Its pixels reach from cx - r to cx + r, rounded inward.
                const double cx = kDiscs[d].x(n), r = kDiscs[d].r;
                // The box runs along the outer borders of its pixels. For cx 34.3 and r 9 the
                // first column is 26, against 25.8 expected; rounding to whole pixels shifts an
                // edge by at most half a pixel around that middle value.
                EXPECT_NEAR(box[0].number * W, cx - r + 0.5, 0.51);
                EXPECT_NEAR(box[2].number * W, cx + r + 0.5, 0.51);
                ASSERT_EQ(g["quad"].size(), 4u);
                ASSERT_GT(g["edges"].size(), 4u);
                for (const Json* list : {&g["quad"], &g["edges"]})
                    for (const Json& p : list->items) {
                        // Corners and edge points are both held to a ring around the centre,
                        // within 1.5 pixels of the radius.
                        EXPECT_NEAR(std::hypot(px(p[0].number) - kDiscs[d].x(n),
                                        py(p[1].number) - kDiscs[d].y(n)),
                            kDiscs[d].r, 1.5);
                    }
                EXPECT_GT(g["pixels"].number, 20);
                // The discs stay apart: the closest pass, discs 1 and 2 near frame 35, leaves
                // about 31 pixels between centres whose radii add up to 16. So no glob can merge
                // or split.
                EXPECT_FALSE(g.has("merged"));
                EXPECT_FALSE(g.has("split_from"));
                if (n > 3) { // velocity in output units per second
                    // The first frames are left out to let the velocity settle. Disc 0 moves 4.3
                    // pixels a frame, 129 a second; the tolerance of 30 is one pixel a frame.
                    EXPECT_NEAR(g["velocity"][0].number * W, kDiscs[d].vx * 30, 30.0);
                }
            }
        }
        EXPECT_EQ(idOfDisc.size(), 3u);
    }
}

TEST_F(DiscRun, CsvHasAHeaderAndARowPerDiscPerFrame)
{
    for (const DiscResult& result : results) {
        SCOPED_TRACE(result.input);
        ASSERT_EQ(result.status, 0) << result.messages;
        bool newline = false;
        const auto rows = lines(result.csv, &newline);
        EXPECT_TRUE(newline);
        ASSERT_FALSE(rows.empty());
        const auto header = fields(rows[0]);
        ASSERT_EQ(header.size(), 25u);
        EXPECT_EQ(header[0], "frame");
        EXPECT_EQ(header[3], "id");
        EXPECT_EQ(header[8], "x");
        // One header and three discs in 60 frames, less the two frames without disc 2: 179 lines.
        EXPECT_EQ(rows.size(), size_t(1 + 3 * kFrames - 2));
        std::map<int, int> idOfDisc;
        long lastFrame = 0;
        for (size_t i = 1; i < rows.size(); ++i) {
            const auto f = fields(rows[i]);
            ASSERT_EQ(f.size(), header.size()) << rows[i];
            const long n = std::atol(f[0].c_str());
            // Rows of one frame share its number, so it may repeat but not fall.
            EXPECT_GE(n, lastFrame);
            lastFrame = n;
            double distance = 0;
            const int d =
                nearestDisc(n, px(std::atof(f[8].c_str())), py(std::atof(f[9].c_str())), &distance);
            EXPECT_LE(distance, 1.0) << rows[i];
            const int id = std::atoi(f[3].c_str());
            if (!idOfDisc.count(d)) idOfDisc[d] = id;
            EXPECT_EQ(id, idOfDisc[d]) << rows[i];
            // Columns 13 and 14 are split_from and merged, both empty because the discs never
            // touch.
            EXPECT_EQ(f[13], "");
            EXPECT_EQ(f[14], "");
        }
        EXPECT_EQ(lastFrame, kFrames);
        EXPECT_EQ(idOfDisc.size(), 3u);
    }
}

TEST_F(DiscRun, TuioMatchesTheJsonLinesFrameByFrame)
{
    for (const DiscResult& result : results) {
        SCOPED_TRACE(result.input);
        ASSERT_EQ(result.status, 0) << result.messages;
        const auto text = lines(result.jsonl);
        ASSERT_EQ(long(text.size()), kFrames);
        const Frames got = byFrame(result.bundles);
        // 2 * 60 + 2 = 122. Three globs fit into one datagram, so no frame is split here.
        ASSERT_EQ(result.bundles.size(), size_t(2 * kFrames + 2))
            << "one bundle per profile per frame, and one per profile at the end";
        // The end: both profiles' alive lists empty, after the last frame.
        for (size_t k = result.bundles.size() - 2; k < result.bundles.size(); ++k) {
            EXPECT_EQ(result.bundles[k].fseq, int(kFrames) + 1);
            EXPECT_TRUE(result.bundles[k].alive.empty());
        }
        // Ids met so far. While disc 2 is hidden its id is taken to be the highest of these, so it
        // has to be the last of the three to be numbered; by frame 10 all three are in the set.
        std::set<int> everSeen;
        for (long n = 1; n <= kFrames; ++n) {
            SCOPED_TRACE(testing::Message() << "frame " << n);
            Json f;
            ASSERT_TRUE(JsonReader::parse(text[n - 1], f));
            // Points into f, so it must not outlive this pass of the loop.
            std::map<int, const Json*> globs;
            for (const Json& g : f["globs"].items) globs[int(g["id"].number)] = &g;
            std::set<int> alive;
            for (const auto& [id, g] : globs) alive.insert(id), everSeen.insert(id);
            // The hidden disc keeps its id alive while it is missing.
            if (!kDiscs[2].shown(n)) alive.insert(*everSeen.rbegin());
            for (const char* path : {"/tuio/2Dcur", "/tuio/2Dblb"}) {
                SCOPED_TRACE(path);
                ASSERT_TRUE(got.count(path) && got.at(path).count(int(n)));
                const auto& bundles = got.at(path).at(int(n));
                ASSERT_EQ(bundles.size(), 1u);
                const OscBundle& b = bundles[0];
                EXPECT_EQ(std::set<int>(b.alive.begin(), b.alive.end()), alive);
                // The set comparison hides repeats; the size shows that no id is listed twice.
                EXPECT_EQ(b.alive.size(), alive.size());
                std::set<int> setIds;
                for (const auto& s : b.sets) {
                    setIds.insert(s.id);
                    // Also fails when the hidden disc gets a set: its id is alive, but it is not
                    // in the JSON line.
                    ASSERT_TRUE(globs.count(s.id)) << "set for " << s.id;
                    const Json& g = *globs.at(s.id);
                    EXPECT_NEAR(s.args[0], g["center"][0].number, 2e-6);
                    EXPECT_NEAR(s.args[1], g["center"][1].number, 2e-6);
                    const bool cur = std::string(path) == "/tuio/2Dcur";
                    // The receiver stores the id apart, so args[0] is x. A cursor has its velocity
                    // right after the position, a blob after angle, width, height and area.
                    const float vx = cur ? s.args[2] : s.args[6], vy = cur ? s.args[3] : s.args[7];
                    // Relative for large speeds and absolute below 1, as the values travel as
                    // 32-bit floats with about seven digits.
                    EXPECT_NEAR(
                        vx, g["velocity"][0].number, 1e-5 * std::max(1.0, std::fabs(double(vx))));
                    EXPECT_NEAR(
                        vy, g["velocity"][1].number, 1e-5 * std::max(1.0, std::fabs(double(vy))));
                    if (!cur) {
                        EXPECT_NEAR(s.args[3], g["box"][2].number - g["box"][0].number, 1e-5);
                        EXPECT_NEAR(s.args[4], g["box"][3].number - g["box"][1].number, 1e-5);
                        // TUIO gives the area as a share of the picture, 76800 pixels here. One
                        // pixel is about 1.3e-5, so the tolerance would show a difference of a
                        // single pixel.
                        EXPECT_NEAR(s.args[5], g["area"].number / (W * H), 1e-7);
                    }
                }
                // Every disc moves every frame, so every disc seen gets a set.
                std::set<int> seenIds;
                for (const auto& [id, g] : globs) seenIds.insert(id);
                EXPECT_EQ(setIds, seenIds);
            }
        }
    }
}

TEST(TrackRun, HundredsOfGlobsOverTuioFitThePacketAndCarryEveryGlob)
{
    setenv("VISTEL_SOURCE", "pattern", 1);
    struct Case {
        int packet, squares;
    };
    for (const Case c : {Case{1500, 200}, Case{4096, 450}}) {
        SCOPED_TRACE(testing::Message() << c.squares << " globs in " << c.packet << " bytes");
        // 2 x 2 squares 12 pixels apart, all moving one pixel right per frame.
        const auto picture = [&](long n) {
            std::vector<unsigned char> rgb(size_t(W) * H * 3, 0);
            for (int s = 0; s < c.squares; ++s) {
                // 25 squares in a row: number 26 is at (17, 16) in frame 1. With 450 squares the
                // last row starts at y 208, and in frame 4 the last column starts at x 296, so all
                // stay in the picture.
                const int x = 4 + 12 * (s % 25) + int(n), y = 4 + 12 * (s / 25);
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        std::fill_n(&rgb[3 * (size_t(y + dy) * W + x + dx)], 3, 255);
            }
            return rgb;
        };
        OscReceiver rx;
        ASSERT_TRUE(rx.ok());
        const std::string jsonl = tempPath("squares.jsonl");
        std::string messages;
        const long frames = 4;
        // A square has exactly 4 pixels, the least that --min 4 lets through.
        ASSERT_EQ(run({"--color", "255,255,255", "--min", "4", "--min-hits", "1", "--jsonl", jsonl,
                          "--tuio", "127.0.0.1:" + std::to_string(rx.port()), "--tuio-packet",
                          std::to_string(c.packet)},
                      pictures(frames, picture), &rx, &messages),
            0)
            << messages;
        EXPECT_EQ(messages, "");
        // The run is over when the last frame's sets of both profiles are in.
        const auto lastSets = [&] {
            // Counts both profiles together, so 200 squares are complete at 400 sets.
            size_t n = 0;
            for (const OscBundle& b : rx.bundles)
                if (b.fseq == frames) n += b.sets.size();
            return n;
        };
        harness::pollUntil(
            [&] {
                rx.drain(100);
                return lastSets() >= size_t(2 * c.squares);
            },
            harness::kPatienceMs, 0);
        ASSERT_EQ(lastSets(), size_t(2 * c.squares)) << "awaited the last frame's set messages";
        const auto text = lines(jsonl);
        std::remove(jsonl.c_str());
        ASSERT_EQ(long(text.size()), frames);
        const Frames got = byFrame(rx.bundles);
        for (long n = 1; n <= frames; ++n) {
            SCOPED_TRACE(testing::Message() << "frame " << n);
            Json f;
            ASSERT_TRUE(JsonReader::parse(text[n - 1], f));
            std::vector<int> ids;
            for (const Json& g : f["globs"].items) ids.push_back(int(g["id"].number));
            // Order differs between the JSON line and the split bundles, so all lists are sorted
            // before they are compared.
            std::sort(ids.begin(), ids.end());
            ASSERT_EQ(ids.size(), size_t(c.squares));
            for (const char* path : {"/tuio/2Dcur", "/tuio/2Dblb"}) {
                SCOPED_TRACE(path);
                ASSERT_TRUE(got.count(path) && got.at(path).count(int(n)));
                const auto& bundles = got.at(path).at(int(n));
                // A cursor's set message takes 56 bytes in a bundle, so 200 need 11200 and cannot
                // fit into 1500; 450 need 25200, against 4096.
                EXPECT_GT(bundles.size(), 1u);
                // So many ids are spread over the frame's bundles, each alive in one.
                std::vector<int> sets, alive;
                for (const OscBundle& b : bundles) {
                    EXPECT_LE(b.bytes, size_t(c.packet));
                    // Ids are joined without removing repeats, so the comparison below fails both
                    // for an id left out and for one alive in two bundles.
                    alive.insert(alive.end(), b.alive.begin(), b.alive.end());
                    for (const auto& s : b.sets) sets.push_back(s.id);
                }
                std::sort(alive.begin(), alive.end());
                EXPECT_EQ(alive, ids);
                std::sort(sets.begin(), sets.end());
                EXPECT_EQ(sets, ids) << "every glob once";
            }
        }
    }
}
