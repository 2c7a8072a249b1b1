// The tracker's default path from a frame to tracks: the foreground stage (a background per
// pixel), its regions, and the tracker, with the live tracks held in the foreground: the
// background does not learn under a track until it has stood still for `stay` seconds,
// so a person who pauses keeps the id instead of fading into the floor; a track still for
// longer (a ghost of what the first frame showed, too) is absorbed into the background.
//
// Frames are RGB, width x height, three bytes per pixel, top row first, rows packed.
#pragma once

#include <cstdint>
#include <vector>

#include "foreground.h"
#include "regions.h"
#include "tracker.h"

struct PipelineSettings {
    ForegroundSettings foreground;
    RegionSettings regions;
    TrackerSettings tracker;
    double stay = 5.0; // seconds a still track is held in the foreground; 0 for never
};

class TrackPipeline {
public:
    TrackPipeline(const PipelineSettings& settings, int width, int height);

    // Other settings from the next frame on: the foreground's (the background is kept for
    // the same model), the regions', and the tracker's (its tracks and ids are kept).
    void setSettings(const PipelineSettings& settings);
    // Parts of the picture left out of the regions: width x height bytes, non-zero for
    // ignored; an empty mask for none. The model's mask() still shows them.
    void setIgnore(const std::vector<uint8_t>& ignore);

    // One frame and its time in seconds: foreground, regions, tracks.
    void process(const uint8_t* rgb, double time);
    // The stages one by one (process is these three in order).
    void applyForeground(const uint8_t* rgb);
    void findRegions();
    void track(double time);

    const Tracker& tracker() const { return tracker_; }
    const std::vector<Detection>& detections() const { return detections_; }
    const uint8_t* mask() const { return mask_.data(); } // the model's mask, 255 foreground
    const uint8_t* hold() const { return hold_.data(); } // pixels held in the last frame
    const RegionFinder& regions() const { return regions_; }
    const Foreground& foreground() const { return foreground_; }
    const PipelineSettings& settings() const { return settings_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void buildHold();

    PipelineSettings settings_;
    int width_, height_;
    Foreground foreground_;
    RegionFinder regions_;
    Tracker tracker_;
    std::vector<Detection> detections_;
    std::vector<uint8_t> mask_, hold_;
    std::vector<uint8_t> ignore_, kept_; // kept_: the mask without the ignored parts
    bool anyHeld_ = false;
};
