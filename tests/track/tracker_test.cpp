// The tracker on synthetic glob sequences: crossing at speed, splits and merges, vanishing
// and returning, minHits, and ids that are never reused.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "dense_assignment.h"
#include "tracker.h"
#include "vistel.h"

namespace {

const double kFrame = 1.0 / 30.0;

// A square glob of side `size` centred on (x, y), with `pixels` pixels.
Detection glob(float x, float y, int pixels = 40, int size = 6)
{
    const int half = size / 2;
    Detection d;
    d.minX = int(std::lround(x)) - half;
    d.maxX = d.minX + size - 1;
    d.minY = int(std::lround(y)) - half;
    d.maxY = d.minY + size - 1;
    d.x = (d.minX + d.maxX) * 0.5f;
    d.y = (d.minY + d.maxY) * 0.5f;
    d.pixels = pixels;
    return d;
}

// The id the tracker gave glob j of the last frame, 0 for none.
int idOf(const Tracker& t, int j)
{
    for (const TrackedGlob& g : t.globs())
        if (g.detection == j) return g.id;
    return 0;
}

const TrackedGlob* byId(const Tracker& t, int id)
{
    for (const TrackedGlob& g : t.globs())
        if (g.id == id) return &g;
    return nullptr;
}

} // namespace

TEST(Tracker, CrossingAtSpeedKeepsIds)
{
    // A runs right and B left, 30 pixels a frame, 8 rows apart. On frame 4, A's last
    // centre is nearer to B's new centre than to its own: matching on the last positions
    // would swap them there.
    const auto a = [](int k) { return glob(40.0f + 30 * k, 100); };
    const auto b = [](int k) { return glob(275.0f - 30 * k, 108); };
    const auto dist = [](const Detection& p, const Detection& q) {
        return std::hypot(p.x - q.x, p.y - q.y);
    };
    ASSERT_LT(dist(a(3), b(4)), dist(a(3), a(4))); // the trap is there

    for (float jump : {64.0f, 40.0f}) {
        SCOPED_TRACE(jump);
        Tracker t({jump, 1, 5});
        int idA = 0, idB = 0;
        for (int k = 0; k < 9; ++k) {
            // The order of the globs in the frame changes too.
            const std::vector<Detection> f =
                k % 2 ? std::vector<Detection>{b(k), a(k)} : std::vector<Detection>{a(k), b(k)};
            t.update(f.data(), 2, k * kFrame);
            const int ja = k % 2 ? 1 : 0, jb = 1 - ja;
            if (k == 0) {
                idA = idOf(t, ja);
                idB = idOf(t, jb);
                ASSERT_NE(idA, 0);
                ASSERT_NE(idB, 0);
                ASSERT_NE(idA, idB);
            }
            for (const TrackedGlob& g : t.globs()) EXPECT_EQ(g.splitFrom, 0);
            EXPECT_EQ(idOf(t, ja), idA) << "frame " << k;
            EXPECT_EQ(idOf(t, jb), idB) << "frame " << k;
        }
        EXPECT_EQ(t.lastId(), 2);
        // Velocity in pixels per second.
        EXPECT_NEAR(byId(t, idA)->vx, 30 / kFrame, 1.0);
        EXPECT_NEAR(byId(t, idB)->vx, -30 / kFrame, 1.0);
        EXPECT_NEAR(byId(t, idA)->vy, 0, 1e-3);
    }
}

