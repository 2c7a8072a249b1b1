// vistel-track as a user runs it: --help and --version, bad options and sources, outputs
// that clash with each other or with the source, standard output closed or not read,
// Ctrl-C (or a termination request) in the middle of a run on the test pattern, a video
// file read frame by frame to its end (with the progress line on a terminal) or at its own
// pace, and TUIO receivers, IPv6 ones among them, cleared at every end of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clips.h"
#include "json.h"
#include "osc_receiver.h"
#include "wait.h"

namespace {

// Runs vistel-track as a child process and judges it by its exit status, its captured output and
// the JSON and CSV files it writes. The fixture gives a test its own temporary directory; spawn
// starts a child writing there, and waitFor reaps it, after which its output is complete. A second
// spawn in the same directory truncates the first child's captured output, so results must be read
// before the next child starts. Every wait has a time limit, so a hung child fails a test instead
// of blocking it.
std::string tempDir()
{
    // An empty TMPDIR counts as unset; otherwise the directory would be made directly under the
    // root.
    const char* dir = std::getenv("TMPDIR");
    std::string t = std::string(dir && *dir ? dir : "/tmp") + "/vistel-track-XXXXXX";
    // mkdtemp writes the final name over the X's in t itself, so t is already the result when it
    // succeeds. Failure gives an empty string, which SetUp checks.
    return mkdtemp(&t[0]) ? t : std::string();
}

std::string readAll(const std::string& path)
{
    // A file that does not exist reads as an empty string, which lets a test poll for output
    // before the child has created it.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream is(text);
    // A last line without a newline is counted like a whole one, so completeness has to be checked
    // on the text itself.
    for (std::string line; std::getline(is, line);) out.push_back(line);
    return out;
}

struct Child {
    pid_t pid = -1;
    std::string out, err; // paths of its standard output and error
};

const int kOutputFile = -1, kOutputClosed = -2;

// Starts vistel-track with args and VISTEL_SOURCE set to source; its output goes to files
// in dir, or its standard error to terminal (the slave side of a pseudo-terminal) when
// that is given. output: kOutputFile, kOutputClosed (">&-"), or a descriptor for it.
Child spawn(const std::string& dir, const std::vector<std::string>& args,
    const std::string& source = "pattern", int terminal = -1, int output = kOutputFile)
{
    Child c;
    c.out = dir + "/stdout";
    c.err = dir + "/stderr";
    std::vector<std::string> all{VISTEL_TRACK};
    all.insert(all.end(), args.begin(), args.end());
    c.pid = fork();
    if (c.pid == 0) {
        const int o = open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output == kOutputClosed) {
            close(1);
        } else {
            dup2(output >= 0 ? output : o, 1);
        }
        dup2(terminal >= 0 ? terminal : e, 2);
        if (o > 2) close(o);
        if (e > 2) close(e);
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        setenv("VISTEL_SOURCE", source.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return c;
}

// The child's exit status once it has exited, or -1 while it runs.
int exited(const Child& c)
{
    int status = 0;
    if (waitpid(c.pid, &status, WNOHANG) != c.pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for the child, calling meanwhile (when given) at every look; its exit status, or -1
// when it did not exit by the deadline (it is then killed).
int waitFor(const Child& c, const std::function<void()>& meanwhile = {})
{
    int status = -1;
    if (harness::pollUntil([&] {
            status = exited(c);
            if (status >= 0) return true;
            if (meanwhile) meanwhile();
            return false;
        }))
        return status;
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    return -1;
}

class Command : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = tempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        for (const char* f : {"stdout", "stderr", "out.jsonl", "out.csv", "numbered.avi",
                 "link.jsonl", "hard.jsonl", "link.avi"})
            std::remove((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
};

} // namespace

TEST_F(Command, HelpNamesEveryOptionAndAnExample)
{
    const Child c = spawn(dir, {"--help"});
    ASSERT_EQ(waitFor(c), 0);
    const std::string help = readAll(c.out);
    for (const char* option : {"--source", "--size", "--color", "--not-color", "--tolerance",
             "--motion", "--adapt", "--min", "--max", "--frames", "--seconds", "--max-jump",
             "--min-hits", "--keep", "--corners", "--jsonl", "--csv", "--quads", "--edges",
             "--tuio", "--tuio-packet", "--stats", "--loop", "--realtime", "--web", "--web-token",
             "--config", "--ignore", "--help", "--version"})
        EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
    for (const char* says : {"Example", "in the engine picture's pixels",
             "JSON lines\ngo to standard output", "[ADDRESS]:PORT", "add --realtime"})
        EXPECT_NE(help.find(says), std::string::npos) << says;
    EXPECT_EQ(readAll(c.err), "");

    const Child v = spawn(dir, {"--version"});
    ASSERT_EQ(waitFor(v), 0);
    EXPECT_EQ(readAll(v.out).rfind("vistel-track (Vistel ", 0), 0u) << readAll(v.out);
    EXPECT_EQ(readAll(v.err), "");
}

TEST_F(Command, BadOptionsAndSourcesGiveOneLineAndAFailingStatus)
{
    struct Case {
        std::vector<std::string> args;
        // 2 when the arguments themselves are refused, 1 when they are accepted but the output or
        // the source cannot be opened.
        int status;
        const char* says; // part of the line
    };
    const std::string missingDir = dir + "/no-such-dir/out.jsonl";
    // Several rows sit just outside a rule: the corners 0,0 1,1 2,2 3,3 lie on one line and
    // enclose no area, and 99999 is above 65535, the highest port.
    const Case cases[] = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"stray"}, 2, "unexpected argument"},
        {{"--frames"}, 2, "--frames needs a value"},
        {{"--frames", "0"}, 2, "--frames"},
        {{"--size", "0x10"}, 2, "--size"},
        {{"--size", "320x"}, 2, "--size"},
        {{"--color", "1,2"}, 2, "--color"},
        {{"--color", "1,2,300"}, 2, "--color"},
        {{"--color", "1,2,3", "--motion"}, 2, "cannot be used with"},
        {{"--color", "1,2,3", "--not-color", "1,2,3"}, 2, "cannot be used together"},
        {{"--tolerance", "-1"}, 2, "--tolerance"},
        {{"--adapt", "0.5"}, 2, "--adapt"},
        {{"--min", "50", "--max", "40"}, 2, "--max must be above --min"},
        {{"--max-jump", "nan"}, 2, "--max-jump"},
        {{"--seconds", "-2"}, 2, "--seconds"},
        {{"--corners", "0,0,1,1,2,2,3,3"}, 2, "convex quadrilateral"},
        {{"--corners", "0,0,1,1"}, 2, "eight numbers"},
        {{"--edges", "0"}, 2, "--edges"},
        {{"--tuio", "host:99999"}, 2, "--tuio"},
        {{"--tuio-packet", "100"}, 2, "--tuio-packet"},
        {{"--jsonl", "-", "--csv", "-"}, 2, "standard output"},
        {{"--quads=yes"}, 2, "takes no value"},
        {{"--jsonl", missingDir, "--frames", "1"}, 1, "cannot write"},
        {{"--source", dir + "/no-such-clip.mkv", "--frames", "1"}, 1, "the source did not start"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Child child = spawn(dir, c.args);
        EXPECT_EQ(waitFor(child), c.status);
        const auto err = linesOf(readAll(child.err));
        // Fatal, because err.back() below needs at least one line.
        ASSERT_FALSE(err.empty());
        // Our own line is the last; the capture layer may say why the source failed first.
        if (c.status == 2) {
            EXPECT_EQ(err.size(), 1u);
        }
        // rfind from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(err.back().rfind("vistel-track: ", 0), 0u) << err.back();
        EXPECT_NE(err.back().find(c.says), std::string::npos) << err.back();
        EXPECT_EQ(readAll(child.out), "");
    }
}

TEST_F(Command, StopRequestMidRunLeavesCompleteFiles)
{
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string jsonl = dir + "/out.jsonl", csv = dir + "/out.csv";
        std::remove(jsonl.c_str());
        std::remove(csv.c_str());
        const Child c = spawn(dir,
            {"--source", "pattern", "--color", "255,208,96", "--quads", "--edges", "6", "--jsonl",
                jsonl, "--csv", csv});
        // Wait for a few frames to be written, then ask it to stop.
        ASSERT_TRUE(harness::waitUntil("10 JSON lines", [&](std::string* seen) {
            const size_t lines = linesOf(readAll(jsonl)).size();
            *seen = std::to_string(lines) + " lines; stderr: " + readAll(c.err);
            return lines >= 10;
        }));
        kill(c.pid, sig);
        ASSERT_EQ(waitFor(c), 0) << readAll(c.err);

        const std::string text = readAll(jsonl);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        const auto lines = linesOf(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            Json f;
            ASSERT_TRUE(JsonReader::parse(lines[i], f)) << "line " << i + 1 << ": " << lines[i];
            EXPECT_EQ(f["frame"].number, double(i + 1));
        }
        const std::string table = readAll(csv);
        ASSERT_FALSE(table.empty());
        EXPECT_EQ(table.back(), '\n');
        const auto rows = linesOf(table);
        for (const std::string& row : rows)
            EXPECT_EQ(std::count(row.begin(), row.end(), ','), 24) << row;
        if (rows.size() > 1) {
            EXPECT_LE(std::atol(rows.back().c_str()), long(lines.size()));
        }
    }
}

TEST_F(Command, VideoFileIsReadFrameByFrameToItsEnd)
{
    const std::string clip = dir + "/numbered.avi", jsonl = dir + "/out.jsonl";
    std::string why;
    ASSERT_TRUE(clips::writeClip(
        clip, 64, 48, 10, 30, [](long n) { return clips::numberedPicture(64, 48, n); }, &why))
        << why;
    struct Case {
        std::vector<std::string> args;
        std::string source; // VISTEL_SOURCE
        long lines;
    };
    const Case cases[] = {
        {{"--source", clip, "--stats"}, "pattern", 30}, // the file's end ends the run
        {{}, clip, 30},                                 // the file named by VISTEL_SOURCE
        {{"--source", clip, "--loop", "--frames", "75"}, "pattern", 75},
    };
    for (const Case& c : cases) {
        std::string shown = "VISTEL_SOURCE=" + c.source;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--color", "255,255,255", "--size", "64x48", "--jsonl", jsonl});
        const Child child = spawn(dir, args, c.source);
        ASSERT_EQ(waitFor(child), 0) << readAll(child.err);
        const auto lines = linesOf(readAll(jsonl));
        ASSERT_EQ(long(lines.size()), c.lines);
        // Every frame once, in order: the frames' times keep the file's 0.1 s spacing, also
        // across the loop's passes.
        double first = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            Json f;
            ASSERT_TRUE(JsonReader::parse(lines[i], f)) << lines[i];
            EXPECT_EQ(f["frame"].number, double(i + 1));
            if (i == 0) first = f["capture_time"].number;
            EXPECT_NEAR(f["capture_time"].number - first, 0.1 * double(i), 2e-6) << lines[i];
        }
        if (c.args.size() == 3) {
            EXPECT_NE(readAll(child.err).find(" 30 frames in "), std::string::npos);
        }
    }

