#include "tracker.h"

#include <algorithm>
#include <cmath>

#include "vistel.h"

namespace {

// Weight of a new velocity measurement against the running estimate.
const float kVelocityGain = 0.5f;

int findRoot(std::vector<int>& parent, int a)
{
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

bool inBox(const Detection& d, float x, float y)
{
    return x >= d.minX - 0.5f && x <= d.maxX + 0.5f && y >= d.minY - 0.5f && y <= d.maxY + 0.5f;
}

} // namespace

int detectionsFromGlobs(const GlobBox* boxes, int globCount, const GlobPixel* pixels,
    int pixelCount, std::vector<Detection>& out)
{
    out.clear();
    if (globCount <= 0) return 0;
    out.resize(globCount);
    int g = 0, run = 0;
    bool open = false;
    for (int i = 0; i < globCount; ++i) {
        const GlobBox& b = boxes[i];
        out[i] = {
            (b.minX + b.maxX) * 0.5f, (b.minY + b.maxY) * 0.5f, b.minX, b.minY, b.maxX, b.maxY, 0};
    }
    for (int i = 0; i < pixelCount && g < globCount; ++i) {
        const int m = pixels[i].marker;
        if (m & 1) {
            open = true;
            run = 0;
        }
        ++run;
        if ((m & 2) && open) {
            out[g++].pixels = run;
            open = false;
        }
    }
    return globCount;
}

Tracker::Tracker(const TrackerSettings& settings)
    : settings_(settings)
{
    if (!(settings_.maxJump >= 0.0f)) settings_.maxJump = 0.0f;
    if (settings_.minHits < 1) settings_.minHits = 1;
    if (settings_.keep < 0) settings_.keep = 0;
}

void Tracker::reset()
{
    tracks_.clear();
    out_.clear();
    merges_.clear();
}

// Fills trackGlob_ and globTrack_ with the optimal gated assignment.
void Tracker::match(const Detection* globs, int count)
{
    const int n = int(tracks_.size());
    trackGlob_.assign(n, -1);
    globTrack_.assign(count, -1);
    centres_.resize(2 * size_t(count));
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    int usable = 0;
    for (int j = 0; j < count; ++j) {
        float x = globs[j].x, y = globs[j].y;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            x = y = NAN; // left out of the grid: never matched, never a track
        } else {
            if (usable++ == 0) {
                minX = maxX = x;
                minY = maxY = y;
            }
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        centres_[2 * j] = x;
        centres_[2 * j + 1] = y;
    }

    // Gate: each prediction's nearest globs within maxJump. Cells about two glob spacings
    // wide keep a query to a few cells whatever the density.
    const float jump = settings_.maxJump;
    const float spacing =
        usable > 0 ? std::sqrt((maxX - minX + 1.0f) * (maxY - minY + 1.0f) / float(usable)) : jump;
    grid_.build(
        centres_.data(), count, std::max(1.0f, std::min(std::max(jump, 1.0f), 1.5f * spacing)));
    candidateStart_.assign(n + 1, 0);
    candidate_.resize(size_t(n) * kCandidates);
    candidateCost_.resize(size_t(n) * kCandidates);
    int pairs = 0;
    for (int t = 0; t < n; ++t) {
        pairs += grid_.nearest(tracks_[t].px, tracks_[t].py, jump, kCandidates,
            candidate_.data() + pairs, candidateCost_.data() + pairs);
        candidateStart_[t + 1] = pairs;
    }

    // Group: tracks linked through shared candidates are solved together, others apart.
    parent_.resize(size_t(n) + count);
    for (int i = 0; i < n + count; ++i) parent_[i] = i;
    for (int t = 0; t < n; ++t)
        for (int k = candidateStart_[t]; k < candidateStart_[t + 1]; ++k) {
            const int a = findRoot(parent_, t), b = findRoot(parent_, n + candidate_[k]);
            if (a != b) parent_[b] = a;
        }
    groupOf_.assign(size_t(n) + count, -1);
    groupStart_.clear();
    int groups = 0;
    for (int t = 0; t < n; ++t) {
        if (candidateStart_[t] == candidateStart_[t + 1]) continue;
        const int root = findRoot(parent_, t);
        if (groupOf_[root] < 0) {
            groupOf_[root] = groups++;
            groupStart_.push_back(0);
        }
        ++groupStart_[groupOf_[root]];
    }
    groupStart_.push_back(0);
    for (int g = 0, sum = 0; g <= groups; ++g) {
        const int c = groupStart_[g];
        groupStart_[g] = sum;
        sum += c;
    }
    groupTracks_.resize(groupStart_[groups]);
    {
        std::vector<int>& fill = localStart_; // borrowed as a cursor per group
        fill.assign(groupStart_.begin(), groupStart_.end());
        for (int t = 0; t < n; ++t) {
            if (candidateStart_[t] == candidateStart_[t + 1]) continue;
            groupTracks_[fill[groupOf_[findRoot(parent_, t)]]++] = t;
        }
    }

    localColumn_.assign(count, -1);
    const float unassigned = jump * jump; // a gated pair never costs more than leaving it
    for (int g = 0; g < groups; ++g) {
        const int first = groupStart_[g], last = groupStart_[g + 1];
        if (last - first == 1) { // alone with its candidates: the nearest is the best
            const int t = groupTracks_[first];
            const int j = candidate_[candidateStart_[t]];
            trackGlob_[t] = j;
            globTrack_[j] = t;
            continue;
        }
        localGlobs_.clear();
        localStart_.assign(1, 0);
        localColumns_.clear();
        localCost_.clear();
        for (int r = first; r < last; ++r) {
            const int t = groupTracks_[r];
            for (int k = candidateStart_[t]; k < candidateStart_[t + 1]; ++k) {
                const int j = candidate_[k];
                if (localColumn_[j] < 0) {
                    localColumn_[j] = int(localGlobs_.size());
                    localGlobs_.push_back(j);
                }
                localColumns_.push_back(localColumn_[j]);
                localCost_.push_back(candidateCost_[k]);
            }
            localStart_.push_back(int(localColumns_.size()));
        }
        // The solver's searches are shortest when its rows are the smaller side: with more
        // tracks than globs (tracks kept while missing), the globs choose among the tracks.
        const int rows = last - first, columns = int(localGlobs_.size());
        if (rows <= columns) {
            localResult_.resize(rows);
            assignment_.solve(rows, columns, localStart_.data(), localColumns_.data(),
                localCost_.data(), unassigned, localResult_.data());
            for (int r = 0; r < rows; ++r) {
                const int c = localResult_[r];
                if (c < 0) continue;
                const int t = groupTracks_[first + r], j = localGlobs_[c];
                trackGlob_[t] = j;
                globTrack_[j] = t;
            }
        } else {
            flipStart_.assign(columns + 1, 0);
            for (int c : localColumns_) ++flipStart_[c + 1];
            for (int c = 0; c < columns; ++c) flipStart_[c + 1] += flipStart_[c];
            flipRow_.resize(localColumns_.size());
            flipCost_.resize(localColumns_.size());
            flipFill_.assign(flipStart_.begin(), flipStart_.end() - 1);
            for (int r = 0; r < rows; ++r)
                for (int k = localStart_[r]; k < localStart_[r + 1]; ++k) {
                    const int at = flipFill_[localColumns_[k]]++;
                    flipRow_[at] = r;
                    flipCost_[at] = localCost_[k];
                }
            localResult_.resize(columns);
            assignment_.solve(columns, rows, flipStart_.data(), flipRow_.data(), flipCost_.data(),
                unassigned, localResult_.data());
            for (int c = 0; c < columns; ++c) {
                const int r = localResult_[c];
                if (r < 0) continue;
                const int t = groupTracks_[first + r], j = localGlobs_[c];
                trackGlob_[t] = j;
                globTrack_[j] = t;
            }
        }
        for (int j : localGlobs_) localColumn_[j] = -1;
    }
}

// A track seen last frame that found no glob, whose prediction lies in the box of a glob
// taken by another track, has merged into that glob; the one with more pixels keeps it.
void Tracker::applyMerges(const Detection* globs)
{
    const int n = int(tracks_.size());
    pairs_.clear();
    for (int t = 0; t < n; ++t) {
        const Track& tr = tracks_[t];
        if (trackGlob_[t] >= 0 || tr.id == 0 || tr.missed != 0) continue;
        for (int k = candidateStart_[t]; k < candidateStart_[t + 1]; ++k) {
            const int j = candidate_[k];
            const int owner = globTrack_[j];
            if (owner >= 0 && tracks_[owner].id != 0 && inBox(globs[j], tr.px, tr.py)) {
                pairs_.push_back({j, t});
                break;
            }
        }
    }
    if (pairs_.empty()) return;
    std::sort(pairs_.begin(), pairs_.end());
    for (size_t a = 0; a < pairs_.size();) {
        const int j = pairs_[a].first;
        size_t b = a;
        int keeper = globTrack_[j];
        for (; b < pairs_.size() && pairs_[b].first == j; ++b) {
            const int t = pairs_[b].second;
            if (tracks_[t].pixels > tracks_[keeper].pixels) keeper = t;
        }
        const int owner = globTrack_[j];
        if (keeper != owner) {
            trackGlob_[owner] = -1;
            trackGlob_[keeper] = j;
            globTrack_[j] = keeper;
        }
        event_[keeper] = 1;
        const auto end = [&](int t) {
            ended_[t] = 1;
            merges_.push_back({tracks_[t].id, tracks_[keeper].id});
        };
        if (owner != keeper) end(owner);
        for (size_t c = a; c < b; ++c)
            if (pairs_[c].second != keeper) end(pairs_[c].second);
        a = b;
    }
}

// A glob that no track took, with its centre in the last box of a track seen last frame,
// split from that track's glob; the part with more pixels keeps the track.
void Tracker::applySplits(const Detection* globs, int count)
{
    const int n = int(tracks_.size());
    splitParent_.assign(count, -1);
    pairs_.clear();
    for (int t = 0; t < n; ++t) {
        const Track& tr = tracks_[t];
        if (trackGlob_[t] < 0 || tr.id == 0 || tr.missed != 0 || ended_[t]) continue;
        for (int k = candidateStart_[t]; k < candidateStart_[t + 1]; ++k) {
            const int j = candidate_[k];
            if (globTrack_[j] >= 0 || splitParent_[j] >= 0) continue;
            const Detection& d = globs[j];
            if (d.x >= tr.minX - 0.5f && d.x <= tr.maxX + 0.5f && d.y >= tr.minY - 0.5f &&
                d.y <= tr.maxY + 0.5f) {
                splitParent_[j] = t;
                pairs_.push_back({t, j});
            }
        }
    }
    if (pairs_.empty()) return;
    std::sort(pairs_.begin(), pairs_.end());
    for (size_t a = 0; a < pairs_.size();) {
        const int t = pairs_[a].first;
        int keep = trackGlob_[t];
        size_t b = a;
        for (; b < pairs_.size() && pairs_[b].first == t; ++b)
            if (globs[pairs_[b].second].pixels > globs[keep].pixels) keep = pairs_[b].second;
        const int was = trackGlob_[t];
        if (keep != was) {
            globTrack_[was] = -1;
            splitParent_[was] = t;
            splitParent_[keep] = -1;
            trackGlob_[t] = keep;
            globTrack_[keep] = t;
        }
        event_[t] = 1;
        a = b;
    }
}

void Tracker::update(const Detection* globs, int count, double time)
{
    if (count < 0 || !globs) count = 0;
    merges_.clear();
    const int n = int(tracks_.size());
    for (Track& t : tracks_) {
        double dt = time - t.time;
        if (!(dt > 0.0)) dt = 0.0;
        t.px = float(t.x + t.vx * dt);
        t.py = float(t.y + t.vy * dt);
    }
    ended_.assign(n, 0);
    event_.assign(n, 0);
    match(globs, count);
    applyMerges(globs);
    applySplits(globs, count);
    for (int j = 0; j < count; ++j)
        if (splitParent_[j] >= 0) splitParent_[j] = tracks_[splitParent_[j]].id;

    // Matched tracks take their glob; the others miss a frame, or end.
    size_t kept = 0;
    for (int t = 0; t < n; ++t) {
        if (ended_[t]) continue;
        Track tr = tracks_[t];
        const int j = trackGlob_[t];
        tr.glob = j;
        tr.fresh = false;
        if (j < 0) {
            if (tr.id == 0 || tr.missed >= settings_.keep) continue;
            ++tr.missed;
            tr.hits = 0;
        } else {
            const Detection& d = globs[j];
            const double dt = time - tr.time;
            // A merge or a split moves the centre by more than the glob moved: no velocity
            // is measured on that frame.
            if (dt > 0.0 && !event_[t]) {
                const float mx = float((d.x - tr.x) / dt), my = float((d.y - tr.y) / dt);
                if (tr.moving) {
                    tr.vx += kVelocityGain * (mx - tr.vx);
                    tr.vy += kVelocityGain * (my - tr.vy);
                } else {
                    tr.vx = mx;
                    tr.vy = my;
                    tr.moving = true;
                }
            }
            if (dt > 0.0) tr.time = time;
            seeGlob(tr, d);
        }
        tracks_[kept++] = tr;
    }
    tracks_.resize(kept);

    // Globs that no track took start tracks of their own.
    for (int j = 0; j < count; ++j) {
        if (globTrack_[j] >= 0 || !std::isfinite(centres_[2 * j])) continue;
        Track tr{};
        tr.x = globs[j].x;
        tr.y = globs[j].y;
        tr.time = time;
        tr.glob = j;
        tr.splitFrom = std::max(0, splitParent_[j]);
        seeGlob(tr, globs[j]);
        tracks_.push_back(tr);
    }

    out_.clear();
    for (Track& tr : tracks_) {
        if (tr.id == 0) continue;
        TrackedGlob g;
        g.id = tr.id;
        g.detection = tr.glob;
        g.x = tr.glob >= 0 ? tr.x : tr.px;
        g.y = tr.glob >= 0 ? tr.y : tr.py;
        g.vx = tr.vx;
        g.vy = tr.vy;
        g.missed = tr.missed;
        g.splitFrom = tr.fresh ? tr.splitFrom : 0;
        if (tr.fresh) tr.splitFrom = 0;
        out_.push_back(g);
    }
}

void Tracker::seeGlob(Track& tr, const Detection& d)
{
    tr.x = d.x;
    tr.y = d.y;
    tr.pixels = d.pixels;
    tr.minX = d.minX;
    tr.minY = d.minY;
    tr.maxX = d.maxX;
    tr.maxY = d.maxY;
    tr.missed = 0;
    ++tr.hits;
    if (tr.id == 0 && tr.hits >= settings_.minHits) {
        tr.id = ++lastId_;
        tr.fresh = true;
    }
}
