// A plain, unoptimised reading of glob detection and shape analysis, step by step, used
// to check the engine's fast versions on masks of every kind. It keeps the engine's two
// documented choices: a one-pixel glob is marked 3, and a glob without an area above 0
// gets its centre in all four corners.
#pragma once

#include <cmath>
#include <vector>

#include "vistel.h"

namespace ref {

// Finds globs by flood fill and then measures them, in plain loops over vectors. detect scans the
// mask, drops globs of the wrong size and lists the pixels of the others glob by glob; edgePoints
// and quads walk such a list and read from its markers where a glob begins (bit 1) and ends (bit
// 2). quads also needs the boxes in the same glob order, and it reorders the list it is given, so
// a caller that still wants detect's order must keep a copy.
struct Detection {
    std::vector<unsigned char> mask; // the mask afterwards
    std::vector<int> ids;            // the id map afterwards
    std::vector<GlobPixel> pixels;
    std::vector<GlobBox> boxes;
    std::vector<GlobCenter> centers;
    std::vector<int> started; // member count of every glob started, in order
};

// The frame's border counts as edge, and testing it first keeps the eight reads below inside the
// mask. Neighbours, diagonals included, are compared with the pixel's own value.
inline int isEdge(const std::vector<unsigned char>& m, int w, int h, int x, int y)
{
    if (y - 1 < 0 || y + 1 >= h || x - 1 < 0 || x + 1 >= w) return 1;
    const unsigned char c = m[y * w + x];
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx || dy) && m[(y + dy) * w + x + dx] != c) return 1;
    return 0;
}

inline Detection detect(std::vector<unsigned char> mask, int w, int h, int minD, int maxD)
{
    Detection r;
    std::vector<int> ids(mask.size(), 0);
    int counter = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!(mask[y * w + x] == 255 && ids[y * w + x] == 0 && isEdge(mask, w, h, x, y)))
                continue;
            const int id = ++counter;
            std::vector<int> sx{x}, sy{y}, mx{x}, my{y};
            ids[y * w + x] = id;
            while (!sx.empty()) {
                const int px = sx.back(), py = sy.back();
                sx.pop_back();
                sy.pop_back();
                const int nx[4] = {px - 1, px, px, px + 1};
                const int ny[4] = {py, py - 1, py + 1, py};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                    const int q = ny[k] * w + nx[k];
                    // The edge test is on the popped pixel, not on the neighbour, so interior
                    // pixels beside an edge join but spread no further. A full 7 x 7 mask gives a
                    // glob of 24 border pixels plus the 16 of the next ring; the inner 3 x 3 keeps
                    // id 0.
                    if (ids[q] == 0 && mask[q] == 255 && isEdge(mask, w, h, px, py)) {
                        sx.push_back(nx[k]);
                        sy.push_back(ny[k]);
                        ids[q] = id;
                        mx.push_back(nx[k]);
                        my.push_back(ny[k]);
                    }
                }
            }
            const int count = int(mx.size());
            r.started.push_back(count);
            // maxD counts only when it is above minD: with 100 and 0 there is no upper limit.
            if (count < minD || (maxD > minD && count > maxD)) {
                for (int k = 0; k < count; ++k) {
                    // Erasing alters the mask that the rest of the scan sees. If the 40 pixels of
                    // a full 7 x 7 mask are rejected, the inner 3 x 3 now has edges and starts a
                    // glob of its own, so started holds 40, then 9.
                    mask[my[k] * w + mx[k]] = 0;
                    ids[my[k] * w + mx[k]] = 0;
                }
                continue;
            }
            GlobBox b{mx[0], my[0], mx[0], my[0]};
            for (int k = 0; k < count; ++k) {
                int marker = k == 0 ? 1 : (k == count - 1 ? 2 : 0);
                if (count == 1) marker = 3;
                r.pixels.push_back(GlobPixel{mx[k], my[k], marker});
                b.minX = std::min(b.minX, mx[k]);
                b.maxX = std::max(b.maxX, mx[k]);
                b.minY = std::min(b.minY, my[k]);
                b.maxY = std::max(b.maxY, my[k]);
            }
            r.boxes.push_back(b);
        }
    }
    for (const GlobBox& b : r.boxes)
        r.centers.push_back(GlobCenter{(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2});
    r.mask = mask;
    r.ids = ids;
    return r;
}

// Looks at the four direct neighbours only and compares them with 0, so a pixel whose one
// differing neighbour is diagonal is an edge for isEdge but no boundary here.
inline bool isBoundary(const std::vector<unsigned char>& m, int w, int h, int x, int y)
{
    if (x - 1 < 0 || y - 1 < 0 || x + 1 >= w || y + 1 >= h) return true;
    return m[(y + 1) * w + x] == 0 || m[y * w + x + 1] == 0 || m[(y - 1) * w + x] == 0 ||
        m[y * w + x - 1] == 0;
}

inline std::vector<EdgePoint> edgePoints(
    const std::vector<GlobPixel>& list, const std::vector<unsigned char>& m, int w, int h, int step)
{
    std::vector<EdgePoint> out;
    std::vector<GlobPixel> scratch;
    for (const GlobPixel& r : list) {
        if (r.marker & 1) scratch.clear();
        if (isBoundary(m, w, h, r.x, r.y)) scratch.push_back(r);
        if (r.marker & 2) {
            if (step <= 0) step = 1;
            const int e = int(scratch.size());
            bool wrote = false;
            // The bound leaves out the last step points: 10 points at step 3 give k = 0, 3 and 6,
            // and 3 points at step 3 give none.
            for (int k = 0; k < e - step; k += step) {
                out.push_back(EdgePoint{k == 0 ? 1 : 0, scratch[k].x, scratch[k].y});
                wrote = true;
            }
            // Without the wrote check this would mark the previous glob's last point, or read an
            // empty vector. A single written point ends up with 2, not 1.
            if (wrote) out.back().marker = 2;
            scratch.clear();
        }
    }
    return out;
}

