// Glob detection, globEdgePoints and globQuads on any mask, size, density limits, step and
// distance thresholds, against a plain reference written from the rules alone.
//
// Input: width and height, then up to three rounds on the same engine (so each pass starts
// from what the last one left). A round: the density limits, a mask (raw bytes of any
// value, one bit per pixel, or rectangles and discs), sometimes a lone outline fill or a
// rewritten record of the glob pixel list, then the detection pass, the edge step and the
// two distance thresholds.
//
// The reference: the edge test, the depth-first outline fill and the row-by-row pass with
// its density test, in the most direct form; edge sampling and the quadrilateral search as
// their rules read (a glob of one pixel carries marker 3; a glob with no area above 0 keeps
// its centre in all four corners). Every result is compared: counts, the glob pixel list,
// boxes, centres, the mask, the id map, edge points and quadrilaterals. Also checked
// directly on the engine: no pixel in two globs, totals add up, markers open and close
// every group, boxes hold exactly their pixels' bounds, and globQuads leaves the pixel list
// as it found it.
#include <algorithm>
#include <climits>
#include <cmath>

#include "input.h"
#include "vistel.h"
#include "vistel_core.h"

namespace {

struct Pixel {
    int x, y;
};

// memcmp of n records, true for none (an empty vector's data() may be null).
template <typename T> bool sameRecords(const void* a, const std::vector<T>& b)
{
    return b.empty() || std::memcmp(a, b.data(), sizeof(T) * b.size()) == 0;
}

//------------------------------------------------------------------------------------------
// The reference
//------------------------------------------------------------------------------------------
struct Reference {
    int w = 0, h = 0;
    std::vector<std::uint8_t> mask;
    std::vector<int> ids;
    std::vector<GlobPixel> pixels;
    std::vector<GlobBox> boxes;
    std::vector<GlobCenter> centers;
    std::vector<Pixel> members;

    std::uint8_t at(int x, int y) const { return mask[std::size_t(y) * w + x]; }
    int& id(int x, int y) { return ids[std::size_t(y) * w + x]; }

    bool isEdge(int x, int y) const
    {
        if (y - 1 < 0 || y + 1 >= h || x - 1 < 0 || x + 1 >= w) return true;
        const std::uint8_t c = at(x, y);
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if (at(x + dx, y + dy) != c) return true;
        return false;
    }

    void fill(int x0, int y0, int number)
    {
        members.assign(1, Pixel{x0, y0});
        std::vector<Pixel> stack{{x0, y0}};
        id(x0, y0) = number;
        while (!stack.empty()) {
            const Pixel p = stack.back();
            stack.pop_back();
            const Pixel around[4] = {
                {p.x - 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}, {p.x + 1, p.y}};
            for (const Pixel& n : around) {
                if (n.x < 0 || n.y < 0 || n.x >= w || n.y >= h) continue;
                if (id(n.x, n.y) != 0 || at(n.x, n.y) != 255 || !isEdge(p.x, p.y)) continue;
                stack.push_back(n);
                id(n.x, n.y) = number;
                members.push_back(n);
            }
        }
    }

    void pass(int minDensity, int maxDensity)
    {
        std::fill(ids.begin(), ids.end(), 0);
        pixels.clear();
        boxes.clear();
        centers.clear();
        int counter = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                if (at(x, y) != 255 || id(x, y) != 0 || !isEdge(x, y)) continue;
                fill(x, y, ++counter);
                const int count = int(members.size());
                if (count < minDensity || (maxDensity > minDensity && count > maxDensity)) {
                    for (const Pixel& m : members) {
                        mask[std::size_t(m.y) * w + m.x] = 0;
                        id(m.x, m.y) = 0;
                    }
                    continue;
                }
                GlobBox box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
                for (int k = 0; k < count; k++) {
                    const Pixel& m = members[std::size_t(k)];
                    pixels.push_back(
                        GlobPixel{m.x, m.y, (k == 0 ? 1 : 0) | (k == count - 1 ? 2 : 0)});
                    box = GlobBox{std::min(box.minX, m.x), std::min(box.minY, m.y),
                        std::max(box.maxX, m.x), std::max(box.maxY, m.y)};
                }
                boxes.push_back(box);
            }
        for (const GlobBox& b : boxes)
            centers.push_back(GlobCenter{(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2});
    }

