// The C interface's one global engine: what happens with no engine, that a restart leaves
// exactly one engine, of the new size, after stopping the old one, the frame functions
// on a video file delivered frame by frame, and calls from two threads taking turns.
//
// "Stopped" is seen through the engine's buffers: this executable counts the blocks that
// operator new[] hands out and delete[] takes back (the engine allocates each buffer with
// new[] in start and frees it in stop), so a restart that forgot to stop the old engine
// leaves twice the blocks of one engine.
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "clips.h"
#include "vistel.h"
#include "vistel_c.h"
#include "vistel_c_internal.h"
#include "wait.h"

namespace {
std::atomic<long> liveArrays{0};
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) ++liveArrays;
    return p;
}
void* operator new[](std::size_t size)
{
    void* p = operator new[](size, std::nothrow);
    if (p == nullptr) std::abort();
    return p;
}
void operator delete[](void* p) noexcept
{
    if (p == nullptr) return;
    --liveArrays;
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete[](p); }

namespace {

class CInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VISTEL_SOURCE", "pattern", 1);
        // Anything the capture layer sets up once per process is made before counting.
        vistel_start(16, 12);
        vistel_update();
        vistel_stop();
    }
    void TearDown() override { vistel_stop(); }
};

TEST_F(CInterface, NoEngineMeansNoEffect)
{
    ASSERT_EQ(vistel_c::m, nullptr);
    long before = liveArrays;
    vistel_stop();
    vistel_update();
    vistel_stop();
    EXPECT_EQ(vistel_c::m, nullptr);
    EXPECT_EQ(liveArrays, before);
    ASSERT_NE(vistel_version(), nullptr);
    EXPECT_STREQ(vistel_version(), "");
    EXPECT_EQ(vistel_globCount(), 0);
}

TEST_F(CInterface, VersionAndGlobCountFollowTheEngine)
{
    EXPECT_STREQ(vistel_version(), "");
    EXPECT_EQ(vistel_start(160, 120), 0);
    EXPECT_STREQ(vistel_version(), "BETA 2.0");
    for (int i = 0; i < 3; ++i) vistel_update();
    EXPECT_GE(vistel_globCount(), 0);
    vistel_stop();
    EXPECT_EQ(vistel_c::m, nullptr);
    ASSERT_NE(vistel_version(), nullptr);
    EXPECT_STREQ(vistel_version(), "");
    EXPECT_EQ(vistel_globCount(), 0);
    vistel_stop();
    EXPECT_STREQ(vistel_version(), "");
}

struct Restart {
    int w1, h1, w2, h2;
};

TEST_F(CInterface, RestartLeavesOneEngineOfTheNewSize)
{
    const Restart cases[] = {
        {160, 120, 160, 120}, // same size
        {160, 120, 80, 60},   // smaller
        {64, 48, 320, 240},   // larger
        {1, 1, 33, 7},        // odd sizes
    };
    for (const Restart& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w1 << "x" << c.h1 << " -> " << c.w2 << "x" << c.h2);
        long base = liveArrays;
        vistel_start(c.w2, c.h2);
        long oneEngine = liveArrays - base;
        vistel_stop();
        ASSERT_EQ(liveArrays, base) << "stop frees every buffer";
        ASSERT_GT(oneEngine, 0);

        vistel_start(c.w1, c.h1);
        vistel_update();
        Vistel* first = vistel_c::m;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(vistel_start(c.w2, c.h2), 0);
        Vistel* second = vistel_c::m;
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->width(), c.w2);
        EXPECT_EQ(second->height(), c.h2);
        EXPECT_EQ(liveArrays - base, oneEngine) << "the first engine's buffers are freed";
        vistel_update();
        EXPECT_STREQ(vistel_version(), "BETA 2.0");

        vistel_stop();
        EXPECT_EQ(liveArrays, base);
    }
}

TEST_F(CInterface, UnusableSizesGiveAnEngineWithoutPixels)
{
    const int sizes[][2] = {{0, 0}, {-3, 10}, {10, -1}, {INT_MAX, INT_MAX}, {INT_MIN, 2}};
    long base = liveArrays;
    for (const auto& s : sizes) {
        SCOPED_TRACE(::testing::Message() << s[0] << "x" << s[1]);
        vistel_start(s[0], s[1]);
        ASSERT_NE(vistel_c::m, nullptr);
        EXPECT_EQ(vistel_c::m->width() * vistel_c::m->height(), 0);
        vistel_update();
        EXPECT_EQ(vistel_globCount(), 0);
        EXPECT_STREQ(vistel_version(), "BETA 2.0");
    }
    vistel_stop();
    EXPECT_EQ(liveArrays, base);
}

