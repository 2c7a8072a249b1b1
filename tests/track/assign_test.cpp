// The sparse assignment against every assignment tried by brute force and, on larger
// tables, against the plain Hungarian method; the point grid against a scan of all points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "assign.h"
#include "dense_assignment.h"
#include "point_grid.h"

namespace {

struct Table {
    int rows, columns;
    std::vector<int> start, column;
    std::vector<float> cost;
};

// The result is an assignment of the table: each row unassigned (-1) or on a column it
// lists, no column taken twice; and its cost, the unassigned rows at `unassigned` each, is
// the total reported, within tolerance.
template <typename Sparse>
testing::AssertionResult isAssignment(const Sparse& t, const std::vector<int>& result,
    float unassigned, double total, double tolerance)
{
    std::vector<char> used(t.columns, 0);
    double sum = 0;
    for (int r = 0; r < t.rows; ++r) {
        const int c = result[r];
        if (c < 0) {
            if (c != -1) return testing::AssertionFailure() << "row " << r << " has " << c;
            sum += unassigned;
            continue;
        }
        if (c >= t.columns)
            return testing::AssertionFailure()
                << "row " << r << " took column " << c << " of " << t.columns;
        if (used[c]) return testing::AssertionFailure() << "column " << c << " taken twice";
        used[c] = 1;
        float cost = -1;
        for (int k = t.start[r]; k < t.start[r + 1]; ++k)
            if (t.column[k] == c) cost = t.cost[k];
        if (cost < 0)
            return testing::AssertionFailure()
                << "row " << r << " took column " << c << ", which it does not list";
        sum += cost;
    }
    if (std::fabs(sum - total) > tolerance)
        return testing::AssertionFailure()
            << "the assignment costs " << sum << ", the total reported is " << total;
    return testing::AssertionSuccess();
}

// The smallest total cost over all assignments, each row to one of its columns or none.
double bruteForce(const Table& t, float unassigned)
{
    std::vector<char> used(t.columns, 0);
    std::function<double(int)> best = [&](int r) -> double {
        if (r == t.rows) return 0.0;
        double b = unassigned + best(r + 1);
        for (int k = t.start[r]; k < t.start[r + 1]; ++k) {
            const int c = t.column[k];
            if (used[c]) continue;
            used[c] = 1;
            b = std::min(b, double(t.cost[k]) + best(r + 1));
            used[c] = 0;
        }
        return b;
    };
    return best(0);
}

// The at most k points within radius of (x, y) by a scan of all of them, nearest first,
// ties by index: (squared distance, index).
std::vector<std::pair<float, int>> scanNearest(
    const std::vector<float>& xy, float x, float y, float radius, int k)
{
    std::vector<std::pair<float, int>> all;
    for (int i = 0; i < int(xy.size()) / 2; ++i) {
        if (!std::isfinite(xy[2 * i])) continue;
        const float dx = xy[2 * i] - x, dy = xy[2 * i + 1] - y;
        const float d = dx * dx + dy * dy;
        if (d <= radius * radius) all.push_back({d, i});
    }
    std::sort(all.begin(), all.end());
    all.resize(std::min<size_t>(all.size(), k));
    return all;
}

// Whether the grid's nearest points of (x, y) are the scan's, in the same order with the
// same squared distances; says the first difference.
testing::AssertionResult sameAsScan(
    const PointGrid& grid, const std::vector<float>& xy, float x, float y, float radius, int k)
{
    const auto all = scanNearest(xy, x, y, radius, k);
    std::vector<int> index(k);
    std::vector<float> d2(k);
    const int found = grid.nearest(x, y, radius, k, index.data(), d2.data());
    if (found != int(all.size()))
        return testing::AssertionFailure() << found << " found, the scan " << all.size();
    for (int i = 0; i < found; ++i)
        if (index[i] != all[i].second || d2[i] != all[i].first)
            return testing::AssertionFailure()
                << "point " << i << ": " << index[i] << " at " << d2[i] << ", the scan "
                << all[i].second << " at " << all[i].first;
    return testing::AssertionSuccess();
}

// Whether nearestEach of each grid gives every place of xy the scan's nearest points; says
// the first grid and place that differ and how.
testing::AssertionResult eachSameAsScan(const std::vector<PointGrid*>& grids,
    const std::vector<float>& points, const std::vector<float>& places, float radius, int k)
{
    const int count = int(places.size()) / 2;
    std::vector<std::vector<int>> found(grids.size()), index(grids.size());
    std::vector<std::vector<float>> d2(grids.size());
    for (size_t g = 0; g < grids.size(); ++g) {
        found[g].resize(count);
        index[g].resize(size_t(count) * k);
        d2[g].resize(size_t(count) * k);
        grids[g]->nearestEach(
            places.data(), count, radius, k, found[g].data(), index[g].data(), d2[g].data());
    }
    for (int q = 0; q < count; ++q) {
        const auto all = scanNearest(points, places[2 * q], places[2 * q + 1], radius, k);
        for (size_t g = 0; g < grids.size(); ++g) {
            const int* gotIndex = &index[g][size_t(q) * k];
            const float* gotD2 = &d2[g][size_t(q) * k];
            const auto failure = [&]() {
                return testing::AssertionFailure()
                    << (grids[g]->vectorised() ? "vectorised" : "plain") << " grid, place " << q
                    << " (" << places[2 * q] << ", " << places[2 * q + 1] << "): ";
            };
            if (found[g][q] != int(all.size()))
                return failure() << found[g][q] << " found, the scan " << all.size();
            for (int i = 0; i < found[g][q]; ++i)
                if (gotIndex[i] != all[i].second || gotD2[i] != all[i].first)
                    return failure() << "point " << i << ": " << gotIndex[i] << " at " << gotD2[i]
                                     << ", the scan " << all[i].second << " at " << all[i].first;
        }
    }
    return testing::AssertionSuccess();
}

} // namespace

