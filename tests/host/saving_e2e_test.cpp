// The host's additions end to end: the saving sketch runs in the real X server; real key
// presses save a PNG, a WebM recording and a PDF, which are read back and compared with
// what the window shows. Saves that fail (a full disk, a named pipe where user-dirs.dirs
// belongs) and a recording ended by a signal. Also WM_CLASS, a sketch's own options and the
// frame-rate cap.
#include "media.h"
#include "xsession.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace xsession;

namespace {

const int timeoutMs = harness::kPatienceMs;

class SavingSketch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveDisplay()) GTEST_SKIP() << "needs an X server (DISPLAY)";
        ASSERT_FALSE(folder.path.empty());
    }
    void TearDown() override { kill(sketch); }

    // Starts the sketch and waits for its window and its first frames. The window stands
    // at the screen's corner, so that it is whole on the screen on any screen size. The
    // launcher's words, when given, come first (a shell that sets a limit, then "$@").
    void open(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
        const std::vector<std::string>& launcher = {})
    {
        std::vector<std::string> argv = launcher;
        argv.insert(argv.end(), {SAVING_SKETCH, "-geometry", "640x480+0+0"});
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> environment = {"VISTEL_SAVE_DIR=" + folder.path};
        environment.insert(environment.end(), env.begin(), env.end());
        sketch = start(argv, environment);
        window = findWindow(sketch, timeoutMs);
        ASSERT_NE(window, 0u) << log(sketch);
        ASSERT_TRUE(waitGeometry(window, 640, 480, -1, -1, timeoutMs));
        ASSERT_TRUE(waitLog(sketch, "tick 10 at", timeoutMs)) << log(sketch);
    }

    // The path of the first line "saved <path>" with a path ending in .ext; waits for it.
    std::string savedPath(const std::string& ext)
    {
        return pollFor([&]() -> std::string {
            std::istringstream in(log(sketch));
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("saved ", 0) != 0) continue;
                const std::string path = line.substr(6, line.find(' ', 6) - 6);
                if (path.size() > ext.size() + 1 &&
                    path.compare(path.size() - ext.size() - 1, std::string::npos, "." + ext) == 0)
                    return path;
            }
            return "";
        });
    }

    // Waits for a frame's "tick" line past this place in the log.
    bool tickAfter(size_t at)
    {
        return pollFor([&]() { return log(sketch).find("tick", at) != std::string::npos; });
    }

    // Shift-F12, then waits for the recording's line and a frame drawn after it.
    void startRecording()
    {
        ASSERT_TRUE(key(window, "shift+F12"));
        ASSERT_TRUE(waitLog(sketch, "recording ", timeoutMs)) << log(sketch);
        ASSERT_TRUE(tickAfter(log(sketch).find("recording "))) << log(sketch);
    }

    // Calls probe until it gives a non-empty result; empty after the deadline.
    template <typename Probe> static auto pollFor(Probe probe) -> decltype(probe())
    {
        decltype(probe()) result{};
        harness::pollUntil([&] {
            result = probe();
            return !(result == decltype(result){});
        });
        return result;
    }

    media::TempFolder folder;
    Program sketch;
    Window window = 0;
};

// How far apart two RGB pixels are: the largest difference of one channel.
int distance(const unsigned char* a, const unsigned char* b)
{
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a[k]) - int(b[k])));
    return d;
}

TEST_F(SavingSketch, F12WritesThePngOfWhatTheWindowShows)
{
    open();
    ASSERT_TRUE(key(window, "F12"));
    const std::string path = savedPath("png");
    ASSERT_FALSE(path.empty()) << log(sketch);
    EXPECT_EQ(path.rfind(folder.path + "/saving_sketch-", 0), 0u) << path;
    EXPECT_TRUE(waitLog(sketch, "keydown " + std::to_string(GLUT_KEY_F12) + " 1", timeoutMs));

    const media::Picture png = media::readPng(path);
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 480);
    const std::vector<unsigned char> screen = grab(window, 640, 480);
    ASSERT_EQ(screen.size(), png.rgb.size());
    int differing = 0;
    for (size_t p = 0; p < screen.size(); p += 3)
        differing += distance(&screen[p], &png.rgb[p]) > 8;
    EXPECT_EQ(differing, 0);
    // And it is the sketch's picture, the right way up: red top-left, blue bottom-left.
    EXPECT_GT(png.at(20, 100)[0], 200);
    EXPECT_GT(png.at(20, 400)[2], 200);
    EXPECT_GT(png.at(320, 240)[1], 200); // the yellow disc in the middle
    EXPECT_EQ(media::listFolder(folder.path).size(), 1u);
}

