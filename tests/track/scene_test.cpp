// The foreground stage and the tracker on generated scenes with ground truth (fixed seeds),
// scored as the scene bench scores them, with margin; and the regions' true measures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pipeline.h"
#include "regions.h"
#include "scene.h"
#include "score.h"

namespace {

SceneScore runScene(const SceneSettings& s, const PipelineSettings& p)
{
    const Scene scene(s);
    TrackPipeline pipeline(p, scene.width(), scene.height());
    Scorer scorer(0.75f * scene.objectSize());
    std::vector<uint8_t> rgb;
    std::vector<TrueObject> truth, out;
    for (int n = 0; n < scene.frames(); ++n) {
        scene.render(n, rgb);
        scene.truth(n, truth);
        pipeline.process(rgb.data(), n / scene.fps());
        out.clear();
        for (const TrackedGlob& g : pipeline.tracker().globs())
            if (g.detection >= 0 || g.occludedIn >= 0) out.push_back({g.id, g.x, g.y});
        scorer.frame(truth, out);
    }
    return scorer.score();
}

std::vector<uint8_t> maskWith(int w, int h, const std::vector<std::vector<int>>& rects)
{
    std::vector<uint8_t> m(size_t(w) * h, 0);
    for (const auto& r : rects) // x0, y0, x1, y1 inclusive
        for (int y = r[1]; y <= r[3]; ++y)
            for (int x = r[0]; x <= r[2]; ++x) m[size_t(y) * w + x] = 255;
    return m;
}

} // namespace

TEST(Scenes, WalkersKeepTheirIdsWithEveryModel)
{
    for (const BackgroundModel model :
        {BackgroundModel::Gauss, BackgroundModel::Mog2, BackgroundModel::Knn}) {
        SCOPED_TRACE(backgroundModelName(model));
        SceneSettings s;
        s.seed = 2;
        PipelineSettings p;
        p.foreground.model = model;
        const SceneScore sc = runScene(s, p);
        EXPECT_EQ(sc.objects, 8);
        EXPECT_LE(sc.idsPerObject, 1.3);
        EXPECT_LE(sc.switches, 3);
        EXPECT_GE(sc.coverage, 0.9);
        EXPECT_LE(sc.falseTracks, 3);
    }
}

TEST(Scenes, EqualDiscsMeetingHeadOnKeepTheirIds)
{
    SceneSettings s;
    s.kind = SceneKind::HeadOn;
    s.frames = 360; // they enter and leave at the edges, merged for 26 frames between
    const SceneScore sc = runScene(s, PipelineSettings());
    EXPECT_EQ(sc.objects, 2);
    EXPECT_EQ(sc.idsPerObject, 1.0);
    EXPECT_EQ(sc.switches, 0);
    EXPECT_GE(sc.coverage, 0.9);
}

TEST(Scenes, AWalkerWhoPausesKeepsTheIdWhileHeldInTheForeground)
{
    // A mixture model absorbs a still person within the pause at a short history: the
    // walker stays seen only while live tracks are held in the foreground. The single
    // Gaussian learns the foreground slowly and keeps the walker either way.
    SceneSettings s;
    s.kind = SceneKind::Pause;
    s.pauseSeconds = 2.0f;
    for (const BackgroundModel model : {BackgroundModel::Mog2, BackgroundModel::Gauss}) {
        SCOPED_TRACE(backgroundModelName(model));
        PipelineSettings p;
        p.foreground.model = model;
        p.foreground.history = 40;
        const SceneScore held = runScene(s, p);
        EXPECT_EQ(held.idsPerObject, 1.0);
        EXPECT_GE(held.coverage, 0.85);
        p.stay = 0;
        const SceneScore free = runScene(s, p);
        if (model == BackgroundModel::Mog2) {
            EXPECT_LT(free.coverage, held.coverage - 0.1) << "the paused walker fades unheld";
        }
    }
}

