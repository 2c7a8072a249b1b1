// The x86-64 variants of the per-frame pipeline: SSE2 (every x86-64), SSSE3 and AVX2, each
// one pass per row, chosen at run time (vistel_pipeline.cpp). Elsewhere every variant here
// runs the scalar one.
//
// A block of pixels goes through every step in registers: conversion (or the injected
// bytes), retina, difference and colour test; camera, retina, difference and mask are each
// stored once. SSE2 and SSSE3 take 16 pixels a block, AVX2 32: two blocks of 16 side by
// side, one in each 128-bit lane, so that every in-lane step is the SSSE3 one. Pixels left
// at the end of a row take the scalar variant.
//
// The retina step uses the table's multiply form: with a = |d| and m = the low byte of
// (a * factor) >> 16 (or (a << 8) * factor >> 16), the step is m or -m modulo 256;
// buildStepTable() checked that against every entry, and whether every step moves toward
// the camera by at most |d|. Without a multiply form a block looks its bytes up in the table
// between its conversion and its colour test.
#include "vistel_pipeline.h"

#if defined(__x86_64__)

#include <cstdlib>
#include <immintrin.h>

namespace vistel_pipeline {

namespace {

#define VISTEL_SSE2_INLINE inline __attribute__((always_inline))
#define VISTEL_SSSE3_INLINE inline __attribute__((target("ssse3"), always_inline))
#define VISTEL_AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

// How a block moves the retina.
enum RetinaMode { kRetinaFixed, kRetinaToward, kRetinaMultiply, kRetinaTable };

int retinaMode(const Frame& f)
{
    if (!f.steps) return kRetinaFixed;
    if (f.steps->toward) return kRetinaToward;
    if (f.steps->mulForm != kStepMulNone) return kRetinaMultiply;
    return kRetinaTable;
}

//------------------------------------------------------------------------------------------
// 16 pixels in 128-bit registers
//------------------------------------------------------------------------------------------
struct Constants {
    __m128i argb0, argb1, argb2, argb3, argb4, argb5; // surface blocks to camera bytes
    __m128i lowBytes, factor, flip, shift, zero, ones;
    __m128i spread; // 4 pixels to R, G, B, 0 each
    __m128i track;  // tracked colour as R, G, B, 0
    __m128i limit;  // hit: sum < limit; inverted: sum > limit
    __m128i byteOnes, wordOnes;
    __m128i low24, next24, upper24, lowPairs; // SSE2 conversion and spreading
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
    k.low24 = _mm_set1_epi64x(0xFFFFFF);
    k.next24 = _mm_set1_epi64x(0xFFFFFF000000);
    k.upper24 = _mm_set1_epi64x(0xFFFFFF00000000);
    k.lowPairs = _mm_set1_epi32(0x00FF00FF);
    return k;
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

// The table's step on `bytes` bytes already stored: camera and retina in, retina and
// difference out.
inline void retinaTable(const Frame& f, const unsigned char* cam, unsigned char* ret,
    unsigned char* dif, std::size_t bytes)
{
    const unsigned char* step = f.steps->step + 255;
    for (std::size_t i = 0; i < bytes; ++i) {
        const int c = cam[i];
        const int r = (ret[i] + step[c - ret[i]]) & 255;
        ret[i] = (unsigned char)r;
        dif[i] = (unsigned char)std::abs(c - r);
    }
}

// The mask bytes of 16 pixels from their colour distance sums, four 32-bit lanes each.
VISTEL_SSE2_INLINE __m128i hits16(
    const Constants& k, __m128i s0, __m128i s1, __m128i s2, __m128i s3)
{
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

// SSSE3: 16 surface pixels (64 bytes) to 48 camera bytes.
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

// SSSE3: colour distance sums of 4 pixels (12 bytes at the start of q) as 32-bit lanes.
VISTEL_SSSE3_INLINE __m128i sums4(const Constants& k, __m128i q)
{
    __m128i x = _mm_shuffle_epi8(q, k.spread);
    if (!k.trackBlack) x = _mm_or_si128(_mm_subs_epu8(x, k.track), _mm_subs_epu8(k.track, x));
    return _mm_madd_epi16(_mm_maddubs_epi16(x, k.byteOnes), k.wordOnes);
}

// SSSE3: the mask bytes of the 16 pixels whose difference bytes are d[0..2].
VISTEL_SSSE3_INLINE __m128i mask16(const Constants& k, const __m128i d[3])
{
    return hits16(k, sums4(k, d[0]), sums4(k, _mm_alignr_epi8(d[1], d[0], 12)),
        sums4(k, _mm_alignr_epi8(d[2], d[1], 8)), sums4(k, _mm_srli_si128(d[2], 4)));
}

// SSE2: 4 surface pixels to their 12 camera bytes at the start of the result.
VISTEL_SSE2_INLINE __m128i pack4(const Constants& k, __m128i argb)
{
    // R, G, B, 0 per pixel; then each 64-bit half closes the gap between its two pixels,
    // and the upper half's six bytes move down beside the lower half's.
    const __m128i x = _mm_srli_epi32(argb, 8);
    const __m128i v =
        _mm_or_si128(_mm_and_si128(x, k.low24), _mm_and_si128(_mm_srli_epi64(x, 8), k.next24));
    return _mm_or_si128(_mm_move_epi64(v), _mm_slli_si128(_mm_srli_si128(v, 8), 6));
}

// SSE2: 16 surface pixels (64 bytes) to 48 camera bytes.
VISTEL_SSE2_INLINE void convert16Sse2(const Constants& k, const unsigned char* src, __m128i cam[3])
{
    const __m128i p0 = pack4(k, _mm_loadu_si128((const __m128i*)src));
    const __m128i p1 = pack4(k, _mm_loadu_si128((const __m128i*)(src + 16)));
    const __m128i p2 = pack4(k, _mm_loadu_si128((const __m128i*)(src + 32)));
    const __m128i p3 = pack4(k, _mm_loadu_si128((const __m128i*)(src + 48)));
    cam[0] = _mm_or_si128(p0, _mm_slli_si128(p1, 12));
    cam[1] = _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8));
    cam[2] = _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4));
}

