// Pixel loops of the per-frame pipeline: the step rule and its table, the colour limit,
// the scalar reference and the dispatch to the vector variants.
#include "vistel_pipeline.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vistel_pipeline {

int retinaStep(int d, float rate) {
    float q = float(d) / rate;
    if (!std::isfinite(q)) return 0;
    float t = std::trunc(q);
    long long wide;
    if (t >= -2147483648.0f && t < 2147483648.0f) {
        wide = (long long)t;
    } else {
        wide = (long long)std::fmod(t, 256.0f);  // exact; keeps the low 8 bits of the true value
    }
    return int(((wide % 256) + 256) % 256);
}

static int mulStep(int form, int factor, int negative, int d) {
    int a = d < 0 ? -d : d;
    int m = form == kStepMulHigh ? (a * factor) >> 16 : ((a << 8) * factor) >> 16;
    m &= 255;
    if ((d < 0) != (negative != 0)) m = (256 - m) & 255;
    return m;
}

static bool mulFormMatches(const StepTable& table, int form, int factor) {
    for (int d = -255; d <= 255; ++d)
        if (mulStep(form, factor, table.negative, d) != table.step[d + 255]) return false;
    return true;
}

void buildStepTable(StepTable& table, float rate) {
    for (int d = -255; d <= 255; ++d) table.step[d + 255] = (unsigned char)retinaStep(d, rate);
    table.negative = (!std::isnan(rate) && std::signbit(rate)) ? 1 : 0;
    table.mulForm = kStepMulNone;
    table.mulFactor = 0;
    if (mulFormMatches(table, kStepMulHigh, 0)) {  // every step 0 (NaN, infinite rate)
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

int hitLimit(float threshold) {
    if (std::isnan(threshold) || threshold <= 0.0f) return 0;
    if (threshold > 765.0f) return 766;
    return int(std::ceil(threshold));  // for an integer sum s: s < threshold <=> s < ceil
}

//------------------------------------------------------------------------------------------
// Scalar reference, one row at a time
//------------------------------------------------------------------------------------------
static void fillCameraRowScalar(const Frame& f, std::size_t y) {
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

static void retinaRowScalar(const Frame& f, std::size_t y, std::size_t from) {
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
        for (std::size_t i = from; i < bytes; ++i) dif[i] = (unsigned char)std::abs(cam[i] - ret[i]);
    }
}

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

void runFrameScalar(const Frame& f) {
    for (std::size_t y = 0; y < f.height; ++y) {
        fillCameraRowScalar(f, y);
        retinaRowScalar(f, y, 0);
        maskRowScalar(f, y, 0);
    }
}

void runFrameSse2(const Frame& f) { runFrameScalar(f); }
bool avx2Available() { return __builtin_cpu_supports("avx2"); }
void runFrameAvx2(const Frame& f) { runFrameScalar(f); }

void runFrame(const Frame& f) {
    static const bool avx2 = avx2Available();
    if (avx2) runFrameAvx2(f);
    else runFrameSse2(f);
}

}  // namespace vistel_pipeline