TEST(Tracker, SplitGoesByPredictionAndMergedTracksStayOccluded)
{
    Tracker t({64, 1, 3});
    // One glob of 200 pixels, 30 x 20, moving 2 pixels a frame to the right.
    double time = 0;
    auto frame = [&](std::vector<Detection> f) {
        t.update(f.data(), int(f.size()), time);
        time += kFrame;
        return f;
    };
    for (int k = 0; k < 4; ++k) frame({glob(100.0f + 2 * k, 100, 200, 30)});
    const int parent = idOf(t, 0);
    ASSERT_EQ(parent, 1);

    // It splits: the small part lies right on the prediction, the large one 9 pixels
    // left of it; both centres lie in the last box. The prediction decides, not the size.
    frame({glob(108, 100, 60, 8), glob(99, 100, 120, 12)});
    EXPECT_EQ(idOf(t, 0), parent) << "the part on the prediction keeps the id";
    const int child = idOf(t, 1);
    EXPECT_EQ(child, 2);
    EXPECT_EQ(byId(t, child)->splitFrom, parent);
    EXPECT_EQ(byId(t, parent)->splitFrom, 0);
    EXPECT_TRUE(t.merges().empty());

    // The parts drift apart, then together again.
    float left = 99, right = 108;
    for (int k = 0; k < 3; ++k) {
        left -= 3;
        right += 3;
        frame({glob(right, 100, 60, 8), glob(left, 100, 120, 12)});
        EXPECT_EQ(idOf(t, 0), parent);
        EXPECT_EQ(idOf(t, 1), child);
        EXPECT_EQ(byId(t, child)->splitFrom, 0) << "split_from only on the first frame";
    }
    // They merge into one glob whose box holds both predictions: one track has the glob,
    // the other stays alive, occluded inside it, on its prediction.
    const TrackedGlob* p = byId(t, parent);
    const TrackedGlob* c = byId(t, child);
    const float pp = p->x + p->vx * float(kFrame), pc = c->x + c->vx * float(kFrame);
    Detection merged{0, 100, int(std::floor(pc)) - 8, 90, int(std::ceil(pp)) + 6, 110, 180};
    merged.x = (merged.minX + merged.maxX) * 0.5f;
    frame({merged});
    ASSERT_EQ(t.globs().size(), 2u);
    ASSERT_EQ(t.merges().size(), 1u);
    const int owner = idOf(t, 0);
    const int hidden = t.merges()[0].id;
    EXPECT_EQ(t.merges()[0].into, owner);
    EXPECT_EQ(std::set<int>({owner, hidden}), std::set<int>({parent, child}));
    EXPECT_EQ(byId(t, hidden)->occludedIn, 0);
    EXPECT_EQ(byId(t, hidden)->detection, -1);
    EXPECT_EQ(byId(t, hidden)->missed, 0);
    EXPECT_NEAR(byId(t, parent)->x, pp, 0.5f) << "each moves on its prediction";
    EXPECT_NEAR(byId(t, child)->x, pc, 0.5f);

    // They part again where their predictions say: each id goes on its own way.
    frame({glob(pp + 3, 100, 60, 8), glob(pc - 3, 100, 120, 12)});
    EXPECT_TRUE(t.merges().empty());
    EXPECT_EQ(idOf(t, 0), parent);
    EXPECT_EQ(idOf(t, 1), child);
    EXPECT_EQ(t.lastId(), 2);
}

TEST(Tracker, EqualGlobsMeetingHeadOnKeepTheirIdsAndVelocities)
{
    // Two equal globs run at each other along one line, 2 pixels a frame, and are one glob
    // for as long as they overlap (its centre still in the middle, so it carries no
    // motion), then part.
    for (const int keep : {0, 5}) {
        SCOPED_TRACE(keep);
        Tracker t({40, 3, keep});
        int idA = 0, idB = 0, occludedFrames = 0;
        for (int k = 0; k < 60; ++k) {
            const float a = 60.0f + 2 * k, b = 180.0f - 2 * k;
            std::vector<Detection> f;
            if (std::fabs(a - b) >= 12) {
                f.push_back(glob(a, 100, 100, 10));
                f.push_back(glob(b, 100, 100, 10));
            } else {
                Detection m = glob((a + b) / 2, 100, 180, 10);
                m.minX = int(std::min(a, b)) - 5;
                m.maxX = int(std::max(a, b)) + 5;
                f.push_back(m);
            }
            t.update(f.data(), int(f.size()), k * kFrame);
            if (k == 5) {
                idA = idOf(t, 0);
                idB = idOf(t, 1);
                ASSERT_NE(idA, 0);
                ASSERT_NE(idB, 0);
            }
            if (f.size() == 1 && k > 5) {
                ASSERT_EQ(t.globs().size(), 2u) << "frame " << k;
                ++occludedFrames;
                EXPECT_NEAR(byId(t, idA)->vx, 2 / kFrame, 1.0) << "frame " << k;
                EXPECT_NEAR(byId(t, idB)->vx, -2 / kFrame, 1.0) << "frame " << k;
            }
            if (f.size() == 2 && k > 5) {
                EXPECT_EQ(idOf(t, 0), idA) << "frame " << k;
                EXPECT_EQ(idOf(t, 1), idB) << "frame " << k;
            }
        }
        EXPECT_GT(occludedFrames, 4);
        EXPECT_EQ(t.lastId(), 2);
    }
}