TEST(Assignment, MatchesBruteForceOnRandomTables)
{
    std::mt19937 rng(11);
    Assignment a; // one solver for all, as the tracker uses it
    for (int trial = 0; trial < 3000; ++trial) {
        std::uniform_int_distribution<int> size(1, 6), pct(0, 99);
        Table t{size(rng), size(rng) - 1, {0}, {}, {}};
        // Costs from a small set, so that ties are common.
        std::uniform_int_distribution<int> price(0, trial % 2 ? 5 : 1000);
        const int density = pct(rng);
        for (int r = 0; r < t.rows; ++r) {
            for (int c = 0; c < t.columns; ++c)
                if (pct(rng) < density) {
                    t.column.push_back(c);
                    t.cost.push_back(float(price(rng)));
                }
            t.start.push_back(int(t.column.size()));
        }
        const float unassigned = float(price(rng)) + 0.5f;
        std::vector<int> result(t.rows, -2);
        const double total = a.solve(t.rows, t.columns, t.start.data(), t.column.data(),
            t.cost.data(), unassigned, result.data());
        ASSERT_NEAR(total, bruteForce(t, unassigned), 1e-6) << "trial " << trial;
        ASSERT_TRUE(isAssignment(t, result, unassigned, total, 1e-6)) << "trial " << trial;
    }
}

TEST(Assignment, MatchesTheDenseMethodOnLargerTables)
{
    // Tables like the tracker's: points near points, a few candidates each, more rows than
    // columns or fewer, costs with many ties (whole numbers) or none.
    std::mt19937 rng(12);
    Assignment a;
    for (int trial = 0; trial < 300; ++trial) {
        std::uniform_int_distribution<int> size(1, 90);
        const int rows = size(rng), columns = size(rng);
        const float extent = std::uniform_real_distribution<float>(5, 60)(rng);
        std::uniform_real_distribution<float> coord(0, extent);
        std::vector<float> rx(rows), ry(rows), cx(columns), cy(columns);
        for (int r = 0; r < rows; ++r) rx[r] = coord(rng), ry[r] = coord(rng);
        for (int c = 0; c < columns; ++c) cx[c] = coord(rng), cy[c] = coord(rng);
        const bool whole = trial % 2;
        const float unassigned = std::uniform_real_distribution<float>(4, 400)(rng);
        const int most = 1 + trial % 6;
        SparseTable t;
        t.rows = rows;
        t.columns = columns;
        for (int r = 0; r < rows; ++r) {
            std::vector<std::pair<float, int>> near;
            for (int c = 0; c < columns; ++c) {
                float d = (rx[r] - cx[c]) * (rx[r] - cx[c]) + (ry[r] - cy[c]) * (ry[r] - cy[c]);
                if (whole) d = std::round(d / 8);
                if (d <= unassigned) near.push_back({d, c});
            }
            std::sort(near.begin(), near.end());
            near.resize(std::min<size_t>(near.size(), most));
            for (const auto& [d, c] : near) {
                t.column.push_back(c);
                t.cost.push_back(d);
            }
            t.start.push_back(int(t.column.size()));
        }
        std::vector<int> result(rows, -2), reference;
        const double total = a.solve(rows, columns, t.start.data(), t.column.data(), t.cost.data(),
            unassigned, result.data());
        const double best = denseOptimum(t, unassigned, reference);
        ASSERT_NEAR(total, best, 1e-9 * (1 + best)) << "trial " << trial;
        ASSERT_TRUE(isAssignment(t, result, unassigned, total, 1e-9 * (1 + total)))
            << "trial " << trial;
        // Without ties the optimum is one assignment: the same one.
        if (!whole) {
            EXPECT_EQ(result, reference) << "trial " << trial;
        }
    }
}

