#include "tracker.h"

#include <algorithm>
#include <cmath>

#include "vistel.h"

namespace {

// Weight of a new velocity measurement against the running estimate.
const float kVelocityGain = 0.5f;
// A prediction this near a detection's box counts as inside it, pixels.
const float kBoxMargin = 2.0f;
// A track that stays within this distance of one place is still, pixels.
const float kStillRadius = 3.0f;
const double kPi = 3.14159265358979;

bool inBox(const Detection& d, float x, float y, float margin = 0.5f)
{
    return x >= d.minX - margin && x <= d.maxX + margin && y >= d.minY - margin &&
        y <= d.maxY + margin;
}

float clampTo(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Whether std::hypot(dx, dy) > r, with the library call only near the edge: the hypot of
// floats is their exact length rounded, and lies between the larger side and the sum.
bool fartherThan(float dx, float dy, float r)
{
    const float ax = std::fabs(dx), ay = std::fabs(dy);
    if (ax + ay <= r) return false;
    if (ax > r || ay > r) return true;
    return std::hypot(dx, dy) > r;
}

// std::lround of a box side, without the library call: a float's fraction is exact, so
// halfway cases go away from zero as there.
int roundToInt(float v)
{
    const float whole = std::trunc(v), part = v - whole;
    return int(whole) + (part >= 0.5f) - (part <= -0.5f);
}

double smoothingFactor(double dt, double cutoff)
{
    const double tau = 1.0 / (2.0 * kPi * cutoff);
    return 1.0 / (1.0 + tau / dt);
}

// A cell size for finding the nearest of count points (x, y interleaved; those that are
// not finite left out) within jump: about two spacings of the points, which keeps a query
// to its own cell and the eight around it whatever the density.
float cellSizeFor(const float* xy, int count, float jump)
{
    const PointBounds b = finiteBounds(xy, count);
    const float spacing = b.count > 0
        ? std::sqrt((b.maxX - b.minX + 1.0f) * (b.maxY - b.minY + 1.0f) / float(b.count))
        : jump;
    return std::max(1.0f, std::min(std::max(jump, 1.0f), 2.0f * spacing));
}

// Settings out of range taken as the nearest ones in range (NaN as the lowest).
TrackerSettings usable(TrackerSettings s)
{
    if (!(s.maxJump >= 0.0f)) s.maxJump = 0.0f;
    if (s.minHits < 1) s.minHits = 1;
    if (s.keep < 0) s.keep = 0;
    if (s.maxOccluded < 0) s.maxOccluded = 0;
    if (!(s.smoothCutoff > 0.0f)) s.smoothCutoff = 0.0f;
    if (!(s.smoothBeta >= 0.0f)) s.smoothBeta = 0.0f;
    if (s.exactLimit < 1) s.exactLimit = 1;
    return s;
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

double OneEuro::filter(double x, double dt, double minCutoff, double beta)
{
    if (!started || !(dt > 0.0)) {
        if (!started) speed = 0;
        started = true;
        value = x;
        return value;
    }
    const double dx = (x - value) / dt;
    speed += smoothingFactor(dt, 1.0) * (dx - speed); // the speed at a cut-off of 1 Hz
    const double cutoff = minCutoff + beta * std::fabs(speed);
    value += smoothingFactor(dt, cutoff) * (x - value);
    return value;
}

Tracker::Tracker(const TrackerSettings& settings)
    : settings_(usable(settings))
{
}

void Tracker::setSettings(const TrackerSettings& settings)
{
    const bool smoothed = settings_.smoothCutoff > 0.0f;
    settings_ = usable(settings);
    // Smoothing turned on starts every track's filters from its next centre.
    if (settings_.smoothCutoff > 0.0f && !smoothed) smoothing_.assign(tracks_.size(), Smoothing{});
    if (!(settings_.smoothCutoff > 0.0f)) smoothing_.clear();
}

void Tracker::reset()
{
    tracks_.clear();
    smoothing_.clear();
    out_.clear();
    merges_.clear();
}

// Each track's nearest usable detections within the gate: candidateStart_, candidate_,
// candidateCost_; centres_ holds the detections' centres (NaN for unusable ones).
void Tracker::gatherCandidates(int count)
{
    const int n = int(tracks_.size());
    const float jump = settings_.maxJump;
    grid_.build(centres_.data(), count, cellSizeFor(centres_.data(), count, jump));
    // Each prediction's candidates in its own kCandidates places, then packed.
    found_.resize(n);
    candidate_.resize(size_t(n) * kCandidates);
    candidateCost_.resize(size_t(n) * kCandidates);
    grid_.nearestEach(predicted_.data(), n, jump, kCandidates, found_.data(), candidate_.data(),
        candidateCost_.data());
    candidateStart_.resize(size_t(n) + 1);
    int pairs = 0;
    for (int t = 0; t < n; ++t) {
        candidateStart_[t] = pairs;
        for (int i = t * kCandidates, end = i + found_[t]; i < end; ++i, ++pairs) {
            candidate_[pairs] = candidate_[i];
            candidateCost_[pairs] = candidateCost_[i];
        }
    }
    candidateStart_[n] = pairs;
}

// In groups matched by offers, the detections left over take the tracks left over by the
// same gate, each detection offering itself to its nearest few: there a detection's nearest
// tracks have often taken others, and every detection left over would start a track of
// its own.
void Tracker::matchLeftovers(int count)
{
    if (!assignment_.usedOffers()) return;
    Leftovers& left = left_;
    left.globs.clear();
    left.globXY.clear();
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int j = 0; j < count; ++j) {
        const float x = centres_[2 * j], y = centres_[2 * j + 1];
        if (globTrack_[j] >= 0 || !std::isfinite(x) || assignment_.columnSolvedExactly(j)) continue;
        left.globs.push_back(j);
        left.globXY.push_back(x);
        left.globXY.push_back(y);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const int rows = int(left.globs.size());
    if (rows == 0) return;
    // The tracks left over whose predictions can reach one of those detections.
    const float jump = settings_.maxJump;
    left.tracks.clear();
    left.trackXY.clear();
    const int n = int(tracks_.size());
    for (int t = 0; t < n; ++t) {
        const float x = predicted_[2 * t], y = predicted_[2 * t + 1];
        if (trackGlob_[t] >= 0 || assignment_.rowSolvedExactly(t)) continue;
        if (!(x >= minX - jump && x <= maxX + jump && y >= minY - jump && y <= maxY + jump))
            continue;
        left.tracks.push_back(t);
        left.trackXY.push_back(x);
        left.trackXY.push_back(y);
    }
    const int columns = int(left.tracks.size());
    if (columns == 0) return;
    left.grid.build(left.trackXY.data(), columns, cellSizeFor(left.trackXY.data(), columns, jump));
    left.found.resize(rows);
    left.candidate.resize(size_t(rows) * kCandidates);
    left.cost.resize(size_t(rows) * kCandidates);
    left.grid.nearestEach(left.globXY.data(), rows, jump, kCandidates, left.found.data(),
        left.candidate.data(), left.cost.data());
    left.start.resize(size_t(rows) + 1);
    int pairs = 0;
    for (int r = 0; r < rows; ++r) {
        left.start[r] = pairs;
        for (int i = r * kCandidates, end = i + left.found[r]; i < end; ++i, ++pairs) {
            left.candidate[pairs] = left.candidate[i];
            left.cost[pairs] = left.cost[i];
        }
    }
    left.start[rows] = pairs;
    if (pairs == 0) return;
    left.result.resize(rows);
    assignment_.solveByOffers(rows, columns, left.start.data(), left.candidate.data(),
        left.cost.data(), jump * jump, left.result.data());
    for (int r = 0; r < rows; ++r) {
        if (left.result[r] < 0) continue;
        const int t = left.tracks[left.result[r]], j = left.globs[r];
        trackGlob_[t] = j;
        globTrack_[j] = t;
    }
}

// Fills trackGlob_ and globTrack_ with the gated assignment.
void Tracker::match(const Detection* globs, int count)
{
    const int n = int(tracks_.size());
    trackGlob_.assign(n, -1);
    globTrack_.assign(count, -1);
    centres_.resize(2 * size_t(count));
    for (int j = 0; j < count; ++j) {
        const bool finite = std::isfinite(globs[j].x) && std::isfinite(globs[j].y);
        // Left out of the grid: never matched, never a track.
        centres_[2 * j] = finite ? globs[j].x : NAN;
        centres_[2 * j + 1] = finite ? globs[j].y : NAN;
    }
    gatherCandidates(count);
    const int pairs = candidateStart_[n];
    if (pairs == 0) return;

    // One table for the whole frame: tracks that share no candidate never meet in a
    // search, so solving them together costs no more than solving them apart. The solver
    // takes the smaller side as rows: the tracks, or the detections choosing among the
    // tracks (with more tracks than detections, as when tracks are kept while missing).
    const float jump = settings_.maxJump;
    const float unassigned = jump * jump; // a gated pair never costs more than leaving it
    assignment_.solveInGroups(n, count, candidateStart_.data(), candidate_.data(),
        candidateCost_.data(), unassigned, settings_.exactLimit, trackGlob_.data());
    for (int t = 0; t < n; ++t)
        if (trackGlob_[t] >= 0) globTrack_[trackGlob_[t]] = t;
    matchLeftovers(count);
}

// One pass over the tracks after the matching, for each track in turn:
// Occlusion: a track with an id that found no detection, was seen or occluded last frame,
// and whose prediction lies in the box of a detection another track with an id took, is
// occluded inside it.
// Split: a detection that no track took, with its centre in the last box of a track with
// an id seen last frame (and not occluded now), split from that track's glob. That track
// keeps the part the assignment gave it and measures no velocity on this frame (its centre
// jumps with the parting).
void Tracker::findOcclusionsAndSplits(const Detection* globs, int count)
{
    const int n = int(tracks_.size());
    // The id of the track that took each detection, 0 for none: read here for every
    // candidate, so kept beside the detections rather than looked up among the tracks.
    ownerId_.assign(count, 0);
    for (int t = 0; t < n; ++t)
        if (trackGlob_[t] >= 0) ownerId_[trackGlob_[t]] = trackId_[t];
    splitParent_.assign(count, -1);
    for (int t = 0; t < n; ++t) {
        Track& tr = tracks_[t];
        tr.occludedIn = -1;
        if (tr.id == 0 || tr.missed != 0) continue;
        const int k0 = candidateStart_[t], k1 = candidateStart_[t + 1];
        if (trackGlob_[t] < 0 && tr.occluded < settings_.maxOccluded) {
            for (int k = k0; k < k1; ++k) {
                const int j = candidate_[k];
                if (ownerId_[j] != 0 && inBox(globs[j], tr.px, tr.py, kBoxMargin)) {
                    tr.occludedIn = j;
                    shared_[j] = 1;
                    merges_.push_back({tr.id, ownerId_[j]});
                    break;
                }
            }
        }
        if (tr.occludedIn >= 0) continue;
        for (int k = k0; k < k1; ++k) {
            const int j = candidate_[k];
            if (globTrack_[j] >= 0 || splitParent_[j] >= 0) continue;
            const Detection& d = globs[j];
            if (d.x >= tr.minX - 0.5f && d.x <= tr.maxX + 0.5f && d.y >= tr.minY - 0.5f &&
                d.y <= tr.maxY + 0.5f) {
                splitParent_[j] = tr.id;
                event_[t] = 1;
            }
        }
    }
}

// Moves a track to its prediction, as of time.
void Tracker::advance(Track& tr, double time)
{
    tr.x = tr.px;
    tr.y = tr.py;
    if (time > tr.time) tr.time = time;
}

void Tracker::update(const Detection* globs, int count, double time)
{
    if (count < 0 || !globs) count = 0;
    merges_.clear();
    const int n = int(tracks_.size());
    predicted_.resize(2 * size_t(n));
    trackId_.resize(n);
    for (int i = 0; i < n; ++i) {
        Track& t = tracks_[i];
        double dt = time - t.time;
        if (!(dt > 0.0)) dt = 0.0;
        t.px = float(t.x + t.vx * dt);
        t.py = float(t.y + t.vy * dt);
        predicted_[2 * i] = t.px;
        predicted_[2 * i + 1] = t.py;
        trackId_[i] = t.id;
    }
    event_.assign(n, 0);
    shared_.assign(count, 0);
    match(globs, count);
    findOcclusionsAndSplits(globs, count);

    // Matched tracks take their detection; occluded ones and the owners of their
    // detections move on their predictions; the others miss a frame, or end. Tracks are
    // updated where they are and moved down over the ended ones; those with an id are
    // reported in their order.
    out_.clear();
    const bool smooth = settings_.smoothCutoff > 0.0f;
    size_t kept = 0;
    for (int t = 0; t < n; ++t) {
        Track& tr = tracks_[t];
        const int j = trackGlob_[t];
        tr.glob = j;
        tr.fresh = false;
        if (tr.occludedIn >= 0) {
            const Detection& d = globs[tr.occludedIn];
            tr.px = clampTo(tr.px, float(d.minX), float(d.maxX));
            tr.py = clampTo(tr.py, float(d.minY), float(d.maxY));
            advance(tr, time);
            ++tr.occluded;
            tr.grouped = true;
        } else if (j < 0) {
            if (tr.id == 0 || tr.missed >= settings_.keep) continue;
            ++tr.missed;
            tr.hits = 0;
            tr.occluded = 0;
            tr.grouped = false;
        } else if (shared_[j]) {
            const Detection& d = globs[j];
            tr.px = clampTo(tr.px, float(d.minX), float(d.maxX));
            tr.py = clampTo(tr.py, float(d.minY), float(d.maxY));
            advance(tr, time);
            tr.minX = d.minX;
            tr.minY = d.minY;
            tr.maxX = d.maxX;
            tr.maxY = d.maxY;
            tr.missed = 0;
            tr.occluded = 0;
            ++tr.hits;
            tr.grouped = true;
        } else {
            const Detection& d = globs[j];
            const double dt = time - tr.time;
            // A split moves the centre by more than the glob moved, and the centre of a
            // group's detection was nobody's: no velocity is measured on such a frame.
            if (dt > 0.0 && !event_[t] && !tr.grouped) {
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
            tr.grouped = false;
            tr.occluded = 0;
            seeGlob(tr, d);
        }
        if (fartherThan(tr.x - tr.anchorX, tr.y - tr.anchorY, kStillRadius)) {
            tr.anchorX = tr.x;
            tr.anchorY = tr.y;
            tr.stillSince = time;
            tr.moved = true;
        }
        if (kept != size_t(t)) {
            tracks_[kept] = tr;
            if (smooth) smoothing_[kept] = smoothing_[t];
        }
        if (tr.id != 0) report(tracks_[kept], smooth ? &smoothing_[kept] : nullptr, globs, time);
        ++kept;
    }
    tracks_.resize(kept);
    if (smooth) smoothing_.resize(kept);

    // Detections that no track took start tracks of their own.
    for (int j = 0; j < count; ++j) {
        if (globTrack_[j] >= 0 || !std::isfinite(centres_[2 * j])) continue;
        Track tr{};
        tr.x = globs[j].x;
        tr.y = globs[j].y;
        tr.time = time;
        tr.glob = j;
        tr.occludedIn = -1;
        tr.splitFrom = std::max(0, splitParent_[j]);
        tr.anchorX = tr.x;
        tr.anchorY = tr.y;
        tr.stillSince = time;
        seeGlob(tr, globs[j]);
        tracks_.push_back(tr);
        if (smooth) smoothing_.push_back(Smoothing{});
        if (tr.id != 0) report(tracks_.back(), smooth ? &smoothing_.back() : nullptr, globs, time);
    }
}

// The record of a track with an id after its frame.
void Tracker::report(Track& tr, Smoothing* smoothing, const Detection* globs, double time)
{
    TrackedGlob g;
    g.id = tr.id;
    g.detection = tr.glob;
    g.occludedIn = tr.occludedIn;
    const bool onPrediction = tr.glob < 0 && tr.occludedIn < 0;
    g.x = onPrediction ? tr.px : tr.x;
    g.y = onPrediction ? tr.py : tr.y;
    g.vx = tr.vx;
    g.vy = tr.vy;
    g.missed = tr.missed;
    g.splitFrom = tr.fresh ? tr.splitFrom : 0;
    if (tr.fresh) tr.splitFrom = 0;
    if (tr.occludedIn >= 0) {
        const Detection& d = globs[tr.occludedIn];
        g.minX = d.minX;
        g.minY = d.minY;
        g.maxX = d.maxX;
        g.maxY = d.maxY;
    } else if (tr.glob >= 0) {
        g.minX = tr.minX;
        g.minY = tr.minY;
        g.maxX = tr.maxX;
        g.maxY = tr.maxY;
    } else {
        // The box goes with the track while it has no detection of its own.
        const float shiftX = g.x - tr.x, shiftY = g.y - tr.y;
        g.minX = roundToInt(tr.minX + shiftX);
        g.maxX = roundToInt(tr.maxX + shiftX);
        g.minY = roundToInt(tr.minY + shiftY);
        g.maxY = roundToInt(tr.maxY + shiftY);
    }
    g.still = float(std::max(0.0, time - tr.stillSince));
    g.moved = tr.moved;
    g.sx = g.x;
    g.sy = g.y;
    if (smoothing) smoothCentre(*smoothing, tr, time, g);
    out_.push_back(g);
}

// The reported centre through the track's One Euro filters: a centre seen (or occluded)
// feeds them; a prediction moves their last value along with it.
void Tracker::smoothCentre(Smoothing& s, const Track& tr, double time, TrackedGlob& g) const
{
    if (g.missed == 0) {
        const double dt = time - s.time;
        const bool first = !s.x.started;
        g.sx =
            float(s.x.filter(g.x, first ? 0.0 : dt, settings_.smoothCutoff, settings_.smoothBeta));
        g.sy =
            float(s.y.filter(g.y, first ? 0.0 : dt, settings_.smoothCutoff, settings_.smoothBeta));
        s.time = time;
    } else if (s.x.started) {
        g.sx = float(s.x.value + (g.x - tr.x));
        g.sy = float(s.y.value + (g.y - tr.y));
    }
}

void Tracker::seeGlob(Track& tr, const Detection& d)
{
    tr.x = d.x;
    tr.y = d.y;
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