    // A boundary pixel of the shape analysis: on the border, or a 4-neighbour unselected.
    bool boundary(int x, int y) const
    {
        if (x - 1 < 0 || y - 1 < 0 || x + 1 >= w || y + 1 >= h) return true;
        return at(x, y + 1) == 0 || at(x + 1, y) == 0 || at(x, y - 1) == 0 || at(x - 1, y) == 0;
    }

    std::vector<EdgePoint> edgePoints(int step) const
    {
        if (step <= 0) step = 1;
        std::vector<EdgePoint> out;
        std::vector<Pixel> scratch;
        for (const GlobPixel& r : pixels) {
            if (r.marker & 1) scratch.clear();
            if (boundary(r.x, r.y)) scratch.push_back(Pixel{r.x, r.y});
            if (r.marker & 2) {
                const std::size_t first = out.size();
                const long long e = static_cast<long long>(scratch.size());
                for (long long k = 0; k < e - step; k += step)
                    out.push_back(EdgePoint{
                        k == 0 ? 1 : 0, scratch[std::size_t(k)].x, scratch[std::size_t(k)].y});
                if (out.size() > first) out.back().marker = 2;
                scratch.clear();
            }
        }
        return out;
    }

    static float triangle(float x1, float y1, float x2, float y2, float x3, float y3)
    {
        const float dx12 = x1 - x2, dy12 = y1 - y2, dx23 = x2 - x3, dy23 = y2 - y3;
        const float dx31 = x3 - x1, dy31 = y3 - y1;
        const double p = std::sqrt(double(dx12 * dx12 + dy12 * dy12));
        const double q = std::sqrt(double(dx23 * dx23 + dy23 * dy23));
        const double r = std::sqrt(double(dx31 * dx31 + dy31 * dy31));
        const double s = (p + q + r) * 0.5;
        return float(std::sqrt((s - p) * s * (s - q) * (s - r)));
    }

    static float distance(int x1, int y1, int x2, int y2)
    {
        const float dx = float(x1 - x2), dy = float(y1 - y2);
        return std::sqrt(dx * dx + dy * dy);
    }

    // One glob's quadrilateral from its boundary pixels in list order.
    static GlobQuad quad(std::vector<Pixel> pts, int cx, int cy, float minDist, float maxDist)
    {
        std::vector<float> dist;
        for (const Pixel& p : pts) dist.push_back(distance(p.x, p.y, cx, cy));
        std::vector<std::size_t> order(pts.size());
        for (std::size_t i = 0; i < order.size(); i++) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return dist[a] > dist[b]; });
        std::vector<Pixel> sorted;
        for (std::size_t i : order) sorted.push_back(pts[i]);

        GlobQuad best{cx, cy, cx, cy, cx, cy, cx, cy};
        float bestArea = 0.0f;
        // No threshold at all for these.
        if (std::isnan(minDist) || minDist >= 2147483648.0f) return best;
        // Thresholds at or beyond the largest distance between two boundary pixels choose
        // one corner (area 0), as every negative one chooses what -1 does: the range is cut
        // to the thresholds that can differ, in order, each tried once.
        float widest = 0;
        for (const Pixel& a : sorted)
            for (const Pixel& b : sorted) widest = std::max(widest, distance(a.x, a.y, b.x, b.y));
        std::vector<long long> thresholds;
        // The first threshold, minDist truncated: an integer, as the float it converts to.
        const float firstValue = std::trunc(minDist);
        const long long first = firstValue < 0 ? -1 : static_cast<long long>(firstValue);
        if (firstValue < 0 && firstValue < maxDist) thresholds.push_back(-1);
        for (long long t = std::max(first, 0LL);
             float(t) < maxDist && t < INT_MAX && float(t) <= widest + 1; t++)
            thresholds.push_back(t);

