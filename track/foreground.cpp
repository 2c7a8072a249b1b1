#include "foreground.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <opencv2/core.hpp>
#include <opencv2/video/background_segm.hpp>

#include "processor.h"

namespace {

// Gauss: the variance's start and its bounds, in squared grey levels per channel. The
// lower bound keeps a noiseless pixel from flagging a change of one level.
const float kStartVariance = 225.0f;
const float kMinVariance = 16.0f;
const float kMaxVariance = 900.0f;
// Absorbed pixels learn at least this fast (a change of 120 grey levels fades in about 40
// frames).
const float kAbsorbRate = 0.05f;
// Shadows: a darkened background keeps at least this share of its brightness.
const float kShadowFloor = 0.5f;

// The share by which the learning background should change with the light: the frame's sum
// over the background against the model's, taken at the learning rate.
float lightChange(double seen, double known, float rate)
{
    if (!(known > 0.0) || !(seen > 0.0)) return 1.0f;
    return float(1.0 + rate * (seen / known - 1.0));
}

// The share of each channel by which the held background should change with the light.
void lightGains(const double seen[3], const double known[3], float rate, float gain[3])
{
    for (int c = 0; c < 3; ++c) gain[c] = lightChange(seen[c], known[c], rate);
}

// Gauss: a pixel away from its mean mu (variance v) that is the background darkened by one
// factor in all channels, a shadow.
bool darkenedBackground(float r, float g, float b, const float* mu, float v, float threshold)
{
    const float mm = mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2];
    const float k = mm > 0.0f ? (r * mu[0] + g * mu[1] + b * mu[2]) / mm : 0.0f;
    if (!(k >= kShadowFloor && k < 1.0f)) return false;
    const float sr = r - k * mu[0], sg = g - k * mu[1], sb = b - k * mu[2];
    return !(sr * sr + sg * sg + sb * sb > threshold * v * k * k);
}

} // namespace

bool parseBackgroundModel(const std::string& name, BackgroundModel& model)
{
    if (name == "gauss")
        model = BackgroundModel::Gauss;
    else if (name == "mog2")
        model = BackgroundModel::Mog2;
    else if (name == "knn")
        model = BackgroundModel::Knn;
    else
        return false;
    return true;
}

const char* backgroundModelName(BackgroundModel model)
{
    switch (model) {
    case BackgroundModel::Gauss: return "gauss";
    case BackgroundModel::Mog2: return "mog2";
    case BackgroundModel::Knn: return "knn";
    }
    return "?";
}

struct Foreground::Model {
    // Gauss: per pixel the mean of each channel and one variance.
    std::vector<float> mean, variance;
    // Gauss: the last frame's sums over the background that learns, of the frame and of
    // the means (for the light gains).
    double lightSeen[3] = {0, 0, 0}, lightKnown[3] = {0, 0, 0};
    // OpenCV's models; for holding, the last background seen at each pixel and the frame
    // they learn from, whose held pixels show it.
    cv::Ptr<cv::BackgroundSubtractor> subtractor;
    cv::Mat background, learnFrame, scratch;

    // OpenCV's models with pixels held: the frame's mask into out, then learning.
    void learnAroundHeld(const cv::Mat& frame, const uint8_t* hold, cv::Mat& out, float rate);
    // The background last seen at each pixel that the mask leaves out.
    void rememberBackground(const cv::Mat& frame, const uint8_t* mask);
};

Foreground::Foreground(const ForegroundSettings& settings, int width, int height)
    : settings_(settings)
    , width_(std::max(1, width))
    , height_(std::max(1, height))
    , vectorised_(false)
    , model_(new Model)
{
    setVectorised(true);
    settings_.history = std::max(1, settings_.history);
    if (!(settings_.threshold > 0.0f)) settings_.threshold = 16.0f;
    reset();
}

Foreground::~Foreground() = default;