TEST(Assignment, SmallGroupsExactlyLargeOnesByOffers)
{
    // Random small tables side by side (their own rows and columns), and one long chain
    // where row r competes with rows r - 1 and r + 1 for its columns: with a limit between
    // their sizes, every small table gets its own optimum and the chain a valid matching
    // that takes its cheapest pair and leaves no row out that still has a free column.
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> size(1, 6), pct(0, 99), price(0, 50);
    const float unassigned = 45.5f;
    const int limit = 8, chain = 300;
    SparseTable t;
    std::vector<std::pair<int, int>> small; // first row and row count of each small table
    for (int group = 0; group < 40; ++group) {
        const int rows = size(rng), columns = size(rng), first = t.columns;
        small.push_back({t.rows, rows});
        for (int r = 0; r < rows; ++r, ++t.rows) {
            for (int c = 0; c < columns; ++c)
                if (pct(rng) < 60) {
                    t.column.push_back(first + c);
                    t.cost.push_back(float(price(rng)));
                }
            t.start.push_back(int(t.column.size()));
        }
        t.columns += columns;
    }
    const int chainRow = t.rows, chainColumn = t.columns;
    for (int r = 0; r < chain; ++r, ++t.rows) {
        // The chain's one pair at 0: its cheapest.
        for (int c = r; c <= r + 1; ++c) {
            t.column.push_back(chainColumn + c);
            t.cost.push_back(r == chain / 2 && c == r ? 0.0f : float(price(rng)) + 0.25f);
        }
        t.start.push_back(int(t.column.size()));
    }
    t.columns += chain + 2; // the last column no row lists

    Assignment a;
    std::vector<int> result(t.rows, -2);
    const double total = a.solveInGroups(t.rows, t.columns, t.start.data(), t.column.data(),
        t.cost.data(), unassigned, limit, result.data());
    // Which rows and columns the offers matched.
    ASSERT_TRUE(a.usedOffers());
    for (int r = 0; r < t.rows; ++r) ASSERT_EQ(a.rowSolvedExactly(r), r < chainRow) << "row " << r;
    for (int c = 0; c < chainColumn; ++c) {
        bool listed = false;
        for (int k = 0; k < t.start[chainRow]; ++k) listed = listed || t.column[k] == c;
        ASSERT_EQ(a.columnSolvedExactly(c), listed) << "column " << c;
    }
    for (int c = chainColumn; c < t.columns; ++c) ASSERT_FALSE(a.columnSolvedExactly(c));
    const auto costOf = [&](int r) {
        for (int k = t.start[r]; k < t.start[r + 1]; ++k)
            if (t.column[k] == result[r]) return double(t.cost[k]);
        return -1.0;
    };
    double sum = 0;
    std::vector<char> used(t.columns, 0);
    for (int r = 0; r < t.rows; ++r) {
        if (result[r] < 0) {
            ASSERT_EQ(result[r], -1) << "row " << r;
            sum += unassigned;
            continue;
        }
        ASSERT_FALSE(used[result[r]]) << "column " << result[r] << " taken twice";
        used[result[r]] = 1;
        ASSERT_GE(costOf(r), 0.0) << "row " << r << " took a column it does not list";
        sum += costOf(r);
    }
    EXPECT_NEAR(sum, total, 1e-6);
    for (const auto& [first, rows] : small) {
        SparseTable one;
        one.rows = rows;
        one.columns = t.columns;
        double got = 0;
        for (int r = first; r < first + rows; ++r) {
            one.column.insert(
                one.column.end(), t.column.begin() + t.start[r], t.column.begin() + t.start[r + 1]);
            one.cost.insert(
                one.cost.end(), t.cost.begin() + t.start[r], t.cost.begin() + t.start[r + 1]);
            one.start.push_back(int(one.column.size()));
            got += result[r] < 0 ? unassigned : costOf(r);
        }
        std::vector<int> best;
        EXPECT_NEAR(got, denseOptimum(one, unassigned, best), 1e-6) << "table at row " << first;
    }
    EXPECT_EQ(result[chainRow + chain / 2], chainColumn + chain / 2) << "the chain's cheapest pair";
    for (int r = chainRow; r < t.rows; ++r) {
        if (result[r] >= 0) continue;
        for (int k = t.start[r]; k < t.start[r + 1]; ++k) {
            EXPECT_TRUE(used[t.column[k]] || t.cost[k] >= unassigned)
                << "chain row " << r - chainRow << " left out beside a free column";
        }
    }

    // With a limit above every group, all is exact, and offers alone give the chain the
    // same kind of matching.
    a.solveInGroups(t.rows, t.columns, t.start.data(), t.column.data(), t.cost.data(), unassigned,
        t.rows, result.data());
    EXPECT_FALSE(a.usedOffers());
    EXPECT_TRUE(a.rowSolvedExactly(chainRow) && a.columnSolvedExactly(chainColumn));
    SparseTable chainOnly;
    chainOnly.rows = chain;
    chainOnly.columns = chain + 1;
    for (int r = chainRow; r < t.rows; ++r) {
        for (int k = t.start[r]; k < t.start[r + 1]; ++k) {
            chainOnly.column.push_back(t.column[k] - chainColumn);
            chainOnly.cost.push_back(t.cost[k]);
        }
        chainOnly.start.push_back(int(chainOnly.column.size()));
    }
    std::vector<int> offered(chain, -2);
    const double offeredTotal = a.solveByOffers(chain, chain + 1, chainOnly.start.data(),
        chainOnly.column.data(), chainOnly.cost.data(), unassigned, offered.data());
    EXPECT_TRUE(isAssignment(chainOnly, offered, unassigned, offeredTotal, 1e-6));
    EXPECT_EQ(offered[chain / 2], chain / 2) << "the chain's cheapest pair";
}