        for (long long t : thresholds) {
            struct Corner {
                int x, y;
                float angle;
            } c[4] = {{cx, cy, 0}, {cx, cy, 0}, {cx, cy, 0}, {cx, cy, 0}};
            int chosen = 0;
            for (const Pixel& p : sorted) {
                if (chosen == 4) break;
                bool far = true;
                for (int j = 0; j < chosen; j++)
                    if (float(t) >= distance(p.x, p.y, c[j].x, c[j].y)) far = false;
                if (far) c[chosen].x = p.x, c[chosen].y = p.y, chosen++;
            }
            for (Corner& k : c) k.angle = float(std::atan2(double(k.y - cy), double(k.x - cx)));
            for (bool swapped = true; swapped;) {
                swapped = false;
                for (int j = 0; j < 3; j++)
                    if (c[j + 1].angle > c[j].angle) std::swap(c[j], c[j + 1]), swapped = true;
            }
            const float area = triangle(float(c[0].x), float(c[0].y), float(c[1].x), float(c[1].y),
                                   float(c[2].x), float(c[2].y)) +
                triangle(float(c[2].x), float(c[2].y), float(c[3].x), float(c[3].y), float(c[0].x),
                    float(c[0].y));
            if (area > bestArea) {
                bestArea = area;
                best = GlobQuad{c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y};
            }
        }
        return best;
    }

    std::vector<GlobQuad> quads(float minDist, float maxDist) const
    {
        std::vector<GlobQuad> out;
        std::vector<Pixel> pts;
        int cx = 0, cy = 0;
        for (const GlobPixel& r : pixels) {
            if (r.marker & 1) {
                const GlobBox& b = boxes[out.size()];
                cx = (b.minX + b.maxX) / 2, cy = (b.minY + b.maxY) / 2;
                pts.clear();
            }
            if (boundary(r.x, r.y)) pts.push_back(Pixel{r.x, r.y});
            if (r.marker & 2) out.push_back(quad(pts, cx, cy, minDist, maxDist));
        }
        return out;
    }
};

//------------------------------------------------------------------------------------------
// Masks from the input
//------------------------------------------------------------------------------------------
void makeMask(fuzz::Input& in, std::vector<std::uint8_t>& mask, int w, int h)
{
    const std::size_t n = mask.size();
    switch (in.byte() % 4) {
    case 0: // raw bytes, any value
        for (std::size_t i = 0; i < n; i++) mask[i] = in.byte();
        break;
    case 1: // one bit a pixel
        for (std::size_t i = 0; i < n; i += 8) {
            const std::uint8_t bits = in.byte();
            for (std::size_t b = 0; b < 8 && i + b < n; b++) mask[i + b] = bits >> b & 1 ? 255 : 0;
        }
        break;
    default: { // rectangles, frames and discs, then a few flipped pixels
        std::fill(mask.begin(), mask.end(), in.flag() ? 255 : 0);
        for (int s = 0, count = in.byte() % 8; s < count; s++) {
            const int kind = in.byte() % 3, value = in.flag() ? 255 : 0;
            const int x0 = int(in.inRange(-4, w)), y0 = int(in.inRange(-4, h));
            const int sw = int(in.inRange(1, w + 4)), sh = int(in.inRange(1, h + 4));
            for (int y = std::max(y0, 0); y < std::min(y0 + sh, h); y++)
                for (int x = std::max(x0, 0); x < std::min(x0 + sw, w); x++) {
                    const long long dx = 2LL * (x - x0) - sw + 1, dy = 2LL * (y - y0) - sh + 1;
                    const bool inside = kind == 0 ||
                        (kind == 1 &&
                            (x == x0 || y == y0 || x == x0 + sw - 1 || y == y0 + sh - 1)) ||
                        (kind == 2 &&
                            dx * dx * sh * sh + dy * dy * sw * sw <= 1LL * sw * sw * sh * sh);
                    if (inside) mask[std::size_t(y) * w + x] = std::uint8_t(value);
                }
        }
        for (int k = 0, flips = in.byte() % 16; k < flips && n > 0; k++) {
            std::uint8_t& b = mask[in.u32() % n];
            b = b == 255 ? 0 : 255;
        }
    }
    }
}