TEST(Tracker, OneEuroSmoothingSteadiesAStillCentreAndFollowsAMovingOne)
{
    // A still glob whose centre jitters by a pixel, then one moving 6 pixels a frame.
    TrackerSettings s{64, 1, 5};
    s.smoothCutoff = 1.0f;
    s.smoothBeta = 0.05f;
    Tracker t(s);
    float rawLow = 1e9f, rawHigh = -1e9f, low = 1e9f, high = -1e9f;
    for (int k = 0; k < 60; ++k) {
        const Detection d = glob(100.0f + (k % 2 ? 1.0f : -1.0f), 100);
        t.update(&d, 1, k * kFrame);
        const TrackedGlob& g = t.globs()[0];
        if (k >= 30) {
            rawLow = std::min(rawLow, g.x);
            rawHigh = std::max(rawHigh, g.x);
            low = std::min(low, g.sx);
            high = std::max(high, g.sx);
        }
    }
    const float rawSpread = rawHigh - rawLow, smoothSpread = high - low;
    EXPECT_GE(rawSpread, 1.5f);
    EXPECT_LT(smoothSpread, 0.25 * rawSpread);
    float lag = 0;
    for (int k = 60; k < 90; ++k) {
        const Detection d = glob(100.0f + 6 * (k - 60), 100);
        t.update(&d, 1, k * kFrame);
        lag = std::fabs(t.globs()[0].x - t.globs()[0].sx);
    }
    EXPECT_LT(lag, 6.0f) << "at speed, less than a frame's motion behind";
    // Off: the smoothed centre is the centre.
    Tracker plain({64, 1, 5});
    const Detection d = glob(50, 50);
    plain.update(&d, 1, 0);
    EXPECT_EQ(plain.globs()[0].sx, plain.globs()[0].x);
}

TEST(Tracker, VanishedGlobKeepsItsIdWithinKeepFrames)
{
    struct Case {
        int keep, gone;
        bool sameId;
    };
    for (const Case c : {Case{3, 1, true}, Case{3, 3, true}, Case{3, 4, false}, Case{0, 1, false},
             Case{5, 5, true}}) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep << ", gone " << c.gone);
        Tracker t({64, 1, c.keep});
        // Moving 5 pixels a frame; an unrelated glob stays still elsewhere.
        const auto at = [](int k) { return glob(50.0f + 5 * k, 60); };
        const Detection still = glob(250, 200);
        int k = 0;
        for (; k < 5; ++k) {
            const Detection f[2] = {at(k), still};
            t.update(f, 2, k * kFrame);
        }
        const int id = idOf(t, 0);
        for (int g = 0; g < c.gone; ++g, ++k) {
            t.update(&still, 1, k * kFrame);
            const TrackedGlob* missing = byId(t, id);
            if (g < c.keep) {
                ASSERT_NE(missing, nullptr);
                EXPECT_EQ(missing->detection, -1);
                EXPECT_EQ(missing->missed, g + 1);
                // Reported at its prediction.
                EXPECT_NEAR(missing->x, at(k).x, 0.5);
            } else {
                EXPECT_EQ(missing, nullptr);
            }
        }
        // It comes back where its velocity says it should be.
        const Detection f[2] = {at(k), still};
        t.update(f, 2, k * kFrame);
        if (c.sameId) {
            EXPECT_EQ(idOf(t, 0), id);
        } else {
            EXPECT_EQ(idOf(t, 0), t.lastId());
            EXPECT_GT(idOf(t, 0), id);
        }
        EXPECT_EQ(byId(t, idOf(t, 1))->missed, 0);
    }
}

