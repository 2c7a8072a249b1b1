// Pixel loops of the per-frame pipeline: the step rule and its table, the colour limit,
// the reference, the scalar variant and the choice of variant. The x86 variants are in
// vistel_pipeline_x86.cpp.
#include "vistel_pipeline.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vistel_pipeline {

int retinaStep(int d, float rate)
{
    float q = float(d) / rate;
    // A zero rate also ends here, because its quotient is infinite or, for d = 0, NaN.
    if (!std::isfinite(q)) return 0;
    float t = std::trunc(q);
    long long wide;
    if (t >= -2147483648.0f && t < 2147483648.0f) {
        wide = (long long)t;
    } else {
        // A float this large may not fit long long, and such a cast would be undefined, so the
        // remainder is taken first.
        wide = (long long)std::fmod(t, 256.0f); // exact; keeps the low 8 bits of the true value
    }
    // C++ remainders keep the sign of the dividend, so adding 256 lifts a negative one into
    // 0..255.
    return int(((wide % 256) + 256) % 256);
}

// Integer counterpart of retinaStep(), with the arithmetic the vector variants use. With
// kStepMulHigh, factor 32768 and d = -7, (7 * 32768) >> 16 is 3, and the differing sign turns it
// into 253, as rate 2 requires.
static int mulStep(int form, int factor, int negative, int d)
{
    std::uint32_t a = std::uint32_t(d < 0 ? -d : d), f = std::uint32_t(factor);
    int m = int(((form == kStepMulHigh ? a : a << 8) * f) >> 16) & 255; // below 2^32
    // The mask keeps a zero step at 0 instead of 256.
    if ((d < 0) != (negative != 0)) m = (256 - m) & 255;
    return m;
}

// Tests all 511 differences, so a form that passes can replace the table without changing a byte.
static bool mulFormMatches(const StepTable& table, int form, int factor)
{
    for (int d = -255; d <= 255; ++d)
        if (mulStep(form, factor, table.negative, d) != table.step[d + 255]) return false;
    return true;
}

static void findMulForm(StepTable& table, float rate);

// The steps and the sign must be in place before findMulForm() runs, since its checks read both.
// The values kStepMulNone and 0 stand if it finds nothing.
void buildStepTable(StepTable& table, float rate)
{
    for (int d = -255; d <= 255; ++d) table.step[d + 255] = (unsigned char)retinaStep(d, rate);
    table.negative = (!std::isnan(rate) && std::signbit(rate)) ? 1 : 0;
    table.mulForm = kStepMulNone;
    table.mulFactor = 0;
    table.toward = 0;
    findMulForm(table, rate);
    // With toward set, a vector block may take |d| - m as the new difference, which holds only
    // while m does not exceed |d|.
    if (table.mulForm == kStepMulHigh && !table.negative) {
        table.toward = 1;
        for (int d = -255; d <= 255; ++d)
            if (mulStep(kStepMulHigh, table.mulFactor, 0, d < 0 ? -d : d) > (d < 0 ? -d : d))
                table.toward = 0;
    }
}

// Since |step| is about |d| / |rate|, the factor lies near scale / |rate|, and the neighbours of
// that value are tried in rising order. For rate 3 the base is 21845, but 3 * 21845 = 65535 still
// shifts down to 0; 21846 gives 1 and matches.
static void findMulForm(StepTable& table, float rate)
{
    // Rate 0 and finite rates beyond 255 in magnitude end here too, so the divisions below never
    // see a zero or NaN magnitude.
    if (mulFormMatches(table, kStepMulHigh, 0)) { // every step 0 (NaN, infinite rate)
        table.mulForm = kStepMulHigh;
        return;
    }
    double magnitude = std::fabs(double(rate));
    // kStepMulHigh goes first because toward depends on it. Rate 1 would need factor 65536 there,
    // which exceeds 16 bits; kStepMulHigh8 reaches the same steps with 256.
    const int forms[2] = {kStepMulHigh, kStepMulHigh8};
    const double scales[2] = {65536.0, 256.0};
    for (int k = 0; k < 2; ++k) {
        double base = std::floor(scales[k] / magnitude);
        if (!(base > -4.0 && base < 65540.0)) continue;
        for (int delta = -2; delta <= 3; ++delta) {
            double factor = base + delta;
            // The vector variants hold the factor in 16-bit lanes.
            if (factor < 0.0 || factor > 65535.0) continue;
            if (mulFormMatches(table, forms[k], int(factor))) {
                table.mulForm = forms[k];
                table.mulFactor = int(factor);
                return;
            }
        }
    }
}