// SSE2: colour distance sums of 4 pixels (12 bytes at the start of q) as 32-bit lanes.
VISTEL_SSE2_INLINE __m128i sums4Sse2(const Constants& k, __m128i q)
{
    // Pixels 0, 1 to the lower 64 bits and 2, 3 to the upper, then R, G, B, 0 each.
    const __m128i pairs = _mm_unpacklo_epi64(q, _mm_srli_si128(q, 6));
    __m128i x = _mm_or_si128(
        _mm_and_si128(pairs, k.low24), _mm_and_si128(_mm_slli_epi64(pairs, 8), k.upper24));
    if (!k.trackBlack) x = _mm_or_si128(_mm_subs_epu8(x, k.track), _mm_subs_epu8(k.track, x));
    const __m128i halves = _mm_add_epi16(_mm_and_si128(x, k.lowPairs), _mm_srli_epi16(x, 8));
    return _mm_madd_epi16(halves, k.wordOnes);
}

// SSE2: the mask bytes of the 16 pixels whose difference bytes are d[0..2].
VISTEL_SSE2_INLINE __m128i mask16Sse2(const Constants& k, const __m128i d[3])
{
    const __m128i q1 = _mm_or_si128(_mm_srli_si128(d[0], 12), _mm_slli_si128(d[1], 4));
    const __m128i q2 = _mm_or_si128(_mm_srli_si128(d[1], 8), _mm_slli_si128(d[2], 8));
    return hits16(k, sums4Sse2(k, d[0]), sums4Sse2(k, q1), sums4Sse2(k, q2),
        sums4Sse2(k, _mm_srli_si128(d[2], 4)));
}

// Pointers of one row, advanced block by block.
struct Row {
    const unsigned char* src; // surface pixels, or null
    const unsigned char* injected;
    unsigned char *cam, *ret, *dif, *mask;
};

VISTEL_SSE2_INLINE Row rowOf(const Frame& f, std::size_t y)
{
    const std::size_t at = 3 * f.width * y;
    Row r;
    r.src = f.surface ? f.surface + f.surfaceStride * y : nullptr;
    r.injected = f.surface ? nullptr : f.injected + at;
    r.cam = f.camera + at;
    r.ret = f.retina + at;
    r.dif = f.difference + at;
    r.mask = f.mask + f.width * y;
    return r;
}