TEST_F(SavingSketch, ShiftF12RecordsAWebmOfEveryFrameUntilPressedAgain)
{
    open();
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_TRUE(key(window, "shift+F12"));
    const std::string path = savedPath("webm");
    ASSERT_FALSE(path.empty()) << log(sketch);
    // "saved <path> (N frames, 640x480)"
    const std::string text = log(sketch);
    const size_t open = text.find(" (", text.find("saved " + path));
    int frames = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + open, " (%d frames, %dx%d)", &frames, &w, &h), 3) << text;
    EXPECT_GT(frames, 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    const media::Video video = media::decodeWebm(path);
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.frames, frames);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    ASSERT_FALSE(video.last.rgb.empty());
    EXPECT_GT(video.last.at(20, 100)[0], 150); // red top-left, the right way up
    EXPECT_GT(video.last.at(20, 400)[2], 150);
    EXPECT_EQ(media::listFolder(folder.path).size(), 1u);
    // Without a frame-rate cap the video runs at 30 frames per second, and says so.
    EXPECT_EQ(media::frameRates(path), "r_frame_rate=30/1 avg_frame_rate=30/1");
}

TEST_F(SavingSketch, EscapeWhileRecordingStillCompletesTheFile)
{
    open();
    ASSERT_TRUE(key(window, "shift+F12"));
    ASSERT_TRUE(waitLog(sketch, "recording ", timeoutMs)) << log(sketch);
    ASSERT_TRUE(key(window, "Escape"));
    EXPECT_EQ(waitExit(sketch, timeoutMs), 0);
    const std::string path = savedPath("webm");
    ASSERT_FALSE(path.empty()) << log(sketch);
    const media::Video video = media::decodeWebm(path);
    EXPECT_EQ(video.error, "");
    EXPECT_GT(video.frames, 0);
    EXPECT_EQ(media::listFolder(folder.path).size(), 1u);
}

TEST_F(SavingSketch, CtrlPWritesAPdfThatRendersThePicture)
{
    open();
    ASSERT_TRUE(key(window, "ctrl+p"));
    const std::string path = savedPath("pdf");
    ASSERT_FALSE(path.empty()) << log(sketch);
    EXPECT_TRUE(waitLog(sketch, "keydown 16 0", timeoutMs));
    const media::Picture page = media::renderPdf(path, 36); // 640 points wide: 320 pixels
    ASSERT_GT(page.width, 100) << "pdftoppm could not render " << path;
    const int w = page.width, h = page.height;
    // The quadrants and the disc, at their places on the page.
    EXPECT_GT(page.at(w / 16, h / 4)[0], 200);
    EXPECT_GT(page.at(w * 15 / 16, h / 4)[1], 150);
    EXPECT_GT(page.at(w / 16, h * 3 / 4)[2], 200);
    EXPECT_GT(page.at(w / 2, h / 2)[0], 200);
    EXPECT_GT(page.at(w / 2, h / 2)[1], 200);
    // The window goes on as before.
    const size_t before = log(sketch).size();
    EXPECT_TRUE(tickAfter(before));
}

// The sketch's log lines that start with one of these words.
std::vector<std::string> linesStartingWith(
    const std::string& text, const std::vector<std::string>& starts)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        for (const std::string& start : starts)
            if (line.rfind(start, 0) == 0) {
                found.push_back(line);
                break;
            }
    return found;
}

