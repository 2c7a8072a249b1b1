#include "point_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "processor.h"

namespace {

const uint64_t kNoKey = ~uint64_t(0);

// The four smallest keys offered, sorted, kept without branches: a key that does not
// enter moves nothing. A key is a squared distance's bits (a distance that is not negative
// orders like its bits) above the point's index, so keys order by distance, then index.
// Keys are distinct, so the four smallest do not depend on the order they come in.
struct FourKeys {
    uint64_t s0 = kNoKey, s1 = kNoKey, s2 = kNoKey, s3 = kNoKey;

    void add(uint64_t key)
    {
        const uint64_t m3 = std::min(s3, key), m2 = std::min(s2, key), m1 = std::min(s1, key);
        s3 = std::max(s2, m3);
        s2 = std::max(s1, m2);
        s1 = std::max(s0, m1);
        s0 = std::min(s0, key);
    }
    static uint64_t keyOf(float distance2, int index)
    {
        uint32_t bits;
        std::memcpy(&bits, &distance2, sizeof bits);
        return (uint64_t(bits) << 32) | uint32_t(index);
    }
    // Points from .. to - 1 of x, y, index within r2 of (qx, qy).
    void addPoints(const float* x, const float* y, const int* index, int from, int to, float qx,
        float qy, float r2)
    {
        for (int p = from; p < to; ++p) {
            const float dx = x[p] - qx, dy = y[p] - qy;
            const float d = dx * dx + dy * dy;
            add(d <= r2 ? keyOf(d, index[p]) : kNoKey);
        }
    }
};

#if defined(__x86_64__)

#define POINT_GRID_AVX2 static inline __attribute__((target("avx2"), always_inline))

// The squared distances of points p .. p + 7 (those below end) from (qx, qy), and which of
// them are points within r2. The plain path's operations one for one (no fused
// multiply-add), so the distances are the same.
POINT_GRID_AVX2 void distances8(const float* x, const float* y, int p, int end, __m256 qx,
    __m256 qy, __m256 r2, __m256& d, __m256& within)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i present = _mm256_cmpgt_epi32(_mm256_set1_epi32(end - p), lanes);
    const __m256 dx = _mm256_sub_ps(_mm256_maskload_ps(x + p, present), qx);
    const __m256 dy = _mm256_sub_ps(_mm256_maskload_ps(y + p, present), qy);
    d = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
    within = _mm256_and_ps(_mm256_castsi256_ps(present), _mm256_cmp_ps(d, r2, _CMP_LE_OQ));
}

// Each lane's list (s0 <= s1 <= s2 <= s3) and its partner lane's (the lane across the
// halves, pair or neighbour for Step 0, 1, 2) become the four smallest of both, sorted:
// the lower half of a bitonic merge, then sorted again.
template <int Step> POINT_GRID_AVX2 __m256 partner(__m256 v)
{
    if (Step == 0) return _mm256_permute2f128_ps(v, v, 1);
    if (Step == 1) return _mm256_permute_ps(v, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm256_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1));
}

template <int Step> POINT_GRID_AVX2 void mergeLanes(__m256& s0, __m256& s1, __m256& s2, __m256& s3)
{
    const __m256 c0 = _mm256_min_ps(s0, partner<Step>(s3));
    const __m256 c1 = _mm256_min_ps(s1, partner<Step>(s2));
    const __m256 c2 = _mm256_min_ps(s2, partner<Step>(s1));
    const __m256 c3 = _mm256_min_ps(s3, partner<Step>(s0));
    const __m256 l0 = _mm256_min_ps(c0, c2), h0 = _mm256_max_ps(c0, c2);
    const __m256 l1 = _mm256_min_ps(c1, c3), h1 = _mm256_max_ps(c1, c3);
    s0 = _mm256_min_ps(l0, l1);
    s1 = _mm256_max_ps(l0, l1);
    s2 = _mm256_min_ps(h0, h1);
    s3 = _mm256_max_ps(h0, h1);
}

