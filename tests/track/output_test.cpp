// What the writers make of a frame: JSON lines and CSV text, files that end with the last
// whole frame when a write fails, and the engine's edge point blocks found by glob.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

#include "csv.h"
#include "json.h"
#include "jsonl.h"
#include "output_file.h"
#include "output_frame.h"
#include "vistel.h"

namespace {

// Builds the frame the writer tests share: glob 4 with all extras, glob 7 copied from it and then
// stripped or changed, and glob 8, a copy marked unseen. Expected texts below spell out these
// values, so a change here means changing them too.
OutputFrame sample()
{
    OutputFrame f;
    f.number = 12;
    f.captureTime = 5.25;
    f.writeTime = 5.2505;
    f.width = 320;
    f.height = 240;
    f.quads = true;
    f.edges = true;
    OutputGlob a{};
    a.id = 4;
    a.seen = true;
    a.box[0] = 0.1, a.box[1] = 0.2, a.box[2] = 0.3, a.box[3] = 0.4;
    // The NAN is deliberate: a speed that is not finite must come out as null in JSON and as an
    // empty field in CSV, since neither format has a number for it.
    a.x = 0.2, a.y = 0.3, a.vx = -0.5, a.vy = NAN;
    a.pixels = 77;
    a.area = 201;
    a.hasQuad = true;
    // Corners are stored as x, y pairs, so corner 3 has its y in quad[7], which is 0.7; the JSON
    // test looks for that value at [3][1].
    for (int k = 0; k < 8; ++k) a.quad[k] = k / 10.0;
    // First and count are in points, not in floats: two points take the four floats below, so
    // point 1 starts at points[2], 0.29.
    a.edgeFirst = 0, a.edgeCount = 2;
    f.points = {0.11, 0.21, 0.29, 0.39};
    a.mergedFirst = 0, a.mergedCount = 2;
    f.merged = {6, 9};
    // Copied after a is filled in, so box, quadrilateral, area and times of the frame agree; the
    // zero counts below switch off merged ids and edge points for this glob alone.
    OutputGlob b = a;
    b.id = 7;
    b.splitFrom = 4;
    b.mergedCount = 0;
    b.edgeCount = 0;
    b.vy = 0.25;
    b.x = INFINITY;
    // Unseen and not inside another glob, so both writers skip it. It must stay last in the list:
    // the occlusion test turns globs[2] into a hidden glob.
    OutputGlob missing = a;
    missing.id = 8;
    missing.seen = false;
    f.globs = {a, b, missing};
    return f;
}

// Binary mode keeps the byte count exact. A file that cannot be opened reads as an empty string,
// which the size check of the caller then reports.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(Output, JsonLineOfAFrame)
{
    const std::string line = jsonFrame(sample());
    // The newline must be the last character and the sole one, so that a reader can split the
    // stream into frames without parsing it.
    ASSERT_EQ(line.back(), '\n');
    ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    Json f;
    ASSERT_TRUE(JsonReader::parse(line, f)) << line;
    EXPECT_EQ(f["frame"].number, 12);
    EXPECT_DOUBLE_EQ(f["capture_time"].number, 5.25);
    EXPECT_DOUBLE_EQ(f["write_time"].number, 5.2505);
    ASSERT_EQ(f["globs"].size(), 2u) << "the missing glob is left out";
    const Json& a = f["globs"][0];
    EXPECT_EQ(a["id"].number, 4);
    EXPECT_DOUBLE_EQ(a["box"][2].number, 0.3);
    EXPECT_DOUBLE_EQ(a["center"][1].number, 0.3);
    EXPECT_EQ(a["pixels"].number, 77);
    EXPECT_EQ(a["area"].number, 201);
    EXPECT_FALSE(a.has("raw_center")) << "only with smoothing";
    EXPECT_FALSE(a.has("occluded"));
    EXPECT_DOUBLE_EQ(a["velocity"][0].number, -0.5);
    EXPECT_EQ(a["velocity"][1].kind, Json::Null) << "not finite";
    ASSERT_EQ(a["quad"].size(), 4u);
    EXPECT_DOUBLE_EQ(a["quad"][3][1].number, 0.7);
    ASSERT_EQ(a["edges"].size(), 2u);
    EXPECT_DOUBLE_EQ(a["edges"][1][0].number, 0.29);
    EXPECT_EQ(a["merged"].size(), 2u);
    EXPECT_EQ(a["merged"][1].number, 9);
    EXPECT_FALSE(a.has("split_from"));
    const Json& b = f["globs"][1];
    // Written as 7 - 3, this is 4: glob 7 came from glob 4.
    EXPECT_EQ(b["split_from"].number, 7 - 3);
    EXPECT_FALSE(b.has("merged"));
    EXPECT_EQ(b["center"][0].kind, Json::Null);
    EXPECT_EQ(b["edges"].size(), 0u);
    // Without quadrilaterals or edge points those keys are absent.
    OutputFrame plain = sample();
    // The globs still carry their quadrilateral and edge points here, so it is the frame's two
    // flags that decide whether the keys are written.
    plain.quads = plain.edges = false;
    ASSERT_TRUE(JsonReader::parse(jsonFrame(plain), f)) << jsonFrame(plain);
    EXPECT_FALSE(f["globs"][0].has("quad"));
    EXPECT_FALSE(f["globs"][0].has("edges"));
    plain.globs.clear();
    // With no globs the whole line can be compared as text, which also pins the times to six
    // decimals: 5.2505 becomes 5.250500. The frame is still written, with an empty list.
    EXPECT_EQ(jsonFrame(plain),
        "{\"frame\":12,\"capture_time\":5.250000,\"write_time\":5.250500,"
        "\"globs\":[]}\n");
}

TEST(Output, CsvRowsOfAFrame)
{
    EXPECT_EQ(csvHeader(false),
        "frame,capture_time,write_time,id,x0,y0,x1,y1,x,y,pixels,vx,vy,split_from,merged,area,"
        "inside\n");
    const std::string withQuads = csvHeader(true);
    // 24 commas make 25 columns: the 17 of the plain header and eight for the four corners.
    EXPECT_EQ(std::count(withQuads.begin(), withQuads.end(), ','), 24);
    const std::string rows = csvRows(sample());
    // The corners stand between merged and area. Merged ids share one field, split by a space ("6
    // 9"), and an absent value leaves its field empty, so the columns after it do not shift. Glob
    // 8 gives no row.
    EXPECT_EQ(rows,
        "12,5.250000,5.250500,4,0.1,0.2,0.3,0.4,0.2,0.3,77,-0.5,,,6 "
        "9,0,0.1,0.2,0.3,0.4,0.5,0.6,0.7,201,\n"
        "12,5.250000,5.250500,7,0.1,0.2,0.3,0.4,,0.3,77,-0.5,0.25,4,,0,0.1,0.2,0.3,0.4,0.5,0.6,0."
        "7,201,\n");
    OutputFrame none = sample();
    none.globs.clear();
    // Unlike JSON, where an empty frame still has its line, a frame without globs leaves nothing
    // in the CSV.
    EXPECT_EQ(csvRows(none), "");
}

TEST(Output, OccludedGlobsAndSmoothedCentres)
{
    // The missing glob is occluded inside glob 4; centres are smoothed.
    OutputFrame f = sample();
    f.smoothed = true;
    f.globs[0].rawX = 0.19;
    f.globs[0].rawY = 0.31;
    // Setting inside is what brings the unseen glob back into the output: it is still not seen,
    // but now it is known to be hidden in glob 4.
    f.globs[2].inside = 4;
    f.globs[2].pixels = f.globs[2].area = 0;
    Json j;
    ASSERT_TRUE(JsonReader::parse(jsonFrame(f), j)) << jsonFrame(f);
    ASSERT_EQ(j["globs"].size(), 3u) << "occluded globs are written";
    const Json& a = j["globs"][0];
    EXPECT_DOUBLE_EQ(a["center"][0].number, 0.2);
    EXPECT_DOUBLE_EQ(a["raw_center"][0].number, 0.19);
    EXPECT_DOUBLE_EQ(a["raw_center"][1].number, 0.31);
    const Json& hidden = j["globs"][2];
    EXPECT_EQ(hidden["id"].number, 8);
    EXPECT_EQ(hidden["occluded"].kind, Json::Bool);
    EXPECT_TRUE(hidden["occluded"].boolean);
    EXPECT_EQ(hidden["inside"].number, 4);
    EXPECT_EQ(hidden["area"].number, 0);
    const std::string rows = csvRows(f);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3);
    // The last ",0,0.1," is where the corners of the last row begin, so the text from there on
    // ends with area 0 and inside 4.
    EXPECT_EQ(rows.substr(rows.rfind(",0,0.1,")), ",0,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0,4\n");
}