// Heron's formula from the three side lengths: (0,0), (3,0), (3,4) has sides 3, 4, 5, so s = 6 and
// the area is the root of 3 * 6 * 2 * 1 = 36, which is 6.
inline float triangleArea(float x1, float y1, float x2, float y2, float x3, float y3)
{
    const float a = (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
    const float b = (x3 - x2) * (x3 - x2) + (y3 - y2) * (y3 - y2);
    const float c = (x1 - x3) * (x1 - x3) + (y1 - y3) * (y1 - y3);
    const double p = std::sqrt(double(a)), q = std::sqrt(double(b)), r = std::sqrt(double(c));
    const double s = (p + q + r) * 0.5;
    return float(std::sqrt((s - p) * s * (s - q) * (s - r)));
}

struct Try {
    int t;
    GlobQuad corners;
    float area;
};

// The quadrilateral search; `list` is sorted in place as the exchange sort leaves it.
// `tries` receives every threshold's corners and area when given.
inline std::vector<GlobQuad> quads(std::vector<GlobPixel>& list, const std::vector<GlobBox>& boxes,
    const std::vector<unsigned char>& m, int w, int h, float minDist, float maxDist,
    std::vector<std::vector<Try>>* tries = nullptr)
{
    std::vector<GlobQuad> out;
    std::vector<std::pair<int, float>> entries;
    int cx = 0, cy = 0;
    size_t g = 0;
    for (int i = 0; i < int(list.size()); ++i) {
        const int x = list[i].x, y = list[i].y, mk = list[i].marker;
        if (mk & 1) {
            cx = (boxes[g].minX + boxes[g].maxX) / 2;
            cy = (boxes[g].minY + boxes[g].maxY) / 2;
            entries.clear();
        }
        if (isBoundary(m, w, h, x, y)) {
            const float dx = float(x - cx), dy = float(y - cy);
            entries.push_back({i, std::sqrt(dx * dx + dy * dy)});
        }
        if (!(mk & 2)) continue;
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (size_t k = 0; k + 1 < entries.size(); ++k) {
                // Sorts the boundary pixels farthest first. Only coordinates and distances move;
                // markers and list indices stay put, so the glob's first and last records still
                // delimit it. The strict comparison leaves equal distances in order and lets the
                // loop end.
                if (entries[k + 1].second > entries[k].second) {
                    std::swap(entries[k].second, entries[k + 1].second);
                    std::swap(list[entries[k].first].x, list[entries[k + 1].first].x);
                    std::swap(list[entries[k].first].y, list[entries[k + 1].first].y);
                    swapped = true;
                }
            }
        }
        float best = 0.0f;
        GlobQuad kept{cx, cy, cx, cy, cx, cy, cx, cy};
        if (tries) tries->emplace_back();
        for (int t = int(minDist); float(t) < maxDist; ++t) {
            int c[4][2] = {{cx, cy}, {cx, cy}, {cx, cy}, {cx, cy}};
            float a[4] = {0, 0, 0, 0};
            int n = 0;
            // Takes the farthest pixel first, then each next one that lies more than t from every
            // corner already taken; a distance of exactly t is refused. Corners not found stay at
            // the centre.
            for (size_t k = 0; k < entries.size() && n < 4; ++k) {
                const GlobPixel& r = list[entries[k].first];
                bool far = true;
                for (int j = 0; j < n; ++j) {
                    const float dx = float(r.x - c[j][0]), dy = float(r.y - c[j][1]);
                    if (float(t) >= std::sqrt(dx * dx + dy * dy)) far = false;
                }
                if (far) {
                    c[n][0] = r.x;
                    c[n][1] = r.y;
                    ++n;
                }
            }
            for (int j = 0; j < 4; ++j)
                a[j] = float(std::atan2(double(c[j][1] - cy), double(c[j][0] - cx)));
            bool sw = true;
            while (sw) {
                sw = false;
                for (int j = 0; j + 1 < 4; ++j) {
                    // Ordering by falling angle makes the corners go round the centre, which the
                    // area below needs, since it splits the shape along the line from corner 0 to
                    // corner 2.
                    if (a[j + 1] > a[j]) {
                        std::swap(a[j], a[j + 1]);
                        std::swap(c[j][0], c[j + 1][0]);
                        std::swap(c[j][1], c[j + 1][1]);
                        sw = true;
                    }
                }
            }
            const float area = triangleArea(c[0][0], c[0][1], c[1][0], c[1][1], c[2][0], c[2][1]) +
                triangleArea(c[2][0], c[2][1], c[3][0], c[3][1], c[0][0], c[0][1]);
            const GlobQuad q{
                c[0][0], c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], c[3][0], c[3][1]};
            if (tries) tries->back().push_back(Try{t, q, area});
            // The strict comparison keeps the smallest t among equal areas, and leaves all corners
            // at the centre when no area is above 0.
            if (area > best) {
                best = area;
                kept = q;
            }
        }
        out.push_back(kept);
        ++g;
    }
    return out;
}

} // namespace ref
