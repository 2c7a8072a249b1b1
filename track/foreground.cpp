#include "foreground.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/video/background_segm.hpp>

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
    , model_(new Model)
{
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

void Foreground::applyGauss(const uint8_t* rgb, const uint8_t* hold, uint8_t* mask, float rate)
{
    const int n = width_ * height_;
    float* mean = model_->mean.data();
    float* var = model_->variance.data();
    const float threshold = settings_.threshold;
    const bool shadows = settings_.shadows;
    const float slowRate = 1.0f / float(settings_.history);
    if (frames_ == 1) {
        for (int p = 0; p < 3 * n; ++p) mean[p] = rgb[p];
        std::memset(mask, 0, size_t(n));
        return;
    }
    // Sums over the background that learns: the light's change, which held pixels
    // follow (a person standing still for seconds while the room brightens would
    // otherwise leave a ghost of the old light).
    double seen[3] = {0, 0, 0}, known[3] = {0, 0, 0};
    bool anyHeld = false;
    for (int p = 0; p < n; ++p) {
        const float r = rgb[3 * p], g = rgb[3 * p + 1], b = rgb[3 * p + 2];
        float* mu = mean + 3 * p;
        const float dr = r - mu[0], dg = g - mu[1], db = b - mu[2];
        const float d2 = dr * dr + dg * dg + db * db;
        const float v = var[p];
        const bool foreground =
            d2 > threshold * v && !(shadows && darkenedBackground(r, g, b, mu, v, threshold));
        mask[p] = foreground ? 255 : 0;
        const uint8_t h = hold ? hold[p] : 0;
        if (h == kHeld) {
            anyHeld = true;
            continue;
        }
        if (!foreground) {
            seen[0] += r;
            seen[1] += g;
            seen[2] += b;
            known[0] += mu[0];
            known[1] += mu[1];
            known[2] += mu[2];
        }
        // The mean follows everything (a change that stays becomes background), the
        // foreground at the slow rate only, so that what passes in the first frames
        // leaves no ghost; the variance learns from the background alone, so that
        // passers-by do not blunt it.
        const float a = h == kAbsorbed ? std::max(rate, kAbsorbRate) : foreground ? slowRate : rate;
        mu[0] += a * dr;
        mu[1] += a * dg;
        mu[2] += a * db;
        if (!foreground)
            var[p] = std::min(kMaxVariance, std::max(kMinVariance, v + rate * (d2 / 3.0f - v)));
    }
    if (anyHeld) {
        float gain[3];
        lightGains(seen, known, rate, gain);
        for (int p = 0; p < n; ++p)
            if (hold[p] == kHeld)
                for (int c = 0; c < 3; ++c) mean[3 * p + c] *= gain[c];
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
