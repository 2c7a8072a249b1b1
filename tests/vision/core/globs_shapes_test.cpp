// Glob shape analysis: edge point sampling, triangle areas and quadrilaterals, on the
// worked cases and against the plain reading on masks of every kind.
#include <cmath>
#include <limits>

#include "masks.h"

using masks::Engine;
using masks::Mask;

namespace {

// The result is a copy of the first n entries, so it can still be compared after later calls on
// the engine.
std::vector<EdgePoint> edgePoints(Engine& e, int step)
{
    const int n = e.v.globEdgePoints(step);
    EXPECT_EQ(n, e.v.edgePointTotal);
    return std::vector<EdgePoint>(e.v.globEdgePointsResult(), e.v.globEdgePointsResult() + n);
}

// There is one quad for each accepted glob, in glob order. Without globs the vector is empty, so a
// caller that reads [0] needs at least one glob.
std::vector<GlobQuad> quads(Engine& e, float minDist, float maxDist)
{
    GlobQuad* q = e.v.globQuads(minDist, maxDist);
    EXPECT_EQ(q, e.v.globQuadsBuf);
    return std::vector<GlobQuad>(q, q + e.v.globTotal);
}

// The 3x3 block at columns and rows 2 to 4.
Engine& block(Engine& e)
{
    // The 64 bytes are 8 rows of 8, so the engine passed in must be 8 x 8.
    Mask m(64, 0);
    masks::fillRect(m, 8, 2, 2, 4, 4);
    e.detect(m, 0, 0);
    return e;
}

TEST(GlobEdgePoints, ThreeByThreeBlockAtSeveralSteps)
{
    // The block has 8 boundary pixels; its centre (3, 3) is not one of them. Sampling takes the
    // 1st and then each step-th boundary pixel in list order, and the last one taken is not
    // reported, so step 1 gives 7 points and (2, 4) is absent. The closing marker 2 therefore sits
    // on (3, 4).
    const std::vector<EdgePoint> one = {
        {1, 2, 2}, {0, 2, 3}, {0, 3, 2}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {2, 3, 4}};
    // Steps below 1 act as 1. Step 4 takes the 1st and 5th boundary pixels and reports only the
    // 1st, whose marker is then 2 rather than 3. Step 7 still reaches the 8th pixel and reports
    // one point; step 8 takes a single pixel and reports none. The largest int has to end the same
    // way as step 8.
    const struct {
        int step;
        std::vector<EdgePoint> want;
    } cases[] = {
        {1, one},
        {0, one},
        {-3, one},
        {2, {{1, 2, 2}, {0, 3, 2}, {2, 4, 3}}},
        {4, {{2, 2, 2}}},
        {7, {{2, 2, 2}}},
        {8, {}},
        {std::numeric_limits<int>::max(), {}},
    };
    Engine e(8, 8);
    block(e);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step);
        EXPECT_TRUE(edgePoints(e, c.step) == c.want);
    }
}

TEST(GlobEdgePoints, TenByTenSquare)
{
    Engine e(30, 30);
    e.detect(masks::square(30, 30, 5, 5, 10), 0, 0);
    // A 10x10 square has 4 * 10 - 4 = 36 boundary pixels, and the last one taken is not reported.
    EXPECT_EQ(e.v.globEdgePoints(1), 35);
    // Step 5 takes boundary pixels 1, 6, 11 and so on up to 36. That makes 8 samples, of which the
    // first 7 are reported.
    const std::vector<EdgePoint> want = {
        {1, 5, 5}, {0, 9, 5}, {0, 14, 5}, {0, 14, 10}, {0, 13, 14}, {0, 8, 14}, {2, 5, 12}};
    EXPECT_TRUE(edgePoints(e, 5) == want);
}