TEST(Tracker, SettingsChangedMidRunKeepTheTracks)
{
    // Two globs moving right; one leaves after the change.
    Tracker t({64, 3, 10});
    const auto at = [](int k, float y) { return glob(50.0f + 4 * k, y); };
    int k = 0;
    for (; k < 6; ++k) {
        const Detection f[2] = {at(k, 60), at(k, 160)};
        t.update(f, 2, k * kFrame);
    }
    ASSERT_EQ(t.globs().size(), 2u);
    const int first = idOf(t, 0), second = idOf(t, 1);

    TrackerSettings s = t.settings();
    s.keep = 0;
    s.minHits = 1;
    s.smoothCutoff = 1.0f;
    s.smoothBeta = 0.0f;
    t.setSettings(s);
    EXPECT_EQ(t.settings().keep, 0);
    // The first glob jitters by a pixel, the second is gone, a third appears.
    for (int n = 0; n < 4; ++n, ++k) {
        const Detection f[2] = {at(k, n % 2 ? 61.0f : 59.0f), glob(300, 200)};
        t.update(f, 2, k * kFrame);
        EXPECT_EQ(idOf(t, 0), first) << "a track goes on under new settings";
        EXPECT_EQ(byId(t, second), nullptr) << "missing beyond the new keep";
        EXPECT_EQ(idOf(t, 1), t.lastId()) << "an id at its first sighting";
    }
    const TrackedGlob& g = *byId(t, first);
    EXPECT_NE(g.sy, g.y) << "smoothed from the change on";
    EXPECT_LT(std::fabs(g.sy - 60.0f), 1.0f);

    // Smoothing off again, and settings out of range taken as the nearest in range.
    s.smoothCutoff = 0;
    s.keep = -5;
    t.setSettings(s);
    EXPECT_EQ(t.settings().keep, 0);
    const Detection f[2] = {at(k, 60), glob(300, 200)};
    t.update(f, 2, k * kFrame);
    EXPECT_EQ(idOf(t, 0), first);
    EXPECT_EQ(byId(t, first)->sy, byId(t, first)->y);
}

TEST(Tracker, FarJumpIsANewGlob)
{
    Tracker t({40, 1, 2});
    Detection d = glob(100, 100);
    t.update(&d, 1, 0);
    d = glob(130, 100); // 30 pixels: within the gate
    t.update(&d, 1, kFrame);
    EXPECT_EQ(idOf(t, 0), 1);
    d = glob(130, 100); // predicted at 160: 30 pixels off, still within
    t.update(&d, 1, 2 * kFrame);
    EXPECT_EQ(idOf(t, 0), 1);
    d = glob(230, 100); // far beyond any prediction
    t.update(&d, 1, 3 * kFrame);
    EXPECT_EQ(idOf(t, 0), 2);
    EXPECT_EQ(byId(t, 1)->missed, 1);
}

TEST(Tracker, MinHitsDelaysTheId)
{
    for (int minHits : {1, 2, 3}) {
        SCOPED_TRACE(minHits);
        Tracker t({64, minHits, 2});
        // A flicker seen for minHits - 1 frames never gets an id; a steady glob gets one on
        // its minHits-th frame.
        for (int k = 0; k < 6; ++k) {
            std::vector<Detection> f{glob(100.0f + k, 100)};
            if (k < minHits - 1) f.push_back(glob(200, 50));
            t.update(f.data(), int(f.size()), k * kFrame);
            EXPECT_EQ(idOf(t, 0) != 0, k >= minHits - 1) << "frame " << k;
            if (f.size() > 1) {
                EXPECT_EQ(idOf(t, 1), 0);
            }
        }
        EXPECT_EQ(t.lastId(), 1);
        // A glob that misses a frame before minHits starts counting again.
        Detection d = glob(20, 200);
        t.update(&d, 1, 6 * kFrame);
        t.update(nullptr, 0, 7 * kFrame);
        for (int k = 0; k < minHits; ++k) {
            t.update(&d, 1, (8 + k) * kFrame);
            EXPECT_EQ(idOf(t, 0) != 0, k == minHits - 1);
        }
    }
}