void Foreground::setSettings(const ForegroundSettings& settings)
{
    const BackgroundModel before = settings_.model;
    settings_ = settings;
    settings_.history = std::max(1, settings_.history);
    if (!(settings_.threshold > 0.0f)) settings_.threshold = 16.0f;
    Model& m = *model_;
    if (settings_.model != before || (settings_.model != BackgroundModel::Gauss && !m.subtractor)) {
        reset();
        return;
    }
    if (settings_.model == BackgroundModel::Mog2) {
        auto* mog2 = static_cast<cv::BackgroundSubtractorMOG2*>(m.subtractor.get());
        mog2->setHistory(settings_.history);
        mog2->setVarThreshold(settings_.threshold);
        mog2->setDetectShadows(settings_.shadows);
    } else if (settings_.model == BackgroundModel::Knn) {
        auto* knn = static_cast<cv::BackgroundSubtractorKNN*>(m.subtractor.get());
        knn->setHistory(settings_.history);
        knn->setDist2Threshold(25.0 * settings_.threshold);
        knn->setDetectShadows(settings_.shadows);
    }
}

void Foreground::reset()
{
    frames_ = 0;
    Model& m = *model_;
    const size_t n = size_t(width_) * height_;
    switch (settings_.model) {
    case BackgroundModel::Gauss:
        m.mean.assign(3 * n, 0.0f);
        m.variance.assign(n, kStartVariance);
        break;
    case BackgroundModel::Mog2:
        m.subtractor = cv::createBackgroundSubtractorMOG2(
            settings_.history, settings_.threshold, settings_.shadows);
        break;
    case BackgroundModel::Knn:
        m.subtractor = cv::createBackgroundSubtractorKNN(
            settings_.history, 25.0 * settings_.threshold, settings_.shadows);
        break;
    }
    m.background.release();
    std::fill(m.lightSeen, m.lightSeen + 3, 0.0);
    std::fill(m.lightKnown, m.lightKnown + 3, 0.0);
}

void Foreground::apply(const uint8_t* rgb, const uint8_t* hold, uint8_t* mask)
{
    ++frames_;
    // The first frames learn fast, so that the background is whole after a few of them.
    const float rate = 1.0f / float(std::min<long>(frames_, settings_.history));
    if (settings_.model == BackgroundModel::Gauss)
        applyGauss(rgb, hold, mask, rate);
    else
        applySubtractor(rgb, hold, mask, rate);
}

namespace {

// Gauss, one pixel p of the plain loop: its mask, the sums over the background that learns
// and the model's update. The vectorised path gives the same results bit for bit.
struct GaussFrame {
    const uint8_t* rgb;
    const uint8_t* hold;
    uint8_t* mask;
    float* mean;
    float* var;
    float threshold, rate, slowRate, absorbRate;
    bool shadows;
    // Sums over the background that learns: the light's change, which held pixels
    // follow (a person standing still for seconds while the room brightens would
    // otherwise leave a ghost of the old light).
    double seen[3] = {0, 0, 0}, known[3] = {0, 0, 0};
    bool anyHeld = false;
};

inline void gaussPixel(GaussFrame& f, int p)
{
    const float r = f.rgb[3 * p], g = f.rgb[3 * p + 1], b = f.rgb[3 * p + 2];
    float* mu = f.mean + 3 * p;
    const float dr = r - mu[0], dg = g - mu[1], db = b - mu[2];
    const float d2 = dr * dr + dg * dg + db * db;
    const float v = f.var[p];
    const bool foreground =
        d2 > f.threshold * v && !(f.shadows && darkenedBackground(r, g, b, mu, v, f.threshold));
    f.mask[p] = foreground ? 255 : 0;
    const uint8_t h = f.hold ? f.hold[p] : 0;
    if (h == kHeld) {
        f.anyHeld = true;
        return;
    }
    if (!foreground) {
        f.seen[0] += r;
        f.seen[1] += g;
        f.seen[2] += b;
        f.known[0] += mu[0];
        f.known[1] += mu[1];
        f.known[2] += mu[2];
    }
    // The mean follows everything (a change that stays becomes background), the
    // foreground at the slow rate only, so that what passes in the first frames
    // leaves no ghost; the variance learns from the background alone, so that
    // passers-by do not blunt it.
    const float a = h == kAbsorbed ? f.absorbRate : foreground ? f.slowRate : f.rate;
    mu[0] += a * dr;
    mu[1] += a * dg;
    mu[2] += a * db;
    if (!foreground)
        f.var[p] = std::min(kMaxVariance, std::max(kMinVariance, v + f.rate * (d2 / 3.0f - v)));
}

#if defined(__x86_64__)

#define GAUSS_AVX2 static inline __attribute__((target("avx2"), always_inline))

// Eight pixels' bytes of one channel (c) from 24 interleaved bytes, as floats.
GAUSS_AVX2 __m256 channelOf8(__m128i lo, __m128i hi, int c)
{
    // Bytes 3i + c: pixels 0-4 in lo (bytes 0-15), pixels 5-7 in hi (bytes 16-23) for
    // c > 0, pixel 5 of channel 0 at byte 15.
    const __m128i fromLo = c == 0
        ? _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)
        : c == 1 ? _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)
                 : _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i fromHi = c == 0
        ? _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1, -1, -1)
        : c == 1 ? _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, -1, -1, -1, -1, -1, -1, -1, -1)
                 : _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bytes = _mm_or_si128(_mm_shuffle_epi8(lo, fromLo), _mm_shuffle_epi8(hi, fromHi));
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
}