// A disk that fills up during the save. The sketch runs under a file size limit of 64 KiB,
// which any user may set (a small tmpfs would need root): past it every write fails, with
// EFBIG instead of a full disk's ENOSPC, and SIGXFSZ is ignored as it is by default for
// ENOSPC. Each key's file is larger than that: noise does not compress (2 x 2 squares make
// a PNG of about 290 KB, 8 x 8 squares a PDF of about 350 KB, quick to write also under the
// sanitizers).
TEST_F(SavingSketch, SavesOntoAFullDiskFailInOneLineAndLeaveNoFile)
{
    const std::vector<std::string> limited = {
        "/bin/bash", "-c", "ulimit -f 64 && trap '' XFSZ && exec \"$@\"", "limited"};
    struct Case {
        const char* keys;
        const char* what;
        const char* noise; // size of the squares
    };
    for (const Case& c :
        {Case{"F12", "png", "2"}, Case{"ctrl+p", "pdf", "8"}, Case{"shift+F12", "webm", "2"}}) {
        SCOPED_TRACE(c.what);
        open({"--noise", c.noise}, {}, limited);
        ASSERT_TRUE(key(window, c.keys));
        // A recording fails at the frame after the write that failed; a picture at once.
        const std::vector<std::string> outcomes = {"saved ", "cannot ", "recording failed"};
        ASSERT_TRUE(waitUntil(
            std::string("the outcome of saving the ") + c.what,
            [&](std::string* seen) {
                *seen = log(sketch);
                return !linesStartingWith(*seen, outcomes).empty();
            },
            timeoutMs));
        // One line says so, and nothing else is printed beside the sketch's own lines.
        const std::vector<std::string> lines = linesStartingWith(log(sketch), {""});
        std::vector<std::string> others;
        for (const std::string& line : lines)
            if (linesStartingWith(line, {"setup ", "tick ", "keydown ", "recording /"}).empty())
                others.push_back(line);
        ASSERT_EQ(others.size(), 1u) << log(sketch);
        EXPECT_NE(others[0].rfind("saved ", 0), 0u) << others[0];
        EXPECT_EQ(media::listFolder(folder.path), std::vector<std::string>{}) << others[0];
        // The sketch goes on drawing.
        const size_t before = log(sketch).size();
        EXPECT_TRUE(tickAfter(before));
        kill(sketch);
    }
}

// A named pipe where user-dirs.dirs belongs reads as an empty file and never blocks a save,
// whether the folder comes from VISTEL_SAVE_DIR or from the home folder.
TEST_F(SavingSketch, AUserDirsFileThatIsANamedPipeNeverHoldsUpASave)
{
    media::TempFolder config, home;
    ASSERT_EQ(mkfifo((config.path + "/user-dirs.dirs").c_str(), 0600), 0) << strerror(errno);
    struct Case {
        std::vector<std::string> env;
        std::string folder;
    };
    const Case cases[] = {
        {{"XDG_CONFIG_HOME=" + config.path}, folder.path},
        {{"XDG_CONFIG_HOME=" + config.path,
             "VISTEL_SAVE_DIR=", "XDG_PICTURES_DIR=", "HOME=" + home.path},
            home.path + "/Pictures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.size() == 1 ? "VISTEL_SAVE_DIR" : "home folder");
        open({}, c.env);
        for (const char* keys : {"F12", "ctrl+p", "shift+F12"}) ASSERT_TRUE(key(window, keys));
        ASSERT_TRUE(waitLog(sketch, "recording ", timeoutMs)) << log(sketch);
        ASSERT_TRUE(key(window, "shift+F12"));
        for (const char* ext : {"png", "pdf", "webm"}) {
            const std::string path = savedPath(ext);
            EXPECT_EQ(path.rfind(c.folder + "/saving_sketch-", 0), 0u) << ext << "\n"
                                                                       << log(sketch);
        }
        kill(sketch);
    }
}

// SIGINT and SIGTERM during a recording complete its file, as Escape does; the program then
// ends by the signal, as it does without a recording.
TEST_F(SavingSketch, SigintOrSigtermDuringARecordingCompletesTheVideo)
{
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        open();
        ASSERT_NO_FATAL_FAILURE(startRecording());
        ASSERT_EQ(::kill(sketch.pid, sig), 0);
        EXPECT_EQ(waitExit(sketch, timeoutMs), -1000 - sig) << log(sketch);
        const std::string path = savedPath("webm");
        ASSERT_FALSE(path.empty()) << log(sketch);
        const media::Video video = media::decodeWebm(path);
        EXPECT_EQ(video.error, "");
        EXPECT_GT(video.frames, 0);
        EXPECT_EQ(media::listFolder(folder.path),
            std::vector<std::string>{path.substr(folder.path.size() + 1)});
        unlink(path.c_str());
    }
}