// The retina, difference and stores of pixels x..x+15, whose camera bytes are c[0..2];
// leaves their difference bytes in d[0..2] for the colour test.
template <int Mode>
VISTEL_SSE2_INLINE void retinaBlock16(const Frame& f, const Constants& k, const Row& row,
    std::size_t x, const __m128i c[3], __m128i d[3])
{
    const std::size_t at = 3 * x;
    if (Mode == kRetinaTable) {
        for (int j = 0; j < 3; ++j) _mm_storeu_si128((__m128i*)(row.cam + at + 16 * j), c[j]);
        retinaTable(f, row.cam + at, row.ret + at, row.dif + at, 48);
        for (int j = 0; j < 3; ++j) d[j] = _mm_loadu_si128((const __m128i*)(row.dif + at + 16 * j));
        return;
    }
    for (int j = 0; j < 3; ++j) {
        __m128i r = _mm_loadu_si128((const __m128i*)(row.ret + at + 16 * j));
        d[j] = retina16<Mode>(k, c[j], r);
        _mm_storeu_si128((__m128i*)(row.cam + at + 16 * j), c[j]);
        if (Mode != kRetinaFixed) _mm_storeu_si128((__m128i*)(row.ret + at + 16 * j), r);
        _mm_storeu_si128((__m128i*)(row.dif + at + 16 * j), d[j]);
    }
}

VISTEL_SSE2_INLINE void loadInjected16(const Row& row, std::size_t x, __m128i c[3])
{
    for (int j = 0; j < 3; ++j)
        c[j] = _mm_loadu_si128((const __m128i*)(row.injected + 3 * x + 16 * j));
}

// Pixels x..x+15 of a row, every step: SSSE3.
template <int Mode>
VISTEL_SSSE3_INLINE void block16(const Frame& f, const Constants& k, const Row& row, std::size_t x)
{
    __m128i c[3], d[3];
    if (row.src)
        convert16(k, row.src + 4 * x, c);
    else
        loadInjected16(row, x, c);
    retinaBlock16<Mode>(f, k, row, x, c, d);
    _mm_storeu_si128((__m128i*)(row.mask + x), mask16(k, d));
}

// The same with SSE2 alone.
template <int Mode>
VISTEL_SSE2_INLINE void block16Sse2(
    const Frame& f, const Constants& k, const Row& row, std::size_t x)
{
    __m128i c[3], d[3];
    if (row.src)
        convert16Sse2(k, row.src + 4 * x, c);
    else
        loadInjected16(row, x, c);
    retinaBlock16<Mode>(f, k, row, x, c, d);
    _mm_storeu_si128((__m128i*)(row.mask + x), mask16Sse2(k, d));
}

template <int Mode> VISTEL_SSSE3_INLINE void frame16(const Frame& f, const Constants& k)
{
    for (std::size_t y = 0; y < f.height; ++y) {
        const Row row = rowOf(f, y);
        std::size_t x = 0;
        for (; x + 16 <= f.width; x += 16) block16<Mode>(f, k, row, x);
        runRowScalar(f, y, x);
    }
}

template <int Mode> VISTEL_SSE2_INLINE void frame16Sse2(const Frame& f, const Constants& k)
{
    for (std::size_t y = 0; y < f.height; ++y) {
        const Row row = rowOf(f, y);
        std::size_t x = 0;
        for (; x + 16 <= f.width; x += 16) block16Sse2<Mode>(f, k, row, x);
        runRowScalar(f, y, x);
    }
}

//------------------------------------------------------------------------------------------
// 32 pixels in 256-bit registers: pixels x..x+15 in the lower lane, x+16..x+31 in the upper
//------------------------------------------------------------------------------------------
struct Wide {
    __m256i argb0, argb1, argb2, argb3, argb4, argb5;
    __m256i lowBytes, factor, flip, zero, ones, spread, track, limit, byteOnes, wordOnes;
    __m128i shift;
};

VISTEL_AVX2_INLINE Wide widen(const Constants& k)
{
    Wide w;
    w.argb0 = _mm256_broadcastsi128_si256(k.argb0);
    w.argb1 = _mm256_broadcastsi128_si256(k.argb1);
    w.argb2 = _mm256_broadcastsi128_si256(k.argb2);
    w.argb3 = _mm256_broadcastsi128_si256(k.argb3);
    w.argb4 = _mm256_broadcastsi128_si256(k.argb4);
    w.argb5 = _mm256_broadcastsi128_si256(k.argb5);
    w.lowBytes = _mm256_broadcastsi128_si256(k.lowBytes);
    w.factor = _mm256_broadcastsi128_si256(k.factor);
    w.flip = _mm256_broadcastsi128_si256(k.flip);
    w.zero = _mm256_setzero_si256();
    w.ones = _mm256_set1_epi8(-1);
    w.spread = _mm256_broadcastsi128_si256(k.spread);
    w.track = _mm256_broadcastsi128_si256(k.track);
    w.limit = _mm256_broadcastsi128_si256(k.limit);
    w.byteOnes = _mm256_set1_epi8(1);
    w.wordOnes = _mm256_set1_epi16(1);
    w.shift = k.shift;
    return w;
}

