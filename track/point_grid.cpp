#include "point_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const uint64_t kNoKey = ~uint64_t(0);
// nearestEach: places up to this many cells outside the grid go with its nearest cell.
const long kNearOutside = 2;

// The four smallest keys offered, sorted, kept without branches: a key that does not
// enter moves nothing. A key is a squared distance's bits (a distance that is not negative
// orders like its bits) above the point's index, so keys order by distance, then index.
struct FourKeys {
    uint64_t s0 = kNoKey, s1 = kNoKey, s2 = kNoKey, s3 = kNoKey;

    // Points from .. to - 1 of x, y, index within r2 of (qx, qy).
    void addPoints(const float* x, const float* y, const int* index, int from, int to, float qx,
        float qy, float r2)
    {
        for (int p = from; p < to; ++p) {
            const float dx = x[p] - qx, dy = y[p] - qy;
            const float d = dx * dx + dy * dy;
            uint32_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            uint64_t key = (uint64_t(bits) << 32) | uint32_t(index[p]);
            key = d <= r2 ? key : kNoKey;
            const uint64_t m3 = std::min(s3, key), m2 = std::min(s2, key), m1 = std::min(s1, key);
            s3 = std::max(s2, m3);
            s2 = std::max(s1, m2);
            s1 = std::max(s0, m1);
            s0 = std::min(s0, key);
        }
    }
};

} // namespace

void PointGrid::build(const float* xy, int count, float cellSize)
{
    if (count < 0) count = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    int valid = 0;
    for (int i = 0; i < count; ++i) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        if (valid++ == 0) {
            minX = maxX = x;
            minY = maxY = y;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    cell_ = cellSize >= 1e-3f ? cellSize : 1e-3f;
    // At most about four cells per point (and never an overflowing count).
    const double limit = 4.0 * valid + 16.0;
    for (;;) {
        const double c = std::floor(double(maxX - minX) / cell_) + 1.0;
        const double r = std::floor(double(maxY - minY) / cell_) + 1.0;
        if (c * r <= limit) {
            columns_ = int(c);
            rows_ = int(r);
            break;
        }
        cell_ *= 2.0f;
    }
    originX_ = minX;
    originY_ = minY;
    right_ = originX_ + double(columns_) * cell_;
    bottom_ = originY_ + double(rows_) * cell_;

    // Counting sort by cell; within a cell the points keep their order.
    const int cells = columns_ * rows_;
    cellStart_.assign(size_t(cells) + 2, 0);
    cellOf_.resize(count);
    for (int i = 0; i < count; ++i) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        int c = -1;
        if (std::isfinite(x) && std::isfinite(y)) {
            const int cx = std::min(columns_ - 1, int((x - originX_) / cell_));
            const int cy = std::min(rows_ - 1, int((y - originY_) / cell_));
            c = cy * columns_ + cx;
            ++cellStart_[c + 2];
        }
        cellOf_[i] = c;
    }
    for (int c = 2; c <= cells; ++c) cellStart_[c + 1] += cellStart_[c];
    // cellStart_[c + 1] is now where cell c begins; filling moves it to where c ends.
    x_.resize(valid);
    y_.resize(valid);
    index_.resize(valid);
    for (int i = 0; i < count; ++i) {
        const int c = cellOf_[i];
        if (c < 0) continue;
        const int at = cellStart_[c + 1]++;
        x_[at] = xy[2 * i];
        y_[at] = xy[2 * i + 1];
        index_[at] = i;
    }
}

// A query's place on the grid: its cell (possibly outside the grid), its offset inside its
// own cell, the distance to that cell's nearest side (every cell of ring n lies at least
// n - 1 cells plus that distance away; the cells of the ring's top row n - 1 cells plus
// inY, and so on for each side), and the rings of cells that can hold a point within the
// radius.
struct PointGrid::Place {
    float x, y, r2;
    long cx, cy;
    double inX, inY, margin;
    long firstRing, lastRing;
};

// The at most k nearest points offered so far, nearest first, ties by index.
struct PointGrid::Best {
    int k;
    int* index;
    float* distance2;
    int found;
    float worst; // a point farther than this cannot enter

    void offer(float d, int i)
    {
        if (d > worst) return;
        if (found == k && d == distance2[k - 1] && i > index[k - 1]) return;
        int at = found < k ? found++ : k - 1;
        while (at > 0 && (distance2[at - 1] > d || (distance2[at - 1] == d && index[at - 1] > i))) {
            distance2[at] = distance2[at - 1];
            index[at] = index[at - 1];
            --at;
        }
        distance2[at] = d;
        index[at] = i;
        if (found == k) worst = distance2[k - 1];
    }
    // The first points, from four sorted keys (k at most 4, nothing offered yet).
    void take(const FourKeys& keys)
    {
        const uint64_t sorted[4] = {keys.s0, keys.s1, keys.s2, keys.s3};
        for (; found < k && sorted[found] != kNoKey; ++found) {
            const uint32_t bits = uint32_t(sorted[found] >> 32);
            std::memcpy(&distance2[found], &bits, sizeof bits);
            index[found] = int(uint32_t(sorted[found]));
        }
        if (found == k) worst = distance2[k - 1];
    }
};