// For each mask of eight lanes, the lanes that are set, packed to the front (a byte each).
struct LanePacking {
    uint64_t lanes[256];
    constexpr LanePacking()
        : lanes()
    {
        for (int mask = 0; mask < 256; ++mask) {
            int n = 0;
            for (int lane = 0; lane < 8; ++lane)
                if (mask >> lane & 1) lanes[mask] |= uint64_t(lane) << (8 * n++);
        }
    }
};
constexpr LanePacking kLanePacking;

// FourKeys::addPoints for the points of runs from[r] .. to[r] - 1, eight at a time: the
// fourth smallest distance within r2 is found first (each lane keeps its four smallest,
// then the lanes' lists are merged), then only the points no farther than that, which are
// few, are packed together and go into the keys.
__attribute__((target("avx2"))) void addRunsAvx2(FourKeys& keys, const float* x, const float* y,
    const int* index, const int* from, const int* to, int runs, float qx, float qy, float r2)
{
    const __m256 vqx = _mm256_set1_ps(qx), vqy = _mm256_set1_ps(qy), vr2 = _mm256_set1_ps(r2);
    const __m256 none = _mm256_set1_ps(INFINITY);
    __m256 s0 = none, s1 = none, s2 = none, s3 = none; // per lane, sorted
    for (int r = 0; r < runs; ++r)
        for (int p = from[r]; p < to[r]; p += 8) {
            __m256 d, within;
            distances8(x, y, p, to[r], vqx, vqy, vr2, d, within);
            const __m256 v = _mm256_blendv_ps(none, d, within);
            const __m256 m3 = _mm256_min_ps(s3, v), m2 = _mm256_min_ps(s2, v),
                         m1 = _mm256_min_ps(s1, v);
            s3 = _mm256_max_ps(s2, m3);
            s2 = _mm256_max_ps(s1, m2);
            s1 = _mm256_max_ps(s0, m1);
            s0 = _mm256_min_ps(s0, v);
        }
    mergeLanes<0>(s0, s1, s2, s3);
    mergeLanes<1>(s0, s1, s2, s3);
    mergeLanes<2>(s0, s1, s2, s3);
    // Every lane now holds the four smallest of all. With fewer than four points within r2
    // (or one whose distance is not finite) the bound is infinite and every point within r2
    // goes in.
    const __m256 bound = s3;
    alignas(32) float packedD[16];
    alignas(32) int packedIndex[16];
    int packed = 0;
    for (int r = 0; r < runs; ++r)
        for (int p = from[r]; p < to[r]; p += 8) {
            __m256 d, within;
            distances8(x, y, p, to[r], vqx, vqy, vr2, d, within);
            const int mask =
                _mm256_movemask_ps(_mm256_and_ps(within, _mm256_cmp_ps(d, bound, _CMP_LE_OQ)));
            const __m256i lanes = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kLanePacking.lanes[mask])));
            const __m256i present = _mm256_cmpgt_epi32(
                _mm256_set1_epi32(to[r] - p), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            const __m256i i = _mm256_maskload_epi32(index + p, present);
            _mm256_storeu_ps(packedD + packed, _mm256_permutevar8x32_ps(d, lanes));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(packedIndex + packed),
                _mm256_permutevar8x32_epi32(i, lanes));
            packed += __builtin_popcount(unsigned(mask));
            if (packed >= 8) { // ties with the bound, or many points when it is infinite
                for (int j = 0; j < packed; ++j)
                    keys.add(FourKeys::keyOf(packedD[j], packedIndex[j]));
                packed = 0;
            }
        }
    for (int j = 0; j < packed; ++j) keys.add(FourKeys::keyOf(packedD[j], packedIndex[j]));
}

#else // not x86-64: the plain path only (vectorised_ stays false, so this is never called)