TEST(Regions, TrueMeasuresCleaningAndJoining)
{
    const int w = 64, h = 48;
    struct Case {
        const char* what;
        RegionSettings settings;
        std::vector<std::vector<int>> rects;
        std::vector<int> areas; // regions found, in picture order
    };
    const Case cases[] = {
        {"a filled 10 x 8 block", {0, 0, 1, 0, 0}, {{5, 5, 14, 12}}, {80}},
        // An opening with a disc of radius 1 also rounds the block's four corners off.
        {"a speck goes with the opening", {1, 0, 1, 0, 0}, {{5, 5, 14, 12}, {40, 5, 40, 5}}, {76}},
        {"below the smallest area", {0, 0, 81, 0, 0}, {{5, 5, 14, 12}}, {}},
        {"above the largest area", {0, 0, 1, 79, 0}, {{5, 5, 14, 12}}, {}},
        {"two pieces 3 apart stay two", {0, 0, 1, 0, 0}, {{5, 5, 14, 12}, {18, 5, 27, 12}},
            {80, 80}},
        {"and join as one, the gap not counted", {0, 0, 1, 0, 4}, {{5, 5, 14, 12}, {18, 5, 27, 12}},
            {160}},
        // All of the gap but its top and bottom pixels, which the disc does not reach.
        {"a closing fills a one-pixel gap", {0, 1, 1, 0, 0}, {{5, 5, 14, 12}, {16, 5, 25, 12}},
            {166}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegionFinder finder(c.settings, w, h);
        std::vector<Detection> d;
        finder.find(maskWith(w, h, c.rects).data(), d);
        ASSERT_EQ(d.size(), c.areas.size());
        for (size_t i = 0; i < d.size(); ++i) {
            EXPECT_EQ(d[i].area, c.areas[i]);
            EXPECT_EQ(d[i].pixels, d[i].area);
        }
    }
    // Box, centroid, outline and quadrilateral of one block.
    RegionFinder finder({0, 0, 1, 0, 0}, w, h);
    std::vector<Detection> d;
    finder.find(maskWith(w, h, {{5, 5, 14, 12}}).data(), d);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].minX, 5);
    EXPECT_EQ(d[0].maxY, 12);
    EXPECT_FLOAT_EQ(d[0].x, 9.5f);
    EXPECT_FLOAT_EQ(d[0].y, 8.5f);
    EXPECT_EQ(finder.regionAt(6, 6), 0);
    EXPECT_EQ(finder.regionAt(20, 6), -1);
    std::vector<int> outline;
    finder.outline(0, 1, outline);
    ASSERT_EQ(outline.size(), 2u * 32); // the block's 32 boundary pixels
    EXPECT_EQ(outline[0], 5);
    EXPECT_EQ(outline[1], 5);
    EXPECT_EQ(outline[2], 6) << "clockwise: along the top row first";
    int quad[8];
    ASSERT_TRUE(finder.quad(0, quad));
    EXPECT_EQ(std::vector<int>(quad, quad + 8), (std::vector<int>{5, 5, 14, 5, 14, 12, 5, 12}));
    EXPECT_FALSE(finder.quad(1, quad));
}

TEST(Foreground, ABrighteningRoomStaysBackground)
{
    // The textured floor alone under sensor noise, brightening by a fifth over the frames:
    // next to no foreground after the first second.
    for (const BackgroundModel model :
        {BackgroundModel::Gauss, BackgroundModel::Mog2, BackgroundModel::Knn}) {
        SCOPED_TRACE(backgroundModelName(model));
        SceneSettings s;
        s.walkers = 0;
        const Scene empty(s);
        ForegroundSettings f;
        f.model = model;
        Foreground fg(f, empty.width(), empty.height());
        std::vector<uint8_t> rgb, mask(size_t(empty.width()) * empty.height());
        long worst = 0;
        for (int n = 0; n < empty.frames(); ++n) {
            empty.render(n, rgb);
            fg.apply(rgb.data(), nullptr, mask.data());
            long on = 0;
            for (uint8_t m : mask) on += m != 0;
            if (n >= 30) worst = std::max(worst, on);
        }
        EXPECT_LT(worst, long(mask.size() / 200)) << "at most half a percent of the floor";
    }
}