// 16 bytes at lo in the lower lane, 16 at hi in the upper.
VISTEL_AVX2_INLINE __m256i load2(const unsigned char* lo, const unsigned char* hi)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)lo)),
        _mm_loadu_si128((const __m128i*)hi), 1);
}

VISTEL_AVX2_INLINE void store2(unsigned char* lo, unsigned char* hi, __m256i v)
{
    _mm_storeu_si128((__m128i*)lo, _mm256_castsi256_si128(v));
    _mm_storeu_si128((__m128i*)hi, _mm256_extracti128_si256(v, 1));
}

template <int Mode> VISTEL_AVX2_INLINE __m256i retina32(const Wide& k, __m256i c, __m256i& r)
{
    __m256i up = _mm256_subs_epu8(c, r), below = _mm256_subs_epu8(r, c);
    __m256i a = _mm256_or_si256(up, below);
    if (Mode == kRetinaFixed) return a;
    if (Mode == kRetinaToward) {
        __m256i even = _mm256_mulhi_epu16(_mm256_and_si256(a, k.lowBytes), k.factor);
        __m256i odd = _mm256_slli_epi16(_mm256_mulhi_epu16(_mm256_srli_epi16(a, 8), k.factor), 8);
        __m256i m = _mm256_or_si256(even, odd);
        r = _mm256_sub_epi8(_mm256_add_epi8(r, _mm256_min_epu8(m, up)), _mm256_min_epu8(m, below));
        return _mm256_sub_epi8(a, m);
    }
    __m256i negate =
        _mm256_xor_si256(_mm256_xor_si256(_mm256_cmpeq_epi8(below, k.zero), k.ones), k.flip);
    __m256i lo = _mm256_sll_epi16(_mm256_unpacklo_epi8(a, k.zero), k.shift);
    __m256i hi = _mm256_sll_epi16(_mm256_unpackhi_epi8(a, k.zero), k.shift);
    lo = _mm256_and_si256(_mm256_mulhi_epu16(lo, k.factor), k.lowBytes);
    hi = _mm256_and_si256(_mm256_mulhi_epu16(hi, k.factor), k.lowBytes);
    __m256i m = _mm256_packus_epi16(lo, hi);
    r = _mm256_add_epi8(r, _mm256_sub_epi8(_mm256_xor_si256(m, negate), negate));
    return _mm256_or_si256(_mm256_subs_epu8(c, r), _mm256_subs_epu8(r, c));
}

VISTEL_AVX2_INLINE __m256i sums8(const Wide& k, bool trackBlack, __m256i q)
{
    __m256i x = _mm256_shuffle_epi8(q, k.spread);
    if (!trackBlack)
        x = _mm256_or_si256(_mm256_subs_epu8(x, k.track), _mm256_subs_epu8(k.track, x));
    return _mm256_madd_epi16(_mm256_maddubs_epi16(x, k.byteOnes), k.wordOnes);
}

// The mask bytes of the 32 pixels whose difference bytes are d[0..2], in pixel order.
VISTEL_AVX2_INLINE __m256i mask32(const Wide& k, const Constants& c, const __m256i d[3])
{
    const __m256i s0 = sums8(k, c.trackBlack, d[0]);
    const __m256i s1 = sums8(k, c.trackBlack, _mm256_alignr_epi8(d[1], d[0], 12));
    const __m256i s2 = sums8(k, c.trackBlack, _mm256_alignr_epi8(d[2], d[1], 8));
    const __m256i s3 = sums8(k, c.trackBlack, _mm256_srli_si256(d[2], 4));
    __m256i lo = _mm256_packs_epi32(s0, s1), hi = _mm256_packs_epi32(s2, s3);
    if (c.inverted) {
        lo = _mm256_cmpgt_epi16(lo, k.limit);
        hi = _mm256_cmpgt_epi16(hi, k.limit);
    } else {
        lo = _mm256_cmpgt_epi16(k.limit, lo);
        hi = _mm256_cmpgt_epi16(k.limit, hi);
    }
    return _mm256_packs_epi16(lo, hi);
}

