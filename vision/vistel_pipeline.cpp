// Pixel loops of the per-frame pipeline: the step rule and its table, the colour limit,
// the scalar reference and the dispatch to the vector variants.
#include "vistel_pipeline.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vistel_pipeline {

// Turns a camera-minus-retina difference into a byte to add modulo 256: the quotient is truncated
// toward zero and reduced to 0..255. For d = -10 and rate 4, -2.5 becomes -2 and then 254, so
// adding it moves the retina down by 2.
int retinaStep(int d, float rate) {
    float q = float(d) / rate;
    // A zero or NaN rate, or one so small that the division overflows, gives no step at all. The
    // check also keeps infinities and NaN out of the integer casts below.
    if (!std::isfinite(q)) return 0;
    float t = std::trunc(q);
    long long wide;
    if (t >= -2147483648.0f && t < 2147483648.0f) {
        wide = (long long)t;
    } else {
        // Floats this large are at least 256 apart, so the remainder here is 0. Reducing before
        // the cast matters because a quotient beyond the range of long long has no defined
        // conversion.
        wide = (long long)std::fmod(t, 256.0f);  // exact; keeps the low 8 bits of the true value
    }
    // The % operator keeps the sign of its left side, so 256 is added to lift a negative
    // remainder: -2 becomes 254.
    return int(((wide % 256) + 256) % 256);
}

// Scalar model of what one vector lane computes, used to prove a factor before the vector loops
// rely on it. With kStepMulHigh, d = -10 and factor 16384, 163840 >> 16 is 2, and the negation
// makes it 254, the same as retinaStep(-10, 4).
static int mulStep(int form, int factor, int negative, int d) {
    std::uint32_t a = std::uint32_t(d < 0 ? -d : d), f = std::uint32_t(factor);
    // The largest product is 65280 * 65535, which still fits in 32 unsigned bits.
    int m = int(((form == kStepMulHigh ? a : a << 8) * f) >> 16) & 255;  // below 2^32
    // The quotient is negative when exactly one of d and the rate is. The final mask keeps a zero
    // step at 0 instead of 256.
    if ((d < 0) != (negative != 0)) m = (256 - m) & 255;
    return m;
}

// Tries all 511 possible differences, so an accepted factor reproduces the table exactly rather
// than approximately. Both table.step and table.negative must be filled in beforehand.
static bool mulFormMatches(const StepTable& table, int form, int factor) {
    for (int d = -255; d <= 255; ++d)
        if (mulStep(form, factor, table.negative, d) != table.step[d + 255]) return false;
    return true;
}

