#include "point_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

int PointGrid::nearest(float x, float y, float radius, int k, int* index, float* distance2) const
{
    if (k <= 0 || x_.empty() || !(radius >= 0.0f) || !std::isfinite(x) || !std::isfinite(y))
        return 0;
    const float r2 = radius * radius;
    const float* px = x_.data();
    const float* py = y_.data();
    const int* pi = index_.data();
    const int* start = cellStart_.data();

    int found = 0;
    float worst = r2; // a point farther than this cannot enter
    const auto offer = [&](float d, int i) {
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
    };
    // Cells cx0 .. cx1 of row cy: their points lie one after the other.
    const auto visitRun = [&](long cx0, long cx1, long cy) {
        const int* row = start + cy * columns_;
        for (int p = row[cx0], end = row[cx1 + 1]; p < end; ++p) {
            const float dx = px[p] - x, dy = py[p] - y;
            offer(dx * dx + dy * dy, pi[p]);
        }
    };

    // Nothing within radius when the grid's rectangle is farther away than that.
    const double right = originX_ + double(columns_) * cell_,
                 bottom = originY_ + double(rows_) * cell_;
    const double ox = std::max({0.0, originX_ - double(x), double(x) - right});
    const double oy = std::max({0.0, originY_ - double(y), double(y) - bottom});
    if (ox * ox + oy * oy > double(r2)) return 0;

    // The query's cell (possibly outside the grid) and its distance to that cell's sides:
    // every cell of ring n lies at least (n - 1) cells plus that distance away. A cell far
    // outside is clamped to one just beyond the grid's reach, and the rings stop once they
    // cover the grid, so neither a far query nor a huge radius runs out of range.
    const double fx = std::floor((double(x) - originX_) / cell_);
    const double fy = std::floor((double(y) - originY_) / cell_);
    const double far = double(columns_) + rows_ + 2.0;
    const long qx = long(std::max(-far, std::min(far, fx)));
    const long qy = long(std::max(-far, std::min(far, fy)));
    const double inX = double(x) - (originX_ + fx * cell_),
                 inY = double(y) - (originY_ + fy * cell_);
    const double margin = std::min({inX, cell_ - inX, inY, cell_ - inY});
    // Rings that do not reach the grid are skipped.
    long firstRing = std::max({0L, -qx, -qy, qx - (columns_ - 1), qy - (rows_ - 1)});
    const long lastRing =
        firstRing + long(std::min(far * 2.0, std::floor(double(radius) / cell_))) + 2;

    if (firstRing == 0) {
        // Inside the grid: rings 0 and 1, the query's cell and its neighbours, as three runs.
        const long cx0 = std::max(0L, qx - 1), cx1 = std::min(long(columns_) - 1, qx + 1);
        const long cy0 = std::max(0L, qy - 1), cy1 = std::min(long(rows_) - 1, qy + 1);
        if (k <= 4) {
            // The four nearest as keys (the bits of the squared distance, then the index:
            // a distance that is not negative orders like its bits), kept sorted without
            // branches: a point that does not enter moves nothing.
            const uint64_t none = ~uint64_t(0);
            uint64_t s0 = none, s1 = none, s2 = none, s3 = none;
            for (long cy = cy0; cy <= cy1; ++cy) {
                const int* row = start + cy * columns_;
                for (int p = row[cx0], end = row[cx1 + 1]; p < end; ++p) {
                    const float dx = px[p] - x, dy = py[p] - y;
                    const float d = dx * dx + dy * dy;
                    uint32_t bits;
                    std::memcpy(&bits, &d, sizeof bits);
                    uint64_t key = (uint64_t(bits) << 32) | uint32_t(pi[p]);
                    key = d <= r2 ? key : none;
                    const uint64_t m3 = std::min(s3, key), m2 = std::min(s2, key),
                                   m1 = std::min(s1, key);
                    s3 = std::max(s2, m3);
                    s2 = std::max(s1, m2);
                    s1 = std::max(s0, m1);
                    s0 = std::min(s0, key);
                }
            }
            const uint64_t sorted[4] = {s0, s1, s2, s3};
            for (; found < k && sorted[found] != none; ++found) {
                const uint32_t bits = uint32_t(sorted[found] >> 32);
                std::memcpy(&distance2[found], &bits, sizeof bits);
                index[found] = int(uint32_t(sorted[found]));
            }
            if (found == k) worst = distance2[k - 1];
        } else {
            for (long cy = cy0; cy <= cy1; ++cy) visitRun(cx0, cx1, cy);
        }
        firstRing = 2;
    }
    for (long n = firstRing; n <= lastRing; ++n) {
        if (n > 0) {
            const double bound = double(n - 1) * cell_ + margin;
            if (bound * bound > worst) break;
        }
        const long x0 = qx - n, x1 = qx + n, y0 = qy - n, y1 = qy + n;
        const long cx0 = std::max(0L, x0), cx1 = std::min(long(columns_) - 1, x1);
        const long cy0 = std::max(0L, y0), cy1 = std::min(long(rows_) - 1, y1);
        if (cx0 > cx1 || cy0 > cy1) continue;
        if (n == 0) {
            visitRun(qx, qx, qy);
            continue;
        }
        if (y0 >= 0) visitRun(cx0, cx1, y0);
        if (y1 < rows_) visitRun(cx0, cx1, y1);
        const long sy0 = std::max(cy0, y0 + 1), sy1 = std::min(cy1, y1 - 1);
        if (x0 >= 0)
            for (long cy = sy0; cy <= sy1; ++cy) visitRun(x0, x0, cy);
        if (x1 < columns_)
            for (long cy = sy0; cy <= sy1; ++cy) visitRun(x1, x1, cy);
    }
    return found;
}