TEST(GlobQuads, TenByTenSquareAtBothThresholdRanges)
{
    Engine e(30, 30);
    e.detect(masks::square(30, 30, 5, 5, 10), 0, 0);
    // Corners run bottom left, bottom right, top right, top left, with y growing downwards.
    const GlobQuad square{5, 14, 14, 14, 14, 5, 5, 5};
    EXPECT_EQ(quads(e, 5, 6)[0], square);
    EXPECT_EQ(quads(e, 0, 12)[0], square);
    EXPECT_EQ(quads(e, 3.7f, 5.2f)[0], square);

    // Threshold by threshold, as the plain reading sees them.
    std::vector<GlobPixel> list = e.pixels();
    // The range starts at 0, so tries[g][t] is what threshold t gives for glob g. The upper limit
    // is left out: 0 to 12 makes 12 tries, 0 to 11.
    std::vector<std::vector<ref::Try>> tries;
    ref::quads(list, e.boxes(), e.mask(), 30, 30, 0, 12, &tries);
    ASSERT_EQ(tries.size(), 1u);
    ASSERT_EQ(tries[0].size(), 12u);
    // At threshold 0 the third corner lies on the line between the second and the fourth. What
    // remains is a triangle 1 wide and 9 high, with area 4.5.
    EXPECT_EQ(tries[0][0].corners, (GlobQuad{13, 14, 14, 14, 14, 13, 14, 5}));
    EXPECT_FLOAT_EQ(tries[0][0].area, 4.5f);
    EXPECT_FLOAT_EQ(tries[0][1].area, 40.5f);
    // Corners are pixel positions, so a side runs from 5 to 14 and measures 9, not 10: 9 * 9 = 81.
    for (int t = 2; t <= 8; ++t) EXPECT_FLOAT_EQ(tries[0][t].area, 81.0f) << t;
    // From 9 on, the two middle corners are the glob's centre (9, 9). All four points then lie on
    // one diagonal and enclose nothing.
    for (int t = 9; t <= 11; ++t) {
        EXPECT_EQ(tries[0][t].area, 0.0f) << t;
        EXPECT_EQ(tries[0][t].corners, (GlobQuad{14, 14, 9, 9, 9, 9, 5, 5})) << t;
    }

    // Single thresholds through the engine.
    EXPECT_EQ(quads(e, 0, 1)[0], tries[0][0].corners);
    EXPECT_EQ(quads(e, 1, 2)[0], tries[0][1].corners);
    // The centre is the middle of the box in whole numbers: (5 + 14) / 2 = 9.
    const GlobQuad centre{9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(quads(e, 9, 12)[0], centre);      // no area above 0
    EXPECT_EQ(quads(e, 5, 5)[0], centre);       // no threshold at all
    // The lower limit is cut to a whole number while the upper one keeps its fraction, so 5.5 to
    // 5.9 still tries threshold 5.
    EXPECT_EQ(quads(e, 5.5f, 5.9f)[0], square); // 5 is below 5.9
}

TEST(GlobQuads, ThresholdRangesOutsideTheUsualOnes)
{
    Engine e(40, 40);
    e.detect(masks::shapes(40, 40, 8, 3), 1, 0);
    ASSERT_GT(e.v.globCount(), 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Baselines for the wider ranges below. No two pixels of a 40x40 image are 80 apart, so 80
    // lies past every distance in it. Stepping one by one from -1e30 would not finish in any
    // useful time, so such ranges must give the same corners without it.
    const std::vector<GlobQuad> minus1 = quads(e, -1, 3), to80 = quads(e, 2, 80);
    // Every threshold below 0 chooses the same corners; past the glob's size none wins.
    EXPECT_TRUE(quads(e, -1e30f, 3) == minus1);
    EXPECT_TRUE(quads(e, -inf, 3) == minus1);
    EXPECT_TRUE(quads(e, -100000, 3) == minus1);
    // ... also when the whole range lies below int's: -1e30 up to -9e9 are thresholds too.
    const std::vector<GlobQuad> below = quads(e, -1, 0);
    EXPECT_TRUE(quads(e, -1e30f, -9e9f) == below);
    // Shows that the match above is between real corners and not between two results that both
    // fell back to the centre.
    EXPECT_FALSE(below[0] ==
        (GlobQuad{e.v.globCenters()[0].x, e.v.globCenters()[0].y, e.v.globCenters()[0].x,
            e.v.globCenters()[0].y, e.v.globCenters()[0].x, e.v.globCenters()[0].y,
            e.v.globCenters()[0].x, e.v.globCenters()[0].y}))
        << "a negative threshold finds an area";
    EXPECT_TRUE(quads(e, 2, 1e30f) == to80);
    EXPECT_TRUE(quads(e, 2, inf) == to80);
    // No threshold: every glob keeps its centre.
    for (const auto& range :
        {std::pair{nan, 5.0f}, {1.0f, nan}, {inf, inf}, {3e9f, 4e9f}, {-5.0f, -8.0f}}) {
        // Why each range is empty: a comparison with NaN is false, infinity is not below infinity,
        // 3e9 lies above the largest int, and -5 is already past -8.
        const std::vector<GlobQuad> q = quads(e, range.first, range.second);
        for (int g = 0; g < e.v.globCount(); ++g) {
            const GlobCenter c = e.v.globCenters()[g];
            EXPECT_EQ(q[g], (GlobQuad{c.x, c.y, c.x, c.y, c.x, c.y, c.x, c.y}));
        }
    }
}

TEST(GlobQuads, GlobsWithoutAreaGetTheirCentre)
{
    // A line (collinear corners), a lone pixel and a square, in both orders: a glob without
    // an area never takes the corners of the glob before it.
    Engine e(24, 24);
    Mask m(24 * 24, 0);
    masks::fillRect(m, 24, 2, 3, 12, 3);    // line, centre (7, 3)
    m[6 * 24 + 20] = 255;                   // lone pixel (20, 6)
    masks::fillRect(m, 24, 10, 10, 19, 19); // square
    e.detect(m, 0, 0);
    // Globs are numbered in scan order from the top row down: line, pixel, square.
    ASSERT_EQ(e.v.globCount(), 3);
    std::vector<GlobQuad> q = quads(e, 0, 12);
    EXPECT_EQ(q[0], (GlobQuad{7, 3, 7, 3, 7, 3, 7, 3}));
    EXPECT_EQ(q[1], (GlobQuad{20, 6, 20, 6, 20, 6, 20, 6}));
    EXPECT_EQ(q[2], (GlobQuad{10, 19, 19, 19, 19, 10, 10, 10}));

    // Row y moves to 23 - y, so the square now covers rows 4 to 13 and comes first. The pixel and
    // the line follow a glob that has an area, which is where corners carried over would show.
    Mask flipped(24 * 24, 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) flipped[y * 24 + x] = m[(23 - y) * 24 + x];
    e.detect(flipped, 0, 0);
    q = quads(e, 0, 12);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0], (GlobQuad{10, 13, 19, 13, 19, 4, 10, 4}));
    EXPECT_EQ(q[1], (GlobQuad{20, 17, 20, 17, 20, 17, 20, 17}));
    EXPECT_EQ(q[2], (GlobQuad{7, 20, 7, 20, 7, 20, 7, 20}));

    // A square on a mid-grey background has edge pixels but no boundary pixel at all.
    Mask grey(24 * 24, 128);
    // 128 is not selected, so detection finds the same single glob as on black; only the shape
    // analysis sees a difference.
    masks::fillRect(grey, 24, 5, 5, 12, 12);
    e.detect(grey, 0, 0);
    ASSERT_EQ(e.v.globCount(), 1);
    EXPECT_EQ(e.v.globEdgePoints(1), 0);
    // (5 + 12) / 2 is 8 in whole numbers.
    EXPECT_EQ(quads(e, 0, 12)[0], (GlobQuad{8, 8, 8, 8, 8, 8, 8, 8}));
}

