// Pixel loops of the per-frame pipeline: the step rule and its table, the colour limit,
// the scalar reference and the dispatch to the vector variants.
#include "vistel_pipeline.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vistel_pipeline {

int retinaStep(int d, float rate)
{
    float q = float(d) / rate;
    if (!std::isfinite(q)) return 0;
    float t = std::trunc(q);
    long long wide;
    if (t >= -2147483648.0f && t < 2147483648.0f) {
        wide = (long long)t;
    } else {
        wide = (long long)std::fmod(t, 256.0f); // exact; keeps the low 8 bits of the true value
    }
    return int(((wide % 256) + 256) % 256);
}

static int mulStep(int form, int factor, int negative, int d)
{
    std::uint32_t a = std::uint32_t(d < 0 ? -d : d), f = std::uint32_t(factor);
    int m = int(((form == kStepMulHigh ? a : a << 8) * f) >> 16) & 255; // below 2^32
    if ((d < 0) != (negative != 0)) m = (256 - m) & 255;
    return m;
}

static bool mulFormMatches(const StepTable& table, int form, int factor)
{
    for (int d = -255; d <= 255; ++d)
        if (mulStep(form, factor, table.negative, d) != table.step[d + 255]) return false;
    return true;
}

static void findMulForm(StepTable& table, float rate);

void buildStepTable(StepTable& table, float rate)
{
    for (int d = -255; d <= 255; ++d) table.step[d + 255] = (unsigned char)retinaStep(d, rate);
    table.negative = (!std::isnan(rate) && std::signbit(rate)) ? 1 : 0;
    table.mulForm = kStepMulNone;
    table.mulFactor = 0;
    table.toward = 0;
    findMulForm(table, rate);
    if (table.mulForm == kStepMulHigh && !table.negative) {
        table.toward = 1;
        for (int d = -255; d <= 255; ++d)
            if (mulStep(kStepMulHigh, table.mulFactor, 0, d < 0 ? -d : d) > (d < 0 ? -d : d))
                table.toward = 0;
    }
}

static void findMulForm(StepTable& table, float rate)
{
    if (mulFormMatches(table, kStepMulHigh, 0)) { // every step 0 (NaN, infinite rate)
        table.mulForm = kStepMulHigh;
        return;
    }
    double magnitude = std::fabs(double(rate));
    const int forms[2] = {kStepMulHigh, kStepMulHigh8};
    const double scales[2] = {65536.0, 256.0};
    for (int k = 0; k < 2; ++k) {
        double base = std::floor(scales[k] / magnitude);
        if (!(base > -4.0 && base < 65540.0)) continue;
        for (int delta = -2; delta <= 3; ++delta) {
            double factor = base + delta;
            if (factor < 0.0 || factor > 65535.0) continue;
            if (mulFormMatches(table, forms[k], int(factor))) {
                table.mulForm = forms[k];
                table.mulFactor = int(factor);
                return;
            }
        }
    }
}

int hitLimit(float threshold)
{
    if (std::isnan(threshold) || threshold <= 0.0f) return 0;
    if (threshold > 765.0f) return 766;
    return int(std::ceil(threshold)); // for an integer sum s: s < threshold <=> s < ceil
}

//------------------------------------------------------------------------------------------
// Scalar reference, one row at a time
//------------------------------------------------------------------------------------------
static void fillCameraRowScalar(const Frame& f, std::size_t y, std::size_t from)
{
    std::size_t w = f.width;
    unsigned char* cam = f.camera + 3 * w * y;
    if (f.surface) {
        const unsigned char* src = f.surface + f.surfaceStride * y;
        for (std::size_t x = from; x < w; ++x) {
            cam[3 * x] = src[4 * x + 1];
            cam[3 * x + 1] = src[4 * x + 2];
            cam[3 * x + 2] = src[4 * x + 3];
        }
    } else {
        std::memcpy(cam + 3 * from, f.injected + 3 * (w * y + from), 3 * (w - from));
    }
}