// Fills the exact table first, then looks for a 16-bit multiplier that gives the same bytes. If
// none fits, mulForm stays kStepMulNone and the frame runners use the table itself.
void buildStepTable(StepTable& table, float rate) {
    for (int d = -255; d <= 255; ++d) table.step[d + 255] = (unsigned char)retinaStep(d, rate);
    table.negative = (!std::isnan(rate) && std::signbit(rate)) ? 1 : 0;
    table.mulForm = kStepMulNone;
    table.mulFactor = 0;
    // A zero rate also ends here, as does any rate above 255 in magnitude, so the divisions below
    // are not reached with a zero or NaN magnitude.
    if (mulFormMatches(table, kStepMulHigh, 0)) {  // every step 0 (NaN, infinite rate)
        table.mulForm = kStepMulHigh;
        return;
    }
    double magnitude = std::fabs(double(rate));
    // The first form suits magnitudes above 1. At rate 1 it would need factor 65536, which does
    // not fit in 16 bits, so the second form takes over with 256: (a << 8) * 256 >> 16 is a.
    const int forms[2] = {kStepMulHigh, kStepMulHigh8};
    const double scales[2] = {65536.0, 256.0};
    for (int k = 0; k < 2; ++k) {
        double base = std::floor(scales[k] / magnitude);
        if (!(base > -4.0 && base < 65540.0)) continue;
        // The rounded-down reciprocal is often slightly too small, so its neighbours are tried
        // too. At rate 3 the base is 21845, and 3 * 21845 >> 16 is 0 instead of 1; 21846 gives 1
        // and is the one that matches.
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

// Replaces the float threshold by an integer in 0..766, so the pixel loops can compare whole
// numbers. A threshold of 10.2 becomes 11 and accepts sum 10; exactly 10 stays 10 and rejects it.
int hitLimit(float threshold) {
    if (std::isnan(threshold) || threshold <= 0.0f) return 0;
    // Three channel distances add up to at most 765, so 766 accepts every pixel. The cap also
    // keeps the limit within a signed 16-bit lane.
    if (threshold > 765.0f) return 766;
    return int(std::ceil(threshold));  // for an integer sum s: s < threshold <=> s < ceil
}

//------------------------------------------------------------------------------------------
// Scalar reference, one row at a time
//------------------------------------------------------------------------------------------
static void fillCameraRowScalar(const Frame& f, std::size_t y) {
    // Byte 0 of each 4-byte surface pixel is dropped. surfaceStride counts bytes and may differ
    // from 4 * width, while the camera and injected rows are packed at 3 * width. Without a
    // surface, injected must hold the frame.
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

// Handles bytes from..3 * width of a row, so it serves both as a full pass and as the tail after a
// vector loop. Note that from counts bytes here, not pixels.
static void retinaRowScalar(const Frame& f, std::size_t y, std::size_t from) {
    std::size_t bytes = 3 * f.width, at = bytes * y;
    const unsigned char* cam = f.camera + at;
    unsigned char* ret = f.retina + at;
    unsigned char* dif = f.difference + at;
    if (f.steps) {
        // Points at the entry for difference 0, so indices from -255 to 255 stay inside the 511
        // entries.
        const unsigned char* step = f.steps->step + 255;
        for (std::size_t i = from; i < bytes; ++i) {
            int c = cam[i];
            // The difference is taken against the updated retina. With camera 90, retina 100 and
            // rate 4, the step is 254, the retina wraps to 98 and the stored difference is 8, not
            // 10.
            int r = (ret[i] + step[c - ret[i]]) & 255;
            ret[i] = (unsigned char)r;
            dif[i] = (unsigned char)std::abs(c - r);
        }
    } else {
        // Without a step table the retina stays fixed and serves as a constant reference image.
        for (std::size_t i = from; i < bytes; ++i) dif[i] = (unsigned char)std::abs(cam[i] - ret[i]);
    }
}

// Marks pixels whose difference colour lies within the limit of the tracked colour, by the sum of
// channel distances. Here from counts pixels. The comparison is strict, so limit 0 gives no hits,
// or a full mask when inverted.
static void maskRowScalar(const Frame& f, std::size_t y, std::size_t from) {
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

// Within a row the order matters: the retina step reads the camera bytes just written, and the
// mask reads the differences that step produced. No row depends on another.
void runFrameScalar(const Frame& f) {
    for (std::size_t y = 0; y < f.height; ++y) {
        fillCameraRowScalar(f, y);
        retinaRowScalar(f, y, 0);
        maskRowScalar(f, y, 0);
    }
}

#if defined(__x86_64__) || defined(__i386__)

//------------------------------------------------------------------------------------------
// Vector variants. The retina step uses the table's multiply form: with a = |d| and
// m = the low byte of (a * factor) >> 16 (or (a << 8) * factor >> 16), the step is m or
// -m modulo 256; buildStepTable() checked that against every entry. Without a multiply
// form the retina row takes the scalar table loop.
//------------------------------------------------------------------------------------------

// Retina and difference over the bytes [0, end) of a row, 16 at a time; returns end.
static std::size_t retinaRowSse2(const Frame& f, std::size_t y, std::size_t end) {
    // If f.steps is set it must have a multiply form. The result is the largest multiple of 16 not
    // above end, and the caller has to process the bytes from there on.
    std::size_t at = 3 * f.width * y, i = 0;
    const unsigned char* cam = f.camera + at;
    unsigned char* ret = f.retina + at;
    unsigned char* dif = f.difference + at;
    if (!f.steps) {
        for (; i + 16 <= end; i += 16) {
            __m128i c = _mm_loadu_si128((const __m128i*)(cam + i));
            __m128i r = _mm_loadu_si128((const __m128i*)(ret + i));
            // Saturating subtraction gives 0 in one direction and the distance in the other, so OR
            // yields the absolute difference without widening.
            _mm_storeu_si128((__m128i*)(dif + i), _mm_or_si128(_mm_subs_epu8(c, r), _mm_subs_epu8(r, c)));
        }
        return i;
    }
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xFF);
    // The cast keeps the 16 bits, and the unsigned high multiply reads them back as 0..65535, so
    // factors above 32767 work.
    const __m128i factor = _mm_set1_epi16((short)f.steps->mulFactor);
    const __m128i flip = f.steps->negative ? _mm_set1_epi8(-1) : zero;
    const int shift = f.steps->mulForm == kStepMulHigh8 ? 8 : 0;
    for (; i + 16 <= end; i += 16) {
        __m128i c = _mm_loadu_si128((const __m128i*)(cam + i));
        __m128i r = _mm_loadu_si128((const __m128i*)(ret + i));
        __m128i below = _mm_subs_epu8(r, c);  // non-zero where camera < retina
        __m128i a = _mm_or_si128(_mm_subs_epu8(c, r), below);
        // All ones where the step must be negated: camera below retina, reversed for a negative
        // rate. Equal bytes may be flagged as well, but their step is 0 and negating it changes
        // nothing.
        __m128i negate = _mm_xor_si128(_mm_xor_si128(_mm_cmpeq_epi8(below, zero), _mm_set1_epi8(-1)), flip);
        __m128i lo = _mm_sll_epi16(_mm_unpacklo_epi8(a, zero), _mm_cvtsi32_si128(shift));
        __m128i hi = _mm_sll_epi16(_mm_unpackhi_epi8(a, zero), _mm_cvtsi32_si128(shift));
        // The mask must come before the pack, which clamps instead of wrapping. At rate 0.5 a
        // distance of 200 gives 400, which has to become 144, not 255.
        lo = _mm_and_si128(_mm_mulhi_epu16(lo, factor), low);
        hi = _mm_and_si128(_mm_mulhi_epu16(hi, factor), low);
        __m128i m = _mm_packus_epi16(lo, hi);
        // Negates the flagged bytes in two's complement: (m ^ 255) - 255 is -m modulo 256, so 2
        // becomes 254. Where the flag is 0, m passes through.
        __m128i step = _mm_sub_epi8(_mm_xor_si128(m, negate), negate);
        r = _mm_add_epi8(r, step);
        _mm_storeu_si128((__m128i*)(ret + i), r);
        _mm_storeu_si128((__m128i*)(dif + i), _mm_or_si128(_mm_subs_epu8(c, r), _mm_subs_epu8(r, c)));
    }
    return i;
}

void runFrameSse2(const Frame& f) {
    // A table without a multiply form has factor 0, which would freeze the retina in the vector
    // loop, so such rows start the scalar loop at byte 0.
    const bool vectorRetina = !f.steps || f.steps->mulForm != kStepMulNone;
    for (std::size_t y = 0; y < f.height; ++y) {
        fillCameraRowScalar(f, y);
        std::size_t done = vectorRetina ? retinaRowSse2(f, y, 3 * f.width) : 0;
        retinaRowScalar(f, y, done);
        maskRowScalar(f, y, 0);
    }
}

// The explicit init matters if this is reached before static constructors have run.
bool avx2Available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Enables AVX2 code generation per function, so the rest of the file keeps the baseline
// instruction set. Functions marked this way must run only where avx2Available() is true.
#define VISTEL_AVX2 __attribute__((target("avx2")))

// Surface pixels to camera bytes, 16 pixels (64 bytes in, 48 out) at a time.
VISTEL_AVX2 static std::size_t convertRowAvx2(const Frame& f, std::size_t y) {
    // Needs f.surface to be set. Returns the number of pixels converted, a multiple of 16, leaving
    // the rest of the row to the caller.
    const unsigned char* src = f.surface + f.surfaceStride * y;
    unsigned char* cam = f.camera + 3 * f.width * y;
    // Pixel k of a 4-pixel block keeps bytes 4k+1..4k+3; the three outputs take 16 bytes
    // each from two neighbouring blocks.
    const __m128i a0 = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    // An index of -1 makes the shuffle write zero, which lets OR join two blocks. Pixels 0 to 3
    // fill output bytes 0..11, then b0 adds pixel 4 and the first byte of pixel 5; b1 resumes at
    // source byte 6.
    const __m128i b0 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 5);
    const __m128i b1 = _mm_setr_epi8(6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i c1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 5, 6, 7, 9, 10);
    const __m128i c2 = _mm_setr_epi8(11, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i d2 = _mm_setr_epi8(-1, -1, -1, -1, 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15);
    std::size_t x = 0;
    for (; x + 16 <= f.width; x += 16, src += 64, cam += 48) {
        __m128i a = _mm_loadu_si128((const __m128i*)src);
        __m128i b = _mm_loadu_si128((const __m128i*)(src + 16));
        __m128i c = _mm_loadu_si128((const __m128i*)(src + 32));
        __m128i d = _mm_loadu_si128((const __m128i*)(src + 48));
        _mm_storeu_si128((__m128i*)cam, _mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, b0)));
        _mm_storeu_si128((__m128i*)(cam + 16), _mm_or_si128(_mm_shuffle_epi8(b, b1), _mm_shuffle_epi8(c, c1)));
        _mm_storeu_si128((__m128i*)(cam + 32), _mm_or_si128(_mm_shuffle_epi8(c, c2), _mm_shuffle_epi8(d, d2)));
    }
    return x;
}

VISTEL_AVX2 static std::size_t retinaRowAvx2(const Frame& f, std::size_t y, std::size_t end) {
    // Same arithmetic and preconditions as retinaRowSse2(), on 32 bytes per pass. Up to 31 bytes
    // remain for the scalar loop, and both must agree on every byte.
    std::size_t at = 3 * f.width * y, i = 0;
    const unsigned char* cam = f.camera + at;
    unsigned char* ret = f.retina + at;
    unsigned char* dif = f.difference + at;
    if (!f.steps) {
        for (; i + 32 <= end; i += 32) {
            __m256i c = _mm256_loadu_si256((const __m256i*)(cam + i));
            __m256i r = _mm256_loadu_si256((const __m256i*)(ret + i));
            _mm256_storeu_si256((__m256i*)(dif + i),
                                _mm256_or_si256(_mm256_subs_epu8(c, r), _mm256_subs_epu8(r, c)));
        }
        return i;
    }
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi8(-1);
    const __m256i low = _mm256_set1_epi16(0xFF);
    const __m256i factor = _mm256_set1_epi16((short)f.steps->mulFactor);
    const __m256i flip = f.steps->negative ? ones : zero;
    const __m128i shift = _mm_cvtsi32_si128(f.steps->mulForm == kStepMulHigh8 ? 8 : 0);
    for (; i + 32 <= end; i += 32) {
        __m256i c = _mm256_loadu_si256((const __m256i*)(cam + i));
        __m256i r = _mm256_loadu_si256((const __m256i*)(ret + i));
        __m256i below = _mm256_subs_epu8(r, c);
        __m256i a = _mm256_or_si256(_mm256_subs_epu8(c, r), below);
        __m256i negate = _mm256_xor_si256(_mm256_xor_si256(_mm256_cmpeq_epi8(below, zero), ones), flip);
        // The unpacks work within each 128-bit lane, so lo holds bytes 0..7 and 16..23, and hi
        // holds 8..15 and 24..31.
        __m256i lo = _mm256_sll_epi16(_mm256_unpacklo_epi8(a, zero), shift);
        __m256i hi = _mm256_sll_epi16(_mm256_unpackhi_epi8(a, zero), shift);
        lo = _mm256_and_si256(_mm256_mulhi_epu16(lo, factor), low);
        hi = _mm256_and_si256(_mm256_mulhi_epu16(hi, factor), low);
        __m256i m = _mm256_packus_epi16(lo, hi);  // per lane, undoing the unpacks' order
        __m256i step = _mm256_sub_epi8(_mm256_xor_si256(m, negate), negate);
        r = _mm256_add_epi8(r, step);
        _mm256_storeu_si256((__m256i*)(ret + i), r);
        _mm256_storeu_si256((__m256i*)(dif + i),
                            _mm256_or_si256(_mm256_subs_epu8(c, r), _mm256_subs_epu8(r, c)));
    }
    return i;
}

// Colour test, 16 pixels (48 difference bytes) at a time.
VISTEL_AVX2 static std::size_t maskRowAvx2(const Frame& f, std::size_t y) {
    const unsigned char* dif = f.difference + 3 * f.width * y;
    unsigned char* mask = f.mask + f.width * y;
    // Only the low 8 bits are kept, so the tracked channels must lie in 0..255 for this to agree
    // with the scalar row.
    const char tr = (char)f.trackRed, tg = (char)f.trackGreen, tb = (char)f.trackBlue;
    const __m128i t0 = _mm_setr_epi8(tr, tg, tb, tr, tg, tb, tr, tg, tb, tr, tg, tb, tr, tg, tb, tr);
    // 16 is not a multiple of 3, so the colour pattern shifts between vectors: byte 16 is the
    // green of pixel 5 and byte 32 the blue of pixel 10.
    const __m128i t1 = _mm_setr_epi8(tg, tb, tr, tg, tb, tr, tg, tb, tr, tg, tb, tr, tg, tb, tr, tg);
    const __m128i t2 = _mm_setr_epi8(tb, tr, tg, tb, tr, tg, tb, tr, tg, tb, tr, tg, tb, tr, tg, tb);
    // Channel c of pixel k is byte 3k + c of the 48: byte j of vector j / 16.
    const __m128i r0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // For example, the red of pixel 6 is byte 18, which is byte 2 of the second vector and lands
    // in position 6. For each channel the three shuffles fill disjoint positions.
    const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i b0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    const __m256i limit = _mm256_set1_epi16((short)f.limit);
    const __m128i invert = f.inverted ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    std::size_t x = 0;
    for (; x + 16 <= f.width; x += 16, dif += 48) {
        __m128i e0 = _mm_loadu_si128((const __m128i*)dif);
        __m128i e1 = _mm_loadu_si128((const __m128i*)(dif + 16));
        __m128i e2 = _mm_loadu_si128((const __m128i*)(dif + 32));
        e0 = _mm_or_si128(_mm_subs_epu8(e0, t0), _mm_subs_epu8(t0, e0));
        e1 = _mm_or_si128(_mm_subs_epu8(e1, t1), _mm_subs_epu8(t1, e1));
        e2 = _mm_or_si128(_mm_subs_epu8(e2, t2), _mm_subs_epu8(t2, e2));
        __m128i red = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(e0, r0), _mm_shuffle_epi8(e1, r1)),
                                   _mm_shuffle_epi8(e2, r2));
        __m128i green = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(e0, g0), _mm_shuffle_epi8(e1, g1)),
                                     _mm_shuffle_epi8(e2, g2));
        __m128i blue = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(e0, b0), _mm_shuffle_epi8(e1, b1)),
                                    _mm_shuffle_epi8(e2, b2));
        // Widened to 16 bits before adding, since the sum can reach 765.
        __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_cvtepu8_epi16(red), _mm256_cvtepu8_epi16(green)),
                                       _mm256_cvtepu8_epi16(blue));
        __m256i hit = _mm256_cmpgt_epi16(limit, sum);
        // Hits are 0 or -1 per lane, and signed packing turns -1 into byte 255. Packing the two
        // halves as 128-bit vectors keeps the pixels in order, which a 256-bit pack would not.
        __m128i packed = _mm_packs_epi16(_mm256_castsi256_si128(hit), _mm256_extracti128_si256(hit, 1));
        _mm_storeu_si128((__m128i*)(mask + x), _mm_xor_si128(packed, invert));
    }
    return x;
}

