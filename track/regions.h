// Regions of a foreground mask with their true measures: the mask cleaned by an opening
// and a closing, its 8-connected regions by filled area, each with its area, box and
// centroid; on demand a region's outline points and quadrilateral, from its boundary.
//
// Masks are width x height bytes, non-zero selected, top row first, rows packed; pixel
// (x, y) is column x, row y. Radii are in pixels: an opening of radius R removes what a
// disc of diameter 2R + 1 does not fit into, a closing of radius R fills gaps narrower than
// that. Pieces nearer to each other than the join distance are one region (the gap between
// them is not part of its area).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tracker.h"

struct GlobPixel;

//------------------------------------------------------------------------------------------
// Settings and records
//------------------------------------------------------------------------------------------
struct RegionSettings {
    int open = 1;     // opening radius, 0 for none
    int close = 2;    // closing radius, 0 for none
    int minArea = 60; // smallest region, pixels
    int maxArea = 0;  // largest region, pixels; 0 for no limit
    int join = 0;     // pieces closer than this many pixels are one region; 0 for none
};

//------------------------------------------------------------------------------------------
// Finding regions
//------------------------------------------------------------------------------------------
class RegionFinder {
public:
    RegionFinder(const RegionSettings& settings, int width, int height);
    ~RegionFinder();
    RegionFinder(const RegionFinder&) = delete;
    RegionFinder& operator=(const RegionFinder&) = delete;

    // The mask's regions as detections (centroid, box, pixels and area both the filled
    // area), in the order of their first pixel in the picture. Keeps the cleaned mask and
    // the regions' pixels for the queries below, until the next call.
    void find(const uint8_t* mask, std::vector<Detection>& out);

    const uint8_t* cleanedMask() const; // after opening and closing, 255 selected
    // Region of pixel (x, y) as an index into the last find's detections, -1 for none.
    int regionAt(int x, int y) const;
    // Region r's outer boundary, every step-th point (x, y interleaved), clockwise from its
    // first pixel in the picture. Empty for a region index out of range.
    void outline(int r, int step, std::vector<int>& xy) const;
    // Region r's quadrilateral: four boundary corners enclosing most of it, clockwise from
    // the one nearest the top-left; false for a region index out of range.
    bool quad(int r, int xy[8]) const;

    const RegionSettings& settings() const { return settings_; }
    void setSettings(const RegionSettings& settings); // from the next find() on

private:
    void makeKernels();

    struct Work;
    RegionSettings settings_;
    int width_, height_;
    std::unique_ptr<Work> work_;
};

//------------------------------------------------------------------------------------------
// The engine's globs with their true area
//------------------------------------------------------------------------------------------
// The engine's glob mask after detection and its glob pixel list: sets each detection's
// area to the filled area of the 4-connected part of the mask that holds its glob's first
// pixel (the engine lists a glob's outline, not its inside). detections are the globs in
// order (detectionsFromGlobs).
void setAreasOfGlobs(const uint8_t* mask, int width, int height, const GlobPixel* pixels,
    int pixelCount, std::vector<Detection>& detections);
