// The pixel loops of the pipeline: every variant gives the reference's bytes, on random
// frames, odd sizes and awkward rates; and the step rule itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "vistel_pipeline.h"

namespace {

using namespace vistel_pipeline;
using Bytes = std::vector<unsigned char>;
// Works as a chain of checks, each link resting on the one before. Hand-worked numbers pin
// retinaStep and hitLimit, the step table is compared with retinaStep entry by entry, and
// runFrameReference is compared with literalSteps, which handles the same frame one full pass at a
// time. After that the reference loop is itself the yardstick for the scalar, vector and
// dispatched loops. A run changes the retina in place, so both sides of a comparison start from
// their own copy of the same images.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The step is the gap d divided by the rate, cut towards zero and kept modulo 256, so a negative
// step appears as a byte: -5 / 5 is -1, stored as 255, and 200 / 0.5 is 400, stored as 144. A NaN
// or infinite quotient gives 0.
TEST(RetinaStep, Rule)
{
    struct Case {
        int d;
        float rate;
        int step;
    };
    const Case cases[] = {
        {100, 5.0f, 20}, {-4, 5.0f, 0}, {-5, 5.0f, 255}, {100, 1.0f, 100}, {-255, 1.0f, 1},
        {100, 0.5f, 200}, {200, 0.5f, 144}, {100, -3.0f, 223}, {100, 0.3f, 77}, {255, 256.0f, 0},
        {-255, 255.0f, 255}, {7, kNaN, 0}, {7, kInf, 0}, {-7, -kInf, 0}, {100, 1e-30f, 0},
        {100, 1e-45f, 0}, {0, 1e-45f, 0}, {255, 1e-5f, 96} /* 25500000 */, {1, 1.0f / 256, 0},
        {3, 1.0f / 1024, 0}, {3, 0.01f, 44}, // 300 wraps to 44
        {-1, 0.001f, 25},                    // -999.99994 truncates to -999, 25 modulo 256
        {255, 1e-7f, 0}, // 2.55e9, beyond int range: a multiple of 256 in single precision
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "d " << c.d << " rate " << c.rate);
        EXPECT_EQ(retinaStep(c.d, c.rate), c.step);
    }
}

// A finite quotient beyond int range keeps its low 8 bits; no such single-precision value
// has any (they are all multiples of 256), which the table confirms for every d.
TEST(RetinaStep, QuotientsBeyondIntRangeStepZero)
{
    const float rates[] = {1e-7f, 1e-10f, 1e-20f, 1e-30f, 1e-38f, -1e-9f};
    for (float rate : rates)
        for (int d = -255; d <= 255; ++d) {
            // At rate 1e-7 the check below starts at |d| = 215, since 214 gives 2.14e9, still
            // under 2^31. At 1e-38 the quotient overflows to infinity from |d| = 4, so that way to
            // a step of 0 is run here too.
            float q = float(d) / rate;
            if (std::fabs(q) >= 2147483648.0f) {
                EXPECT_EQ(retinaStep(d, rate), 0) << d << " " << rate;
            }
        }
}