    // On a terminal, the progress line counts the frames of the file.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const Child child = spawn(
        dir, {"--source", clip, "--color", "255,255,255", "--jsonl", jsonl}, "pattern", slave);
    close(slave);
    std::string terminal;
    char buf[512];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, harness::kPatienceMs) <= 0) break;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break; // the child has gone: EIO
        terminal.append(buf, size_t(n));
    }
    close(master);
    EXPECT_EQ(waitFor(child), 0);
    EXPECT_NE(terminal.find("frame 1 of 30"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("frame 30 of 30, "), std::string::npos)
        << "the last line: " << terminal;
}

namespace {

// A clip of white squares that move, for runs that need a video file with something in it.
bool writeSquaresClip(const std::string& path, long frames, int fps, std::string* why)
{
    return clips::writeClip(
        path, 64, 48, fps, frames,
        [](long n) {
            std::vector<unsigned char> rgb(64 * 48 * 3, 0);
            for (int s = 0; s < 4; ++s)
                for (int y = 8 + 8 * s; y < 14 + 8 * s; ++y)
                    for (int x = 4 + int(n % 20) + 10 * s; x < 10 + int(n % 20) + 10 * s; ++x)
                        std::fill_n(&rgb[3 * (size_t(y) * 64 + x)], 3, 255);
            return rgb;
        },
        why);
}

size_t fileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

} // namespace

