// Faults met through the settings dialog, in a real X server with real input (xdotool),
// while the engine waits in settings(): OK with VISTEL_SOURCE set, a save that fails, a
// source the preview cannot open, a named pipe as the source, and a file the preview must
// decode. Standard error is read throughout: GStreamer's criticals and debug text never
// reach the user.
#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "dialog_steps.h"
#include "engine_fixture.h"
#include "faults_fixture.h"
#include "xsession.h"

using faultstest::StderrLog;

namespace {

using dialog_steps::dialogWindow;
using dialog_steps::Step;

class DialogFaults : public EngineFixture {
protected:
    std::vector<Step> steps;

    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(xsession::haveDisplay());
    }

    void keys(const std::string& keys)
    {
        steps.push_back({"the dialog, to type \"" + keys + "\"", [keys](std::string* seen) {
                             const xsession::Window w = dialogWindow();
                             *seen = w ? "the dialog, but the keys failed" : "no dialog";
                             return w && xsession::key(w, keys, 150);
                         }});
    }
    // Pointer moves over the preview, a few each way.
    void hoverPreview()
    {
        steps.push_back({"the dialog, to move the pointer over its preview", [](std::string* seen) {
                             const xsession::Window w = dialogWindow();
                             *seen = w ? "the dialog, but the pointer did not move" : "no dialog";
                             bool ok = w != 0;
                             for (int i = 0; ok && i < 8; i++)
                                 ok = xsession::movePointer(w, 60 + 25 * i, 60 + 15 * i);
                             return ok;
                         }});
    }
    void waitForPreview(const std::string& awaited, bool (*test)(double))
    {
        steps.push_back({awaited, [test](std::string* seen) {
                             const double m = dialog_steps::previewMean(dialogWindow());
                             *seen = "preview mean " + std::to_string(m);
                             return test(m);
                         }});
    }

    // Opens the dialog and runs the steps in its modal loop; a dialog still open at the
    // deadline is cancelled, naming the step it waited in.
    void settings()
    {
        dialog_steps::run(steps, [this] { v.settings(); });
        steps.clear();
    }
};

// What reached standard error that is no line of the engine's own.
std::string foreignText(const StderrLog& log)
{
    std::string out;
    for (const std::string& l : log.lines())
        if (l.rfind("vistel: ", 0) != 0) out += l + "\n";
    return out;
}

} // namespace

TEST_F(DialogFaults, OkWithTheEnvironmentSourceKeepsTheStoredSource)
{
    capture::ChannelSettings s;
    s.source = "/dev/video7"; // the stored choice; VISTEL_SOURCE=pattern is this run's
    ASSERT_EQ(0, v.SaveSettingsPreference(&s));
    start();
    ASSERT_EQ("pattern", capture::currentSettings(v.grabber).source);

    keys("End Return"); // brightness to its maximum, OK
    settings();
    ASSERT_TRUE(stored(s));
    EXPECT_EQ(1.0, s.brightness) << "the confirmed picture is stored";
    EXPECT_EQ("/dev/video7", s.source) << "the stored source is kept";
}

TEST_F(DialogFaults, FailedSaveSaysSoInOneLine)
{
    start();
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/dev/null", 1);
    StderrLog log;
    keys("Return");
    settings();
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(1u, lines.size()) << log.text();
    EXPECT_EQ("vistel: the camera settings were not saved: /dev/null/.config/test: Not a directory",
        lines[0]);
}

TEST_F(DialogFaults, SourceThatCannotOpenShowsNoGstreamerText)
{
    setenv("VISTEL_SOURCE", "/dev/video99", 1);
    start();
    StderrLog log;
    waitForPreview("the preview area on the screen", [](double m) { return m >= 0; });
    hoverPreview();
    hoverPreview();
    keys("Escape");
    settings();
    EXPECT_EQ("", foreignText(log));
}

TEST_F(DialogFaults, NamedPipeAsTheSourceNeverBlocks)
{
    const std::string fifo = root + "/pipe.avi";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    setenv("VISTEL_SOURCE", fifo.c_str(), 1);
    faultstest::guardAgainstBlocking(120, "the engine or the dialog blocked on a named pipe");
    start();
    StderrLog log;
    hoverPreview();
    keys("Escape");
    settings();
    v.update();
    faultstest::endGuard();
    EXPECT_EQ("", foreignText(log));
}

TEST_F(DialogFaults, PreviewDecodesAnH264File)
{
    const std::string missing = capturetest::missingPlugins("x264enc ! mp4mux", "video/x-h264");
    if (!missing.empty()) GTEST_SKIP() << "H.264 needs plugins that are not installed: " << missing;
    const std::string clip = root + "/white.mp4";
    ASSERT_TRUE(capturetest::makeVideo("videotestsrc num-buffers=30 pattern=white ! "
                                       "video/x-raw,width=160,height=120,framerate=10/1 ! "
                                       "videoconvert ! x264enc ! mp4mux ! filesink location=" +
        clip));
    setenv("VISTEL_SOURCE", clip.c_str(), 1);
    start();
    StderrLog log;
    waitForPreview("a white preview", [](double m) { return m > 200; });
    keys("Escape");
    settings();
    EXPECT_EQ("", foreignText(log));
}