// 24 interleaved floats (x y z per pixel) into one vector per channel, and back.
GAUSS_AVX2 void loadXyz8(const float* p, __m256& x, __m256& y, __m256& z)
{
    const __m256 m03 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 12), 1);
    const __m256 m14 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4)), _mm_loadu_ps(p + 16), 1);
    const __m256 m25 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 8)), _mm_loadu_ps(p + 20), 1);
    const __m256 xy = _mm256_shuffle_ps(m14, m25, _MM_SHUFFLE(2, 1, 3, 2));
    const __m256 yz = _mm256_shuffle_ps(m03, m14, _MM_SHUFFLE(1, 0, 2, 1));
    x = _mm256_shuffle_ps(m03, xy, _MM_SHUFFLE(2, 0, 3, 0));
    y = _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0));
    z = _mm256_shuffle_ps(yz, m25, _MM_SHUFFLE(3, 0, 3, 1));
}

GAUSS_AVX2 void storeXyz8(float* p, __m256 x, __m256 y, __m256 z)
{
    const __m256 rxy = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 ryz = _mm256_shuffle_ps(y, z, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 rzx = _mm256_shuffle_ps(z, x, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256 r03 = _mm256_shuffle_ps(rxy, rzx, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 r14 = _mm256_shuffle_ps(ryz, rxy, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256 r25 = _mm256_shuffle_ps(rzx, ryz, _MM_SHUFFLE(3, 1, 3, 1));
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(r03, r14, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(r25, r03, 0x30));
    _mm256_storeu_ps(p + 16, _mm256_permute2f128_ps(r14, r25, 0x31));
}

// Per-lane sums of bytes added into whole sums, the lanes zeroed.
GAUSS_AVX2 void flushSeen(__m256i laneSeen[3], int64_t seen[3])
{
    for (int c = 0; c < 3; ++c) {
        alignas(32) int32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), laneSeen[c]);
        for (int i = 0; i < 8; ++i) seen[c] += lanes[i];
        laneSeen[c] = _mm256_setzero_si256();
    }
}

// Pixels [0, end) in blocks of eight (end a multiple of eight). The means' sums are taken
// in the plain loop's order, lane after lane.
__attribute__((target("avx2"))) void gaussPixelsAvx2(GaussFrame& f, int end)
{
    const __m256 threshold = _mm256_set1_ps(f.threshold), rate = _mm256_set1_ps(f.rate);
    const __m256 slowRate = _mm256_set1_ps(f.slowRate), absorbRate = _mm256_set1_ps(f.absorbRate);
    const __m256 minVar = _mm256_set1_ps(kMinVariance), maxVar = _mm256_set1_ps(kMaxVariance);
    const __m256 three = _mm256_set1_ps(3.0f), zero = _mm256_setzero_ps();
    const __m256 shadowFloor = _mm256_set1_ps(kShadowFloor), one = _mm256_set1_ps(1.0f);
    const __m256i heldValue = _mm256_set1_epi32(kHeld),
                  absorbedValue = _mm256_set1_epi32(kAbsorbed);
    bool anyHeld = false;
    // In locals, not through f (whose byte pointers may alias it). The sums of bytes are
    // whole numbers far below 2^53: exact in any order, as the plain loop's double sums are.
    int64_t seen[3] = {0, 0, 0};
    __m256i laneSeen[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    const __m256 allLanes = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    // A lane of 32 bits holds the bytes of 2^20 blocks (255 at most each) with room to spare.
    const int kBlocksPerFlush = 1 << 20;
    int blocks = 0;
    double known0 = f.known[0], known1 = f.known[1], known2 = f.known[2];
    for (int p = 0; p < end; p += 8) {
        const uint8_t* px = f.rgb + 3 * p;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
        const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + 16));
        const __m256 r = channelOf8(lo, hi, 0), g = channelOf8(lo, hi, 1),
                     b = channelOf8(lo, hi, 2);
        float* mu = f.mean + 3 * p;
        __m256 m0, m1, m2;
        loadXyz8(mu, m0, m1, m2);
        const __m256 dr = _mm256_sub_ps(r, m0), dg = _mm256_sub_ps(g, m1),
                     db = _mm256_sub_ps(b, m2);
        const __m256 d2 = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(dr, dr), _mm256_mul_ps(dg, dg)), _mm256_mul_ps(db, db));
        const __m256 v = _mm256_loadu_ps(f.var + p);
        const __m256 tv = _mm256_mul_ps(threshold, v);
        __m256 foreground = _mm256_cmp_ps(d2, tv, _CMP_GT_OQ);
        if (f.shadows && _mm256_movemask_ps(foreground)) {
            const __m256 mm = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(m0, m0), _mm256_mul_ps(m1, m1)), _mm256_mul_ps(m2, m2));
            const __m256 dot = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(r, m0), _mm256_mul_ps(g, m1)), _mm256_mul_ps(b, m2));
            const __m256 k =
                _mm256_blendv_ps(zero, _mm256_div_ps(dot, mm), _mm256_cmp_ps(mm, zero, _CMP_GT_OQ));
            const __m256 inRange = _mm256_and_ps(
                _mm256_cmp_ps(k, shadowFloor, _CMP_GE_OQ), _mm256_cmp_ps(k, one, _CMP_LT_OQ));
            const __m256 sr = _mm256_sub_ps(r, _mm256_mul_ps(k, m0));
            const __m256 sg = _mm256_sub_ps(g, _mm256_mul_ps(k, m1));
            const __m256 sb = _mm256_sub_ps(b, _mm256_mul_ps(k, m2));
            const __m256 s2 = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(sr, sr), _mm256_mul_ps(sg, sg)), _mm256_mul_ps(sb, sb));
            const __m256 limit = _mm256_mul_ps(_mm256_mul_ps(tv, k), k);
            const __m256 shadow = _mm256_and_ps(inRange, _mm256_cmp_ps(s2, limit, _CMP_NGT_UQ));
            foreground = _mm256_andnot_ps(shadow, foreground);
        }
        // Mask bytes: 255 for each foreground lane.
        const __m256i fg32 = _mm256_castps_si256(foreground);
        const __m128i fg16 =
            _mm_packs_epi32(_mm256_castsi256_si128(fg32), _mm256_extracti128_si256(fg32, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(f.mask + p), _mm_packs_epi16(fg16, fg16));
        __m256i h = _mm256_setzero_si256();
        if (f.hold)
            h = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f.hold + p)));
        const __m256 held = _mm256_castsi256_ps(_mm256_cmpeq_epi32(h, heldValue));
        const __m256 absorbed = _mm256_castsi256_ps(_mm256_cmpeq_epi32(h, absorbedValue));
        const int heldBits = _mm256_movemask_ps(held);
        anyHeld = anyHeld || heldBits;
        // The sums, before the means change: the means' over every lane in order, those of
        // the lanes that do not learn as zeros (adding +0 leaves a sum as it is); the bytes'
        // per lane, as whole numbers.
        const __m256 learns = _mm256_andnot_ps(_mm256_or_ps(foreground, held), allLanes);
        alignas(32) float known[3][8];
        _mm256_store_ps(known[0], _mm256_and_ps(m0, learns));
        _mm256_store_ps(known[1], _mm256_and_ps(m1, learns));
        _mm256_store_ps(known[2], _mm256_and_ps(m2, learns));
        for (int i = 0; i < 8; ++i) {
            known0 += known[0][i];
            known1 += known[1][i];
            known2 += known[2][i];
        }
        const __m256i learnLanes = _mm256_castps_si256(learns);
        laneSeen[0] =
            _mm256_add_epi32(laneSeen[0], _mm256_and_si256(learnLanes, _mm256_cvtps_epi32(r)));
        laneSeen[1] =
            _mm256_add_epi32(laneSeen[1], _mm256_and_si256(learnLanes, _mm256_cvtps_epi32(g)));
        laneSeen[2] =
            _mm256_add_epi32(laneSeen[2], _mm256_and_si256(learnLanes, _mm256_cvtps_epi32(b)));
        if (++blocks == kBlocksPerFlush) {
            flushSeen(laneSeen, seen);
            blocks = 0;
        }
        const __m256 a =
            _mm256_blendv_ps(_mm256_blendv_ps(rate, slowRate, foreground), absorbRate, absorbed);
        const __m256 n0 = _mm256_blendv_ps(_mm256_add_ps(m0, _mm256_mul_ps(a, dr)), m0, held);
        const __m256 n1 = _mm256_blendv_ps(_mm256_add_ps(m1, _mm256_mul_ps(a, dg)), m1, held);
        const __m256 n2 = _mm256_blendv_ps(_mm256_add_ps(m2, _mm256_mul_ps(a, db)), m2, held);
        storeXyz8(mu, n0, n1, n2);
        const __m256 learnt =
            _mm256_add_ps(v, _mm256_mul_ps(rate, _mm256_sub_ps(_mm256_div_ps(d2, three), v)));
        const __m256 bounded = _mm256_min_ps(_mm256_max_ps(learnt, minVar), maxVar);
        // The variance stays where the pixel is foreground or held.
        _mm256_storeu_ps(f.var + p, _mm256_blendv_ps(bounded, v, _mm256_or_ps(foreground, held)));
    }
    flushSeen(laneSeen, seen);
    for (int c = 0; c < 3; ++c) f.seen[c] += double(seen[c]);
    f.known[0] = known0;
    f.known[1] = known1;
    f.known[2] = known2;
    f.anyHeld = f.anyHeld || anyHeld;
}

