// Opening and closing the grabber releases what it took; leaving the process with exit(0)
// while frames flow is safe.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "capture_fixture.h"

using namespace capturetest;

namespace {

int countEntries(const char* dir)
{
    DIR* d = opendir(dir);
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
}

} // namespace

TEST(Lifecycle, OpenCloseManyTimesKeepsFdsAndThreads)
{
    // The first use of each kind loads plugins and makes GStreamer's one-time objects.
    {
        Rig warm(32, 24, "pattern");
        ASSERT_EQ(warm.start, kOk);
        warm.frames(2);
    }
    {
        Rig warm(32, 24, "/dev/video99");
    }
    int fds = countEntries("/proc/self/fd"), threads = countEntries("/proc/self/task");
    for (int i = 0; i < 12; i++) {
        Rig rig(32, 24, i % 3 == 2 ? "/dev/video99" : "pattern");
        if (i % 3 != 2) {
            ASSERT_EQ(rig.start, kOk);
            ASSERT_TRUE(rig.frames(1));
        }
    }
    EXPECT_LE(countEntries("/proc/self/fd"), fds);
    // GLib keeps a few idle pool threads for reuse; they do not grow with each open. The
    // streaming threads beyond those end on their own, a moment after the pipeline stops.
    EXPECT_TRUE(harness::waitUntil("the streaming threads to end", [&](std::string* seen) {
        const int now = countEntries("/proc/self/task");
        *seen = std::to_string(now) + " threads, " + std::to_string(threads) + " before";
        return now <= threads + 2;
    }));
}

TEST(Lifecycle, CloseWithoutStartAndStartTwice)
{
    unsetenv("VISTEL_SOURCE");
    Grabber* g = openGrabber();
    closeGrabber(g);

    setenv("VISTEL_SOURCE", "pattern", 1);
    g = openGrabber();
    Surface* s = newSurface(16, 16);
    setSurface(g, s);
    VideoChannel* c = newVideoChannel(g);
    EXPECT_EQ(startPreview(g), kOk);
    EXPECT_EQ(startPreview(g), kOk);
    EXPECT_EQ(idle(g), kOk);
    // Closing the grabber before its channel leaves the channel harmless to dispose.
    closeGrabber(g);
    disposeVideoChannel(nullptr, c);
    disposeSurface(s);
    unsetenv("VISTEL_SOURCE");
}

static Rig* running = nullptr; // reachable at exit, as the engine's fields are

TEST(Lifecycle, ExitWhilePipelineRunsIsClean)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            running = new Rig(160, 120, "pattern");
            if (running->start != kOk || !running->frames(3)) std::_Exit(3);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