//------------------------------------------------------------------------------------------
// The engine against the reference
//------------------------------------------------------------------------------------------
void checkInvariants(Vistel& v)
{
    const int w = v.imgWidth, h = v.imgHeight;
    std::vector<std::uint8_t> seen(std::size_t(w) * h, 0);
    int g = 0;
    bool open = false;
    GlobBox box{};
    for (int i = 0; i < v.globPixelTotal; i++) {
        const GlobPixel& r = v.globPixelsBuf[i];
        FUZZ_CHECK(r.x >= 0 && r.y >= 0 && r.x < w && r.y < h, "record %d outside", i);
        std::uint8_t& s = seen[std::size_t(r.y) * w + r.x];
        FUZZ_CHECK(!s, "pixel %d,%d in two globs", r.x, r.y);
        s = 1;
        FUZZ_CHECK(
            v.globsImg[std::size_t(r.y) * w + r.x] == 255, "glob pixel %d,%d not 255", r.x, r.y);
        FUZZ_CHECK(r.marker >= 0 && r.marker <= 3, "marker %d", r.marker);
        FUZZ_CHECK(bool(r.marker & 1) == !open, "record %d: marker %d while a glob is %s", i,
            r.marker, open ? "open" : "closed");
        if (r.marker & 1) box = GlobBox{r.x, r.y, r.x, r.y};
        box = GlobBox{std::min(box.minX, r.x), std::min(box.minY, r.y), std::max(box.maxX, r.x),
            std::max(box.maxY, r.y)};
        open = !(r.marker & 2);
        if (!open) {
            FUZZ_CHECK(g < v.globTotal, "more groups than globs");
            const GlobBox& b = v.globBoxesBuf[g];
            FUZZ_CHECK(b.minX == box.minX && b.minY == box.minY && b.maxX == box.maxX &&
                    b.maxY == box.maxY,
                "box %d is not its pixels' bounds", g);
            g++;
        }
    }
    FUZZ_CHECK(!open && g == v.globTotal, "%d groups for %d globs", g, v.globTotal);
}