#else // not x86-64: the plain loop only

void gaussPixelsAvx2(GaussFrame& f, int end)
{
    for (int p = 0; p < end; ++p) gaussPixel(f, p);
}

#endif

} // namespace

void Foreground::setVectorised(bool on) { vectorised_ = on && avx2Available(); }

const float* Foreground::gaussMeans() const { return model_->mean.data(); }
const float* Foreground::gaussVariances() const { return model_->variance.data(); }

void Foreground::gaussLightSums(double seen[3], double known[3]) const
{
    for (int c = 0; c < 3; ++c) {
        seen[c] = model_->lightSeen[c];
        known[c] = model_->lightKnown[c];
    }
}

void Foreground::applyGauss(const uint8_t* rgb, const uint8_t* hold, uint8_t* mask, float rate)
{
    const int n = width_ * height_;
    float* mean = model_->mean.data();
    if (frames_ == 1) {
        for (int p = 0; p < 3 * n; ++p) mean[p] = rgb[p];
        std::memset(mask, 0, size_t(n));
        return;
    }
    GaussFrame f;
    f.rgb = rgb;
    f.hold = hold;
    f.mask = mask;
    f.mean = mean;
    f.var = model_->variance.data();
    f.threshold = settings_.threshold;
    f.rate = rate;
    f.slowRate = 1.0f / float(settings_.history);
    f.absorbRate = std::max(rate, kAbsorbRate);
    f.shadows = settings_.shadows;
    int p = 0;
    if (vectorised_) {
        p = n / 8 * 8;
        gaussPixelsAvx2(f, p);
    }
    for (; p < n; ++p) gaussPixel(f, p);
    std::memcpy(model_->lightSeen, f.seen, sizeof f.seen);
    std::memcpy(model_->lightKnown, f.known, sizeof f.known);
    if (f.anyHeld) {
        float gain[3];
        lightGains(f.seen, f.known, rate, gain);
        for (int q = 0; q < n; ++q)
            if (hold[q] == kHeld)
                for (int c = 0; c < 3; ++c) mean[3 * q + c] *= gain[c];
    }
}

