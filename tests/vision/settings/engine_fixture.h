// An engine started on the test pattern, with a fresh preferences file, and the mean
// brightness of its camera image once new frames have arrived.
#pragma once

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <string>

#include "grabber_internal.h"
#include "settings.h"
#include "prefs_fixture.h"
#include "vistel.h"
#include "wait.h"

class EngineFixture : public PrefsFixture {
protected:
    Vistel v;
    bool started = false;

    void SetUp() override
    {
        PrefsFixture::SetUp();
        setenv("VISTEL_SOURCE", "pattern", 1);
    }
    void TearDown() override
    {
        if (started) v.stop();
        PrefsFixture::TearDown();
    }
    void start()
    {
        v.start(160, 120);
        started = true;
    }

    // Mean of every byte of the camera image after `frames` new frames (-1: none came
    // within the deadline, which is a failure).
    double mean(int frames = 10)
    {
        const std::uint64_t first = capture::framesCopied(v.grabber);
        const testing::AssertionResult drawn = harness::waitUntil(
            std::to_string(frames) + " new frames of the engine",
            [&](std::string* seen) {
                v.update();
                const std::uint64_t got = capture::framesCopied(v.grabber) - first;
                *seen = std::to_string(got) + " new frames";
                return got >= std::uint64_t(frames);
            },
            harness::kPatienceMs, 5);
        if (!drawn) {
            ADD_FAILURE() << drawn.message();
            return -1;
        }
        v.update();
        double sum = 0;
        const int n = 160 * 120 * 3;
        for (int i = 0; i < n; i++) sum += v.image()[i];
        return sum / n;
    }

    // The stored settings, or false when there are none.
    bool stored(capture::ChannelSettings& out)
    {
        capture::ChannelSettings* s = nullptr;
        if (v.GetSettingsPreference(&s) != 0 || !s) return false;
        out = *s;
        capture::disposeSettings(s);
        return true;
    }
};
