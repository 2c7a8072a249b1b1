// Glob detection on masks set directly: the worked cases, the density limits at their
// bounds, and the fast pass against the plain reading on masks of every kind and size.
#include <algorithm>
#include <set>
#include <utility>

#include "masks.h"

using masks::Engine;
using masks::Mask;

namespace {

// Member counts of the accepted globs, read from the markers.
std::vector<int> globSizes(const Engine& e)
{
    std::vector<int> sizes;
    for (const GlobPixel& p : e.pixels()) {
        if (p.marker & 1) sizes.push_back(0);
        if (!sizes.empty()) ++sizes.back();
    }
    return sizes;
}

int selected(const Mask& m)
{
    int n = 0;
    for (unsigned char b : m) n += b == 255;
    return n;
}

struct Worked {
    const char* name;
    int w, h;
    Mask mask;
    int minD, maxD;
    std::vector<int> started;      // member counts of every glob started
    std::vector<GlobBox> boxes;    // of the accepted globs
    std::vector<GlobPixel> firsts; // first record of each accepted glob
    int selectedAfter;             // 255 pixels left in the mask
};

Mask squareWithHole()
{
    Mask m = masks::square(40, 40, 5, 5, 30);
    masks::fillRect(m, 40, 15, 15, 24, 24, 0);
    return m;
}

TEST(GlobDetection, WorkedCases)
{
    const std::vector<Worked> cases = {
        {"10x10 square, limits 100 and 0: peeled away", 30, 30, masks::square(30, 30, 5, 5, 10),
            100, 0, {64, 32, 4}, {}, {}, 0},
        {"10x10 square, min 0", 30, 30, masks::square(30, 30, 5, 5, 10), 0, 0, {64},
            {{5, 5, 14, 14}}, {{5, 5, 1}}, 100},
        {"30x30 square, default limits", 40, 40, masks::square(40, 40, 5, 5, 30), 100, 0, {224},
            {{5, 5, 34, 34}}, {{5, 5, 1}}, 900},
        {"30x30 square with a 10x10 hole, min 1", 40, 40, squareWithHole(), 1, 0, {224, 92},
            {{5, 5, 34, 34}, {13, 13, 26, 26}}, {{5, 5, 1}, {14, 14, 1}}, 800},
        {"20x20 square, limits 10 and 60", 30, 30, masks::square(30, 30, 5, 5, 20), 10, 60,
            {144, 112, 80, 48}, {{11, 11, 18, 18}}, {{11, 11, 1}}, 64},
        {"full 20x20 image, min 0", 20, 20, Mask(400, 255), 0, 0, {144}, {{0, 0, 19, 19}},
            {{0, 0, 1}}, 400},
    };
    for (const Worked& c : cases) {
        SCOPED_TRACE(c.name);
        const ref::Detection r = ref::detect(c.mask, c.w, c.h, c.minD, c.maxD);
        EXPECT_EQ(r.started, c.started);
        Engine e(c.w, c.h);
        e.detect(c.mask, c.minD, c.maxD);
        masks::expectSameAsReference(e, r);
        ASSERT_EQ(e.v.globCount(), int(c.boxes.size()));
        for (size_t g = 0; g < c.boxes.size(); ++g) EXPECT_EQ(e.v.globBoxes()[g], c.boxes[g]);
        std::vector<GlobPixel> firsts;
        for (const GlobPixel& p : e.pixels())
            if (p.marker == 1) firsts.push_back(p);
        EXPECT_TRUE(firsts == c.firsts);
        EXPECT_EQ(selected(e.mask()), c.selectedAfter);
    }
}

TEST(GlobDetection, RejectedGlobsUseUpNumbers)
{
    // The 20x20 square: three rejected layers take numbers 1 to 3, the accepted one gets 4.
    Engine e(30, 30);
    e.detect(masks::square(30, 30, 5, 5, 20), 10, 60);
    ASSERT_EQ(e.v.globCount(), 1);
    for (const GlobPixel& p : e.pixels()) EXPECT_EQ(e.v.globIds[p.y * 30 + p.x], 4);
    // The 36 core pixels of the 10x10 square stay selected and belong to no glob.
    e.detect(masks::square(30, 30, 5, 5, 10), 0, 0);
    EXPECT_EQ(globSizes(e), std::vector<int>{64});
    for (int y = 7; y <= 12; ++y)
        for (int x = 7; x <= 12; ++x) {
            EXPECT_EQ(e.v.globsImg[y * 30 + x], 255);
            EXPECT_EQ(e.v.globIds[y * 30 + x], 0);
        }
}

TEST(GlobDetection, ThreeByThreeBlockRecords)
{
    Engine e(8, 8);
    Mask m(64, 0);
    masks::fillRect(m, 8, 2, 2, 4, 4);
    e.detect(m, 0, 0);
    const std::vector<GlobPixel> want = {{2, 2, 1}, {2, 3, 0}, {3, 2, 0}, {3, 3, 0}, {4, 2, 0},
        {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 2}};
    EXPECT_TRUE(e.pixels() == want);
    ASSERT_EQ(e.v.globCount(), 1);
    EXPECT_EQ(e.v.globBoxes()[0], (GlobBox{2, 2, 4, 4}));
    EXPECT_EQ(e.v.globCenters()[0], (GlobCenter{3, 3}));
    EXPECT_EQ(e.v.globPixelsCount(), 9);
}

TEST(GlobDetection, DensityLimitsAtTheirBounds)
{
    // The 10x10 square peels into layers of 64, 32 and 4 pixels.
    struct Case {
        int minD, maxD;
        std::vector<int> accepted;
    };
    const std::vector<Case> cases = {
        {64, 0, {64}},  // count equal to the lower limit is accepted
        {65, 0, {}},    // one below it is rejected, and so are the inner layers
        {10, 64, {64}}, // count equal to the upper limit is accepted
        {10, 63, {32}}, // one above it is rejected; the next layer fits
        {4, 31, {4}},   // only the innermost layer fits
        {5, 31, {}},
        {64, 64, {64}}, // an upper limit not above the lower one has no effect
        {70, 30, {}},
        {40, 30, {64}},
        {0, 0, {64}},
        {-5, -10, {64}},
    };
    Engine e(30, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limits " << c.minD << ", " << c.maxD);
        const Mask m = masks::square(30, 30, 5, 5, 10);
        e.detect(m, c.minD, c.maxD);
        EXPECT_EQ(globSizes(e), c.accepted);
        masks::expectSameAsReference(e, ref::detect(m, 30, 30, c.minD, c.maxD));
    }
}

TEST(GlobDetection, OnePixelGlobOpensAndClosesOnItsOnlyRecord)
{
    Engine e(10, 10);
    Mask m(100, 0);
    m[3 * 10 + 3] = 255;                // an isolated pixel
    masks::fillRect(m, 10, 6, 6, 8, 8); // then a 3x3 block
    e.detect(m, 0, 0);
    ASSERT_EQ(e.v.globCount(), 2);
    EXPECT_EQ(e.pixels()[0], (GlobPixel{3, 3, 3}));
    EXPECT_EQ(e.pixels()[1].marker, 1);
    EXPECT_EQ(e.pixels().back().marker, 2);
    EXPECT_EQ(e.v.globBoxes()[0], (GlobBox{3, 3, 3, 3}));
    EXPECT_EQ(e.v.globCenters()[1], (GlobCenter{7, 7}));
    e.detect(m, 2, 0); // too small now: erased from the mask
    EXPECT_EQ(e.v.globCount(), 1);
    EXPECT_EQ(e.v.globsImg[33], 0);
}

TEST(GlobDetection, EdgeTestComparesExactBytes)
{
    const int w = 13, h = 9;
    std::mt19937 rng(7);
    Engine e(w, h);
    for (int round = 0; round < 20; ++round) {
        Mask m(size_t(w) * h);
        const unsigned char values[3] = {0, 255, 128};
        for (auto& b : m) b = values[rng() % (round < 10 ? 2 : 3)];
        if (round == 0) std::fill(m.begin(), m.end(), 128);
        std::memcpy(e.v.globsImg, m.data(), m.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(e.v.isEdge(x, y), ref::isEdge(m, w, h, x, y)) << x << "," << y;
        if (round == 0) {
            EXPECT_EQ(e.v.isEdge(0, 4), 1); // the border, whatever the value
            EXPECT_EQ(e.v.isEdge(5, 4), 0);
        }
    }
}

// Checks what must hold after every pass, whatever the mask.
void expectInvariants(const Engine& e, int minD, int maxD)
{
    const Vistel& v = e.v;
    std::set<std::pair<int, int>> seen;
    int groups = 0, inGroup = 0, total = 0;
    GlobBox box{};
    const auto closeGroup = [&](int g) {
        const GlobBox& b = v.globBoxesBuf[g];
        EXPECT_TRUE(b == box) << "glob " << g;
        EXPECT_EQ(v.globCentersBuf[g], (GlobCenter{(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2}));
        EXPECT_GE(inGroup, minD);
        if (maxD > minD) {
            EXPECT_LE(inGroup, maxD);
        }
    };
    for (const GlobPixel& p : e.pixels()) {
        ASSERT_TRUE(seen.insert({p.x, p.y}).second) << "pixel in two globs: " << p;
        EXPECT_EQ(v.globsImg[p.y * v.imgWidth + p.x], 255);
        if (p.marker & 1) {
            EXPECT_EQ(inGroup, 0) << "a glob opens before the last one closed";
            inGroup = 0;
            box = GlobBox{p.x, p.y, p.x, p.y};
        } else {
            ASSERT_GT(inGroup, 0) << "a record outside any glob";
        }
        ++inGroup;
        ++total;
        box = GlobBox{std::min(box.minX, p.x), std::min(box.minY, p.y), std::max(box.maxX, p.x),
            std::max(box.maxY, p.y)};
        if (p.marker & 2) {
            closeGroup(groups);
            ++groups;
            inGroup = 0;
        } else {
            EXPECT_TRUE(p.marker == 0 || p.marker == 1) << p;
        }
    }
    EXPECT_EQ(inGroup, 0) << "the last glob does not close";
    EXPECT_EQ(groups, v.globTotal);
    EXPECT_EQ(total, v.globPixelTotal);
}

struct Size {
    int w, h;
};
// Widths either side of 64 and 128 put rows' ends and glob starts on the scan's word
// boundaries. The last two are wider or taller than 2^15 pixels: a packed pixel then needs
// more bits for x, or for y, than the usual sizes.
const Size kSizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 3}, {2, 40}, {17, 5}, {18, 18}, {19, 7},
    {33, 21}, {34, 34}, {63, 9}, {64, 48}, {65, 7}, {127, 4}, {129, 6}, {160, 120}, {40000, 3},
    {3, 33000}};
const std::pair<int, int> kLimits[] = {{0, 0}, {1, 0}, {2, 0}, {100, 0}, {5, 30}, {10, 8}, {3, 3}};

std::vector<std::pair<const char*, Mask>> masksFor(int w, int h, unsigned seed)
{
    Mask border(size_t(w) * h, 0);
    for (int x = 0; x < w; ++x) border[x] = border[size_t(h - 1) * w + x] = 255;
    for (int y = 0; y < h; ++y) border[size_t(y) * w] = 255;
    // Masks with bytes other than 0 and 255 take the pass's general path.
    Mask grey = masks::noise(w, h, 0.6, seed + 5);
    for (size_t p = 0; p < grey.size(); p += 3) grey[p] = grey[p] ? 255 : 128;
    Mask oneOdd = masks::shapes(w, h, 6, seed + 6);
    oneOdd[oneOdd.size() / 2] = 7;
    // Bytes one bit away from 255 or from 0, inside and on the edges of shapes: none of
    // them is selected.
    Mask nearValues = masks::shapes(w, h, 6, seed + 7);
    const unsigned char near[] = {254, 253, 252, 251, 127, 1, 2, 3};
    for (size_t p = 0, i = 0; p < nearValues.size(); p += 5)
        if (nearValues[p]) nearValues[p] = near[i++ % sizeof near];
    return {
        {"grey levels", grey},
        {"shapes, one odd byte", oneOdd},
        {"shapes, bytes near 255 and 0", nearValues},
        {"noise 50%", masks::noise(w, h, 0.5, seed)},
        {"noise 80%", masks::noise(w, h, 0.8, seed + 1)},
        {"noise 97%", masks::noise(w, h, 0.97, seed + 2)},
        {"checkerboard 1", masks::checkerboard(w, h, 1)},
        {"checkerboard 3", masks::checkerboard(w, h, 3)},
        {"shapes", masks::shapes(w, h, 6, seed + 3)},
        {"many shapes", masks::shapes(w, h, 25, seed + 4)},
        {"empty", Mask(size_t(w) * h, 0)},
        {"full", Mask(size_t(w) * h, 255)},
        {"border lines", border},
    };
}

TEST(GlobDetection, SameAsPlainReadingOnEveryKindOfMask)
{
    unsigned seed = 1;
    for (const Size& s : kSizes) {
        // One engine per size, so passes follow one another as they do frame after frame.
        Engine e(s.w, s.h);
        for (const auto& [name, m] : masksFor(s.w, s.h, seed += 10)) {
            for (const auto& [minD, maxD] : kLimits) {
                SCOPED_TRACE(testing::Message()
                    << s.w << "x" << s.h << " " << name << " limits " << minD << ", " << maxD);
                // Twice: how much the pass before filled picks the pass's inner path.
                const ref::Detection r = ref::detect(m, s.w, s.h, minD, maxD);
                for (int again = 0; again < 2; ++again) {
                    e.detect(m, minD, maxD);
                    masks::expectSameAsReference(e, r);
                    expectInvariants(e, minD, maxD);
                }
                if (HasFailure()) return;
            }
        }
    }
}

TEST(GlobDetection, PassesStayExactAroundOtherWorkOnTheBuffers)
{
    const int w = 48, h = 40;
    Engine e(w, h);
    const Mask a = masks::shapes(w, h, 12, 5), b = masks::noise(w, h, 0.6, 9);
    const auto check = [&](const Mask& m, int minD) {
        e.detect(m, minD, 0);
        masks::expectSameAsReference(e, ref::detect(m, w, h, minD, 0));
    };
    check(a, 1);
    // Shape analysis in between sorts the list in place and restores it.
    e.v.globQuads(0, 12);
    e.v.globEdgePoints(3);
    check(b, 0);
    // A lone fill writes ids that no list knows of.
    std::memset(e.v.globIds, 0, sizeof(int) * w * h);
    std::memcpy(e.v.globsImg, a.data(), a.size());
    e.v.stackFriendlyRecursiveGlobFind(0, 0, 77);
    check(b, 2);
    // Someone clears the id map or scribbles on the list: the pass still starts clean.
    std::memset(e.v.globIds, 0, sizeof(int) * w * h);
    check(a, 0);
    e.v.globPixelsBuf[0].x = -5;
    check(b, 0);
    e.v.globPixelsBuf[1] = e.v.globPixelsBuf[0];
    check(a, 3);
    e.v.globPixelsBuf[2].y = (e.v.globPixelsBuf[2].y + 1) % h;
    check(b, 1);
    // Sorting the list in place, as a caller may, keeps the same pixels.
    std::reverse(e.v.globPixelsBuf, e.v.globPixelsBuf + e.v.globPixelTotal);
    check(a, 0);
}

TEST(GlobDetection, FillMatchesThePlainReading)
{
    // The 3x3 block from its corner: the fill alone leaves the members in taking order.
    Engine e(8, 8);
    Mask m(64, 0);
    masks::fillRect(m, 8, 2, 2, 4, 4);
    std::memcpy(e.v.globsImg, m.data(), 64);
    std::memset(e.v.globIds, 0, sizeof(int) * 64);
    e.v.stackFriendlyRecursiveGlobFind(2, 2, 5);
    ASSERT_EQ(e.v.globMemberCount, 9);
    const int wantX[9] = {2, 2, 3, 3, 4, 4, 4, 3, 2}, wantY[9] = {2, 3, 2, 3, 2, 3, 4, 4, 4};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(e.v.globMemberX[k], wantX[k]);
        EXPECT_EQ(e.v.globMemberY[k], wantY[k]);
        EXPECT_EQ(e.v.globIds[wantY[k] * 8 + wantX[k]], 5);
    }
}

TEST(GlobDetection, EmptyMaskLeavesNoGlobs)
{
    Engine e(20, 10);
    e.detect(masks::square(20, 10, 2, 2, 6), 0, 0);
    EXPECT_EQ(e.v.globCount(), 1);
    e.detect(Mask(200, 0), 0, 0);
    EXPECT_EQ(e.v.globCount(), 0);
    EXPECT_EQ(e.v.globPixelsCount(), 0);
    EXPECT_TRUE(e.mask() == Mask(200, 0));
}

} // namespace