// False when the grid's rectangle is farther than radius from (x, y). A cell far outside
// is clamped to one just beyond the grid's reach, and the rings stop once they cover the
// grid, so neither a far query nor a huge radius runs out of range.
bool PointGrid::locate(float x, float y, float radius, Place& p) const
{
    p.x = x;
    p.y = y;
    p.r2 = radius * radius;
    const double ox = std::max({0.0, originX_ - double(x), double(x) - right_});
    const double oy = std::max({0.0, originY_ - double(y), double(y) - bottom_});
    if (ox * ox + oy * oy > double(p.r2)) return false;
    const double fx = std::floor((double(x) - originX_) / cell_);
    const double fy = std::floor((double(y) - originY_) / cell_);
    const double far = double(columns_) + rows_ + 2.0;
    p.cx = long(std::max(-far, std::min(far, fx)));
    p.cy = long(std::max(-far, std::min(far, fy)));
    const double inX = double(x) - (originX_ + fx * cell_),
                 inY = double(y) - (originY_ + fy * cell_);
    p.inX = inX;
    p.inY = inY;
    p.margin = std::min({inX, cell_ - inX, inY, cell_ - inY});
    // Rings that do not reach the grid are skipped.
    p.firstRing = std::max({0L, -p.cx, -p.cy, p.cx - (columns_ - 1), p.cy - (rows_ - 1)});
    p.lastRing = p.firstRing + long(std::min(far * 2.0, std::floor(double(radius) / cell_))) + 2;
    return true;
}

// Cells cx0 .. cx1 of row cy: their points lie one after the other.
void PointGrid::scanRun(long cx0, long cx1, long cy, const Place& p, Best& best) const
{
    const int* row = cellStart_.data() + cy * columns_;
    for (int i = row[cx0], end = row[cx1 + 1]; i < end; ++i) {
        const float dx = x_[i] - p.x, dy = y_[i] - p.y;
        best.offer(dx * dx + dy * dy, index_[i]);
    }
}

// Rings 0 and 1, the place's cell (inside the grid) and its neighbours, as three runs.
void PointGrid::scanNeighbours(const Place& p, Best& best) const
{
    const long cx0 = std::max(0L, p.cx - 1), cx1 = std::min(long(columns_) - 1, p.cx + 1);
    const long cy0 = std::max(0L, p.cy - 1), cy1 = std::min(long(rows_) - 1, p.cy + 1);
    if (best.k > 4) {
        for (long cy = cy0; cy <= cy1; ++cy) scanRun(cx0, cx1, cy, p, best);
        return;
    }
    FourKeys keys;
    for (long cy = cy0; cy <= cy1; ++cy) {
        const int* row = cellStart_.data() + cy * columns_;
        keys.addPoints(x_.data(), y_.data(), index_.data(), row[cx0], row[cx1 + 1], p.x, p.y, p.r2);
    }
    best.take(keys);
}

// Rings first (at least 1) .. lastRing, until no nearer point can follow; of each ring
// only the sides that can still hold a nearer point.
void PointGrid::scanRings(long first, const Place& p, Best& best) const
{
    for (long n = first; n <= p.lastRing; ++n) {
        const double inner = double(n - 1) * cell_;
        const auto reaches = [&](double side) { // a side at inner + side can hold one
            const double bound = inner + side;
            return bound * bound <= best.worst;
        };
        if (!reaches(p.margin)) break;
        const long x0 = p.cx - n, x1 = p.cx + n, y0 = p.cy - n, y1 = p.cy + n;
        const long cx0 = std::max(0L, x0), cx1 = std::min(long(columns_) - 1, x1);
        const long cy0 = std::max(0L, y0), cy1 = std::min(long(rows_) - 1, y1);
        if (cx0 > cx1 || cy0 > cy1) continue;
        if (y0 >= 0 && reaches(p.inY)) scanRun(cx0, cx1, y0, p, best);
        if (y1 < rows_ && reaches(cell_ - p.inY)) scanRun(cx0, cx1, y1, p, best);
        const long sy0 = std::max(cy0, y0 + 1), sy1 = std::min(cy1, y1 - 1);
        if (x0 >= 0 && reaches(p.inX))
            for (long cy = sy0; cy <= sy1; ++cy) scanRun(x0, x0, cy, p, best);
        if (x1 < columns_ && reaches(cell_ - p.inX))
            for (long cy = sy0; cy <= sy1; ++cy) scanRun(x1, x1, cy, p, best);
    }
}

int PointGrid::nearest(float x, float y, float radius, int k, int* index, float* distance2) const
{
    if (k <= 0 || x_.empty() || !(radius >= 0.0f) || !std::isfinite(x) || !std::isfinite(y))
        return 0;
    Place p;
    if (!locate(x, y, radius, p)) return 0;
    Best best{k, index, distance2, 0, p.r2};
    if (p.firstRing == 0) {
        scanNeighbours(p, best);
        scanRings(2, p, best);
    } else {
        scanRings(p.firstRing, p, best);
    }
    return best.found;
}