TEST(GlobQuads, NoGlobsWritesNothing)
{
    Engine e(10, 10);
    e.detect(Mask(100, 0), 0, 0);
    // A known byte pattern in the first record makes a stray write visible. The call still returns
    // the buffer, not null.
    std::memset(e.v.globQuadsBuf, 0x5A, sizeof(GlobQuad));
    const GlobQuad before = e.v.globQuadsBuf[0];
    EXPECT_EQ(e.v.globQuads(0, 12), e.v.globQuadsBuf);
    EXPECT_EQ(e.v.globQuadsBuf[0], before);
    EXPECT_EQ(e.v.globEdgePoints(1), 0);
}

TEST(TriangleArea, CasesAndPrecision)
{
    Vistel v; // a pure operation: no field is read
    // The last case is half of the 10x10 square's quad: 9 * 9 / 2 = 40.5.
    const struct {
        float c[6];
        float area;
    } cases[] = {
        {{0, 0, 3, 0, 0, 4}, 6.0f},
        {{0, 0, 2, 0, 1, 0}, 0.0f},
        {{5, 5, 5, 5, 5, 5}, 0.0f},
        {{0, 0, 10, 0, 0, 10}, 50.0f},
        {{14, 14, 5, 14, 5, 5}, 40.5f},
    };
    for (const auto& k : cases)
        EXPECT_FLOAT_EQ(v.getTriangleArea(k.c[0], k.c[1], k.c[2], k.c[3], k.c[4], k.c[5]), k.area);
    // Bit for bit the mixed-precision reading, collinear triples (0, tiny or NaN) included.
    std::mt19937 rng(11);
    // Counted so that the loop can prove it reached the NaN results at all.
    int nans = 0;
    for (int i = 0; i < 20000; ++i) {
        const int x1 = int(rng() % 2000), y1 = int(rng() % 2000);
        const int dx = int(rng() % 61) - 30, dy = int(rng() % 61) - 30;
        const int a = int(rng() % 40) - 20, b = int(rng() % 40) - 20;
        const bool line = i % 2;
        // Odd rounds place both other points on the line through (x1, y1) with direction (dx, dy);
        // even rounds move the third one off by (b, a). Coordinates stay below 2600 in size, so
        // the floats hold them exactly.
        const float c[6] = {float(x1), float(y1), float(x1 + a * dx), float(y1 + a * dy),
            float(x1 + (line ? b * dx : b)), float(y1 + (line ? b * dy : a))};
        const float got = v.getTriangleArea(c[0], c[1], c[2], c[3], c[4], c[5]);
        const float want = ref::triangleArea(c[0], c[1], c[2], c[3], c[4], c[5]);
        nans += std::isnan(got);
        // Comparing bytes also tells 0 from -0. Two NaNs count as equal whatever their bits.
        ASSERT_TRUE(
            std::memcmp(&got, &want, sizeof got) == 0 || (std::isnan(got) && std::isnan(want)))
            << i << ": " << got << " vs " << want;
    }
    EXPECT_GT(nans, 0); // the collinear triples do reach a negative product
}

