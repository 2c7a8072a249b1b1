// The single Gaussian's vectorised path against its plain loop: over many frames of random
// and scene-like pictures, with and without shadows, with pixels held and absorbed, the
// masks, means, variances and the sums for the light gains (which the held means take) are the same bit
// for bit. Sizes that are not a multiple of eight pixels reach the plain tail too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "foreground.h"

namespace {

enum class Picture { Random, Scene };
enum class Hold { None, Learn, Regions, Random };

struct Case {
    int width, height;
    Picture picture;
    bool shadows;
    Hold hold;
    int history;
};

uint8_t clampByte(float v) { return uint8_t(std::min(255.0f, std::max(0.0f, std::round(v)))); }

// Frame t: random bytes, or a lit floor with noise, two moving squares, one casting a
// shadow (the floor darkened by 0.7), and light that brightens and dims slowly, with a
// few saturated and black pixels and a black strip.
void makeFrame(const Case& c, int t, std::mt19937& random, std::vector<uint8_t>& rgb)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    const float light = 1.0f + 0.2f * std::sin(t * 0.05f);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            uint8_t* px = &rgb[3 * (size_t(y) * c.width + x)];
            if (c.picture == Picture::Random) {
                for (int k = 0; k < 3; ++k) px[k] = uint8_t(byte(random));
                continue;
            }
            float base[3] = {80.0f + x, 100.0f + 0.5f * y, 120.0f};
            const int ax = (3 * t) % c.width, ay = c.height / 4;
            const int bx = c.width - 1 - (2 * t) % c.width, by = c.height / 2;
            const bool inA = x >= ax && x < ax + 9 && y >= ay && y < ay + 9;
            const bool inB = x >= bx && x < bx + 7 && y >= by && y < by + 11;
            const bool shadowOfB = x >= bx + 2 && x < bx + 12 && y >= by + 11 && y < by + 15;
            for (int k = 0; k < 3; ++k) {
                float v = base[k] * light;
                if (shadowOfB) v *= 0.7f;
                if (inA) v = 230.0f - 40.0f * k;
                if (inB) v = 20.0f + 30.0f * k;
                px[k] = clampByte(v + noise(random));
            }
            // A black strip: its means fall towards 0 by the learning rate each frame, to
            // values whose sum rounds (the sums' order shows in the light gains).
            if (x < 11 && y % 3 != 0) px[0] = px[1] = px[2] = 0;
            if ((x * 7 + y * 13 + t) % 97 == 0) px[0] = px[1] = px[2] = (t & 1) ? 255 : 0;
        }
}

void makeHold(const Case& c, int t, std::mt19937& random, std::vector<uint8_t>& hold)
{
    std::uniform_int_distribution<int> value(0, 2);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            uint8_t& h = hold[size_t(y) * c.width + x];
            switch (c.hold) {
            case Hold::None:
            case Hold::Learn: h = kLearn; break;
            case Hold::Regions:
                h = (x / 5 + t / 10) % 4 == 0  ? kHeld
                    : (y / 6 + t / 7) % 5 == 0 ? kAbsorbed
                                               : kLearn;
                break;
            case Hold::Random: h = uint8_t(value(random)); break;
            }
        }
}

} // namespace

TEST(ForegroundVectorised, MatchesThePlainLoopBitForBit)
{
    Foreground probe(ForegroundSettings{}, 8, 1);
    if (!probe.vectorised()) GTEST_SKIP() << "no AVX2 on this processor";
    const Case cases[] = {
        {64, 48, Picture::Scene, false, Hold::None, 300},
        {64, 48, Picture::Scene, true, Hold::Regions, 300},
        {61, 37, Picture::Scene, true, Hold::Random, 20},
        {61, 37, Picture::Scene, false, Hold::Regions, 5},
        {50, 30, Picture::Random, false, Hold::Random, 30},
        {50, 30, Picture::Random, true, Hold::Learn, 300},
        {43, 29, Picture::Random, true, Hold::Regions, 3},
        {7, 3, Picture::Scene, true, Hold::Random, 10}, // fewer pixels than one block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << c.width << " x " << c.height << (c.picture == Picture::Random ? " random" : " scene")
            << (c.shadows ? " shadows" : "") << " hold " << int(c.hold) << " history "
            << c.history);
        ForegroundSettings s;
        s.shadows = c.shadows;
        s.history = c.history;
        Foreground plain(s, c.width, c.height), fast(s, c.width, c.height);
        plain.setVectorised(false);
        ASSERT_FALSE(plain.vectorised());
        ASSERT_TRUE(fast.vectorised());
        const size_t n = size_t(c.width) * c.height;
        std::vector<uint8_t> rgb(3 * n), hold(n), plainMask(n), fastMask(n);
        std::mt19937 random(1234);
        long differing = 0;
        for (int t = 0; t < 200; ++t) {
            makeFrame(c, t, random, rgb);
            makeHold(c, t, random, hold);
            const uint8_t* h = c.hold == Hold::None ? nullptr : hold.data();
            plain.apply(rgb.data(), h, plainMask.data());
            fast.apply(rgb.data(), h, fastMask.data());
            ASSERT_EQ(0, std::memcmp(plainMask.data(), fastMask.data(), n)) << "mask, frame " << t;
            ASSERT_EQ(0, std::memcmp(plain.gaussMeans(), fast.gaussMeans(), 3 * n * sizeof(float)))
                << "means, frame " << t;
            ASSERT_EQ(
                0, std::memcmp(plain.gaussVariances(), fast.gaussVariances(), n * sizeof(float)))
                << "variances, frame " << t;
            double plainSums[6], fastSums[6];
            plain.gaussLightSums(plainSums, plainSums + 3);
            fast.gaussLightSums(fastSums, fastSums + 3);
            ASSERT_EQ(0, std::memcmp(plainSums, fastSums, sizeof plainSums))
                << "light sums, frame " << t;
            for (size_t p = 0; p < n; ++p) differing += plainMask[p] != 0;
            if (t == 100) {
                // Other settings while running: the learnt background is kept.
                s.threshold = 9.0f;
                s.shadows = !s.shadows;
                plain.setSettings(s);
                fast.setSettings(s);
            }
        }
        EXPECT_GT(differing, 0) << "some pixels are foreground, so both branches are compared";
    }
}
