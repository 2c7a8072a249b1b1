// vistel-track's --stats: the latency quantiles against the exact ones of sorted lists,
// and a run's memory, which must not grow with its frames. Every operator new of this
// program is counted, so the peak of the bytes held during a run is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "duration_histogram.h"
#include "run.h"
#include "vistel.h"

namespace {

std::atomic<long long> liveBytes{0}, peakBytes{0};
const size_t kHeader = 16; // keeps the block's size, and malloc's alignment

void* counted(size_t n)
{
    void* block = std::malloc(n + kHeader);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = n;
    const long long now = liveBytes += (long long)n;
    for (long long peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {}
    return static_cast<char*>(block) + kHeader;
}

void uncounted(void* p)
{
    if (!p) return;
    char* block = static_cast<char*>(p) - kHeader;
    liveBytes -= (long long)*reinterpret_cast<size_t*>(block);
    std::free(block);
}

} // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    try {
        return counted(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }

namespace {

// The most bytes held at once during a run of `frames` frames of 16 x 16 pixels with
// --stats, over what was held before it.
long long peakOfRun(long frames)
{
    const int w = 16, h = 16;
    std::vector<unsigned char> rgb(size_t(w) * h * 3, 0);
    const char* argv[] = {"vistel-track", "--size", "16x16", "--color", "255,255,255", "--min", "1",
        "--stats", "--jsonl", "/dev/null"};
    Options o;
    std::string error;
    EXPECT_EQ(parseOptions(int(std::size(argv)), argv, o, error), ParseResult::Run) << error;
    Vistel engine;
    FrameSource source(engine, [&](Vistel& e, long n, double& captured) {
        if (n > frames) return false;
        std::fill(rgb.begin(), rgb.end(), 0);
        const int x = int(n % 12);
        for (int y = 6; y < 9; ++y)
            for (int dx = 0; dx < 3; ++dx) std::fill_n(&rgb[3 * (size_t(y) * w + x + dx)], 3, 255);
        e.hijackRGB(w, h, rgb.data());
        captured = 100.0 + n / 30.0;
        return true;
    });
    std::FILE* err = std::tmpfile();
    const long long before = liveBytes;
    peakBytes = before;
    EXPECT_EQ(runTrack(o, source, err, nullptr), 0);
    const long long peak = peakBytes - before;
    std::fclose(err);
    return peak;
}

} // namespace

TEST(Stats, QuantilesLieWithinHalfAPercentOfTheDurationsAdded)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> uniform(1e-4, 1e-2);
    std::exponential_distribution<double> exponential(200.0);
    struct Case {
        const char* name;
        std::vector<double> seconds;
    };
    std::vector<Case> cases = {{"constant", std::vector<double>(1001, 0.004)}, {"uniform", {}},
        {"exponential", {}}, {"two kinds", {}}, {"out of range", {}}};
    for (int i = 0; i < 5000; ++i) {
        cases[1].seconds.push_back(uniform(rng));
        cases[2].seconds.push_back(exponential(rng));
        cases[3].seconds.push_back(i % 3 ? 0.002 + 1e-6 * i : 0.25);
    }
    cases[4].seconds = {1e-9, 2e-8, 0.0, 5e3, 2e4, 3e4, 1e-3};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        DurationHistogram h;
        for (double s : c.seconds) h.add(s);
        std::sort(c.seconds.begin(), c.seconds.end());
        ASSERT_EQ(h.count(), (long long)c.seconds.size());
        for (double q : {0.0, 0.5, 0.9, 0.99, 1.0}) {
            const double exact = c.seconds[size_t(q * double(c.seconds.size() - 1) + 0.5)];
            // Beyond the bins' range, the end bins give the shortest or the longest.
            const double tolerance = exact < 1e-6 ? 1e-6 : exact > 1e3 ? exact : 0.005 * exact;
            EXPECT_NEAR(h.quantile(q), exact, tolerance) << "quantile " << q;
        }
        EXPECT_EQ(h.largest(), c.seconds.back());
        EXPECT_EQ(h.shortest(), c.seconds.front());
    }
    DurationHistogram empty;
    EXPECT_EQ(empty.quantile(0.5), 0.0);
    EXPECT_EQ(empty.largest(), 0.0);
    empty.add(-1.0);
    empty.add(std::nan(""));
    EXPECT_EQ(empty.count(), 2);
    EXPECT_EQ(empty.largest(), 0.0);
}

TEST(Stats, ARunHoldsNoMoreMemoryForMoreFrames)
{
    setenv("VISTEL_SOURCE", "pattern", 1);
    peakOfRun(200); // what the first run sets up once
    const long long shortRun = peakOfRun(2000), longRun = peakOfRun(40000);
    // Keeping each frame's latency would hold 4 bytes a frame, more while the list grows.
    EXPECT_LT(longRun - shortRun, 16 * 1024)
        << shortRun << " bytes at most in 2 000 frames, " << longRun << " in 40 000";
}