static void retinaRowScalar(const Frame& f, std::size_t y, std::size_t from)
{
    std::size_t bytes = 3 * f.width, at = bytes * y;
    const unsigned char* cam = f.camera + at;
    unsigned char* ret = f.retina + at;
    unsigned char* dif = f.difference + at;
    if (f.steps) {
        const unsigned char* step = f.steps->step + 255;
        for (std::size_t i = from; i < bytes; ++i) {
            int c = cam[i];
            int r = (ret[i] + step[c - ret[i]]) & 255;
            ret[i] = (unsigned char)r;
            dif[i] = (unsigned char)std::abs(c - r);
        }
    } else {
        for (std::size_t i = from; i < bytes; ++i)
            dif[i] = (unsigned char)std::abs(cam[i] - ret[i]);
    }
}

static void maskRowScalar(const Frame& f, std::size_t y, std::size_t from)
{
    const unsigned char* dif = f.difference + 3 * f.width * y;
    unsigned char* mask = f.mask + f.width * y;
    for (std::size_t x = from; x < f.width; ++x) {
        int sum = std::abs(f.trackRed - dif[3 * x]) + std::abs(f.trackGreen - dif[3 * x + 1]) +
            std::abs(f.trackBlue - dif[3 * x + 2]);
        bool hit = sum < f.limit;
        if (f.inverted) hit = !hit;
        mask[x] = hit ? 255 : 0;
    }
}

void runFrameScalar(const Frame& f)
{
    for (std::size_t y = 0; y < f.height; ++y) {
        fillCameraRowScalar(f, y, 0);
        retinaRowScalar(f, y, 0);
        maskRowScalar(f, y, 0);
    }
}

#if defined(__x86_64__)

//------------------------------------------------------------------------------------------
// Vector variants. The retina step uses the table's multiply form: with a = |d| and
// m = the low byte of (a * factor) >> 16 (or (a << 8) * factor >> 16), the step is m or
// -m modulo 256; buildStepTable() checked that against every entry, and whether every
// step moves toward the camera by at most |d|. Without a multiply form the retina row
// takes the scalar table loop.
//
// The fused variant does 16 pixels at a time, conversion, retina, difference and colour
// test on the same registers. It needs SSSE3; runFrameAvx2 is the same code compiled for
// AVX2 (three-operand forms), runFrameSsse3 for processors without AVX2. runFrameSse2
// moves the retina with SSE2 and converts and tests colours with the scalar loops.
//------------------------------------------------------------------------------------------
#define VISTEL_SSE2_INLINE static inline __attribute__((always_inline))
#define VISTEL_SSSE3_INLINE static inline __attribute__((target("ssse3"), always_inline))

// How a fused row moves the retina.
enum RetinaMode { kRetinaFixed, kRetinaToward, kRetinaMultiply };

struct Constants {
    __m128i argb0, argb1, argb2, argb3, argb4, argb5; // surface blocks to camera bytes
    __m128i lowBytes, factor, flip, shift, zero, ones;
    __m128i spread; // 4 pixels to R, G, B, 0 each
    __m128i track;  // tracked colour as R, G, B, 0
    __m128i limit;  // hit: sum < limit; inverted: sum > limit
    __m128i byteOnes, wordOnes;
    bool trackBlack, inverted;
};

VISTEL_SSE2_INLINE Constants makeConstants(const Frame& f)
{
    Constants k;
    // Pixel k of a 4-pixel block keeps bytes 4k+1..4k+3; each 16 camera bytes take their
    // bytes from two neighbouring blocks.
    k.argb0 = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    k.argb1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 5);
    k.argb2 = _mm_setr_epi8(6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    k.argb3 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 5, 6, 7, 9, 10);
    k.argb4 = _mm_setr_epi8(11, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    k.argb5 = _mm_setr_epi8(-1, -1, -1, -1, 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15);
    k.zero = _mm_setzero_si128();
    k.ones = _mm_set1_epi8(-1);
    k.lowBytes = _mm_set1_epi16(0xFF);
    const StepTable* t = f.steps;
    k.factor = _mm_set1_epi16((short)(t ? t->mulFactor : 0));
    k.flip = t && t->negative ? k.ones : k.zero;
    k.shift = _mm_cvtsi32_si128(t && t->mulForm == kStepMulHigh8 ? 8 : 0);
    k.spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const char r = (char)f.trackRed, g = (char)f.trackGreen, b = (char)f.trackBlue;
    k.track = _mm_setr_epi8(r, g, b, 0, r, g, b, 0, r, g, b, 0, r, g, b, 0);
    k.trackBlack = f.trackRed == 0 && f.trackGreen == 0 && f.trackBlue == 0;
    k.inverted = f.inverted != 0;
    // Inverted, a pixel hits when sum >= limit, that is sum > limit - 1.
    k.limit = _mm_set1_epi16((short)(k.inverted ? f.limit - 1 : f.limit));
    k.byteOnes = _mm_set1_epi8(1);
    k.wordOnes = _mm_set1_epi16(1);
    return k;
}

