// The tests' one wait: a condition polled until one deadline. When the deadline passes it
// says what was awaited and what was seen last. No test sleeps a fixed time before it looks,
// and none bounds how long a thing may take: the deadline is a guard against a hang, long
// enough for a sanitizer build on a loaded machine.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace harness {

// The deadline of every wait.
constexpr int kPatienceMs = 30000;

// Calls check every periodMs until it returns true: then a success that holds what check
// last described in *seen. Past timeoutMs (after one last call) a failure:
// "waited 30.0 s for <awaited>; last seen: <seen>". A check may do the work it waits on,
// such as polling a grabber, which is why the period can be shorter.
testing::AssertionResult waitUntil(const std::string& awaited,
    const std::function<bool(std::string* seen)>& check, int timeoutMs = kPatienceMs,
    int periodMs = 20);

// The same for a condition with nothing to describe: true when it held in time.
bool pollUntil(const std::function<bool()>& check, int timeoutMs = kPatienceMs, int periodMs = 20);

} // namespace harness