// A threshold of 10.5 gives 11, so sum 10 hits and 11 does not; 10.0 gives 10, and sum 10 does not
// hit.
int hitLimit(float threshold)
{
    if (std::isnan(threshold) || threshold <= 0.0f) return 0;
    // Every sum is below 766. Returning early also keeps infinity and huge values out of the int
    // conversion.
    if (threshold > 765.0f) return 766;
    return int(std::ceil(threshold)); // for an integer sum s: s < threshold <=> s < ceil
}

//------------------------------------------------------------------------------------------
// The reference: each step over a whole row before the next
//------------------------------------------------------------------------------------------
namespace {

void fillCameraRowReference(const Frame& f, std::size_t y)
{
    std::size_t w = f.width;
    unsigned char* cam = f.camera + 3 * w * y;
    if (f.surface) {
        const unsigned char* src = f.surface + f.surfaceStride * y;
        for (std::size_t x = 0; x < w; ++x) {
            cam[3 * x] = src[4 * x + 1];
            cam[3 * x + 1] = src[4 * x + 2];
            cam[3 * x + 2] = src[4 * x + 3];
        }
    } else {
        std::memcpy(cam, f.injected + 3 * w * y, 3 * w);
    }
}

void retinaRowReference(const Frame& f, std::size_t y)
{
    std::size_t bytes = 3 * f.width, at = bytes * y;
    const unsigned char* cam = f.camera + at;
    unsigned char* ret = f.retina + at;
    unsigned char* dif = f.difference + at;
    if (f.steps) {
        // Pointing at the entry for d = 0 lets the signed difference -255..255 serve as the index.
        const unsigned char* step = f.steps->step + 255;
        for (std::size_t i = 0; i < bytes; ++i) {
            int c = cam[i];
            // With camera 10, retina 250 and rate 2, d is -240 and the step 136; 386 & 255 is 130,
            // which is 120 nearer the camera.
            int r = (ret[i] + step[c - ret[i]]) & 255;
            ret[i] = (unsigned char)r;
            dif[i] = (unsigned char)std::abs(c - r);
        }
    } else {
        for (std::size_t i = 0; i < bytes; ++i) dif[i] = (unsigned char)std::abs(cam[i] - ret[i]);
    }
}

// The tracked colour is compared with the difference image, not with the camera, so this must
// follow the retina step.
void maskRowReference(const Frame& f, std::size_t y)
{
    const unsigned char* dif = f.difference + 3 * f.width * y;
    unsigned char* mask = f.mask + f.width * y;
    for (std::size_t x = 0; x < f.width; ++x) {
        int sum = std::abs(f.trackRed - dif[3 * x]) + std::abs(f.trackGreen - dif[3 * x + 1]) +
            std::abs(f.trackBlue - dif[3 * x + 2]);
        bool hit = sum < f.limit;
        if (f.inverted) hit = !hit;
        mask[x] = hit ? 255 : 0;
    }
}

} // namespace

void runFrameReference(const Frame& f)
{
    for (std::size_t y = 0; y < f.height; ++y) {
        fillCameraRowReference(f, y);
        retinaRowReference(f, y);
        maskRowReference(f, y);
    }
}

