/*
 * Polls a condition against a steady-clock deadline and turns the outcome into a gtest result.
 * pollUntil runs the same loop and keeps only the yes or no.
 */
#include "wait.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace harness {

testing::AssertionResult waitUntil(const std::string& awaited,
    const std::function<bool(std::string* seen)>& check, int timeoutMs, int periodMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string seen;
    for (;;) {
        // Read before the check, so a check that begins after the deadline is still made and is
        // the last: a timeout of 0 checks once.
        const bool late = Clock::now() >= deadline;
        seen.clear();
        if (check(&seen)) return testing::AssertionSuccess() << awaited << ": " << seen;
        if (late) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
    }
    char waited[32];
    std::snprintf(waited, sizeof waited, "%.1f s", timeoutMs / 1000.0);
    return testing::AssertionFailure() << "waited " << waited << " for " << awaited
                                       << "; last seen: " << (seen.empty() ? "nothing" : seen);
}

bool pollUntil(const std::function<bool()>& check, int timeoutMs, int periodMs)
{
    return bool(waitUntil(
        "", [&](std::string*) { return check(); }, timeoutMs, periodMs));
}

} // namespace harness