// The caller must have checked avx2Available(). Each stage runs its vector part and then a scalar
// tail, and the tail is finished before the next stage reads the row.
VISTEL_AVX2 void runFrameAvx2(const Frame& f) {
    const bool vectorRetina = !f.steps || f.steps->mulForm != kStepMulNone;
    const std::size_t w = f.width, bytes = 3 * w;
    for (std::size_t y = 0; y < f.height; ++y) {
        if (f.surface) {
            std::size_t x = convertRowAvx2(f, y);
            // Starts again from the row's beginning because x is an index into the whole row; the
            // helper advanced its own copies of the pointers.
            const unsigned char* src = f.surface + f.surfaceStride * y;
            unsigned char* cam = f.camera + bytes * y;
            for (; x < w; ++x) {
                cam[3 * x] = src[4 * x + 1];
                cam[3 * x + 1] = src[4 * x + 2];
                cam[3 * x + 2] = src[4 * x + 3];
            }
        } else {
            std::memcpy(f.camera + bytes * y, f.injected + bytes * y, bytes);
        }
        std::size_t done = vectorRetina ? retinaRowAvx2(f, y, bytes) : 0;
        retinaRowScalar(f, y, done);
        // The inner call runs first and returns the pixel where the scalar test takes over.
        maskRowScalar(f, y, maskRowAvx2(f, y));
    }
}

void runFrame(const Frame& f) {
    // The processor is queried on the first call and the answer kept for later frames.
    static const bool avx2 = avx2Available();
    if (avx2) runFrameAvx2(f);
    else runFrameSse2(f);
}

#else  // not x86: the reference is the only variant

// These keep the same set of entry points on other processors, so callers need no platform checks.
// runFrameAvx2() can be called here even though avx2Available() is false.
void runFrameSse2(const Frame& f) { runFrameScalar(f); }
bool avx2Available() { return false; }
void runFrameAvx2(const Frame& f) { runFrameScalar(f); }
void runFrame(const Frame& f) { runFrameScalar(f); }

#endif

}  // namespace vistel_pipeline