TEST_F(Command, OutputsThatClashAreRefusedBeforeAnythingIsWritten)
{
    const std::string clip = dir + "/numbered.avi", jsonl = dir + "/out.jsonl",
                      csv = dir + "/out.csv";
    std::string why;
    ASSERT_TRUE(writeSquaresClip(clip, 10, 10, &why)) << why;
    const size_t clipBytes = fileSize(clip);
    ASSERT_GT(clipBytes, 0u);
    ASSERT_EQ(symlink(clip.c_str(), (dir + "/link.avi").c_str()), 0);
    std::ofstream(jsonl) << "earlier\n";
    ASSERT_EQ(symlink(jsonl.c_str(), (dir + "/link.jsonl").c_str()), 0);
    ASSERT_EQ(link(jsonl.c_str(), (dir + "/hard.jsonl").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string source; // VISTEL_SOURCE
        const char* says;
    };
    const Case cases[] = {
        {{"--jsonl", jsonl, "--csv", jsonl}, "pattern", "are the same file"},
        {{"--jsonl", jsonl, "--csv", dir + "/link.jsonl"}, "pattern", "are the same file"},
        {{"--jsonl", jsonl, "--csv", dir + "/hard.jsonl"}, "pattern", "are the same file"},
        {{"--jsonl", csv, "--csv", dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/out.csv"},
            "pattern", "are the same file"},
        {{"--jsonl", clip, "--source", clip}, "pattern", "is the source"},
        {{"--csv", clip, "--source", "every-frame:" + dir + "/link.avi"}, "pattern",
            "is the source"},
        {{"--jsonl", dir + "/link.avi"}, clip, "is the source"},
        {{"--csv", clip, "--source", "file://" + clip}, "pattern", "is the source"},
    };
    for (const Case& c : cases) {
        std::string shown = "VISTEL_SOURCE=" + c.source;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--frames", "2"});
        const Child child = spawn(dir, args, c.source);
        EXPECT_EQ(waitFor(child), 2);
        const auto err = linesOf(readAll(child.err));
        ASSERT_EQ(err.size(), 1u) << readAll(child.err);
        EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
        EXPECT_EQ(fileSize(clip), clipBytes) << "the source is untouched";
        EXPECT_EQ(readAll(jsonl), "earlier\n");
        EXPECT_EQ(fileSize(csv), 0u);
    }

    // A source that does not start leaves the files named with it as they were.
    std::ofstream(csv) << "earlier too\n";
    const Child child = spawn(dir,
        {"--source", dir + "/no-such-clip.mkv", "--jsonl", jsonl, "--csv", csv, "--frames", "1"});
    EXPECT_EQ(waitFor(child), 1);
    EXPECT_EQ(readAll(jsonl), "earlier\n");
    EXPECT_EQ(readAll(csv), "earlier too\n");
}

TEST_F(Command, StandardOutputTakesJsonLinesByDefaultAndMustBeOpenForThem)
{
    const std::vector<std::string> ball = {"--color", "255,208,96", "--frames", "3"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), ball.begin(), ball.end());
        return more;
    };
    // No output option: JSON lines on standard output.
    Child c = spawn(dir, ball);
    ASSERT_EQ(waitFor(c), 0) << readAll(c.err);
    const auto lines = linesOf(readAll(c.out));
    ASSERT_EQ(lines.size(), 3u) << readAll(c.out);
    for (size_t i = 0; i < lines.size(); ++i) {
        Json f;
        ASSERT_TRUE(JsonReader::parse(lines[i], f)) << lines[i];
        EXPECT_EQ(f["frame"].number, double(i + 1));
    }
    // Standard output closed (">&-"): refused when something is to go there, at once.
    for (const auto& args : {ball, with({"--jsonl", "-"}), with({"--csv", "-"})}) {
        c = spawn(dir, args, "pattern", -1, kOutputClosed);
        EXPECT_EQ(waitFor(c), 1);
        EXPECT_EQ(readAll(c.err),
            "vistel-track: standard output is closed; name a file with --jsonl or --csv\n");
    }
    const std::string jsonl = dir + "/out.jsonl";
    c = spawn(dir, with({"--jsonl", jsonl}), "pattern", -1, kOutputClosed);
    EXPECT_EQ(waitFor(c), 0) << readAll(c.err);
    EXPECT_EQ(linesOf(readAll(jsonl)).size(), 3u);
}