TEST(Assignment, NearestFirstIsNotOptimal)
{
    // Row 0's nearest column is also row 1's only one: the optimum gives row 0 its second
    // choice instead of leaving row 1 without a column.
    const int start[3] = {0, 2, 3};
    const int column[3] = {1, 0, 1};
    const float cost[3] = {24.0f, 36.0f, 26.0f};
    int result[2];
    Assignment a;
    EXPECT_DOUBLE_EQ(a.solve(2, 2, start, column, cost, 144.0f, result), 62.0);
    EXPECT_EQ(result[0], 0);
    EXPECT_EQ(result[1], 1);
    // Leaving a row out is chosen when it is cheaper.
    EXPECT_DOUBLE_EQ(a.solve(2, 2, start, column, cost, 30.0f, result), 54.0);
    EXPECT_EQ(result[0], 1);
    EXPECT_EQ(result[1], -1);
    EXPECT_EQ(a.solve(0, 0, start, column, cost, 1.0f, result), 0.0);
}

TEST(PointGrid, NearestMatchesAScanOfAllPoints)
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 200; ++trial) {
        std::uniform_real_distribution<float> coord(-20, 340);
        const int n = trial % 50 * 3;
        std::vector<float> xy(2 * n);
        for (float& v : xy) v = std::round(coord(rng) * 2) / 2; // ties in distance
        if (n > 3) xy[2] = NAN;                                 // left out
        std::uniform_real_distribution<float> cell(0.5f, 80.0f);
        PointGrid grid;
        grid.build(xy.data(), n, trial % 7 ? cell(rng) : 0.0f);
        for (int q = 0; q < 20; ++q) {
            const float x = coord(rng) * 1.3f - 40, y = coord(rng);
            const float radius = std::uniform_real_distribution<float>(0, 90)(rng);
            const int k = 1 + q % 9;
            ASSERT_TRUE(sameAsScan(grid, xy, x, y, radius, k))
                << "trial " << trial << " query " << q;
        }
    }
}

