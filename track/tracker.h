// Lasting ids for globs: follows each glob from frame to frame under one id.
//
// Input per frame: plain glob records (a centre, a box, a pixel count) in the engine's
// pixels (column x, row y, row 0 at the top), and the frame's time in seconds.
// Each track predicts its centre from its velocity; globs are matched to the predictions by
// an optimal assignment (smallest sum of squared distances), gated by maxJump: a glob
// farther than maxJump from a prediction is never matched to it. Only the nearest few
// globs of each prediction (kCandidates) are considered.
//
// Ids start at 1 and are never reused by one Tracker. A new glob gets its id once it has
// been seen minHits frames in a row. A glob that vanishes keeps its id for keep frames and
// gets it back when it returns within maxJump of its prediction. When two tracks merge into
// one glob the one with more pixels keeps its id and the others end (merges() says so);
// when one glob splits, the part with more pixels keeps the id and the others start new
// tracks that name the id they split from.
#pragma once

#include <utility>
#include <vector>

#include "assign.h"
#include "point_grid.h"

struct GlobBox;
struct GlobPixel;

//------------------------------------------------------------------------------------------
// Records
//------------------------------------------------------------------------------------------
struct TrackerSettings {
    float maxJump = 64.0f; // largest distance from a prediction to its glob, pixels
    int minHits = 1;       // frames in a row a new glob is seen before it gets an id
    int keep = 5;          // frames a vanished glob keeps its id
};

struct Detection {              // one glob of a frame
    float x, y;                 // centre, pixels
    int minX, minY, maxX, maxY; // box, inclusive
    int pixels;                 // pixel count
};

struct TrackedGlob { // a glob with an id, after a frame
    int id;          // > 0
    int detection;   // index of its glob in this frame, -1 while it is missing
    float x, y;      // centre: the glob's, or the predicted one while it is missing
    float vx, vy;    // velocity, pixels per second
    int missed;      // frames in a row without a glob (0 when seen)
    int splitFrom;   // on the first frame with an id: the id it split from, else 0
};

struct Merge { // a track that ended by merging into another's glob this frame
    int id;    // the id that ended
    int into;  // the id that kept the glob
};

//------------------------------------------------------------------------------------------
// Glob records of the engine as detections
//------------------------------------------------------------------------------------------
// Box g and the g-th run of the glob pixel list (opened on marker bit 1, closed on bit 2)
// give detection g, centred in the middle of its box. Returns the count written.
int detectionsFromGlobs(const GlobBox* boxes, int globCount, const GlobPixel* pixels,
    int pixelCount, std::vector<Detection>& out);

//------------------------------------------------------------------------------------------
// The tracker
//------------------------------------------------------------------------------------------
class Tracker {
public:
    static const int kCandidates = 4; // globs considered per prediction, nearest first

    explicit Tracker(const TrackerSettings& settings = TrackerSettings());
    // One frame: count globs and the frame's time in seconds. A time that does not advance
    // moves no prediction and measures no velocity; globs with a centre that is not finite
    // are ignored.
    void update(const Detection* globs, int count, double time);
    void reset(); // forgets every track; ids go on from where they were

    const std::vector<TrackedGlob>& globs() const { return out_; } // seen and missing
    const std::vector<Merge>& merges() const { return merges_; }   // of the last update
    const TrackerSettings& settings() const { return settings_; }
    int lastId() const { return lastId_; } // the highest id given so far, 0 for none

private:
    struct Track {
        int id;                     // 0 until minHits
        float x, y;                 // centre when last seen
        float vx, vy;               // pixels per second
        double time;                // when last seen
        int hits;                   // frames seen in a row
        int missed;                 // frames missing in a row
        int pixels;                 // pixel count when last seen
        int minX, minY, maxX, maxY; // box when last seen
        int splitFrom;              // id it split from, until it has an id of its own
        bool moving;                // vx, vy measured
        float px, py;               // predicted centre for the frame being matched
        int glob;                   // its glob in the last frame, -1 for none
        bool fresh;                 // got its id in the last frame
    };
    void seeGlob(Track& track, const Detection& glob);
    void match(const Detection* globs, int count);
    void applyMerges(const Detection* globs);
    void applySplits(const Detection* globs, int count);

    TrackerSettings settings_;
    int lastId_ = 0;
    std::vector<Track> tracks_;
    std::vector<TrackedGlob> out_;
    std::vector<Merge> merges_;

    // Per-frame working storage, kept so that a steady stream allocates nothing
    PointGrid grid_;
    Assignment assignment_;
    std::vector<float> centres_;                  // x, y of the frame's usable globs
    std::vector<int> candidateStart_, candidate_; // per track, its candidate globs
    std::vector<float> candidateCost_;            // squared distances
    std::vector<int> globStart_, globTrackList_;  // the same pairs seen from the globs
    std::vector<float> globCost_;
    std::vector<int> fill_, result_;
    std::vector<int> trackGlob_, globTrack_; // the matching both ways, -1 for none
    std::vector<int> splitParent_;
    std::vector<char> ended_, event_;
    std::vector<std::pair<int, int>> pairs_;
};