TEST(StepTable, MultiplyFormsCoverTheUsualRates)
{
    struct Case {
        float rate;
        bool multiply;
    };
    const Case cases[] = {{5.0f, true}, {1.0f, true}, {2.0f, true}, {3.0f, true}, {7.5f, true},
        {255.0f, true}, {256.0f, true}, {1000.0f, true}, {-3.0f, true}, {0.5f, true},
        {0.0078125f, true}, {kNaN, true}, {kInf, true}, {1e-30f, true}, // every step 0
        {1.08f, false}, {0.3f, false}, {0.004f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        StepTable t;
        buildStepTable(t, c.rate);
        // The flag tells only whether some multiply form was found for the rate. With or without
        // one, the 511 entries must equal retinaStep, gap d being at index d + 255: -255 at 0, 255
        // at 510.
        EXPECT_EQ(t.mulForm != kStepMulNone, c.multiply);
        for (int d = -255; d <= 255; ++d) ASSERT_EQ(t.step[d + 255], retinaStep(d, c.rate)) << d;
    }
}

// Three channel gaps add up to at most 3 * 255 = 765, so a float threshold can become a whole
// number from 0 (no sum is below it) to 766 (every sum is). 9.5 admits the sums 0 to 9, which
// makes 10, and 10.01 admits 0 to 10, which makes 11. NaN gives 0 because no sum compares below
// it.
TEST(HitLimit, CountsTheSumsBelowTheThreshold)
{
    struct Case {
        float threshold;
        int limit;
    };
    const Case cases[] = {{10.0f, 10}, {9.5f, 10}, {10.01f, 11}, {0.0f, 0}, {-0.0f, 0}, {-4.0f, 0},
        {0.1f, 1}, {765.0f, 765}, {765.5f, 766}, {1e9f, 766}, {kInf, 766}, {-kInf, 0}, {kNaN, 0}};
    for (const Case& c : cases) EXPECT_EQ(hitLimit(c.threshold), c.limit) << c.threshold;
}

//------------------------------------------------------------------------------------------
// The reference against update's steps, written out one pass each over the whole image
//------------------------------------------------------------------------------------------
struct Literal {
    Bytes camera, retina, difference, mask;
};

static Literal literalSteps(const Bytes& surface, std::size_t w, std::size_t h, Bytes retina,
    float rate, int tr, int tg, int tb, float threshold, int inverted)
{
    const std::size_t n = w * h;
    Literal out;
    out.camera.resize(3 * n);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // Surface rows are w + 4 pixels of four bytes, with the colours at offsets 1 to 3. For
            // w = 37, pixel (2, 1) starts at byte (41 + 2) * 4 = 172.
            std::size_t s = (y * (w + 4) + x) * 4;
            for (int c = 0; c < 3; ++c) out.camera[3 * (y * w + x) + c] = surface[s + 1 + c];
        }
    if (rate != 0.0f)
        for (std::size_t i = 0; i < 3 * n; ++i) {
            int d = int(out.camera[i]) - int(retina[i]);
            float q = float(d) / rate;
            long long step = 0; // NaN and infinite quotients, and those beyond int range
            // The check must precede the cast, because converting NaN, infinity or a float too
            // large for the integer type is undefined in C++. Skipping finite values beyond int
            // range changes nothing, as floats that large are multiples of 256.
            if (std::isfinite(q) && std::fabs(q) < 2147483648.0f) step = (long long)q;
            // The % operator keeps the sign of its left side, so 256 is added before the second
            // one: retina 10 with step -33 gives -23, then 233.
            retina[i] = (unsigned char)(((retina[i] + step) % 256 + 256) % 256);
        }
    out.retina = retina;
    out.difference.resize(3 * n);
    // The gap is measured against the retina already adapted: camera 110, retina 10 and rate 5
    // move the retina to 30, so the difference is 80, not 100.
    for (std::size_t i = 0; i < 3 * n; ++i)
        out.difference[i] = (unsigned char)std::abs(out.camera[i] - retina[i]);
    out.mask.resize(n);
    for (std::size_t p = 0; p < n; ++p) {
        const unsigned char* d = &out.difference[3 * p];
        float sum = float(std::abs((tr & 255) - d[0]) + std::abs((tg & 255) - d[1]) +
            std::abs((tb & 255) - d[2]));
        // A NaN threshold makes this false for every pixel, so the mask is all 0, or all 255 when
        // inverted.
        bool hit = sum < threshold;
        if (inverted) hit = !hit;
        out.mask[p] = hit ? 255 : 0;
    }
    return out;
}

TEST(Reference, FollowsTheStepsOneByOne)
{
    const float rates[] = {
        0.0f, -0.0f, 1.0f, 5.0f, 0.5f, -3.0f, 0.3f, kNaN, 1e-30f, 255.0f, 256.0f, 1.08f};
    const float thresholds[] = {10.0f, 9.5f, 0.0f, kNaN, 300.0f, 800.0f, -1.0f};
    const std::size_t w = 37, h = 5, stride = (w + 4) * 4;
    std::mt19937 rng(7);
    int round = 0;
    for (float rate : rates)
        for (float threshold : thresholds) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " threshold " << threshold);
            Bytes surface(stride * h), retina(3 * w * h);
            for (auto& b : surface) b = (unsigned char)rng();
            for (auto& b : retina) b = (unsigned char)rng();
            const int tr = int(rng() % 600) - 200, tg = int(rng() % 256), tb = round % 3 ? 0 : 40;
            // There are seven thresholds, an odd number, so the alternating flag flips for the
            // same threshold from one rate to the next and each threshold meets both settings.
            const int inverted = round++ % 2;
            Literal want =
                literalSteps(surface, w, h, retina, rate, tr, tg, tb, threshold, inverted);
            StepTable table;
            buildStepTable(table, rate);
            Bytes camera(3 * w * h), difference(3 * w * h), mask(w * h);
            // At rate 0 the step table is null and the loop must leave the retina alone, as
            // literalSteps does. The threshold goes in already turned into a limit.
            Frame f{w, h, surface.data(), stride, nullptr, camera.data(), retina.data(),
                difference.data(), mask.data(), rate != 0.0f ? &table : nullptr,
                (unsigned char)(tr & 255), (unsigned char)(tg & 255), (unsigned char)(tb & 255),
                hitLimit(threshold), inverted};
            runFrameReference(f);
            EXPECT_EQ(camera, want.camera);
            EXPECT_EQ(retina, want.retina);
            EXPECT_EQ(difference, want.difference);
            EXPECT_EQ(mask, want.mask);
        }
}