TEST_F(SavingSketch, WindowClassOptionsAndDefaultHooks)
{
    open({"--label", "two words", "--mirror", "first", "--", "--second"});
    EXPECT_TRUE(waitLog(sketch,
        "setup program=saving_sketch label=two words mirror=yes args=first,--second", timeoutMs))
        << log(sketch);
    const std::string xprop = "xprop -id " + std::to_string(window) + " WM_CLASS";
    FILE* pipe = popen(xprop.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "WM_CLASS(STRING) = \"saving_sketch\", \"saving_sketch\"\n");
    // The sketch has no mouse hooks and no stop(): the host's empty ones take the events.
    ASSERT_TRUE(movePointer(window, 100, 100));
    ASSERT_TRUE(click(1));
    ASSERT_TRUE(key(window, "a"));
    ASSERT_TRUE(waitLog(sketch, "keydown 97 0", timeoutMs));
    requestClose(window);
    EXPECT_EQ(waitExit(sketch, timeoutMs), 0) << log(sketch);
}

// Frame times of the log's "tick N at MS" lines.
std::vector<std::pair<int, double>> ticks(const std::string& text)
{
    std::vector<std::pair<int, double>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        int n = 0;
        double ms = 0;
        if (std::sscanf(line.c_str(), "tick %d at %lf", &n, &ms) == 2) out.push_back({n, ms});
    }
    return out;
}

TEST_F(SavingSketch, FrameRateCapKeepsFramesApart)
{
    // At most 25 frames per second: 20 frames take at least 760 ms, however fast the machine
    // (a loaded one only makes them slower, so the bound is safe).
    for (const auto& how :
        {std::pair<std::vector<std::string>, std::vector<std::string>>{{"--fps", "25"}, {}},
            {{}, {"VISTEL_FPS=25"}}}) {
        SCOPED_TRACE(how.first.empty() ? "VISTEL_FPS" : "--fps");
        open(how.first, how.second);
        ASSERT_TRUE(waitLog(sketch, "tick 30 at", timeoutMs)) << log(sketch);
        const auto times = ticks(log(sketch));
        ASSERT_GE(times.size(), 4u);
        ASSERT_EQ(times[1].first, 10);
        ASSERT_EQ(times[3].first, 30);
        EXPECT_GE(times[3].second - times[1].second, 19 * 40.0) << log(sketch);
        kill(sketch);
    }
}

TEST_F(SavingSketch, ShowFpsDrawsTheReadoutButSavesWithoutIt)
{
    open({"--show-fps"});
    // The readout: white text on a dark band in the top-right corner, over the green quadrant.
    auto readout = [&]() {
        const std::vector<unsigned char> shot = grab(window, 640, 480);
        int dark = 0, white = 0;
        for (int y = 2; y < 20; ++y)
            for (int x = 520; x < 638; ++x) {
                const unsigned char* p = &shot[(size_t(y) * 640 + x) * 3];
                dark += p[0] < 40 && p[1] < 40 && p[2] < 40;
                white += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        return dark > 200 && white > 20;
    };
    EXPECT_TRUE(pollFor(readout)) << "no readout in the top-right corner";
    ASSERT_TRUE(key(window, "F12"));
    const std::string path = savedPath("png");
    const media::Picture png = media::readPng(path);
    ASSERT_EQ(png.width, 640);
    EXPECT_GT(png.at(600, 10)[1], 150); // the green quadrant, no band
}

} // namespace
