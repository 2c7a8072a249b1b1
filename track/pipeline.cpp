#include "pipeline.h"

#include <algorithm>
#include <cstring>

namespace {
const int kHoldMargin = 2; // pixels held around a track's box
}

TrackPipeline::TrackPipeline(const PipelineSettings& settings, int width, int height)
    : settings_(settings)
    , width_(std::max(1, width))
    , height_(std::max(1, height))
    , foreground_(settings.foreground, width_, height_)
    , regions_(settings.regions, width_, height_)
    , tracker_(settings.tracker)
    , mask_(size_t(width_) * height_, 0)
    , hold_(size_t(width_) * height_, 0)
{
    if (!(settings_.stay >= 0)) settings_.stay = 0;
}

void TrackPipeline::process(const uint8_t* rgb, double time)
{
    applyForeground(rgb);
    findRegions();
    track(time);
}

void TrackPipeline::applyForeground(const uint8_t* rgb)
{
    foreground_.apply(rgb, anyHeld_ ? hold_.data() : nullptr, mask_.data());
}

void TrackPipeline::setSettings(const PipelineSettings& settings)
{
    settings_ = settings;
    if (!(settings_.stay >= 0)) settings_.stay = 0;
    foreground_.setSettings(settings_.foreground);
    regions_.setSettings(settings_.regions);
    tracker_.setSettings(settings_.tracker);
}

void TrackPipeline::setIgnore(const std::vector<uint8_t>& ignore)
{
    if (ignore.size() == mask_.size())
        ignore_ = ignore;
    else
        ignore_.clear();
}

void TrackPipeline::findRegions()
{
    if (ignore_.empty()) {
        regions_.find(mask_.data(), detections_);
        return;
    }
    kept_.resize(mask_.size());
    for (size_t i = 0; i < mask_.size(); ++i) kept_[i] = ignore_[i] ? 0 : mask_[i];
    regions_.find(kept_.data(), detections_);
}

void TrackPipeline::track(double time)
{
    tracker_.update(detections_.data(), int(detections_.size()), time);
    buildHold();
}

// For the next frame: the boxes of the tracks that moved and have not stood still for stay
// seconds since are held; those of tracks still for longer are absorbed.
void TrackPipeline::buildHold()
{
    if (anyHeld_) std::memset(hold_.data(), 0, hold_.size());
    anyHeld_ = false;
    if (settings_.stay <= 0) return;
    for (const TrackedGlob& g : tracker_.globs()) {
        // What never moved may be the place something left (its old background): not held.
        const uint8_t value = g.still >= settings_.stay ? kAbsorbed : g.moved ? kHeld : kLearn;
        if (value == kLearn) continue;
        const int x0 = std::max(0, g.minX - kHoldMargin),
                  x1 = std::min(width_ - 1, g.maxX + kHoldMargin);
        const int y0 = std::max(0, g.minY - kHoldMargin),
                  y1 = std::min(height_ - 1, g.maxY + kHoldMargin);
        if (x0 > x1 || y0 > y1) continue;
        for (int y = y0; y <= y1; ++y)
            std::memset(&hold_[size_t(y) * width_ + x0], 1, size_t(x1 - x0 + 1));
        anyHeld_ = true;
    }
}