TEST(PointGrid, NearestMatchesAScanInDenseGrids)
{
    // Thousands of points a few pixels apart on whole and half pixels (ties in distance,
    // points on cell sides), cells of one to three spacings, the tracker's four nearest;
    // with the processor's vector unit and without.
    std::mt19937 rng(6);
    for (int trial = 0; trial < 12; ++trial) {
        const int n = 500 + 400 * trial;
        std::uniform_int_distribution<int> coord(0, 2 * 120);
        std::vector<float> xy(2 * n);
        for (float& v : xy) v = coord(rng) * 0.5f;
        PointGrid grid, plain;
        grid.build(xy.data(), n, 1.2f * (1 + trial % 3) * std::sqrt(120.0f * 120.0f / n));
        plain.setVectorised(false);
        plain.build(xy.data(), n, 1.2f * (1 + trial % 3) * std::sqrt(120.0f * 120.0f / n));
        std::uniform_real_distribution<float> place(-10, 130), outside(-60, 180);
        std::vector<float> places;
        for (int q = 0; q < 300; ++q) {
            const float x = q % 3 ? place(rng) : std::round(place(rng)), y = place(rng);
            const float radius = q % 5 ? 64.0f : 2.5f;
            const int k = q % 7 ? 4 : 1 + q % 4;
            ASSERT_TRUE(sameAsScan(grid, xy, x, y, radius, k))
                << "trial " << trial << " query " << q;
            places.insert(places.end(), {x, y});
        }
        // The same places all at once, several to a cell, some outside the grid (a few
        // cells, many cells, far away), some not finite.
        places.insert(places.end(), {places[0], places[1], NAN, 4.0f, 3e30f, 7.0f});
        for (int q = 0; q < 40; ++q) places.insert(places.end(), {outside(rng), outside(rng)});
        for (const float radius : {64.0f, 2.5f, 0.0f})
            for (const int k : {4, 1, 6}) {
                ASSERT_TRUE(eachSameAsScan({&grid, &plain}, xy, places, radius, k))
                    << "trial " << trial << " radius " << radius << " k " << k;
            }
    }
}

TEST(PointGrid, VectorUnitGivesThePlainAnswers)
{
    // Crowds where many points lie at the same distance from a place (on a lattice, from
    // places on lattice points and between them), runs of every length around the eight
    // points the vector unit takes at once, fewer than four points in reach, and radii at
    // a distance that occurs: the vectorised search gives what the plain one gives, point
    // for point.
    PointGrid plain, fast;
    plain.setVectorised(false);
    fast.setVectorised(true);
    if (!fast.vectorised()) GTEST_SKIP() << "this processor has no AVX2";
    std::mt19937 rng(8);
    for (int trial = 0; trial < 40; ++trial) {
        const int side = 2 + trial % 9;
        std::vector<float> xy;
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) xy.insert(xy.end(), {float(i), float(j)});
        for (int extra = trial % 5; extra > 0; --extra) xy.insert(xy.end(), {1.0f, 1.0f});
        const int n = int(xy.size()) / 2;
        const float cell = 0.5f + 0.25f * float(trial % 7);
        plain.build(xy.data(), n, cell);
        fast.build(xy.data(), n, cell);
        std::uniform_int_distribution<int> half(-4, 2 * side + 4);
        std::vector<float> places;
        for (int q = 0; q < 60; ++q)
            places.insert(places.end(), {half(rng) * 0.5f, half(rng) * 0.5f});
        for (const float radius : {0.0f, 1.0f, 1.5f, 2.0f, 100.0f})
            for (const int k : {1, 2, 3, 4}) {
                const int m = int(places.size()) / 2;
                std::vector<int> foundA(m), foundB(m), indexA(m * k), indexB(m * k);
                std::vector<float> d2A(m * k), d2B(m * k);
                plain.nearestEach(
                    places.data(), m, radius, k, foundA.data(), indexA.data(), d2A.data());
                fast.nearestEach(
                    places.data(), m, radius, k, foundB.data(), indexB.data(), d2B.data());
                for (int q = 0; q < m; ++q) {
                    ASSERT_EQ(foundA[q], foundB[q]) << "trial " << trial << " place " << q;
                    for (int i = 0; i < foundA[q]; ++i) {
                        ASSERT_EQ(indexA[q * k + i], indexB[q * k + i])
                            << "trial " << trial << " place " << q << " point " << i;
                        ASSERT_EQ(d2A[q * k + i], d2B[q * k + i]);
                    }
                }
            }
    }
}

TEST(PointGrid, FarQueriesAndHugeRadiiMatchAScan)
{
    const std::vector<float> xy = {1, 1, 5, 5, 9, 2, 3, 7, 8, 8};
    PointGrid grid;
    grid.build(xy.data(), int(xy.size()) / 2, 2.0f);
    const float inf = INFINITY;
    const struct {
        float x, y, radius;
    } cases[] = {
        {3, 1, inf},           // inside, every point
        {3, 1, 3e38f},         // a radius whose square is not finite
        {3e30f, 1, inf},       // far to the right
        {-3e30f, -3e30f, inf}, // far up and to the left
        {4, 3e30f, 3e38f},     // far below
        {3e30f, 1, 1e6f},      // far, out of reach
        {-1e6f, 4, 1e6f + 4},  // far, just in reach of the nearest
    };
    for (const auto& c : cases)
        for (int k : {1, 3, 5}) {
            ASSERT_TRUE(sameAsScan(grid, xy, c.x, c.y, c.radius, k))
                << "query " << c.x << ", " << c.y << " radius " << c.radius << " k " << k;
        }
}
