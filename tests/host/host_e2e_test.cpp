// The host end to end: the probe sketch runs in a real X server and gets real input.
#include "xsession.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace xsession;

namespace {

const int timeoutMs = kPatienceMs;

class ProbeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(haveDisplay());
        probe = start({PROBE_SKETCH});
        window = findWindow(probe, timeoutMs);
        ASSERT_NE(window, 0u) << log(probe);
        ASSERT_TRUE(waitLog(probe, "loop ticks=2", timeoutMs)) << log(probe);
    }
    void TearDown() override { kill(probe); }

    // Lines of the log that start with one of the given words, in order.
    std::vector<std::string> lines(const std::vector<std::string>& words)
    {
        std::vector<std::string> out;
        std::istringstream in(log(probe));
        for (std::string line; std::getline(in, line);)
            for (const std::string& w : words)
                if (line.rfind(w, 0) == 0) out.push_back(line);
        return out;
    }

    Program probe;
    Window window = 0;
};

TEST_F(ProbeWindow, FirstFrameOnlyRunsSetup)
{
    const std::vector<std::string> expected = {
        "setup ticks=0 size=", // prefix: the size depends on whether GLUT reshaped first
        "clear",
        "loop ticks=0",
        "swap",
        "clear",
        "loop ticks=1",
        "swap",
        "clear",
        "loop ticks=2",
        "swap",
    };
    const std::vector<std::string> got = lines({"setup", "clear", "loop", "swap"});
    ASSERT_EQ(got.size(), expected.size()) << log(probe);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(got[i].rfind(expected[i], 0), 0u) << i << ": " << got[i];
    EXPECT_TRUE(waitLog(probe, "size 640x480", timeoutMs)) << log(probe);
    const std::vector<std::string> kept = lines({"kept"});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], "kept friction=0.999970019 range=50000"); // the float nearest 0.99997
    EXPECT_EQ(kept[1], "kept friction=0.5 range=-2");
    const Geometry g = geometry(window);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, 100);
}

TEST_F(ProbeWindow, EscapeExitsAtOnceWithoutStop)
{
    ASSERT_TRUE(key(window, "Escape"));
    EXPECT_EQ(waitExit(probe, timeoutMs), 0) << log(probe);
    const std::string text = log(probe);
    EXPECT_EQ(text.find("stop"), std::string::npos) << text;
    EXPECT_EQ(text.find("keydown 27"), std::string::npos) << text;
}

TEST_F(ProbeWindow, CloseRequestEndsTheLoopThenStop)
{
    requestClose(window);
    EXPECT_EQ(waitExit(probe, timeoutMs), 0) << log(probe);
    EXPECT_NE(log(probe).find("stop"), std::string::npos) << log(probe);
}

TEST_F(ProbeWindow, CtrlFAndF11ToggleFullScreenAndReachTheSketch)
{
    const int screenW = screenSize().width;
    const int screenH = screenSize().height;
    struct Case {
        const char* keys;
        const char* logged;
    };
    const Case cases[] = {{"ctrl+f", "keydown 6 0"}, {"F11", "keydown 11 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_TRUE(key(window, c.keys));
        EXPECT_TRUE(waitGeometry(window, screenW, screenH, 0, 0, timeoutMs));
        const std::string size = "size " + std::to_string(screenW) + "x" + std::to_string(screenH);
        EXPECT_TRUE(waitLog(probe, size, timeoutMs)) << log(probe);
        ASSERT_TRUE(key(window, c.keys));
        EXPECT_TRUE(waitGeometry(window, 640, 480, 100, 100, timeoutMs));
        EXPECT_EQ(lines({c.logged}).size(), 2u) << log(probe);
    }
    // Ctrl-K is character 11, not the special key F11: the sketch sees it, nothing toggles.
    ASSERT_TRUE(key(window, "ctrl+k"));
    ASSERT_TRUE(waitLog(probe, "keydown 11 0", timeoutMs)) << log(probe);
    ASSERT_TRUE(key(window, "a")); // a marker: by now any toggle would have been asked for
    ASSERT_TRUE(waitLog(probe, "keydown 97 0", timeoutMs));
    EXPECT_FALSE(waitGeometry(window, screenW, screenH, 0, 0, 300));
    const Geometry g = geometry(window);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
}

TEST_F(ProbeWindow, InputHooksSeeThePointerOfTheirEvent)
{
    ASSERT_TRUE(movePointer(window, 50, 60));
    for (int button : {1, 3, 2}) {
        ASSERT_TRUE(click(button));
    }
    ASSERT_TRUE(waitLog(probe,
        "mouseup at 50,60\nmousedown at 50,60\nmouseup at 50,60\n"
        "mousedown at 50,60\nmouseup at 50,60",
        timeoutMs))
        << log(probe);
    EXPECT_EQ(lines({"mousedown at 50,60"}).size(), 3u);
    EXPECT_EQ(lines({"mouseup at 50,60"}).size(), 3u);

    // A drag: the motion with the button held moves the pointer and calls no hook.
    ASSERT_TRUE(movePointer(window, 10, 12));
    ASSERT_EQ(shell("xdotool mousedown 1"), 0);
    ASSERT_TRUE(movePointer(window, 60, 70));
    ASSERT_EQ(shell("xdotool mouseup 1"), 0);
    EXPECT_TRUE(waitLog(probe, "mousedown at 10,12\nmouseup at 60,70\n", timeoutMs)) << log(probe);

    // A key press carries the pointer position like a motion does.
    ASSERT_TRUE(movePointer(window, 200, 150));
    ASSERT_TRUE(key(window, "b"));
    EXPECT_TRUE(waitLog(probe, "keydown 98 0 at 200,150", timeoutMs)) << log(probe);
    EXPECT_TRUE(waitLog(probe, "keyup 98 0 at 200,150", timeoutMs)) << log(probe);

    // hideMouse() and showMouse() (the probe's "h" and "s") over the window.
    ASSERT_TRUE(movePointer(window, 300, 200));
    EXPECT_FALSE(cursorHidden());
    ASSERT_TRUE(key(window, "h"));
    ASSERT_TRUE(waitLog(probe, "keyup 104 0", timeoutMs));
    EXPECT_TRUE(cursorHidden());
    ASSERT_TRUE(key(window, "s"));
    ASSERT_TRUE(waitLog(probe, "keyup 115 0", timeoutMs));
    EXPECT_FALSE(cursorHidden());

    // Special keys go down as (GLUT code, 1) and report no release.
    ASSERT_TRUE(key(window, "F1"));
    EXPECT_TRUE(waitLog(probe, "keydown " + std::to_string(GLUT_KEY_F1) + " 1", timeoutMs));
    ASSERT_TRUE(key(window, "c"));
    ASSERT_TRUE(waitLog(probe, "keyup 99 0", timeoutMs));
    EXPECT_TRUE(lines({"keyup " + std::to_string(GLUT_KEY_F1) + " 1"}).empty()) << log(probe);
}

} // namespace