//------------------------------------------------------------------------------------------
// Variants against the reference
//------------------------------------------------------------------------------------------
struct Images {
    Bytes surface, injected, camera, retina, difference, mask;
};

static Images randomImages(std::mt19937& rng, std::size_t w, std::size_t h, std::size_t stride)
{
    Images im;
    // Output images get random bytes as well, so a byte that a loop forgets to write will most
    // likely differ from the reference's.
    auto fill = [&](Bytes& b, std::size_t n) {
        b.resize(n);
        for (auto& x : b) x = (unsigned char)rng();
    };
    fill(im.surface, stride * h);
    fill(im.injected, 3 * w * h);
    fill(im.camera, 3 * w * h);
    fill(im.retina, 3 * w * h);
    fill(im.difference, 3 * w * h);
    fill(im.mask, w * h);
    // Retina bytes near the camera's, so that small steps and gaps occur often.
    for (std::size_t i = 0; i < im.retina.size(); i += 2) {
        // Splits a retina index into row, pixel and channel to find its surface byte: for w = 5, i
        // = 22 is y 1, x 2, c 1. The stored value is that byte plus -4 to 4 and wraps, so 2 - 4
        // becomes 254.
        std::size_t y = i / (3 * w), x = (i % (3 * w)) / 3, c = i % 3;
        im.retina[i] = (unsigned char)(im.surface[y * stride + 4 * x + 1 + c] + int(rng() % 9) - 4);
    }
    return im;
}

// The frame points into im and copies nothing, so im must outlive it. A null surface makes the
// loop read the injected bytes instead.
static Frame frameOf(Images& im, std::size_t w, std::size_t h, std::size_t stride, bool fromSurface,
    const StepTable* steps)
{
    Frame f;
    f.width = w;
    f.height = h;
    f.surface = fromSurface ? im.surface.data() : nullptr;
    f.surfaceStride = stride;
    f.injected = im.injected.data();
    f.camera = im.camera.data();
    f.retina = im.retina.data();
    f.difference = im.difference.data();
    f.mask = im.mask.data();
    f.steps = steps;
    f.trackRed = f.trackGreen = f.trackBlue = 0;
    f.limit = 10;
    f.inverted = 0;
    return f;
}

using Variant = void (*)(const Frame&);

