// vistel-track as a user runs it: --help, bad options and sources, Ctrl-C (or a
// termination request) in the middle of a run on the test pattern, and a video file read
// frame by frame to its end, with the progress line on a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clips.h"
#include "json.h"

namespace {

std::string tempDir()
{
    const char* dir = std::getenv("TMPDIR");
    std::string t = std::string(dir && *dir ? dir : "/tmp") + "/vistel-track-XXXXXX";
    return mkdtemp(&t[0]) ? t : std::string();
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);) out.push_back(line);
    return out;
}

struct Child {
    pid_t pid = -1;
    std::string out, err; // paths of its standard output and error
};

// Starts vistel-track with args and VISTEL_SOURCE set to source; its output goes to files
// in dir, or its standard error to terminal (the slave side of a pseudo-terminal) when
// that is given.
Child spawn(const std::string& dir, const std::vector<std::string>& args,
    const std::string& source = "pattern", int terminal = -1)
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
        dup2(o, 1);
        dup2(terminal >= 0 ? terminal : e, 2);
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        setenv("VISTEL_SOURCE", source.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return c;
}

// Waits for the child up to 60 s; its exit status, or -1 when it did not exit.
int waitFor(const Child& c)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        const pid_t r = waitpid(c.pid, &status, WNOHANG);
        if (r == c.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
        for (const char* f : {"stdout", "stderr", "out.jsonl", "out.csv", "numbered.avi"})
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
             "--tuio", "--tuio-packet", "--stats", "--loop", "--help"})
        EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
    EXPECT_NE(help.find("Example"), std::string::npos);
    EXPECT_EQ(readAll(c.err), "");
}

TEST_F(Command, BadOptionsAndSourcesGiveOneLineAndAFailingStatus)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says; // part of the line
    };
    const std::string missingDir = dir + "/no-such-dir/out.jsonl";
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
        ASSERT_FALSE(err.empty());
        // Our own line is the last; the capture layer may say why the source failed first.
        if (c.status == 2) {
            EXPECT_EQ(err.size(), 1u);
        }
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
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        size_t seen = 0;
        while (
            std::chrono::steady_clock::now() < end && (seen = linesOf(readAll(jsonl)).size()) < 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GE(seen, 10u) << "awaited 10 JSON lines; stderr: " << readAll(c.err);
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
        if (poll(&p, 1, 60000) <= 0) break;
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
