// End to end: the relief viewer on the test pattern in a real X server, driven with real
// input events. "c" opens the settings dialog; the dialog's result is stored in the
// viewer's settings file and applied again at its next start.
//
// The camera image is measured by an engine of this process that reads the viewer's
// settings file and starts on the same pattern, as the viewer's next start does. (The
// relief on the screen is no measure of brightness: depth follows brightness, so a
// brighter picture also moves the relief, out of view at full brightness.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool ok(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Top-level windows on screen, by id.
std::vector<std::string> visibleWindows()
{
    std::vector<std::string> ids;
    std::string all = run("xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null");
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        if (end > at) ids.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return ids;
}

class Relief {
public:
    pid_t pid = -1;
    std::string window;
    std::string logPath;

    bool start(const std::string& logDir)
    {
        std::vector<std::string> before = visibleWindows();
        logPath = logDir + "/relief.log";
        pid = fork();
        if (pid == 0) {
            int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            setenv("VISTEL_SOURCE", "pattern", 1);
            execl(RELIEF, RELIEF, static_cast<char*>(nullptr));
            _exit(127);
        }
        // Its window: the new one on screen; it goes full screen on the first frame.
        for (int i = 0; i < 600 && window.empty() && alive(); i++) {
            usleep(50000);
            for (const std::string& w : visibleWindows()) {
                bool old = false;
                for (const std::string& b : before) old = old || b == w;
                if (!old) window = w;
            }
        }
        for (int i = 0; i < 100 && !window.empty(); i++, usleep(50000))
            if (run("xdotool getwindowgeometry " + window + " | grep Geometry") ==
                "  Geometry: 1280x720")
                break;
        usleep(1500000); // frames settle: depth smoothing and easing
        return !window.empty() && alive();
    }

    bool alive()
    {
        if (pid <= 0) return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid = -1;
            return false;
        }
        return true;
    }

    // Waits for the viewer to end; its exit status, or -1 (killed after the wait).
    int waitExit()
    {
        for (int i = 0; i < 300 && alive(); i++) usleep(50000);
        if (alive()) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
            return -1;
        }
        return exitStatus;
    }

    void keys(const std::string& keys)
    {
        ok("xdotool windowfocus --sync " + window + " key --delay 100 " + keys);
    }

    ~Relief()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    int exitStatus = -1;
};

// True when the screen changes within a second: the viewer is drawing new frames.
bool screenMoves()
{
    std::string first = run("xwd -root -silent | md5sum");
    for (int i = 0; i < 10; i++) {
        usleep(100000);
        if (run("xwd -root -silent | md5sum") != first) return true;
    }
    return false;
}

std::string dialogWindow(int timeoutSeconds)
{
    return run("timeout " + std::to_string(timeoutSeconds) +
        " xdotool search --sync --onlyvisible --name '^Camera settings$' | head -n1");
}

class ReliefSettings : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
        // This process reads and writes the viewer's own settings file.
        capture::setPrefsApplication("relief");
        ok("xdotool mousemove 0 0"); // the relief faces the viewer, untilted
    }

    // The camera image of an engine started as the viewer starts, with its settings file.
    double engineMean()
    {
        start();
        double m = mean();
        v.stop();
        started = false;
        return m;
    }

    // One run of the viewer: opens the dialog with "c" and types dialogKeys into it.
    // Meanwhile keys go to the viewer's window too; none may be acted on afterwards (an
    // Escape there would end the viewer). Escape then ends the viewer.
    void changeSettings(const std::string& dialogKeys, bool* drawsAfter)
    {
        Relief relief;
        ASSERT_TRUE(relief.start(root)) << readText(root + "/relief.log");
        relief.keys("c");
        std::string dialog = dialogWindow(20);
        ASSERT_FALSE(dialog.empty()) << "the dialog came up";
        relief.keys("Escape 7");
        ASSERT_TRUE(ok(
            "xdotool windowfocus --sync " + dialog + " sleep 0.5 key --delay 150 " + dialogKeys));
        // A search finds a dialog still on screen at once: poll, up to 30 s, until it is gone.
        bool gone = false;
        for (int i = 0; i < 300 && !(gone = dialogWindow(1).empty()); i++) usleep(100000);
        EXPECT_TRUE(gone) << "the dialog has left the screen";
        usleep(1000000);
        EXPECT_TRUE(relief.alive()) << "keys typed into the viewer meanwhile were dropped";
        *drawsAfter = screenMoves();
        relief.keys("Escape");
        EXPECT_EQ(0, relief.waitExit()) << "Escape ends the viewer";
    }

    // The viewer starts with what is stored and runs until Escape.
    void startViewerAgain()
    {
        Relief relief;
        ASSERT_TRUE(relief.start(root)) << readText(root + "/relief.log");
        EXPECT_TRUE(screenMoves());
        relief.keys("Escape");
        EXPECT_EQ(0, relief.waitExit());
    }
};

} // namespace

TEST_F(ReliefSettings, ConfirmedBrightnessIsStoredAndAppliedAtTheNextStart)
{
    const double plain = engineMean();
    ASSERT_GE(plain, 0);

    bool draws = false;
    ASSERT_NO_FATAL_FAILURE(changeSettings("End Return", &draws)); // brightness to its maximum
    EXPECT_NE(std::string::npos, readText(capture::prefsPath()).find("sgVideoSettings="));
    capture::ChannelSettings s;
    ASSERT_TRUE(stored(s));
    EXPECT_EQ(1.0, s.brightness);
    EXPECT_EQ("pattern", s.source);

    ASSERT_NO_FATAL_FAILURE(startViewerAgain());
    double next = engineMean();
    EXPECT_GT(next, plain + 60) << "camera image " << plain << " -> " << next;
}

TEST_F(ReliefSettings, CancelStoresTheUnchangedSettings)
{
    const double plain = engineMean();
    ASSERT_GE(plain, 0);

    bool draws = false;
    ASSERT_NO_FATAL_FAILURE(changeSettings("End Escape", &draws));
    EXPECT_TRUE(draws) << "frames flow again after the dialog";
    capture::ChannelSettings s;
    ASSERT_TRUE(stored(s)) << "closing the dialog stores the channel's settings";
    EXPECT_EQ(0.0, s.brightness);
    EXPECT_EQ("pattern", s.source);

    ASSERT_NO_FATAL_FAILURE(startViewerAgain());
    EXPECT_NEAR(plain, engineMean(), 15) << "the picture is as before";
}

TEST_F(ReliefSettings, CorruptSettingsFileIsIgnoredUntilTheNextConfirmedDialog)
{
    const std::string corrupt = "[preferences]\nsgVideoSettings=garbage!\n";
    writeText(capture::prefsPath(), corrupt);
    ASSERT_NO_FATAL_FAILURE(startViewerAgain());
    EXPECT_EQ(corrupt, readText(capture::prefsPath())) << "a start leaves it alone";

    bool draws = false;
    ASSERT_NO_FATAL_FAILURE(changeSettings("End Return", &draws));
    capture::ChannelSettings s;
    ASSERT_TRUE(stored(s)) << "the confirmed dialog replaced it";
    EXPECT_EQ(1.0, s.brightness);
}