// 16 surface pixels (64 bytes) to 48 camera bytes.
VISTEL_SSSE3_INLINE void convert16(const Constants& k, const unsigned char* src, __m128i cam[3])
{
    __m128i a = _mm_loadu_si128((const __m128i*)src);
    __m128i b = _mm_loadu_si128((const __m128i*)(src + 16));
    __m128i c = _mm_loadu_si128((const __m128i*)(src + 32));
    __m128i d = _mm_loadu_si128((const __m128i*)(src + 48));
    cam[0] = _mm_or_si128(_mm_shuffle_epi8(a, k.argb0), _mm_shuffle_epi8(b, k.argb1));
    cam[1] = _mm_or_si128(_mm_shuffle_epi8(b, k.argb2), _mm_shuffle_epi8(c, k.argb3));
    cam[2] = _mm_or_si128(_mm_shuffle_epi8(c, k.argb4), _mm_shuffle_epi8(d, k.argb5));
}

// Moves 16 retina bytes r toward the camera bytes c; returns the difference bytes.
template <int Mode> VISTEL_SSE2_INLINE __m128i retina16(const Constants& k, __m128i c, __m128i& r)
{
    __m128i up = _mm_subs_epu8(c, r), below = _mm_subs_epu8(r, c);
    __m128i a = _mm_or_si128(up, below); // |d|
    if (Mode == kRetinaFixed) return a;
    if (Mode == kRetinaToward) {
        // m = (a * factor) >> 16 per byte, at most a: the retina moves m toward the camera
        // without crossing it, so the new difference is a - m.
        __m128i even = _mm_mulhi_epu16(_mm_and_si128(a, k.lowBytes), k.factor);
        __m128i odd = _mm_slli_epi16(_mm_mulhi_epu16(_mm_srli_epi16(a, 8), k.factor), 8);
        __m128i m = _mm_or_si128(even, odd);
        r = _mm_sub_epi8(_mm_add_epi8(r, _mm_min_epu8(m, up)), _mm_min_epu8(m, below));
        return _mm_sub_epi8(a, m);
    }
    // Any multiply form: step = m or -m modulo 256, by the sign of d and of the rate.
    __m128i negate = _mm_xor_si128(_mm_xor_si128(_mm_cmpeq_epi8(below, k.zero), k.ones), k.flip);
    __m128i lo = _mm_sll_epi16(_mm_unpacklo_epi8(a, k.zero), k.shift);
    __m128i hi = _mm_sll_epi16(_mm_unpackhi_epi8(a, k.zero), k.shift);
    lo = _mm_and_si128(_mm_mulhi_epu16(lo, k.factor), k.lowBytes);
    hi = _mm_and_si128(_mm_mulhi_epu16(hi, k.factor), k.lowBytes);
    __m128i m = _mm_packus_epi16(lo, hi);
    r = _mm_add_epi8(r, _mm_sub_epi8(_mm_xor_si128(m, negate), negate));
    return _mm_or_si128(_mm_subs_epu8(c, r), _mm_subs_epu8(r, c));
}

// Colour distance sums of 4 pixels (12 bytes at the start of q) as 32-bit lanes.
VISTEL_SSSE3_INLINE __m128i sums4(const Constants& k, __m128i q)
{
    __m128i x = _mm_shuffle_epi8(q, k.spread);
    if (!k.trackBlack) x = _mm_or_si128(_mm_subs_epu8(x, k.track), _mm_subs_epu8(k.track, x));
    return _mm_madd_epi16(_mm_maddubs_epi16(x, k.byteOnes), k.wordOnes);
}