TEST_F(CInterface, ManyRestartsWithUpdatesInBetween)
{
    long base = liveArrays;
    for (int i = 0; i < 12; ++i) {
        int w = 40 + 8 * (i % 4), h = 30 + 6 * (i % 3);
        vistel_start(w, h);
        vistel_update();
        vistel_update();
        ASSERT_EQ(vistel_c::m->width(), w);
        ASSERT_EQ(vistel_c::m->height(), h);
        if (i % 3 == 2) vistel_stop();
    }
    vistel_stop();
    EXPECT_EQ(liveArrays, base);
}

} // namespace

TEST_F(CInterface, EveryFrameFileThroughTheFrameFunctions)
{
    char dir[] = "/tmp/vistel-capi.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string clip = std::string(dir) + "/numbered.avi";
    std::string why;
    ASSERT_TRUE(clips::writeClip(
        clip, 32, 24, 10, 12, [](long n) { return clips::numberedPicture(32, 24, n); }, &why))
        << why;
    setenv("VISTEL_SOURCE", ("every-frame:" + clip).c_str(), 1);
    ASSERT_EQ(vistel_start(32, 24), 0);
    EXPECT_EQ(vistel_sourceFrameCount(), 12);
    EXPECT_NEAR(vistel_sourceDuration(), 1.2, 0.01);
    long frames = 0;
    while (vistel_waitFrame(harness::kPatienceMs) == 1) {
        vistel_update();
        ASSERT_EQ(vistel_frameIsNew(), 1);
        ASSERT_EQ(clips::frameOfLevel(vistel_c::m->cameraImage()[0]), ++frames);
        ASSERT_EQ(vistel_frameNumber(), frames);
    }
    EXPECT_EQ(frames, 12);
    EXPECT_EQ(vistel_sourceEnded(), 1);
    vistel_stop();

    // Asked for only once the file has ended, the length is still known.
    ASSERT_EQ(vistel_start(32, 24), 0);
    frames = 0;
    while (vistel_waitFrame(harness::kPatienceMs) == 1) {
        vistel_update();
        ++frames;
    }
    EXPECT_EQ(frames, 12);
    EXPECT_EQ(vistel_sourceEnded(), 1);
    EXPECT_EQ(vistel_sourceFrameCount(), 12);
    EXPECT_NEAR(vistel_sourceDuration(), 1.2, 0.01);
    vistel_stop();
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

namespace {

// The state letter of one thread of this process (R running, S asleep, ...).
char threadState(long tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

} // namespace

// One thread starts and stops the engine over and over while another updates it and asks
// it everything: the calls take turns, so none finds its engine freed under it.
TEST_F(CInterface, CallsFromTwoThreadsTakeTurns)
{
    long base = liveArrays;
    std::atomic<bool> done{false};
    std::atomic<long> rounds{0};
    std::thread user([&] {
        while (!done) {
            vistel_update();
            const std::string version = vistel_version();
            EXPECT_TRUE(version.empty() || version == "BETA 2.0") << version;
            EXPECT_GE(vistel_globCount(), 0);
            EXPECT_GE(vistel_frameNumber(), 0);
            vistel_frameIsNew();
            vistel_frameTime();
            vistel_sourceEnded();
            vistel_sourceDuration();
            vistel_sourceFrameCount();
            vistel_waitFrame(1);
            ++rounds;
        }
    });
    for (int i = 0; i < 40; ++i) {
        vistel_start(24 + 8 * (i % 3), 18 + 6 * (i % 2));
        vistel_update();
        if (i % 2 == 1) vistel_stop();
    }
    vistel_stop();
    done = true;
    user.join();
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(vistel_c::m, nullptr);
    EXPECT_EQ(liveArrays, base);
}

// A wait in progress on one thread ends when another thread stops the engine: the stop
// does not wait out the wait's timeout, and the wait says that no frame can come.
TEST_F(CInterface, StopOnAnotherThreadEndsAWait)
{
    setenv("VISTEL_SOURCE", "/dev/vistel-no-such-camera", 1); // no frame ever comes
    ASSERT_NE(vistel_start(16, 12), 0);
    std::atomic<long> waiterTid{0};
    std::atomic<int> result{2};
    std::thread waiter([&] {
        waiterTid = syscall(SYS_gettid);
        result = vistel_waitFrame(120000);
    });
    ASSERT_TRUE(harness::waitUntil(
        "the waiting thread asleep",
        [&](std::string* seen) {
            const char state = waiterTid == 0 ? '?' : threadState(waiterTid);
            *seen = std::string("its state ") + state;
            return state == 'S';
        },
        harness::kPatienceMs, 1));
    vistel_stop();
    waiter.join();
    EXPECT_EQ(result, -1) << "the wait ran to its timeout instead of ending with the engine";
    EXPECT_EQ(vistel_c::m, nullptr);
}