TEST(Output, FailedWriteLeavesTheLastWholeFrame)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/vistel-out-" + std::to_string(getpid());
    // A file size limit makes a write stop part-way through a frame.
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over the size limit raises SIGXFSZ, whose default action ends the process. Ignored, it
    // lets the write fail with an error that the writer can handle.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowers the soft limit alone, so the old value can be put back without privileges.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    OutputFile f;
    std::string error;
    ASSERT_TRUE(f.open(path, error)) << error;
    const std::string frame(300, 'x');
    int written = 0;
    while (f.writeFrame(frame + "\n", error)) ++written;
    // Put back before any check, since the limit holds for all files this process writes, the
    // test's own report included.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // A frame is 301 bytes with its newline: three make 903, and the fourth would reach 1204, past
    // the limit of 1000.
    EXPECT_EQ(written, 3);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    // The limit is already lifted, so this refusal comes from the writer remembering its failure.
    EXPECT_FALSE(f.writeFrame("more\n", error)) << "nothing after a failure";
    f.close();
    // 903 bytes: whatever part of the fourth frame fitted below the limit has been cut off again.
    EXPECT_EQ(readAll(path).size(), 3 * frame.size() + 3);
    std::remove(path.c_str());

    // A full device, and a pipe whose reader went away.
    ASSERT_TRUE(f.open("/dev/full", error));
    EXPECT_FALSE(f.writeFrame("x\n", error));
    // A full device is an error to report, while a reader that went away is told apart by
    // closedByReader(), as the pipe below shows.
    EXPECT_FALSE(f.closedByReader());
    EXPECT_NE(error.find("/dev/full"), std::string::npos);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the read end closed, a write to the pipe fails with EPIPE; SIGPIPE has to be ignored as
    // well, or it would end the test program.
    close(fds[0]);
    oldHandler = std::signal(SIGPIPE, SIG_IGN);
    // Text still buffered in stdout has to leave before descriptor 1 is replaced, or a later flush
    // would send it into the broken pipe.
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(fds[1], 1);
    ASSERT_TRUE(f.open("-", error));
    EXPECT_FALSE(f.writeFrame("x\n", error));
    EXPECT_TRUE(f.closedByReader());
    f.close();
    // Descriptor 1 goes back to the real output after f is closed, so the test's later messages
    // are seen again.
    dup2(saved, 1);
    close(saved);
    close(fds[1]);
    std::signal(SIGPIPE, oldHandler);
    EXPECT_FALSE(f.open("/no-such-dir/x.jsonl", error));
    EXPECT_NE(error.find("cannot write /no-such-dir/x.jsonl"), std::string::npos);
}