// The mask bytes of the 16 pixels whose difference bytes are d[0..2].
VISTEL_SSSE3_INLINE __m128i mask16(const Constants& k, const __m128i d[3])
{
    __m128i s0 = sums4(k, d[0]);
    __m128i s1 = sums4(k, _mm_alignr_epi8(d[1], d[0], 12));
    __m128i s2 = sums4(k, _mm_alignr_epi8(d[2], d[1], 8));
    __m128i s3 = sums4(k, _mm_srli_si128(d[2], 4));
    __m128i lo = _mm_packs_epi32(s0, s1), hi = _mm_packs_epi32(s2, s3);
    if (k.inverted) {
        lo = _mm_cmpgt_epi16(lo, k.limit);
        hi = _mm_cmpgt_epi16(hi, k.limit);
    } else {
        lo = _mm_cmpgt_epi16(k.limit, lo);
        hi = _mm_cmpgt_epi16(k.limit, hi);
    }
    return _mm_packs_epi16(lo, hi);
}

// One row, 16 pixels at a time; returns the pixels done (the rest go to the scalar loops).
template <int Mode>
VISTEL_SSSE3_INLINE std::size_t fusedRow(const Frame& f, const Constants& k, std::size_t y)
{
    const std::size_t w = f.width, at = 3 * w * y;
    const unsigned char* src = f.surface ? f.surface + f.surfaceStride * y : nullptr;
    const unsigned char* injected = f.surface ? nullptr : f.injected + at;
    unsigned char* cam = f.camera + at;
    unsigned char* ret = f.retina + at;
    unsigned char* dif = f.difference + at;
    unsigned char* mask = f.mask + w * y;
    std::size_t x = 0;
    for (; x + 16 <= w; x += 16, cam += 48, ret += 48, dif += 48) {
        __m128i c[3], d[3];
        if (src) {
            convert16(k, src + 4 * x, c);
        } else {
            for (int j = 0; j < 3; ++j)
                c[j] = _mm_loadu_si128((const __m128i*)(injected + 3 * x + 16 * j));
        }
        for (int j = 0; j < 3; ++j) {
            __m128i r = _mm_loadu_si128((const __m128i*)(ret + 16 * j));
            d[j] = retina16<Mode>(k, c[j], r);
            _mm_storeu_si128((__m128i*)(cam + 16 * j), c[j]);
            if (Mode != kRetinaFixed) _mm_storeu_si128((__m128i*)(ret + 16 * j), r);
            _mm_storeu_si128((__m128i*)(dif + 16 * j), d[j]);
        }
        _mm_storeu_si128((__m128i*)(mask + x), mask16(k, d));
    }
    return x;
}

// The mask of one row from the difference bytes already in memory.
VISTEL_SSSE3_INLINE std::size_t maskRow(const Frame& f, const Constants& k, std::size_t y)
{
    const unsigned char* dif = f.difference + 3 * f.width * y;
    unsigned char* mask = f.mask + f.width * y;
    std::size_t x = 0;
    for (; x + 16 <= f.width; x += 16, dif += 48) {
        __m128i d[3];
        for (int j = 0; j < 3; ++j) d[j] = _mm_loadu_si128((const __m128i*)(dif + 16 * j));
        _mm_storeu_si128((__m128i*)(mask + x), mask16(k, d));
    }
    return x;
}

// The camera bytes of one row from the surface, 16 pixels at a time.
VISTEL_SSSE3_INLINE std::size_t convertRow(const Frame& f, const Constants& k, std::size_t y)
{
    const unsigned char* src = f.surface + f.surfaceStride * y;
    unsigned char* cam = f.camera + 3 * f.width * y;
    std::size_t x = 0;
    for (; x + 16 <= f.width; x += 16, src += 64, cam += 48) {
        __m128i c[3];
        convert16(k, src, c);
        for (int j = 0; j < 3; ++j) _mm_storeu_si128((__m128i*)(cam + 16 * j), c[j]);
    }
    return x;
}

template <int Mode> VISTEL_SSSE3_INLINE void fusedFrame(const Frame& f, const Constants& k)
{
    for (std::size_t y = 0; y < f.height; ++y) {
        std::size_t x = fusedRow<Mode>(f, k, y);
        fillCameraRowScalar(f, y, x);
        retinaRowScalar(f, y, 3 * x);
        maskRowScalar(f, y, x);
    }
}

