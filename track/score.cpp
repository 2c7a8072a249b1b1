/*
 * Pairs true objects with output tracks greedily in each frame and folds the result into a
 * per-object history, which score() sums without changing it, so it can be read between frames.
 * Frames must arrive in time order, since switches and fragmentations compare with the previous
 * pairing.
 */
#include "score.h"

#include <algorithm>
#include <tuple>

// A negative or NaN radius becomes 0, which pairs only coinciding centres.
Scorer::Scorer(float radius)
    : radius_(radius > 0 ? radius : 0.0f)
{
}

void Scorer::frame(const std::vector<TrueObject>& truth, const std::vector<TrueObject>& output)
{
    // Every pair within the radius, closest first; each object and track used once.
    std::vector<std::tuple<float, int, int>> pairs;
    const float r2 = radius_ * radius_;
    for (size_t i = 0; i < truth.size(); ++i)
        for (size_t j = 0; j < output.size(); ++j) {
            const float dx = truth[i].x - output[j].x, dy = truth[i].y - output[j].y;
            const float d2 = dx * dx + dy * dy;
            if (d2 <= r2) pairs.emplace_back(d2, int(i), int(j));
        }
    // Equal distances fall back to the lower indexes, so ties resolve the same way each run.
    std::sort(pairs.begin(), pairs.end());
    std::vector<int> trackOf(truth.size(), -1);
    std::vector<char> used(output.size(), 0);
    for (const auto& p : pairs) {
        const int i = std::get<1>(p), j = std::get<2>(p);
        if (trackOf[i] >= 0 || used[j]) continue;
        trackOf[i] = j;
        used[j] = 1;
    }
    for (const TrueObject& o : output) outputIds_.insert(o.id);
    for (size_t i = 0; i < truth.size(); ++i) {
        // An object absent from truth keeps its history untouched, so its absence alone is no
        // fragmentation.
        History& h = objects_[truth[i].id];
        ++h.frames;
        if (trackOf[i] < 0) {
            h.pairedLast = false;
            continue;
        }
        const int id = output[trackOf[i]].id;
        pairedIds_.insert(id);
        // Tested before this id is recorded: pairings 4, none, 4, 6 give one fragmentation, one
        // switch and coverage 0.75.
        if (!h.ids.empty() && !h.pairedLast) ++h.fragmentations;
        if (h.lastId != 0 && id != h.lastId) ++h.switches;
        h.ids.insert(id);
        h.lastId = id;
        h.pairedLast = true;
        ++h.paired;
    }
}

SceneScore Scorer::score() const
{
    SceneScore s;
    long ids = 0;
    for (const auto& entry : objects_) {
        const History& h = entry.second;
        ++s.objects;
        ids += long(h.ids.size());
        s.switches += h.switches;
        s.fragmentations += h.fragmentations;
        s.objectFrames += h.frames;
        s.paired += h.paired;
    }
    // Objects never paired still count in the divisor.
    s.idsPerObject = s.objects ? double(ids) / s.objects : 0.0;
    s.coverage = s.objectFrames ? double(s.paired) / double(s.objectFrames) : 0.0;
    s.outputIds = int(outputIds_.size());
    for (int id : outputIds_) s.falseTracks += pairedIds_.count(id) ? 0 : 1;
    return s;
}
