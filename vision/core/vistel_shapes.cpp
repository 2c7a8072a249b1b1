// Glob shape analysis: sampled boundary points and best-fit quadrilaterals, on demand,
// from the results of the last detection.
//
// Both walks open a glob on (marker & 1) and close it on (marker & 2), so a glob of one
// pixel (marker 3) is opened and closed by its only record.
#include "vistel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// A record of the glob pixel list is a boundary pixel when it lies on the image border
// or its lower, right, upper or left neighbour is unselected. The border test comes
// first, so coordinates outside the image never reach the mask.
bool isBoundary(const Vistel& v, int x, int y)
{
    const int w = v.imgWidth, h = v.imgHeight;
    if (x - 1 < 0 || y - 1 < 0 || x + 1 >= w || y + 1 >= h) return true;
    const unsigned char* m = v.globsImg + static_cast<std::ptrdiff_t>(y) * w + x;
    return m[w] == 0 || m[1] == 0 || m[-w] == 0 || m[-1] == 0;
}

float distanceF(int x1, int y1, int x2, int y2)
{
    const float dx = static_cast<float>(x1 - x2);
    const float dy = static_cast<float>(y1 - y2);
    return std::sqrt(dx * dx + dy * dy);
}

// Heron's formula: squares and their sums in single precision, roots and the product in
// double precision. Three points on a line can give a tiny negative product, and so NaN.
float triangleArea(float x1, float y1, float x2, float y2, float x3, float y3)
{
    const float ax = x2 - x1, ay = y2 - y1;
    const float bx = x3 - x2, by = y3 - y2;
    const float cx = x1 - x3, cy = y1 - y3;
    const float pp = ax * ax + ay * ay;
    const float qq = bx * bx + by * by;
    const float rr = cx * cx + cy * cy;
    const double p = std::sqrt(static_cast<double>(pp));
    const double q = std::sqrt(static_cast<double>(qq));
    const double r = std::sqrt(static_cast<double>(rr));
    const double s = (p + q + r) * 0.5;
    return static_cast<float>(std::sqrt((s - p) * s * (s - q) * (s - r)));
}

struct Corner {
    int x, y;
    float angle;
};

struct Entry {
    int pos;    // list position of the boundary record
    float dist; // its pixel's distance from the glob centre
};

// One glob's quadrilateral from its boundary entries (list positions in list order).
// The glob's boundary records are left holding their pixels farthest first.
GlobQuad fitQuad(GlobPixel* list, Entry* entries, int* order, int* xs, int* ys, int count, int cx,
    int cy, float minDist, float maxDist)
{
    // Farthest first, a stable sort: equal distances keep their list order.
    for (int k = 0; k < count; ++k) {
        order[k] = k;
        xs[k] = list[entries[k].pos].x;
        ys[k] = list[entries[k].pos].y;
    }
    const auto farther = [entries](int a, int b) { return entries[a].dist > entries[b].dist; };
    if (count <= 32) {
        // Insertion sort: stable, and no scratch storage for the many small globs.
        for (int k = 1; k < count; ++k) {
            const int e = order[k];
            int j = k;
            for (; j > 0 && farther(e, order[j - 1]); --j) order[j] = order[j - 1];
            order[j] = e;
        }
    } else {
        std::stable_sort(order, order + count, farther);
    }
    for (int k = 0; k < count; ++k) {
        GlobPixel& r = list[entries[k].pos];
        r.x = xs[order[k]];
        r.y = ys[order[k]];
    }

    // A glob without an area above 0 keeps its centre in all four corners.
    GlobQuad best{cx, cy, cx, cy, cx, cy, cx, cy};
    float bestArea = 0.0f;
    // The first threshold, minDist truncated, as a float: exact, as every integer below
    // 2^31 that it can be converts back to it.
    const float first = std::trunc(minDist);
    if (std::isnan(first) || !(first < 2147483648.0f) || !(first < maxDist)) return best;
    // Every threshold below 0 chooses the same corners (no distance is below 0), so one
    // stands for all of them, however far below int range they start; then 0, 1, ...
    long long t = first < 0.0f ? -1 : static_cast<long long>(first);
    for (bool firstRound = true; firstRound || (static_cast<float>(t) < maxDist && t < INT_MAX);
         firstRound = false) {
        Corner c[4] = {{cx, cy, 0}, {cx, cy, 0}, {cx, cy, 0}, {cx, cy, 0}};
        int chosen = 0;
        const float tf = static_cast<float>(static_cast<int>(t));
        for (int k = 0; k < count && chosen < 4; ++k) {
            const GlobPixel& r = list[entries[k].pos];
            bool far = true;
            for (int j = 0; j < chosen; ++j) {
                if (tf >= distanceF(r.x, r.y, c[j].x, c[j].y)) {
                    far = false;
                    break;
                }
            }
            if (far) {
                c[chosen].x = r.x;
                c[chosen].y = r.y;
                ++chosen;
            }
        }
        // With at most one corner every larger threshold also finds one, and one corner
        // with three at the centre encloses exactly 0: nothing later can win.
        if (chosen <= 1) break;
        for (Corner& k : c)
            k.angle = static_cast<float>(
                std::atan2(static_cast<double>(k.y - cy), static_cast<double>(k.x - cx)));
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (int j = 0; j + 1 < 4; ++j) {
                if (c[j + 1].angle > c[j].angle) {
                    std::swap(c[j], c[j + 1]);
                    swapped = true;
                }
            }
        }
        const float area = triangleArea(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y) +
            triangleArea(c[2].x, c[2].y, c[3].x, c[3].y, c[0].x, c[0].y);
        if (area > bestArea) {
            bestArea = area;
            best = GlobQuad{c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y};
        }
        t = t < 0 ? 0 : t + 1;
    }
    return best;
}

} // namespace