TEST(GlobShapes, SameAsPlainReadingAndListRestored)
{
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1, 1}, {3, 1}, {1, 4}, {3, 3}, {17, 6}, {31, 33}, {64, 48}, {120, 90}};
    unsigned seed = 3;
    for (const Size& s : sizes) {
        Engine e(s.w, s.h);
        // A braced list is evaluated from left to right, so the seeds, and with them the masks,
        // are the same on every run.
        const Mask list[] = {masks::noise(s.w, s.h, 0.5, seed++),
            masks::noise(s.w, s.h, 0.9, seed++), masks::checkerboard(s.w, s.h, 2),
            masks::shapes(s.w, s.h, 9, seed++), Mask(size_t(s.w) * s.h, 255)};
        for (const Mask& m : list) {
            for (int minD : {0, 1, 12}) {
                SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " min " << minD);
                e.detect(m, minD, 0);
                // Taken before any shape analysis, which reorders the list while it works and has
                // to put it back.
                const std::vector<GlobPixel> before = e.pixels();
                for (int step : {1, 2, 3, 7, -1})
                    EXPECT_TRUE(
                        edgePoints(e, step) == ref::edgePoints(before, e.mask(), s.w, s.h, step))
                        << "step " << step;
                for (const auto& [lo, hi] : {std::pair{0.0f, 12.0f}, {3.7f, 5.2f}, {-2.0f, 2.0f}}) {
                    // The plain reading gets a fresh copy for each range, so nothing it does to
                    // the order reaches the snapshot.
                    std::vector<GlobPixel> sorted = before;
                    const std::vector<GlobQuad> want =
                        ref::quads(sorted, e.boxes(), e.mask(), s.w, s.h, lo, hi);
                    EXPECT_TRUE(quads(e, lo, hi) == want) << lo << ".." << hi;
                    EXPECT_TRUE(e.pixels() == before) << "the glob pixel list changed";
                }
                if (HasFailure()) return;
            }
        }
    }
}

} // namespace