void Foreground::applySubtractor(const uint8_t* rgb, const uint8_t* hold, uint8_t* mask, float rate)
{
    Model& m = *model_;
    const int n = width_ * height_;
    const cv::Mat frame(height_, width_, CV_8UC3, const_cast<uint8_t*>(rgb));
    cv::Mat out(height_, width_, CV_8UC1, mask);
    bool anyHeld = false;
    if (hold && !m.background.empty())
        for (int p = 0; p < n && !anyHeld; ++p) anyHeld = hold[p] == kHeld;
    if (anyHeld)
        m.learnAroundHeld(frame, hold, out, rate);
    else
        m.subtractor->apply(frame, out, rate);
    // Shadows come as 127: background for the tracker.
    for (int p = 0; p < n; ++p) mask[p] = mask[p] == 255 ? 255 : 0;
    m.rememberBackground(frame, mask);
}

// OpenCV's models take one learning rate per frame: with pixels held, the mask comes from
// the frame without learning, and the model then learns a frame whose held pixels are the
// background last seen there.
void Foreground::Model::learnAroundHeld(
    const cv::Mat& frame, const uint8_t* hold, cv::Mat& out, float rate)
{
    const int n = frame.rows * frame.cols;
    subtractor->apply(frame, out, 0.0);
    // The held pixels' last background follows the light of the rest.
    const uint8_t* rgb = frame.data;
    const uint8_t* mask = out.data;
    double now[3] = {0, 0, 0}, before[3] = {0, 0, 0};
    const uint8_t* last = background.data;
    for (int p = 0; p < n; ++p)
        if (hold[p] != kHeld && !mask[p])
            for (int c = 0; c < 3; ++c) {
                now[c] += rgb[3 * p + c];
                before[c] += last[3 * p + c];
            }
    float gain[3];
    lightGains(now, before, 1.0f, gain);
    frame.copyTo(learnFrame);
    uint8_t* learn = learnFrame.data;
    uint8_t* held = background.data;
    for (int p = 0; p < n; ++p)
        if (hold[p] == kHeld)
            for (int c = 0; c < 3; ++c) {
                const float v = held[3 * p + c] * gain[c];
                learn[3 * p + c] = held[3 * p + c] = uint8_t(std::min(255.0f, v + 0.5f));
            }
    subtractor->apply(learnFrame, scratch, rate);
}

void Foreground::Model::rememberBackground(const cv::Mat& frame, const uint8_t* mask)
{
    if (background.empty()) background = frame.clone();
    uint8_t* seen = background.data;
    const uint8_t* rgb = frame.data;
    const int n = frame.rows * frame.cols;
    for (int p = 0; p < n; ++p)
        if (!mask[p]) std::memcpy(seen + 3 * p, rgb + 3 * p, 3);
}
