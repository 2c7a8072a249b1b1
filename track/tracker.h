// Lasting ids for globs: follows each glob or region from frame to frame under one id.
//
// Input per frame: plain detections (a centre, a box, a pixel count, an area) in the
// engine's pixels (column x, row y, row 0 at the top), and the frame's time in seconds.
// Each track predicts its centre from its velocity; detections are matched to the
// predictions by an optimal assignment (smallest sum of squared distances), gated by
// maxJump: a detection farther than maxJump from a prediction is never matched to it. Only
// the nearest few detections of each prediction (kCandidates) are considered; a group of
// more than exactLimit tracks competing for more than exactLimit detections is matched
// approximately (each free track offers itself to its nearest free detection, each
// detection takes the nearest offer, for a few rounds; then the detections of such groups
// left over offer themselves to their nearest tracks left over, in the same way), so that
// the cost stays linear on noise.
//
// Ids start at 1 and are never reused by one Tracker. A new detection gets its id once it
// has been seen minHits frames in a row. A track that vanishes keeps its id for keep
// frames and gets it back when it returns within maxJump of its prediction.
// Occlusion: a track that finds no detection of its own while its prediction lies in the
// box of another track's detection is occluded inside it: it keeps its id and velocity,
// moving on its prediction (held inside that box), for up to maxOccluded frames. While a
// detection holds occluded tracks, its own track moves on its prediction too, since the
// detection's centre is nobody's. When the detection parts, the parts go to the tracks by
// the same assignment on predicted positions; a part left over starts a track that names
// the id it split from. A track's "still" time says how long it has stayed within a few
// pixels of one place (for keeping a standing person in the foreground).
// Smoothing (smoothCutoff > 0): each track's reported centre also goes through a One Euro
// filter (cut-off smoothCutoff Hz when still, rising by smoothBeta Hz per pixel/s).
#pragma once

#include <vector>

#include "assign.h"
#include "point_grid.h"

struct GlobBox;
struct GlobPixel;

// One Euro filter of one coordinate: a low-pass whose cut-off rises with speed.
struct OneEuro {
    bool started = false;
    double value = 0, speed = 0;
    // The filtered value of x at interval dt seconds after the last one.
    double filter(double x, double dt, double minCutoff, double beta);
};

//------------------------------------------------------------------------------------------
// Records
//------------------------------------------------------------------------------------------
struct TrackerSettings {
    float maxJump = 40.0f;     // largest distance from a prediction to its glob, pixels
    int minHits = 3;           // frames in a row a new glob is seen before it gets an id
    int keep = 10;             // frames a vanished glob keeps its id
    int maxOccluded = 90;      // frames a track stays occluded inside another's detection
    float smoothCutoff = 0.0f; // One Euro filter: cut-off when still, Hz; 0 for none
    float smoothBeta = 0.0f;   // its rise with speed, Hz per pixel per second
    int exactLimit = 400;      // largest group matched exactly: its tracks or detections
};

struct Detection {              // one glob or region of a frame
    float x, y;                 // centre, pixels
    int minX, minY, maxX, maxY; // box, inclusive
    int pixels;                 // pixel count: an engine glob's outline records, else the area
    int area = 0;               // filled area, pixels
};

struct TrackedGlob {            // a glob with an id, after a frame
    int id;                     // > 0
    int detection;              // index of its glob in this frame, -1 while it is missing
    float x, y;                 // centre: the glob's, or the predicted one while missing
    float vx, vy;               // velocity, pixels per second
    int missed;                 // frames in a row without a glob (0 when seen or occluded)
    int splitFrom;              // on the first frame with an id: the id it split from, else 0
    int occludedIn = -1;        // the detection it is occluded inside, else -1
    int minX, minY, maxX, maxY; // its glob's box, or the last one moved with it
    float still;                // seconds it has stayed within a few pixels of one place
    bool moved;                 // it has left the place where it started
    float sx, sy;               // centre after smoothing (x, y when smoothing is off)
};

struct Merge { // a track occluded inside another track's glob this frame
    int id;    // the occluded track's id
    int into;  // the id of the track that has the glob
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
    // Other settings from the next update on; the tracks and their ids are kept. Tracks
    // missing for longer than the new keep end on that update.
    void setSettings(const TrackerSettings& settings);

    const std::vector<TrackedGlob>& globs() const { return out_; } // seen and missing
    const std::vector<Merge>& merges() const { return merges_; }   // occlusions, last update
    const TrackerSettings& settings() const { return settings_; }
    int lastId() const { return lastId_; } // the highest id given so far, 0 for none

private:
    // The fields that the passes before the update read (prediction, occlusions and
    // splits) come first, together in 64 bytes.
    struct Track {
        double time;                // when last seen
        int id;                     // 0 until minHits
        int missed;                 // frames missing in a row
        int occluded;               // frames in a row occluded
        int occludedIn;             // detection it is occluded inside, -1 for none
        float x, y;                 // centre when last seen
        float vx, vy;               // pixels per second
        float px, py;               // predicted centre for the frame being matched
        int minX, minY, maxX, maxY; // box when last seen
        double stillSince;          // since when it has stayed near anchorX, anchorY
        int hits;                   // frames seen in a row
        float anchorX, anchorY;     // where it has stayed since stillSince
        int splitFrom;              // id it split from, until it has an id of its own
        int glob;                   // its glob in the last frame, -1 for none
        bool moving;                // vx, vy measured
        bool fresh;                 // got its id in the last frame
        bool grouped;               // shared its glob with occluded tracks last frame
        bool moved;                 // has left the place where it started
    };
    struct Smoothing { // a track's One Euro filters, kept beside it while smoothing is on
        OneEuro x, y;
        double time; // when the filters last took a centre
    };
    void seeGlob(Track& track, const Detection& glob);
    void match(const Detection* globs, int count);
    void gatherCandidates(int count);
    void matchLeftovers(int count);
    void findOcclusionsAndSplits(const Detection* globs, int count);
    void advance(Track& track, double time);
    void report(Track& track, Smoothing* smoothing, const Detection* globs, double time);
    void smoothCentre(Smoothing& smoothing, const Track& track, double time, TrackedGlob& g) const;

    TrackerSettings settings_;
    int lastId_ = 0;
    std::vector<Track> tracks_;
    std::vector<Smoothing> smoothing_; // per track when smoothing is on, else empty
    std::vector<TrackedGlob> out_;
    std::vector<Merge> merges_;

    // Per-frame working storage, kept so that a steady stream allocates nothing
    PointGrid grid_;
    Assignment assignment_;
    std::vector<float> centres_;                  // x, y of the frame's usable globs
    std::vector<float> predicted_;                // x, y of the tracks' predictions
    std::vector<int> trackId_;                    // the tracks' ids, as the frame began
    std::vector<int> found_;                      // candidates per track
    std::vector<int> candidateStart_, candidate_; // per track, its candidate globs
    std::vector<float> candidateCost_;            // squared distances
    std::vector<int> trackGlob_, globTrack_;      // the matching both ways, -1 for none
    std::vector<int> ownerId_;                    // per detection, the id of the track that took it
    std::vector<int> splitParent_; // per detection, the id it split from, -1 for none
    std::vector<char> event_, shared_;
    struct Leftovers {                  // detections and tracks left over by offers, matched again
        std::vector<int> tracks, globs; // their indexes
        std::vector<float> trackXY, globXY;
        PointGrid grid; // of the tracks' predictions
        std::vector<int> found, start, candidate, result;
        std::vector<float> cost;
    } left_;
};