VISTEL_SSSE3_INLINE void vectorFrame(const Frame& f)
{
    const Constants k = makeConstants(f);
    if (!f.steps) {
        fusedFrame<kRetinaFixed>(f, k);
    } else if (f.steps->toward) {
        fusedFrame<kRetinaToward>(f, k);
    } else if (f.steps->mulForm != kStepMulNone) {
        fusedFrame<kRetinaMultiply>(f, k);
    } else {
        // No exact vector form of this rate's steps: the retina takes the table loop.
        for (std::size_t y = 0; y < f.height; ++y) {
            std::size_t x = f.surface ? convertRow(f, k, y) : 0;
            fillCameraRowScalar(f, y, x);
            retinaRowScalar(f, y, 0);
            maskRowScalar(f, y, maskRow(f, k, y));
        }
    }
}

template <int Mode> static void sse2Frame(const Frame& f, const Constants& k)
{
    const std::size_t bytes = 3 * f.width;
    for (std::size_t y = 0; y < f.height; ++y) {
        fillCameraRowScalar(f, y, 0);
        const unsigned char* cam = f.camera + bytes * y;
        unsigned char* ret = f.retina + bytes * y;
        unsigned char* dif = f.difference + bytes * y;
        std::size_t i = 0;
        for (; i + 16 <= bytes; i += 16) {
            __m128i r = _mm_loadu_si128((const __m128i*)(ret + i));
            __m128i d = retina16<Mode>(k, _mm_loadu_si128((const __m128i*)(cam + i)), r);
            if (Mode != kRetinaFixed) _mm_storeu_si128((__m128i*)(ret + i), r);
            _mm_storeu_si128((__m128i*)(dif + i), d);
        }
        retinaRowScalar(f, y, i);
        maskRowScalar(f, y, 0);
    }
}

void runFrameSse2(const Frame& f)
{
    const Constants k = makeConstants(f);
    if (!f.steps)
        sse2Frame<kRetinaFixed>(f, k);
    else if (f.steps->toward)
        sse2Frame<kRetinaToward>(f, k);
    else if (f.steps->mulForm != kStepMulNone)
        sse2Frame<kRetinaMultiply>(f, k);
    else
        runFrameScalar(f);
}

bool ssse3Available()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

bool avx2Available()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

__attribute__((target("ssse3"))) void runFrameSsse3(const Frame& f) { vectorFrame(f); }
__attribute__((target("avx2"))) void runFrameAvx2(const Frame& f) { vectorFrame(f); }

#else // not x86-64: the reference is the only variant

void runFrameSse2(const Frame& f) { runFrameScalar(f); }
bool ssse3Available() { return false; }
void runFrameSsse3(const Frame& f) { runFrameScalar(f); }
bool avx2Available() { return false; }
void runFrameAvx2(const Frame& f) { runFrameScalar(f); }

#endif

//------------------------------------------------------------------------------------------
// The chosen variant
//------------------------------------------------------------------------------------------
namespace {

Variant fastestVariant()
{
    if (avx2Available()) return Variant::Avx2;
    if (ssse3Available()) return Variant::Ssse3;
#if defined(__x86_64__)
    return Variant::Sse2;
#else
    return Variant::Scalar;
#endif
}

// Engines on several threads may read it while a test chooses.
std::atomic<int>& chosen()
{
    static std::atomic<int> variant{static_cast<int>(fastestVariant())};
    return variant;
}

} // namespace

bool variantAvailable(Variant variant)
{
    switch (variant) {
    case Variant::Scalar: return true;
#if defined(__x86_64__)
    case Variant::Sse2: return true;
#else
    case Variant::Sse2: return false;
#endif
    case Variant::Ssse3: return ssse3Available();
    case Variant::Avx2: return avx2Available();
    }
    return false;
}

bool chooseVariant(Variant variant)
{
    if (!variantAvailable(variant)) return false;
    chosen().store(static_cast<int>(variant), std::memory_order_relaxed);
    return true;
}

Variant chosenVariant() { return static_cast<Variant>(chosen().load(std::memory_order_relaxed)); }

void chooseFastestVariant() { chooseVariant(fastestVariant()); }

void runFrame(const Frame& f)
{
    switch (chosenVariant()) {
    case Variant::Avx2: runFrameAvx2(f); break;
    case Variant::Ssse3: runFrameSsse3(f); break;
    case Variant::Sse2: runFrameSse2(f); break;
    case Variant::Scalar: runFrameScalar(f); break;
    }
}

} // namespace vistel_pipeline