void addRunsAvx2(FourKeys& keys, const float* x, const float* y, const int* index, const int* from,
    const int* to, int runs, float qx, float qy, float r2)
{
    for (int r = 0; r < runs; ++r) keys.addPoints(x, y, index, from[r], to[r], qx, qy, r2);
}

#endif

} // namespace

PointGrid::PointGrid()
    : vectorised_(avx2Available())
{
}

void PointGrid::setVectorised(bool on) { vectorised_ = on && avx2Available(); }

void PointGrid::build(const float* xy, int count, float cellSize)
{
    if (count < 0) count = 0;
    const PointBounds bounds = finiteBounds(xy, count);
    const float minX = bounds.minX, minY = bounds.minY, maxX = bounds.maxX, maxY = bounds.maxY;
    const int valid = bounds.count;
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
    double outX, outY; // how far the place lies outside the grid's rectangle, per axis
};

// The at most k nearest points offered so far, nearest first, ties by index.
struct PointGrid::Best {
    int k;
    int* index;
    float* distance2;
    int found;
    float worst; // a point farther than this cannot enter

    // Whether cells at least sqrt(bound2) away can hold a point that enters. A point's
    // squared distance is rounded as a float, so it may come out a little below the
    // distance of its cell: the bound is given that much room.
    bool mayHold(double bound2) const { return bound2 <= double(worst) * (1.0 + 1e-6); }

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
    // The first points, from four sorted keys (k at most 4, nothing offered yet). For k = 4
    // all four places are written without a branch per key; those past found are scratch.
    void take(const FourKeys& keys)
    {
        const uint64_t sorted[4] = {keys.s0, keys.s1, keys.s2, keys.s3};
        if (k == 4) {
            for (int j = 0; j < 4; ++j) {
                const uint32_t bits = uint32_t(sorted[j] >> 32);
                std::memcpy(&distance2[j], &bits, sizeof bits);
                index[j] = int(uint32_t(sorted[j]));
            }
            found = (keys.s0 != kNoKey) + (keys.s1 != kNoKey) + (keys.s2 != kNoKey) +
                (keys.s3 != kNoKey);
            if (found == 4) worst = distance2[3];
            return;
        }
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
    p.outX = ox;
    p.outY = oy;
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

// Rings 0 and 1, the place's cell (inside the grid) and its neighbours, as up to three runs.
void PointGrid::scanNeighbours(const Place& p, Best& best) const
{
    const long cx0 = std::max(0L, p.cx - 1), cx1 = std::min(long(columns_) - 1, p.cx + 1);
    const long cy0 = std::max(0L, p.cy - 1), cy1 = std::min(long(rows_) - 1, p.cy + 1);
    if (best.k > 4) {
        for (long cy = cy0; cy <= cy1; ++cy) scanRun(cx0, cx1, cy, p, best);
        return;
    }
    int from[3], to[3], runs = 0;
    for (long cy = cy0; cy <= cy1; ++cy, ++runs) {
        const int* row = cellStart_.data() + cy * columns_;
        from[runs] = row[cx0];
        to[runs] = row[cx1 + 1];
    }
    FourKeys keys;
    if (vectorised_) {
        addRunsAvx2(keys, x_.data(), y_.data(), index_.data(), from, to, runs, p.x, p.y, p.r2);
    } else {
        for (int r = 0; r < runs; ++r)
            keys.addPoints(x_.data(), y_.data(), index_.data(), from[r], to[r], p.x, p.y, p.r2);
    }
    best.take(keys);
}

// Rings first (at least 1) .. lastRing, until no nearer point can follow; of each ring
// only the sides that can still hold a nearer point, and of each side only the cells that
// can. A cell's distance counts both ways: across the ring, and along it from the place
// (or from the grid's rectangle, for a place outside it).
void PointGrid::scanRings(long first, const Place& p, Best& best) const
{
    const double most = double(columns_) + rows_ + 4.0; // more cells than a side has
    const auto cellsWithin = [&](double distance) {     // whole cells within distance, -1 for none
        return long(std::max(-1.0, std::min(most, std::floor(distance / cell_))));
    };
    for (long n = first; n <= p.lastRing; ++n) {
        const double inner = double(n - 1) * cell_;
        const long x0 = p.cx - n, x1 = p.cx + n, y0 = p.cy - n, y1 = p.cy + n;
        const long cx0 = std::max(0L, x0), cx1 = std::min(long(columns_) - 1, x1);
        const long cy0 = std::max(0L, y0), cy1 = std::min(long(rows_) - 1, y1);
        if (cx0 > cx1 || cy0 > cy1) continue;
        const long sy0 = std::max(cy0, y0 + 1), sy1 = std::min(cy1, y1 - 1);
        // One side of the ring, if it lies in the grid: a row of columns cx0 .. cx1 or a
        // column of rows sy0 .. sy1, its cells inner + across away, the place along outside
        // the grid the other way. Of its cells, those within reach of the place along the
        // side (counted from the place's own cell c and its offset in it, one more each way
        // for rounding). Returns whether the side could hold a nearer point.
        const auto scanSide = [&](bool there, bool isRow, long at, double across, double along) {
            const double bound = inner + across;
            if (!there || !best.mayHold(bound * bound + along * along)) return false;
            const double reach2 = double(best.worst) * (1.0 + 1e-6) - bound * bound;
            const double reach = std::sqrt(std::max(0.0, reach2));
            const long c = isRow ? p.cx : p.cy;
            const double in = isRow ? p.inX : p.inY;
            const long lo = c - 2 - cellsWithin(reach - in);
            const long hi = c + 2 + cellsWithin(reach - (cell_ - in));
            if (isRow) {
                if (std::max(lo, cx0) <= std::min(hi, cx1))
                    scanRun(std::max(lo, cx0), std::min(hi, cx1), at, p, best);
            } else {
                for (long cy = std::max(lo, sy0), end = std::min(hi, sy1); cy <= end; ++cy)
                    scanRun(at, at, cy, p, best);
            }
            return true;
        };
        // Each side in turn (all four: a side scanned first narrows the others). Later rings
        // lie farther on every side.
        const bool any = scanSide(y0 >= 0, true, y0, p.inY, p.outX) |
            scanSide(y1 < rows_, true, y1, cell_ - p.inY, p.outX) |
            scanSide(x0 >= 0, false, x0, p.inX, p.outY) |
            scanSide(x1 < columns_, false, x1, cell_ - p.inX, p.outY);
        if (!any) break;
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
    if (k <= 0 || k > 4 || x_.empty() || !(radius >= 0.0f)) {
        for (int q = 0; q < count; ++q)
            found[q] = nearest(xy[2 * q], xy[2 * q + 1], radius, k, index + size_t(q) * k,
                distance2 + size_t(q) * k);
        return;
    }
    // Places sorted by the grid's cell nearest to them (counting sort): their own, or for a
    // place outside the grid the cell at its edge. Places that are not finite find nothing.
    const int cells = columns_ * rows_;
    const auto cellOf = [](double f, int cellCount) {
        return f < 1.0 ? 0 : int(std::min(f, double(cellCount - 1)));
    };
    placeCell_.resize(count);
    placeStart_.assign(size_t(cells) + 2, 0);
    for (int q = 0; q < count; ++q) {
        const float x = xy[2 * q], y = xy[2 * q + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) {
            placeCell_[q] = -1;
            found[q] = 0;
            continue;
        }
        const int cx = cellOf((double(x) - originX_) / cell_, columns_);
        const int cy = cellOf((double(y) - originY_) / cell_, rows_);
        placeCell_[q] = cy * columns_ + cx;
        ++placeStart_[placeCell_[q] + 2];
    }
    for (int c = 2; c <= cells; ++c) placeStart_[c + 1] += placeStart_[c];
    placeOrder_.resize(count);
    placeXY_.resize(2 * size_t(count));
    for (int q = 0; q < count; ++q) {
        if (placeCell_[q] < 0) continue;
        const int at = placeStart_[placeCell_[q] + 1]++;
        placeOrder_[at] = q;
        placeXY_[2 * at] = xy[2 * q];
        placeXY_[2 * at + 1] = xy[2 * q + 1];
    }

    // Per cell, the points of its 3 x 3 neighbourhood gathered once into one run for all
    // its places; then the rings beyond, as nearest walks them. Rings stop by the sides that
    // can hold cells: a cell at the grid's edge has none beyond it, and the offset of a
    // place outside lies there. A point within the radius lies at most radius / cell + 1
    // rings from the place's cell, inside the grid or out.
    const float r2 = radius * radius;
    const long lastRing =
        long(std::min(2.0 * (double(columns_) + rows_ + 2.0), std::floor(double(radius) / cell_))) +
        2;
    const double none = INFINITY;
    for (int c = 0; c < cells; ++c) {
        if (placeStart_[c] == placeStart_[c + 1]) continue;
        const long cx = c % columns_, cy = c / columns_;
        const long cx0 = std::max(0L, cx - 1), cx1 = std::min(long(columns_) - 1, cx + 1);
        const long cy0 = std::max(0L, cy - 1), cy1 = std::min(long(rows_) - 1, cy + 1);
        int around = 0;
        for (long row = cy0; row <= cy1; ++row)
            around += cellStart_[row * columns_ + cx1 + 1] - cellStart_[row * columns_ + cx0];
        aroundX_.resize(around);
        aroundY_.resize(around);
        aroundIndex_.resize(around);
        for (long row = cy0, at = 0; row <= cy1; ++row) {
            const int from = cellStart_[row * columns_ + cx0];
            const int n = cellStart_[row * columns_ + cx1 + 1] - from;
            std::copy_n(x_.data() + from, n, aroundX_.data() + at);
            std::copy_n(y_.data() + from, n, aroundY_.data() + at);
            std::copy_n(index_.data() + from, n, aroundIndex_.data() + at);
            at += n;
        }
        const int start = 0;
        const double left = originX_ + double(cx) * cell_, top = originY_ + double(cy) * cell_;
        for (int i = placeStart_[c]; i < placeStart_[c + 1]; ++i) {
            const int q = placeOrder_[i];
            const float x = placeXY_[2 * i], y = placeXY_[2 * i + 1];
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
            const Place p{x, y, r2, cx, cy, inX, inY, margin, 0, lastRing, ox, oy};
            Best best{k, index + size_t(q) * k, distance2 + size_t(q) * k, 0, r2};
            FourKeys keys;
            if (vectorised_)
                addRunsAvx2(keys, aroundX_.data(), aroundY_.data(), aroundIndex_.data(), &start,
                    &around, 1, p.x, p.y, p.r2);
            else
                keys.addPoints(aroundX_.data(), aroundY_.data(), aroundIndex_.data(), 0, around,
                    p.x, p.y, p.r2);
            best.take(keys);
            const double ring2 = cell_ + margin; // the nearest a cell of ring 2 can be
            if (best.mayHold(ring2 * ring2)) scanRings(2, p, best);
            found[q] = best.found;
        }
    }
}

PointBounds finiteBounds(const float* xy, int count)
{
    PointBounds b;
    for (int i = 0; i < count; ++i) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        if (b.count++ == 0) {
            b.minX = b.maxX = x;
            b.minY = b.maxY = y;
        }
        b.minX = std::min(b.minX, x);
        b.maxX = std::max(b.maxX, x);
        b.minY = std::min(b.minY, y);
        b.maxY = std::max(b.maxY, y);
    }
    return b;
}