int Vistel::globEdgePoints(int step)
{
    if (step <= 0) step = 1;
    edgePointTotal = 0;
    const int total = globPixelTotal;
    if (total <= 0) return 0;
    int* px = new int[total];
    int* py = new int[total];
    int e = 0;
    for (int i = 0; i < total; ++i) {
        const GlobPixel& r = globPixelsBuf[i];
        if (r.marker & 1) e = 0;
        if (isBoundary(*this, r.x, r.y)) {
            px[e] = r.x;
            py[e] = r.y;
            ++e;
        }
        if (r.marker & 2) {
            const int first = edgePointTotal;
            for (int k = 0; k < e - step; k += step) {
                edgePointsBuf[edgePointTotal] = EdgePoint{k == 0 ? 1 : 0, px[k], py[k]};
                ++edgePointTotal;
            }
            if (edgePointTotal > first) edgePointsBuf[edgePointTotal - 1].marker = 2;
            e = 0;
        }
    }
    delete[] px;
    delete[] py;
    return edgePointTotal;
}

EdgePoint* Vistel::globEdgePointsResult() { return edgePointsBuf; }

float Vistel::getTriangleArea(float x1, float y1, float x2, float y2, float x3, float y3)
{
    return triangleArea(x1, y1, x2, y2, x3, y3);
}

GlobQuad* Vistel::globQuads(float minDist, float maxDist)
{
    const int total = globPixelTotal;
    if (total <= 0) return globQuadsBuf;
    const std::size_t slots =
        static_cast<std::size_t>(imgWidth) * static_cast<std::size_t>(imgHeight);
    GlobPixel* saved = new GlobPixel[total];
    std::memcpy(saved, globPixelsBuf, sizeof(GlobPixel) * static_cast<std::size_t>(total));
    Entry* entries = new Entry[total];
    int* order = new int[total];
    int* xs = new int[total];
    int* ys = new int[total];

    std::size_t g = 0;
    int cx = 0, cy = 0, count = 0;
    for (int i = 0; i < total; ++i) {
        const GlobPixel& r = globPixelsBuf[i];
        if (r.marker & 1) {
            const GlobBox& b = globBoxesBuf[g < slots ? g : 0];
            cx = (b.minX + b.maxX) / 2;
            cy = (b.minY + b.maxY) / 2;
            count = 0;
        }
        if (isBoundary(*this, r.x, r.y)) {
            entries[count] = Entry{i, distanceF(r.x, r.y, cx, cy)};
            ++count;
        }
        if (r.marker & 2) {
            const GlobQuad q =
                fitQuad(globPixelsBuf, entries, order, xs, ys, count, cx, cy, minDist, maxDist);
            if (g < slots) globQuadsBuf[g] = q;
            ++g;
            count = 0;
        }
    }

    delete[] entries;
    delete[] order;
    delete[] xs;
    delete[] ys;
    std::memcpy(globPixelsBuf, saved, sizeof(GlobPixel) * static_cast<std::size_t>(total));
    delete[] saved;
    return globQuadsBuf;
}