static void compareVariant(Variant variant, const char* name)
{
    const float rates[] = {5.0f, 1.0f, 0.5f, -3.0f, 0.3f, kNaN, 1e-30f, -0.0f, 255.0f, 256.0f, 2.0f,
        3.0f, 0.01f, -1.0f, 1000.0f, 0.004f, 0.0078125f, 1.0f / 256, 1.08f};
    // Widths just below, on and just above 16, 32 and 48 make loops that work in blocks deal with
    // leftover pixels too.
    const std::size_t sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {5, 4}, {15, 3}, {16, 2}, {17, 3},
        {31, 2}, {32, 3}, {33, 2}, {47, 2}, {48, 3}, {49, 2}, {63, 2}, {64, 2}, {100, 3}, {160, 4}};
    std::mt19937 rng(12345);
    int round = 0;
    for (auto size : sizes)
        for (float rate : rates)
            for (int mode = 0; mode < 4; ++mode, ++round) {
                const std::size_t w = size[0], h = size[1], stride = (w + 4) * 4;
                // Bit 0 of mode picks the surface over the injected frame and bit 1 turns adapting
                // off, so mode 1 is surface adapting and mode 2 injected fixed. At rate -0.0 all
                // four modes are fixed.
                const bool fromSurface = mode & 1, adapting = !(mode & 2) && rate != 0.0f;
                SCOPED_TRACE(testing::Message() << name << " " << w << " x " << h << " rate "
                                                << rate << (fromSurface ? " surface" : " injected")
                                                << (adapting ? " adapting" : " fixed"));
                StepTable table;
                buildStepTable(table, rate);
                Images a = randomImages(rng, w, h, stride), b = a;
                Frame fa = frameOf(a, w, h, stride, fromSurface, adapting ? &table : nullptr);
                Frame fb = frameOf(b, w, h, stride, fromSurface, adapting ? &table : nullptr);
                const unsigned char colours[][3] = {{0, 0, 0}, {10, 200, 30}, {255, 255, 255}};
                const int limits[] = {10, 0, 766, 1, 300};
                // Colour and inversion repeat every 6 rounds and the limit every 5, so any 30
                // rounds in a row meet every combination of the three. Round 7 gives {10, 200,
                // 30}, limit 766, not inverted.
                const unsigned char* c = colours[round % 3];
                fa.trackRed = fb.trackRed = c[0];
                fa.trackGreen = fb.trackGreen = c[1];
                fa.trackBlue = fb.trackBlue = c[2];
                fa.limit = fb.limit = limits[round % 5];
                fa.inverted = fb.inverted = (round / 3) % 2;
                runFrameReference(fa);
                variant(fb);
                ASSERT_EQ(a.camera, b.camera);
                ASSERT_EQ(a.retina, b.retina);
                ASSERT_EQ(a.difference, b.difference);
                ASSERT_EQ(a.mask, b.mask);
            }
}

TEST(Variants, ScalarMatchesReference) { compareVariant(runFrameScalar, "scalar"); }

TEST(Variants, Sse2MatchesReference)
{
    if (!sse2Available()) GTEST_SKIP() << "this processor has no SSE2";
    compareVariant(runFrameSse2, "sse2");
}

TEST(Variants, Ssse3MatchesReference)
{
    if (!ssse3Available()) GTEST_SKIP() << "this processor has no SSSE3";
    compareVariant(runFrameSsse3, "ssse3");
}

TEST(Variants, Avx2MatchesReference)
{
    if (!avx2Available()) GTEST_SKIP() << "this processor has no AVX2";
    compareVariant(runFrameAvx2, "avx2");
}

TEST(Variants, DispatchedMatchesReference) { compareVariant(runFrame, "dispatched"); }

// Every step value at every rate of the table form, for every camera and retina byte.
TEST(Variants, EveryBytePairAtEveryMultiplyRate)
{
    const float rates[] = {
        5.0f, 1.0f, 0.5f, -3.0f, 2.0f, 3.0f, 7.5f, 255.0f, 256.0f, 1000.0f, 0.0078125f, kNaN, 0.3f};
    const std::size_t w = 256, h = 256, stride = (w + 4) * 4;
    Images base;
    base.surface.assign(stride * h, 0);
    base.injected.assign(3 * w * h, 0);
    base.camera.assign(3 * w * h, 0);
    base.retina.assign(3 * w * h, 0);
    base.difference.assign(3 * w * h, 0);
    base.mask.assign(w * h, 0);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Channel 1 swaps the roles of x and y, so each channel still meets all 65536
                // pairs. Camera 200 with retina 10 is at pixel (200, 10) in channels 0 and 2 and
                // at (10, 200) in channel 1. Within a pixel the middle gap thus has the opposite
                // sign to the outer two.
                base.surface[y * stride + 4 * x + 1 + c] = (unsigned char)(c == 1 ? y : x);
                base.retina[3 * (y * w + x) + c] = (unsigned char)(c == 1 ? x : y);
            }
    std::vector<Variant> variants = {runFrameScalar, runFrame};
    if (sse2Available()) variants.push_back(runFrameSse2);
    if (ssse3Available()) variants.push_back(runFrameSsse3);
    if (avx2Available()) variants.push_back(runFrameAvx2);
    for (float rate : rates) {
        SCOPED_TRACE(rate);
        StepTable table;
        buildStepTable(table, rate);
        Images ref = base;
        runFrameReference(frameOf(ref, w, h, stride, true, &table));
        for (Variant variant : variants) {
            Images got = base;
            variant(frameOf(got, w, h, stride, true, &table));
            ASSERT_EQ(ref.retina, got.retina);
            ASSERT_EQ(ref.difference, got.difference);
            ASSERT_EQ(ref.mask, got.mask);
        }
    }
}

} // namespace
