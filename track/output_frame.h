// One frame of tracked globs in output coordinates: what the JSON lines, CSV and TUIO
// writers take. Built from the tracker's last update, the frame's detections and, when
// asked for, the engine's quadrilaterals and edge points, every coordinate mapped through
// a PlaneMap (pixel (x, y) is taken at its centre, (x + 0.5, y + 0.5)).
#pragma once

#include <vector>

#include "plane_map.h"
#include "tracker.h"

struct EdgePoint;
struct GlobPixel;
struct GlobQuad;

//------------------------------------------------------------------------------------------
// Records
//------------------------------------------------------------------------------------------
struct OutputGlob {
    int id;
    bool seen;                    // false while missing (kept alive, no glob this frame)
    double box[4];                // x0, y0, x1, y1: the box of the mapped box corners
    double x, y;                  // centre (the middle of the box before mapping)
    double vx, vy;                // velocity, output units per second
    int pixels;                   // pixel count; 0 while missing
    int area;                     // filled area, pixels; 0 while missing or occluded
    int inside;                   // occluded: the id whose glob it is inside, else 0
    double rawX, rawY;            // centre before smoothing (x, y when smoothing is off)
    int splitFrom;                // id it split from, on its first frame; else 0
    int mergedFirst, mergedCount; // ids merged into it this frame: OutputFrame::merged
    bool hasQuad;                 // quad holds its quadrilateral
    double quad[8];               // x1, y1 .. x4, y4, the engine's corner order
    int edgeFirst, edgeCount;     // its edge points: OutputFrame::points[2 * edgeFirst ..]
};

struct OutputFrame {
    long number = 0;           // frame number, from 1
    double captureTime = 0;    // seconds, monotonic clock
    double writeTime = 0;      // seconds, monotonic clock
    int width = 0, height = 0; // the engine's picture
    bool quads = false;        // globs carry quadrilaterals
    bool edges = false;        // globs carry edge points
    bool smoothed = false;     // centres are smoothed (rawX, rawY hold them before)
    std::vector<OutputGlob> globs;
    std::vector<int> merged;
    std::vector<double> points; // edge points, x and y interleaved
};

//------------------------------------------------------------------------------------------
// Building a frame
//------------------------------------------------------------------------------------------
struct GlobShapes {                   // the engine's shape results of the same frame
    const GlobQuad* quads = nullptr;  // one per glob, or null
    const EdgePoint* edges = nullptr; // the edge point list, or null
    int edgeCount = 0;
    const GlobPixel* pixels = nullptr; // the glob pixel list (to attribute edge blocks)
    int pixelCount = 0;
    // Regions of the foreground stage instead: per detection d its quadrilateral
    // regionQuads[8 d ..] (x1, y1 .. x4, y4), and its outline points, x and y interleaved,
    // regionOutline[2 k] for k from regionOutlineStart[d] to regionOutlineStart[d + 1].
    const int* regionQuads = nullptr;
    const int* regionOutlineStart = nullptr;
    const int* regionOutline = nullptr;
};
// Replaces frame.globs, merged and points; keeps number, times, width, height and
// smoothed. Seen and occluded tracks are in frame.globs, and missing ones (seen false).
void buildOutputFrame(const Tracker& tracker, const std::vector<Detection>& globs,
    const PlaneMap& map, const GlobShapes& shapes, OutputFrame& frame);

// The engine's edge point blocks by glob: first[g] and count[g] of glob g's points in the
// edge point list (count 0 when it has none). A block belongs to the glob whose pixel run
// holds its first point.
void edgeBlocksByGlob(const GlobPixel* pixels, int pixelCount, int globCount,
    const EdgePoint* edges, int edgeCount, std::vector<int>& first, std::vector<int>& count);