TEST(Output, EdgeBlocksBelongToTheirGlobs)
{
    // The real engine on injected shapes: a ring (two globs, the outer one and the one
    // around its hole), a bar, and globs too small to get edge points at a large step.
    setenv("VISTEL_SOURCE", "pattern", 1);
    const int W = 96, H = 72;
    Vistel e;
    e.start(W, H);
    ASSERT_EQ(e.width(), W);
    std::vector<unsigned char> rgb(size_t(W) * H * 3, 0);
    const auto fill = [&](int x0, int y0, int x1, int y1, unsigned char v) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) std::fill_n(&rgb[3 * (size_t(y) * W + x)], 3, v);
    };
    fill(5, 5, 34, 34, 255);
    // Painted after the square around it, to cut the 10 x 10 hole that makes it a ring. The
    // corners given to fill are inclusive.
    fill(15, 15, 24, 24, 0);
    fill(50, 10, 53, 11, 255); // small
    fill(45, 40, 90, 60, 255);
    fill(70, 3, 70, 3, 255); // one pixel
    e.trackColor(255, 255, 255, 30);
    e.minDensity(0);
    e.hijackRGB(W, H, rgb.data());
    e.update();
    const int globs = e.globCount();
    ASSERT_GE(globs, 5);
    for (int step : {1, 3, 9}) {
        SCOPED_TRACE(step);
        const int count = e.globEdgePoints(step);
        std::vector<int> first, n;
        // For glob g, first[g] is the index of its first edge point and n[g] their number, in the
        // order in which the globs' pixel runs follow each other.
        edgeBlocksByGlob(
            e.globPixels(), e.globPixelsCount(), globs, e.globEdgePointsResult(), count, first, n);
        ASSERT_EQ(int(first.size()), globs);
        int total = 0, without = 0;
        int g = 0;
        for (int i = 0, start = 0; i < e.globPixelsCount(); ++i) {
            // Bit 1 opens a glob's run of pixels and bit 2 closes it. The opening is looked at
            // first, so a pixel with both bits is a run of its own, from start to i.
            if (e.globPixels()[i].marker & 1) start = i;
            if (!(e.globPixels()[i].marker & 2)) continue;
            for (int k = 0; k < n[g]; ++k) {
                const EdgePoint& p = e.globEdgePointsResult()[first[g] + k];
                bool inRun = false;
                // Searches the glob's whole run for the point's coordinates: a block given to the
                // wrong glob would hold points that are not among its pixels.
                for (int j = start; j <= i; ++j)
                    inRun = inRun || (e.globPixels()[j].x == p.x && e.globPixels()[j].y == p.y);
                EXPECT_TRUE(inRun) << "glob " << g << " point " << k;
            }
            total += n[g];
            without += n[g] == 0;
            ++g;
        }
        // Together with the check above, this shows that no point is lost or counted twice in the
        // blocks' sizes.
        EXPECT_EQ(total, count) << "every point given to one glob";
        if (step == 9) {
            EXPECT_GT(without, 0);
        }
    }
    e.stop();
}