void PointGrid::nearestEach(
    const float* xy, int count, float radius, int k, int* found, int* index, float* distance2)
{
    if (count <= 0) return;
    const auto alone = [&](int q) {
        found[q] = nearest(
            xy[2 * q], xy[2 * q + 1], radius, k, index + size_t(q) * k, distance2 + size_t(q) * k);
    };
    if (k <= 0 || k > 4 || x_.empty() || !(radius >= 0.0f)) {
        for (int q = 0; q < count; ++q) alone(q);
        return;
    }
    // Places sorted by cell (counting sort): those inside the grid by their own, those just
    // outside (up to kNearOutside cells) by the grid's cell nearest to them; the others one
    // by one.
    const int cells = columns_ * rows_;
    placeCell_.resize(count);
    placeStart_.assign(size_t(cells) + 2, 0);
    for (int q = 0; q < count; ++q) {
        const double fx = std::floor((double(xy[2 * q]) - originX_) / cell_);
        const double fy = std::floor((double(xy[2 * q + 1]) - originY_) / cell_);
        const double cx = std::max(0.0, std::min(double(columns_ - 1), fx));
        const double cy = std::max(0.0, std::min(double(rows_ - 1), fy));
        // False for NaN.
        const bool near = std::fabs(fx - cx) <= kNearOutside && std::fabs(fy - cy) <= kNearOutside;
        placeCell_[q] = near ? int(cy) * columns_ + int(cx) : -1;
        if (near)
            ++placeStart_[placeCell_[q] + 2];
        else
            alone(q);
    }
    for (int c = 2; c <= cells; ++c) placeStart_[c + 1] += placeStart_[c];
    placeOrder_.resize(count);
    for (int q = 0; q < count; ++q)
        if (placeCell_[q] >= 0) placeOrder_[placeStart_[placeCell_[q] + 1]++] = q;

    // Per cell, the points of its 3 x 3 neighbourhood gathered once into one run for all
    // its places; then the rings beyond, as nearest walks them. A place outside the grid
    // lies less than kNearOutside + 1 cells beyond its cell, so that many more rings cover
    // its radius. Rings stop by the sides that can hold cells: a cell at the grid's edge
    // has none beyond it, and the offset of a place outside lies there.
    const float r2 = radius * radius;
    const long lastRing =
        long(std::min(2.0 * (double(columns_) + rows_ + 2.0), std::floor(double(radius) / cell_))) +
        2 + kNearOutside;
    for (int c = 0; c < cells; ++c) {
        if (placeStart_[c] == placeStart_[c + 1]) continue;
        const long cx = c % columns_, cy = c / columns_;
        const long cx0 = std::max(0L, cx - 1), cx1 = std::min(long(columns_) - 1, cx + 1);
        const long cy0 = std::max(0L, cy - 1), cy1 = std::min(long(rows_) - 1, cy + 1);
        aroundX_.clear();
        aroundY_.clear();
        aroundIndex_.clear();
        for (long row = cy0; row <= cy1; ++row) {
            const int from = cellStart_[row * columns_ + cx0];
            const int to = cellStart_[row * columns_ + cx1 + 1];
            aroundX_.insert(aroundX_.end(), x_.begin() + from, x_.begin() + to);
            aroundY_.insert(aroundY_.end(), y_.begin() + from, y_.begin() + to);
            aroundIndex_.insert(aroundIndex_.end(), index_.begin() + from, index_.begin() + to);
        }
        const int around = int(aroundX_.size());
        const double left = originX_ + double(cx) * cell_, top = originY_ + double(cy) * cell_;
        const double none = INFINITY;
        for (int i = placeStart_[c]; i < placeStart_[c + 1]; ++i) {
            const int q = placeOrder_[i];
            const float x = xy[2 * q], y = xy[2 * q + 1];
            // Nothing within radius when the grid's rectangle is farther away than that.
            const double ox = std::max({0.0, originX_ - double(x), double(x) - right_});
            const double oy = std::max({0.0, originY_ - double(y), double(y) - bottom_});
            if (ox * ox + oy * oy > double(r2)) {
                found[q] = 0;
                continue;
            }
            const double inX = double(x) - left, inY = double(y) - top;
            const double margin =
                std::min({cx > 0 ? inX : none, cx < columns_ - 1 ? cell_ - inX : none,
                    cy > 0 ? inY : none, cy < rows_ - 1 ? cell_ - inY : none});
            const Place p{x, y, r2, cx, cy, inX, inY, margin, 0, lastRing};
            Best best{k, index + size_t(q) * k, distance2 + size_t(q) * k, 0, r2};
            FourKeys keys;
            keys.addPoints(
                aroundX_.data(), aroundY_.data(), aroundIndex_.data(), 0, around, p.x, p.y, p.r2);
            best.take(keys);
            scanRings(2, p, best);
            found[q] = best.found;
        }
    }
}