TEST_F(Command, AReaderThatTakesNothingNeverHoldsTheRun)
{
    const std::string clip = dir + "/numbered.avi";
    std::string why;
    ASSERT_TRUE(writeSquaresClip(clip, 10, 10, &why)) << why;
    struct Case {
        const char* ends;
        std::vector<std::string> more;
        int signal; // sent once the pipe is full, or 0
    };
    const Case cases[] = {
        {"a termination request", {}, SIGTERM},
        {"Ctrl-C", {}, SIGINT},
        {"--seconds", {"--seconds", "1"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ends);
        // Standard output is a pipe that nobody reads; the looping file never ends.
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const int capacity = std::max(4096, fcntl(pipeFds[0], F_GETPIPE_SZ));
        std::vector<std::string> args = {"--source", clip, "--loop", "--color", "255,255,255",
            "--min", "4", "--edges", "1", "--jsonl", "-"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const Child child = spawn(dir, args, "pattern", -1, pipeFds[1]);
        close(pipeFds[1]);
        if (c.signal) {
            // The writer is stuck once the pipe holds half its size and then takes no more
            // for half a second.
            int held = 0, before = -1;
            auto still = std::chrono::steady_clock::now();
            harness::pollUntil([&] {
                ioctl(pipeFds[0], FIONREAD, &held);
                const auto now = std::chrono::steady_clock::now();
                if (held != before) still = now;
                before = held;
                return exited(child) >= 0 ||
                    (held >= capacity / 2 && now - still > std::chrono::milliseconds(500));
            });
            ASSERT_GE(held, capacity / 2) << "awaited a pipe of " << capacity
                                          << " bytes half full; stderr: " << readAll(child.err);
            kill(child.pid, c.signal);
        }
        const int status = waitFor(child);
        close(pipeFds[0]);
        // Whether the frame in progress had begun decides between a quiet end and a line
        // saying that the last frame is cut short.
        ASSERT_NE(status, -1) << "still writing; stderr: " << readAll(child.err);
        const std::string err = readAll(child.err);
        if (status == 1) {
            EXPECT_NE(err.find("the reader took no more, so the last frame is cut short"),
                std::string::npos)
                << err;
        } else {
            EXPECT_EQ(status, 0) << err;
        }
    }
}

TEST_F(Command, EveryEndOfARunClearsEveryTuioReceiver)
{
    const std::string clip = dir + "/numbered.avi";
    std::string why;
    ASSERT_TRUE(writeSquaresClip(clip, 12, 30, &why)) << why;
    struct Case {
        const char* ends;
        std::vector<std::string> args;
        bool interrupt; // Ctrl-C once some frames have come
        int frames;     // at least
    };
    const Case cases[] = {
        {"--frames", {"--source", "pattern", "--color", "255,208,96", "--frames", "5"}, false, 5},
        {"the file's end", {"--source", clip, "--color", "255,255,255", "--min", "4"}, false, 12},
        {"Ctrl-C", {"--source", "pattern", "--color", "255,208,96"}, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ends);
        OscReceiver first, second;
        ASSERT_TRUE(first.ok() && second.ok());
        std::vector<std::string> args = c.args;
        for (OscReceiver* r : {&first, &second})
            args.insert(args.end(), {"--tuio", "127.0.0.1:" + std::to_string(r->port())});
        const Child child = spawn(dir, args);
        bool interrupted = false;
        const int status = waitFor(child, [&] {
            first.drain(0);
            second.drain(0);
            if (c.interrupt && !interrupted && first.bundles.size() >= 10) {
                kill(child.pid, SIGINT);
                interrupted = true;
            }
        });
        ASSERT_EQ(status, 0) << readAll(child.err);
        for (OscReceiver* r : {&first, &second}) {
            SCOPED_TRACE(r == &first ? "first receiver" : "second receiver");
            // The two clearing bundles may still be on their way.
            harness::pollUntil(
                [&] {
                    r->drain(100);
                    return !r->bundles.empty() && r->bundles.back().alive.empty();
                },
                harness::kPatienceMs, 0);
            ASSERT_GE(r->bundles.size(), 4u);
            int lastFrame = 0;
            for (size_t k = 0; k + 2 < r->bundles.size(); ++k)
                lastFrame = std::max(lastFrame, r->bundles[k].fseq);
            EXPECT_GE(lastFrame, c.frames);
            std::set<std::string> paths;
            for (size_t k = r->bundles.size() - 2; k < r->bundles.size(); ++k) {
                const OscBundle& b = r->bundles[k];
                paths.insert(b.path);
                EXPECT_TRUE(b.alive.empty());
                EXPECT_EQ(b.fseq, lastFrame + 1);
                EXPECT_EQ(b.order, (std::vector<std::string>{"source", "alive", "fseq"}));
            }
            EXPECT_EQ(paths, (std::set<std::string>{"/tuio/2Dcur", "/tuio/2Dblb"}));
        }
        EXPECT_EQ(first.bundles.size(), second.bundles.size()) << "both got every bundle";
    }
}

TEST_F(Command, Ipv6ReceiversGetTheBundlesAndAReceiverNoFrameReachesFailsTheRun)
{
    OscReceiver v6(AF_INET6);
    if (v6.ok()) {
        const Child c = spawn(dir,
            {"--color", "255,208,96", "--frames", "3", "--tuio",
                "[::1]:" + std::to_string(v6.port())});
        ASSERT_EQ(waitFor(c, [&] { v6.drain(0); }), 0) << readAll(c.err);
        EXPECT_TRUE(v6.receive(2 * 3 + 2)) << "got " << v6.bundles.size() << " bundles";
    }
    // A link-local address on an interface that does not exist takes nothing.
    const std::string jsonl = dir + "/out.jsonl";
    const Child c = spawn(dir,
        {"--color", "255,208,96", "--frames", "3", "--jsonl", jsonl, "--tuio",
            "[fe80::1%4000000000]:3333"});
    EXPECT_EQ(waitFor(c), 1);
    const auto err = linesOf(readAll(c.err));
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err.back().find("[fe80::1%4000000000]:3333"), std::string::npos) << err.back();
}

TEST_F(Command, RealtimeReplaysAFileAtItsOwnPace)
{
    const std::string clip = dir + "/numbered.avi", jsonl = dir + "/out.jsonl";
    std::string why;
    ASSERT_TRUE(writeSquaresClip(clip, 8, 10, &why)) << why;
    OscReceiver r;
    ASSERT_TRUE(r.ok());
    const std::string tuio = "127.0.0.1:" + std::to_string(r.port());
    const std::vector<std::string> args = {
        "--source", clip, "--color", "255,255,255", "--min", "4", "--jsonl", jsonl, "--tuio", tuio};

    // Read as fast as it is tracked, the file's frames would outrun a receiver: said once.
    Child c = spawn(dir, args);
    ASSERT_EQ(waitFor(c, [&] { r.drain(0); }), 0) << readAll(c.err);
    EXPECT_NE(readAll(c.err).find("--realtime sends its frames at the file's own pace"),
        std::string::npos)
        << readAll(c.err);

    // With --realtime each frame is handed on no sooner than its place in the file, 0.1 s
    // apart, after the first. The first frame's own work (a background model's start) delays
    // its write by an unknown amount, so the writes are checked at half the file's pace.
    std::vector<std::string> paced = args;
    paced.push_back("--realtime");
    c = spawn(dir, paced);
    ASSERT_EQ(waitFor(c, [&] { r.drain(0); }), 0) << readAll(c.err);
    EXPECT_EQ(readAll(c.err), "");
    const auto lines = linesOf(readAll(jsonl));
    ASSERT_EQ(lines.size(), 8u);
    double firstWrite = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        Json f;
        ASSERT_TRUE(JsonReader::parse(lines[i], f)) << lines[i];
        if (i == 0) firstWrite = f["write_time"].number;
        EXPECT_GE(f["write_time"].number - firstWrite, 0.05 * double(i)) << lines[i];
    }
}