TEST(Tracker, IdsAreNeverReused)
{
    // Random globs: some walk for a while, some flicker, some vanish and return.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0, 320), step(-6, 6);
    std::uniform_int_distribution<int> roll(0, 9);
    struct Walker {
        float x, y;
    };
    std::vector<Walker> walkers;
    Tracker t({24, 2, 3});
    std::map<int, int> lastFrame; // id -> last frame it was reported in
    std::set<int> ended;
    int highest = 0;
    for (int k = 0; k < 400; ++k) {
        if (walkers.size() < 30 && roll(rng) < 4) walkers.push_back({pos(rng), pos(rng) * 0.75f});
        if (!walkers.empty() && roll(rng) < 2)
            walkers.erase(walkers.begin() + roll(rng) % walkers.size());
        std::vector<Detection> f;
        for (Walker& w : walkers) {
            w.x += step(rng);
            w.y += step(rng);
            if (roll(rng) > 0) f.push_back(glob(w.x, w.y, 20 + roll(rng)));
        }
        for (int n = roll(rng) / 3; n > 0; --n) f.push_back(glob(pos(rng), pos(rng) * 0.75f));
        t.update(f.data(), int(f.size()), k * kFrame);

        std::set<int> now;
        std::set<int> globsTaken;
        for (const TrackedGlob& g : t.globs()) {
            ASSERT_GT(g.id, 0);
            ASSERT_TRUE(now.insert(g.id).second) << "id twice in one frame";
            ASSERT_EQ(ended.count(g.id), 0u) << "id " << g.id << " came back on frame " << k;
            if (g.detection >= 0) {
                ASSERT_TRUE(globsTaken.insert(g.detection).second) << "glob taken twice";
            }
            if (!lastFrame.count(g.id)) {
                ASSERT_GT(g.id, highest) << "new ids only grow";
                highest = g.id;
            }
            lastFrame[g.id] = k;
        }
        for (const auto& [id, last] : lastFrame)
            if (last < k && !ended.count(id)) ended.insert(id);
    }
    EXPECT_GT(t.lastId(), 40); // the sequence really made many ids
}

TEST(Tracker, MatchesThePlainAssignmentOnRandomFrames)
{
    // Crowded random frames, where every glob competes with its neighbours (one large group
    // of candidates), their count going up and down so that tracks and globs take turns at
    // being the larger side. Each frame is checked against a plain computation from the
    // last frame's output: every prediction's four nearest globs within the gate by a scan
    // of all globs, then the Hungarian method on the full table. Boxes are empty, so that no
    // merge or split rearranges the matching, and no track is kept while missing, so that
    // every prediction follows from the last output.
    std::mt19937 rng(21);
    const float jump = 12;
    Tracker t({jump, 1, 0});
    std::uniform_real_distribution<float> coord(0, 90), step(-2.5f, 2.5f), unit(0, 1);
    struct Walker {
        float x, y, vx, vy;
    };
    std::vector<Walker> walkers(110);
    for (Walker& w : walkers) w = {coord(rng), coord(rng), step(rng), step(rng)};
    const auto empty = [](float x, float y) {
        Detection d{x, y, 10, 10, 0, 0, 10}; // minX > maxX: holds no point
        return d;
    };
    std::vector<TrackedGlob> before;
    double previous = 0;
    int matched = 0;
    for (int k = 0; k < 24; ++k) {
        const double time = (k + 1) * kFrame;
        std::vector<Detection> f;
        const float seen = k % 3 == 1 ? 0.55f : 0.95f;
        for (Walker& w : walkers) {
            w.x += w.vx + 0.3f * step(rng);
            w.y += w.vy + 0.3f * step(rng);
            if (unit(rng) < seen) f.push_back(empty(w.x, w.y));
        }
        for (int n = k % 3 == 2 ? 40 : 8; n > 0; --n) f.push_back(empty(coord(rng), coord(rng)));

        SparseTable table;
        table.rows = int(before.size());
        table.columns = int(f.size());
        for (const TrackedGlob& g : before) {
            const double dt = time - previous;
            const float px = float(g.x + g.vx * dt), py = float(g.y + g.vy * dt);
            std::vector<std::pair<float, int>> near;
            for (int j = 0; j < int(f.size()); ++j) {
                const float dx = f[j].x - px, dy = f[j].y - py;
                const float d = dx * dx + dy * dy;
                if (d <= jump * jump) near.push_back({d, j});
            }
            std::sort(near.begin(), near.end());
            near.resize(std::min<size_t>(near.size(), Tracker::kCandidates));
            for (const auto& [d, j] : near) {
                table.column.push_back(j);
                table.cost.push_back(d);
            }
            table.start.push_back(int(table.column.size()));
        }
        std::vector<int> plain;
        denseOptimum(table, jump * jump, plain);
        std::vector<int> expected(f.size(), 0); // the id each glob should get, 0 for new
        for (int r = 0; r < table.rows; ++r)
            if (plain[r] >= 0) expected[plain[r]] = before[r].id;

        const int lastId = t.lastId();
        t.update(f.data(), int(f.size()), time);
        for (int j = 0; j < int(f.size()); ++j) {
            const int id = idOf(t, j);
            if (expected[j]) {
                EXPECT_EQ(id, expected[j]) << "frame " << k << " glob " << j;
                ++matched;
            } else {
                EXPECT_GT(id, lastId) << "frame " << k << " glob " << j;
            }
        }
        EXPECT_TRUE(t.merges().empty());
        before = t.globs();
        previous = time;
    }
    EXPECT_GT(matched, 1500); // most globs did continue a track
}

