#include "tracker.h"

#include <algorithm>
#include <cmath>

#include "vistel.h"

namespace {

// Weight of a new velocity measurement against the running estimate.
const float kVelocityGain = 0.5f;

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
    candidateStart_.resize(size_t(n) + 1);
    candidateStart_[0] = 0;
    candidate_.resize(size_t(n) * kCandidates);
    candidateCost_.resize(size_t(n) * kCandidates);
    int pairs = 0, rowTracks = 0;
    for (int t = 0; t < n; ++t) {
        const int found = grid_.nearest(tracks_[t].px, tracks_[t].py, jump, kCandidates,
            candidate_.data() + pairs, candidateCost_.data() + pairs);
        pairs += found;
        rowTracks += found > 0;
        candidateStart_[t + 1] = pairs;
    }
    if (pairs == 0) return;

    // One table for the whole frame: tracks that share no candidate never meet in a
    // search, so solving them together costs no more than solving them apart. Its rows
    // are the smaller side, since the rows that end without a column search longest: the
    // tracks, or the globs choosing among the tracks (with more tracks than globs, as when
    // tracks are kept while missing).
    globStart_.assign(size_t(count) + 1, 0);
    for (int k = 0; k < pairs; ++k) ++globStart_[candidate_[k] + 1];
    int rowGlobs = 0;
    for (int j = 0; j < count; ++j) {
        rowGlobs += globStart_[j + 1] > 0;
        globStart_[j + 1] += globStart_[j];
    }
    const float unassigned = jump * jump; // a gated pair never costs more than leaving it
    result_.resize(std::max(n, count));
    if (rowTracks <= rowGlobs) {
        assignment_.solve(n, count, candidateStart_.data(), candidate_.data(),
            candidateCost_.data(), unassigned, result_.data());
        for (int t = 0; t < n; ++t) {
            const int j = result_[t];
            if (j < 0) continue;
            trackGlob_[t] = j;
            globTrack_[j] = t;
        }
        return;
    }
    globTrackList_.resize(pairs);
    globCost_.resize(pairs);
    fill_.assign(globStart_.begin(), globStart_.end() - 1);
    for (int t = 0; t < n; ++t)
        for (int k = candidateStart_[t]; k < candidateStart_[t + 1]; ++k) {
            const int at = fill_[candidate_[k]]++;
            globTrackList_[at] = t;
            globCost_[at] = candidateCost_[k];
        }
    assignment_.solve(count, n, globStart_.data(), globTrackList_.data(), globCost_.data(),
        unassigned, result_.data());
    for (int j = 0; j < count; ++j) {
        const int t = result_[j];
        if (t < 0) continue;
        trackGlob_[t] = j;
        globTrack_[j] = t;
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