//------------------------------------------------------------------------------------------
// The scalar variant: every step on one pixel before the next
//------------------------------------------------------------------------------------------
namespace {

// Both choices are template arguments, so the pixel loop need not test them at run time. Pixels
// before `from` are left untouched.
template <bool FromSurface, bool Adapting>
void scalarRow(const Frame& f, std::size_t y, std::size_t from)
{
    // The images never overlap; saying so lets the compiler keep a pixel in registers.
    const std::size_t w = f.width, at = 3 * w * y;
    const unsigned char* __restrict src = FromSurface ? f.surface + f.surfaceStride * y : nullptr;
    const unsigned char* __restrict injected = FromSurface ? nullptr : f.injected + at;
    unsigned char* __restrict cam = f.camera + at;
    unsigned char* __restrict ret = f.retina + at;
    unsigned char* __restrict dif = f.difference + at;
    unsigned char* __restrict mask = f.mask + w * y;
    const unsigned char* __restrict step = Adapting ? f.steps->step + 255 : nullptr;
    const int track[3] = {f.trackRed, f.trackGreen, f.trackBlue};
    const int limit = f.limit;
    const bool inverted = f.inverted != 0;
    for (std::size_t x = from; x < w; ++x) {
        int sum = 0;
        for (int k = 0; k < 3; ++k) {
            const std::size_t i = 3 * x + k;
            const int c = FromSurface ? src[4 * x + 1 + k] : injected[i];
            int r = ret[i];
            if (Adapting) {
                // The index needs the old r; the difference below needs the moved one, as in the
                // reference.
                r = (r + step[c - r]) & 255;
                ret[i] = (unsigned char)r;
            }
            const int d = std::abs(c - r);
            cam[i] = (unsigned char)c;
            dif[i] = (unsigned char)d;
            sum += std::abs(track[k] - d);
        }
        // Comparing with `inverted` by != negates the hit exactly when it is set.
        mask[x] = (sum < limit) != inverted ? 255 : 0;
    }
}

} // namespace

// When from equals the width nothing is done, so a vector variant can call this after every row.
void runRowScalar(const Frame& f, std::size_t y, std::size_t from)
{
    if (f.surface) {
        if (f.steps)
            scalarRow<true, true>(f, y, from);
        else
            scalarRow<true, false>(f, y, from);
    } else {
        if (f.steps)
            scalarRow<false, true>(f, y, from);
        else
            scalarRow<false, false>(f, y, from);
    }
}

void runFrameScalar(const Frame& f)
{
    for (std::size_t y = 0; y < f.height; ++y) runRowScalar(f, y, 0);
}

//------------------------------------------------------------------------------------------
// The chosen variant
//------------------------------------------------------------------------------------------
namespace {

Variant fastestVariant()
{
    if (avx2Available()) return Variant::Avx2;
    if (ssse3Available()) return Variant::Ssse3;
    if (sse2Available()) return Variant::Sse2;
    return Variant::Scalar;
}

// Engines on several threads may read it while a test chooses.
std::atomic<int>& chosen()
{
    // Initialised once, on first use, even when several threads arrive together.
    static std::atomic<int> variant{static_cast<int>(fastestVariant())};
    return variant;
}

} // namespace

bool variantAvailable(Variant variant)
{
    switch (variant) {
    case Variant::Reference: return true;
    case Variant::Scalar: return true;
    case Variant::Sse2: return sse2Available();
    case Variant::Ssse3: return ssse3Available();
    case Variant::Avx2: return avx2Available();
    }
    return false;
}

// Refusing an unavailable variant keeps runFrame() from executing instructions the processor
// lacks.
bool chooseVariant(Variant variant)
{
    if (!variantAvailable(variant)) return false;
    // Relaxed order is enough because no other data is published through this value.
    chosen().store(static_cast<int>(variant), std::memory_order_relaxed);
    return true;
}

Variant chosenVariant() { return static_cast<Variant>(chosen().load(std::memory_order_relaxed)); }

void chooseFastestVariant() { chooseVariant(fastestVariant()); }

void runFrame(const Frame& f)
{
    // The choice is read once per call, so a change made meanwhile takes effect with a later
    // frame.
    switch (chosenVariant()) {
    case Variant::Avx2: runFrameAvx2(f); break;
    case Variant::Ssse3: runFrameSsse3(f); break;
    case Variant::Sse2: runFrameSse2(f); break;
    case Variant::Scalar: runFrameScalar(f); break;
    case Variant::Reference: runFrameReference(f); break;
    }
}

} // namespace vistel_pipeline
