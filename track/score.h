// Scores of a tracker's output against ground truth, frame by frame.
//
// Each frame, true objects and output tracks are paired by distance, closest pairs first,
// each used once, never farther apart than the match radius. From the pairs over a scene:
//   ids per object   distinct output ids each true object was paired with, the mean
//   switches         a true object paired with another id than the one it had last
//                    (frames without a pair in between do not forget the last id)
//   fragmentations   a true object's pairing broken by frames without one, then resumed
//   coverage         paired object-frames of all true object-frames
//   false tracks     output ids never paired with a true object
#pragma once

#include <map>
#include <set>
#include <vector>

#include "scene.h"

struct SceneScore {
    int objects = 0;         // true objects seen in at least one frame
    double idsPerObject = 0; // over those objects
    int switches = 0;
    int fragmentations = 0;
    double coverage = 0; // 0..1
    long objectFrames = 0, paired = 0;
    int outputIds = 0; // distinct output ids
    int falseTracks = 0;
};

class Scorer {
public:
    explicit Scorer(float radius); // the match radius, pixels
    // One frame: the true objects and the output's tracks (id and centre, pixels).
    void frame(const std::vector<TrueObject>& truth, const std::vector<TrueObject>& output);
    SceneScore score() const;

private:
    struct History {
        std::set<int> ids;
        int lastId = 0;
        bool pairedLast = false; // paired in the last frame it was present
        int switches = 0, fragmentations = 0;
        long frames = 0, paired = 0;
    };
    float radius_;
    std::map<int, History> objects_;
    std::set<int> outputIds_, pairedIds_;
};