void compare(Vistel& v, const Reference& ref)
{
    FUZZ_CHECK(
        v.globTotal == int(ref.boxes.size()), "%d globs, not %zu", v.globTotal, ref.boxes.size());
    FUZZ_CHECK(v.globPixelTotal == int(ref.pixels.size()), "%d glob pixels, not %zu",
        v.globPixelTotal, ref.pixels.size());
    FUZZ_CHECK(sameRecords(v.globPixelsBuf, ref.pixels), "glob pixel lists differ");
    FUZZ_CHECK(sameRecords(v.globBoxesBuf, ref.boxes), "boxes differ");
    FUZZ_CHECK(sameRecords(v.globCentersBuf, ref.centers), "centres differ");
    FUZZ_CHECK(sameRecords(v.globsImg, ref.mask), "masks differ");
    FUZZ_CHECK(sameRecords(v.globIds, ref.ids), "id maps differ");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const bool wide = in.byte() < 24;
    Vistel v;
    vistel_core::allocate(v, wide ? int(in.inRange(60, 300)) : int(in.inRange(1, 40)),
        wide ? int(in.inRange(1, 12)) : int(in.inRange(1, 40)));
    Reference ref;
    ref.w = v.imgWidth;
    ref.h = v.imgHeight;
    const std::size_t n = std::size_t(ref.w) * std::size_t(ref.h);
    ref.mask.assign(n, 0);
    ref.ids.assign(n, 0);

    for (int round = 0; round < 3 && (round == 0 || in.left() > 0); round++) {
        const int minDensity = in.intNear(-2, 40), maxDensity = in.intNear(-2, 80);
        v.minDensity(minDensity);
        v.maxDensity(maxDensity);
        makeMask(in, ref.mask, ref.w, ref.h);
        std::memcpy(v.globsImg, ref.mask.data(), n);

        const std::uint8_t extra = in.byte();
        if (extra < 32) {
            // A lone fill from any pixel, on the id map the last pass left.
            const int x = int(in.inRange(0, ref.w - 1)), y = int(in.inRange(0, ref.h - 1));
            const int number = int(in.inRange(1, 1000));
            v.stackFriendlyRecursiveGlobFind(x, y, number);
            ref.fill(x, y, number);
            FUZZ_CHECK(v.globMemberCount == int(ref.members.size()),
                "lone fill: %d members, not %zu", v.globMemberCount, ref.members.size());
            for (std::size_t k = 0; k < ref.members.size(); k++)
                FUZZ_CHECK(
                    v.globMemberX[k] == ref.members[k].x && v.globMemberY[k] == ref.members[k].y,
                    "lone fill: member %zu", k);
            FUZZ_CHECK(sameRecords(v.globIds, ref.ids), "lone fill: id maps differ");
        } else if (extra < 48 && v.globPixelTotal > 0) {
            // A caller wrote into the glob pixel list; the next pass must not trust it.
            GlobPixel& r = v.globPixelsBuf[in.u32() % unsigned(v.globPixelTotal)];
            r.x = in.intNear(0, ref.w);
            r.y = in.intNear(0, ref.h);
        }
        for (int y = 0; y < ref.h; y += 7)
            for (int x = 0; x < ref.w; x += 5)
                FUZZ_CHECK(v.isEdge(x, y) == int(ref.isEdge(x, y)), "isEdge(%d, %d)", x, y);

        v.ProcessGlobIDs();
        ref.pass(minDensity, maxDensity);
        compare(v, ref);
        checkInvariants(v);
        FUZZ_CHECK(
            ref.pixels.empty() || v.globMemberCount >= 1, "member count %d", v.globMemberCount);

        const int step = in.intNear(-1, 12);
        const std::vector<EdgePoint> edges = ref.edgePoints(step);
        const int got = v.globEdgePoints(step);
        FUZZ_CHECK(got == int(edges.size()) && v.edgePointTotal == got, "%d edge points, not %zu",
            got, edges.size());
        FUZZ_CHECK(
            sameRecords(v.globEdgePointsResult(), edges), "edge points differ (step %d)", step);

        const float minDist = in.floatNear(-3, 20), maxDist = in.floatNear(-3, 30);
        const std::vector<GlobQuad> quads = ref.quads(minDist, maxDist);
        GlobQuad* q = v.globQuads(minDist, maxDist);
        FUZZ_CHECK(
            sameRecords(v.globPixelsBuf, ref.pixels), "globQuads did not restore the pixel list");
        for (std::size_t g = 0; g < quads.size(); g++)
            FUZZ_CHECK(std::memcmp(&q[g], &quads[g], sizeof(GlobQuad)) == 0,
                "quad %zu (thresholds %g, %g): %d,%d %d,%d %d,%d %d,%d not %d,%d %d,%d %d,%d %d,%d",
                g, double(minDist), double(maxDist), q[g].x1, q[g].y1, q[g].x2, q[g].y2, q[g].x3,
                q[g].y3, q[g].x4, q[g].y4, quads[g].x1, quads[g].y1, quads[g].x2, quads[g].y2,
                quads[g].x3, quads[g].y3, quads[g].x4, quads[g].y4);
    }
    vistel_core::release(v);
    return 0;
}