// Pixels x..x+31 of a row, every step.
template <int Mode>
VISTEL_AVX2_INLINE void block32(
    const Frame& f, const Constants& c16, const Wide& k, const Row& row, std::size_t x)
{
    const std::size_t at = 3 * x;
    __m256i c[3], d[3];
    if (row.src) {
        const unsigned char* s = row.src + 4 * x;
        const __m256i a = load2(s, s + 64), b = load2(s + 16, s + 80);
        const __m256i e = load2(s + 32, s + 96), g = load2(s + 48, s + 112);
        c[0] = _mm256_or_si256(_mm256_shuffle_epi8(a, k.argb0), _mm256_shuffle_epi8(b, k.argb1));
        c[1] = _mm256_or_si256(_mm256_shuffle_epi8(b, k.argb2), _mm256_shuffle_epi8(e, k.argb3));
        c[2] = _mm256_or_si256(_mm256_shuffle_epi8(e, k.argb4), _mm256_shuffle_epi8(g, k.argb5));
    } else {
        for (int j = 0; j < 3; ++j)
            c[j] = load2(row.injected + at + 16 * j, row.injected + at + 48 + 16 * j);
    }
    unsigned char* cam = row.cam + at;
    unsigned char* ret = row.ret + at;
    unsigned char* dif = row.dif + at;
    if (Mode == kRetinaTable) {
        for (int j = 0; j < 3; ++j) store2(cam + 16 * j, cam + 48 + 16 * j, c[j]);
        retinaTable(f, cam, ret, dif, 96);
        for (int j = 0; j < 3; ++j) d[j] = load2(dif + 16 * j, dif + 48 + 16 * j);
    } else {
        for (int j = 0; j < 3; ++j) {
            __m256i r = load2(ret + 16 * j, ret + 48 + 16 * j);
            d[j] = retina32<Mode>(k, c[j], r);
            store2(cam + 16 * j, cam + 48 + 16 * j, c[j]);
            if (Mode != kRetinaFixed) store2(ret + 16 * j, ret + 48 + 16 * j, r);
            store2(dif + 16 * j, dif + 48 + 16 * j, d[j]);
        }
    }
    _mm256_storeu_si256((__m256i*)(row.mask + x), mask32(k, c16, d));
}

template <int Mode> VISTEL_AVX2_INLINE void frame32(const Frame& f, const Constants& c16)
{
    const Wide k = widen(c16);
    for (std::size_t y = 0; y < f.height; ++y) {
        const Row row = rowOf(f, y);
        std::size_t x = 0;
        for (; x + 32 <= f.width; x += 32) block32<Mode>(f, c16, k, row, x);
        if (x + 16 <= f.width) {
            block16<Mode>(f, c16, row, x);
            x += 16;
        }
        runRowScalar(f, y, x);
    }
}

//------------------------------------------------------------------------------------------
// Each variant, per retina mode
//------------------------------------------------------------------------------------------
} // namespace

bool sse2Available() { return true; }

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

void runFrameSse2(const Frame& f)
{
    const Constants k = makeConstants(f);
    switch (retinaMode(f)) {
    case kRetinaFixed: frame16Sse2<kRetinaFixed>(f, k); break;
    case kRetinaToward: frame16Sse2<kRetinaToward>(f, k); break;
    case kRetinaMultiply: frame16Sse2<kRetinaMultiply>(f, k); break;
    default: frame16Sse2<kRetinaTable>(f, k); break;
    }
}

__attribute__((target("ssse3"))) void runFrameSsse3(const Frame& f)
{
    const Constants k = makeConstants(f);
    switch (retinaMode(f)) {
    case kRetinaFixed: frame16<kRetinaFixed>(f, k); break;
    case kRetinaToward: frame16<kRetinaToward>(f, k); break;
    case kRetinaMultiply: frame16<kRetinaMultiply>(f, k); break;
    default: frame16<kRetinaTable>(f, k); break;
    }
}

__attribute__((target("avx2"))) void runFrameAvx2(const Frame& f)
{
    const Constants k = makeConstants(f);
    switch (retinaMode(f)) {
    case kRetinaFixed: frame32<kRetinaFixed>(f, k); break;
    case kRetinaToward: frame32<kRetinaToward>(f, k); break;
    case kRetinaMultiply: frame32<kRetinaMultiply>(f, k); break;
    default: frame32<kRetinaTable>(f, k); break;
    }
}

} // namespace vistel_pipeline

#else // not x86-64: the scalar variant stands in for every one of these

namespace vistel_pipeline {

bool sse2Available() { return false; }
void runFrameSse2(const Frame& f) { runFrameScalar(f); }
bool ssse3Available() { return false; }
void runFrameSsse3(const Frame& f) { runFrameScalar(f); }
bool avx2Available() { return false; }
void runFrameAvx2(const Frame& f) { runFrameScalar(f); }

} // namespace vistel_pipeline

#endif
