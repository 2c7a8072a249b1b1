#include "point_grid.h"

#include <algorithm>
#include <cmath>

void PointGrid::build(const float* xy, int count, float cellSize)
{
    xy_ = xy;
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

    const int cells = columns_ * rows_;
    cellStart_.assign(cells + 1, 0);
    cellOf_.assign(count, -1);
    for (int i = 0; i < count; ++i) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        const int cx = std::min(columns_ - 1, int((x - originX_) / cell_));
        const int cy = std::min(rows_ - 1, int((y - originY_) / cell_));
        cellOf_[i] = cy * columns_ + cx;
        ++cellStart_[cellOf_[i] + 1];
    }
    for (int c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
    order_.assign(valid, 0);
    std::vector<int> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (int i = 0; i < count; ++i)
        if (cellOf_[i] >= 0) order_[fill[cellOf_[i]]++] = i;
}

int PointGrid::nearest(float x, float y, float radius, int k, int* index, float* distance2) const
{
    if (k <= 0 || order_.empty() || !(radius >= 0.0f) || !std::isfinite(x) || !std::isfinite(y))
        return 0;
    const double r2 = double(radius) * radius;
    int found = 0;
    const auto offer = [&](int i) {
        const double dx = double(xy_[2 * i]) - x, dy = double(xy_[2 * i + 1]) - y;
        const float d = float(dx * dx + dy * dy);
        if (d > r2) return;
        if (found == k && (d > distance2[k - 1] || (d == distance2[k - 1] && i > index[k - 1])))
            return;
        int at = found < k ? found++ : k - 1;
        while (at > 0 && (distance2[at - 1] > d || (distance2[at - 1] == d && index[at - 1] > i))) {
            distance2[at] = distance2[at - 1];
            index[at] = index[at - 1];
            --at;
        }
        distance2[at] = d;
        index[at] = i;
    };
    const auto visit = [&](long cx, long cy) {
        const int c = int(cy) * columns_ + int(cx);
        for (int p = cellStart_[c]; p < cellStart_[c + 1]; ++p) offer(order_[p]);
    };

    // The query's cell, possibly outside the grid (then the first rings are empty).
    const double fx = std::floor((double(x) - originX_) / cell_);
    const double fy = std::floor((double(y) - originY_) / cell_);
    const double far = double(columns_) + rows_ + 2.0;
    const long qx = long(std::max(-far, std::min(far, fx)));
    const long qy = long(std::max(-far, std::min(far, fy)));
    // Every cell of ring n lies at least (n - 1) cells from the query point.
    const long lastRing = long(std::min(far * 2.0, std::floor(radius / cell_) + 1.0));
    for (long n = 0; n <= lastRing; ++n) {
        if (n > 0) {
            const double bound = double(n - 1) * cell_;
            if (bound * bound > r2) break;
            if (found == k && bound * bound > distance2[k - 1]) break;
        }
        const long x0 = qx - n, x1 = qx + n, y0 = qy - n, y1 = qy + n;
        if (x1 < 0 || y1 < 0 || x0 >= columns_ || y0 >= rows_) continue;
        const long cx0 = std::max(0L, x0), cx1 = std::min(long(columns_) - 1, x1);
        const long cy0 = std::max(0L, y0), cy1 = std::min(long(rows_) - 1, y1);
        if (n == 0) {
            visit(qx, qy);
            continue;
        }
        if (y0 >= 0)
            for (long cx = cx0; cx <= cx1; ++cx) visit(cx, y0);
        if (y1 < rows_)
            for (long cx = cx0; cx <= cx1; ++cx) visit(cx, y1);
        const long sy0 = std::max(cy0, y0 + 1), sy1 = std::min(cy1, y1 - 1);
        if (x0 >= 0)
            for (long cy = sy0; cy <= sy1; ++cy) visit(x0, cy);
        if (x1 < columns_)
            for (long cy = sy0; cy <= sy1; ++cy) visit(x1, cy);
    }
    return found;
}
