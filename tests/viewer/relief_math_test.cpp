/*
 * Pins the arithmetic that turns a picture into a coloured relief: easing of view angles,
 * brightness and depth of a pixel, key handling, and the output for a whole frame. The small
 * functions are checked on hand-worked values first, and the element test then uses them as its
 * reference. The caller owns the depth buffer and passes it from frame to frame, so the expected
 * values hold only when it starts at zero.
 */
#include "relief_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(ReliefEasing, ClosesATenthOfTheDistanceEachFrame)
{
    float rotx = 0.0f, roty = 0.0f;
    rotx = easeAngle(rotx, 400);
    roty = easeAngle(roty, 300);
    EXPECT_EQ(rotx, 40.0f);
    EXPECT_EQ(roty, 30.0f);
    // Each step leaves nine tenths of the gap, so after 401 steps only float rounding separates
    // the angle from its target.
    for (int n = 0; n < 400; ++n) {
        rotx = easeAngle(rotx, 400);
        roty = easeAngle(roty, 300);
    }
    // Angles are not wrapped: they tend to the pointer's pixel coordinates.
    EXPECT_NEAR(rotx, 400.0f, 1e-3f);
    EXPECT_NEAR(roty, 300.0f, 1e-3f);
    EXPECT_EQ(easeAngle(100.0f, 0), 90.0f);
    EXPECT_EQ(easeAngle(0.0f, -50), -5.0f);
}

TEST(ReliefDepth, BrightnessIsTheFractionalMeanInDoubleThenFloat)
{
    struct Case {
        unsigned char r, g, b;
        float brightness;
    };
    const Case cases[] = {
        {0, 0, 0, 0.0f},
        {1, 0, 0, 0.33333334f}, // a fraction, not the integer quotient 0
        {0, 0, 2, static_cast<float>(2 / 3.0)},
        {255, 255, 255, 255.0f},
        {255, 0, 1, static_cast<float>(256 / 3.0)},
        {10, 20, 30, 20.0f},
    };
    // The unary plus promotes the bytes to int, so a failure prints numbers instead of characters.
    for (const Case& c : cases)
        EXPECT_EQ(pixelBrightness(c.r, c.g, c.b), c.brightness)
            << +c.r << "," << +c.g << "," << +c.b;
    EXPECT_EQ(colourChannel(0), 0.0f);
    EXPECT_EQ(colourChannel(255), 1.0f);
    EXPECT_EQ(colourChannel(51), static_cast<float>(51 / 255.0));
}

TEST(ReliefDepth, SteadyPictureApproachesBrightnessGeometrically)
{
    for (float b : {0.33333334f, 100.0f, 255.0f}) {
        float depth = 0.0f;
        depth = smoothDepth(depth, b);
        EXPECT_FLOAT_EQ(depth, b / 5.0f);
        for (int n = 2; n <= 40; ++n) {
            depth = smoothDepth(depth, b);
            // Each step closes a fifth of the gap and leaves 0.8 of it: for b = 100 the depth goes
            // 20, 36, and so on.
            const double expected = b * (1.0 - std::pow(0.8, n));
            EXPECT_NEAR(depth, expected, 1e-4 * b + 1e-6) << "b " << b << " after " << n;
        }
    }
}

TEST(ReliefKeys, DigitsChooseModesAndCOpensSettings)
{
    for (int key = 0; key < 256; ++key) {
        const int expected = key >= '1' && key <= '7' ? key - '1' : -1;
        EXPECT_EQ(renderModeForKey(key, 0), expected) << key;
        EXPECT_EQ(isSettingsKey(key, 0), key == 'c') << key;
    }
    // Special keys (F1..F7 are codes 1..7, and every other code) do nothing.
    for (int key : {1, 2, 7, 11, int('1'), int('4'), int('c'), 101}) {
        EXPECT_EQ(renderModeForKey(key, 1), -1) << key;
        EXPECT_FALSE(isSettingsKey(key, 1)) << key;
    }
}

TEST(ReliefElements, PositionsColoursAndOneSmoothingStep)
{
    const int w = 160, h = 120;
    std::vector<unsigned char> image(3 * w * h);
    for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<unsigned char>(k * 7 % 256);
    std::vector<float> depth(w * h, 0.0f), xyz(3 * w * h), rgb(3 * w * h);
    reliefElements(image.data(), depth.data(), w, h, xyz.data(), rgb.data());
    // The four corners, the pixel where x and y are both 0, and one off-centre pixel, each as row
    // then column.
    const int probes[][2] = {{0, 0}, {0, 159}, {119, 0}, {119, 159}, {60, 80}, {7, 33}};
    for (const auto& p : probes) {
        const int i = p[0], j = p[1], k = i * w + j;
        const unsigned char* px = &image[3 * k];
        const float b = pixelBrightness(px[0], px[1], px[2]);
        // The buffer started at zero, so one call leaves exactly one smoothing step in it.
        EXPECT_EQ(depth[k], smoothDepth(0.0f, b));
        EXPECT_EQ(xyz[3 * k + 0], static_cast<float>(j - 80));
        EXPECT_EQ(xyz[3 * k + 1], static_cast<float>(i - 60));
        EXPECT_EQ(xyz[3 * k + 2], 50.0f - depth[k]);
        EXPECT_EQ(rgb[3 * k + 0], colourChannel(px[0]));
        EXPECT_EQ(rgb[3 * k + 1], colourChannel(px[1]));
        EXPECT_EQ(rgb[3 * k + 2], colourChannel(px[2]));
    }
    EXPECT_EQ(xyz[0], -80.0f);
    EXPECT_EQ(xyz[3 * (w * h - 1)], 79.0f);
    EXPECT_EQ(xyz[3 * (w * h - 1) + 1], 59.0f);

    // White recedes to z = 50 - 255 and black stands at 50 under a steady picture.
    const unsigned char corners[2 * 3] = {255, 255, 255, 0, 0, 0};
    float d2[2] = {0.0f, 0.0f}, v[6], c[6];
    // 200 steps shrink white's gap to a negligible part. Black never leaves depth 0, so its z can
    // be compared exactly.
    for (int n = 0; n < 200; ++n) reliefElements(corners, d2, 2, 1, v, c);
    EXPECT_NEAR(v[2], -205.0f, 1e-3f);
    EXPECT_EQ(v[5], 50.0f);
}
