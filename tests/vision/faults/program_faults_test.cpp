// The relief viewer where a user meets the faults: a named pipe as its video source and
// another one where its preferences file should be. It starts, says one line about the
// source, and Escape ends it (a main thread stuck in an open would never see the key).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "prefs_fixture.h"
#include "xsession.h"

TEST_F(PrefsFixture, NamedPipesNeverBlockTheViewer)
{
    const std::string source = root + "/pipe.avi";
    ASSERT_EQ(0, mkfifo(source.c_str(), 0600));
    ASSERT_EQ(0, mkdir((config + "/relief").c_str(), 0700));
    ASSERT_EQ(0, mkfifo((config + "/relief/preferences.ini").c_str(), 0600));
    ASSERT_TRUE(xsession::haveDisplay());

    xsession::Program viewer = xsession::start({RELIEF}, {"VISTEL_SOURCE=" + source});
    const xsession::Window window = xsession::findWindow(viewer);
    ASSERT_NE(0u, window) << "no window; log:\n" << xsession::log(viewer);
    ASSERT_TRUE(xsession::key(window, "Escape"));
    EXPECT_EQ(0, xsession::waitExit(viewer)) << "Escape ends the viewer; log:\n"
                                             << xsession::log(viewer);
    EXPECT_EQ("vistel: source file://" + source + ": a named pipe, not a video file\n",
        xsession::log(viewer));
    xsession::kill(viewer);
}