TEST(Tracker, LeftoverDetectionsTakeLeftoverTracksOnlyWhereMatchingIsApproximate)
{
    // Tracks on a line at 0, 10, 20, 30 and one more, F, at 36; then the four come back where
    // they were and a new detection appears at 74. F's four nearest detections all go to
    // the tracks sitting on them; the one at 74 is F's fifth nearest (38 pixels, within
    // the gate) and nobody's candidate. Matched exactly, it starts a track of its own and
    // F goes missing; in a group matched by offers (limit 1) the detections left over look
    // for the tracks left over, and F takes it.
    const auto row = [](std::vector<float> xs) {
        std::vector<Detection> f;
        for (const float x : xs) f.push_back(glob(x, 50));
        return f;
    };
    for (const int limit : {400, 1}) {
        SCOPED_TRACE(limit);
        TrackerSettings settings;
        settings.minHits = 1;
        settings.exactLimit = limit;
        Tracker t(settings);
        const std::vector<Detection> first = row({0, 10, 20, 30, 36});
        t.update(first.data(), 5, 0.0);
        const int f = idOf(t, 4);
        const std::vector<Detection> second = row({0, 10, 20, 30, 74});
        t.update(second.data(), 5, kFrame);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(idOf(t, j), j + 1);
        if (limit > 1) {
            EXPECT_EQ(idOf(t, 4), 6) << "a new track";
            ASSERT_NE(byId(t, f), nullptr);
            EXPECT_EQ(byId(t, f)->missed, 1);
        } else {
            EXPECT_EQ(idOf(t, 4), f) << "F takes the detection left over";
            EXPECT_EQ(t.lastId(), 5);
        }
    }
}

TEST(Tracker, DetectionsFromEngineRecords)
{
    // Boxes and a glob pixel list with a one-pixel glob (marker 3) between two others.
    const GlobBox boxes[3] = {{2, 2, 4, 4}, {9, 9, 9, 9}, {20, 10, 29, 13}};
    std::vector<GlobPixel> pixels{{2, 2, 1}, {3, 2, 0}, {4, 4, 2}, {9, 9, 3}, {20, 10, 1}};
    for (int i = 0; i < 5; ++i) pixels.push_back({21 + i, 10, 0});
    pixels.push_back({29, 13, 2});
    std::vector<Detection> d;
    ASSERT_EQ(detectionsFromGlobs(boxes, 3, pixels.data(), int(pixels.size()), d), 3);
    EXPECT_EQ(d[0].pixels, 3);
    EXPECT_EQ(d[1].pixels, 1);
    EXPECT_EQ(d[2].pixels, 7);
    EXPECT_FLOAT_EQ(d[2].x, 24.5f);
    EXPECT_FLOAT_EQ(d[2].y, 11.5f);
    EXPECT_EQ(d[1].minX, 9);
    EXPECT_EQ(detectionsFromGlobs(boxes, 0, pixels.data(), 0, d), 0);
    EXPECT_TRUE(d.empty());
}

TEST(Tracker, BadInputIsIgnored)
{
    Tracker t({64, 1, 5});
    std::vector<Detection> f{glob(10, 10), glob(50, 50)};
    f[1].x = NAN;
    t.update(f.data(), 2, 0);
    EXPECT_EQ(t.globs().size(), 1u);
    EXPECT_EQ(idOf(t, 1), 0);
    // Time standing still or going back: no velocity from it, nothing lost.
    f[0] = glob(14, 10);
    t.update(f.data(), 1, 0);
    t.update(f.data(), 1, -1);
    ASSERT_EQ(t.globs().size(), 1u);
    EXPECT_EQ(t.globs()[0].id, 1);
    EXPECT_EQ(t.globs()[0].vx, 0.0f);
    t.update(f.data(), -3, 1);
    EXPECT_EQ(t.globs()[0].missed, 1);
}
