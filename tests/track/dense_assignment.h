// A plain reference for the tracker's assignment: the textbook Hungarian method on a full
// table (rows against every column plus one "no column" of each row's own), cubic in
// size, for checking the sparse solver and the tracker on tables of a few hundred rows.
#pragma once

#include <limits>
#include <vector>

struct SparseTable {
    int rows = 0, columns = 0;
    std::vector<int> start{0}, column; // row r: column[start[r]] .. column[start[r + 1] - 1]
    std::vector<float> cost;
};

// The smallest total cost over all assignments (each row to one of its columns or none, at
// unassigned each, each column to at most one row); writes each row's column or -1.
inline double denseOptimum(const SparseTable& t, float unassigned, std::vector<int>& rowToColumn)
{
    const int n = t.rows, m = t.columns + t.rows; // columns, then the rows' own "none"
    const double never = 1e12;                    // a pair that is not listed
    std::vector<double> a(size_t(n + 1) * (m + 1), never);
    const auto at = [&](int r, int c) -> double& { return a[size_t(r) * (m + 1) + c]; };
    for (int r = 0; r < n; ++r) {
        for (int k = t.start[r]; k < t.start[r + 1]; ++k) {
            double& cell = at(r + 1, t.column[k] + 1);
            if (t.cost[k] < cell) cell = t.cost[k];
        }
        at(r + 1, t.columns + r + 1) = unassigned;
    }
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> u(n + 1, 0.0), v(m + 1, 0.0);
    std::vector<int> p(m + 1, 0), way(m + 1, 0);
    for (int i = 1; i <= n; ++i) {
        p[0] = i;
        int j0 = 0;
        std::vector<double> minv(m + 1, inf);
        std::vector<char> used(m + 1, 0);
        do {
            used[j0] = 1;
            const int i0 = p[j0];
            double delta = inf;
            int j1 = 0;
            for (int j = 1; j <= m; ++j) {
                if (used[j]) continue;
                const double cur = at(i0, j) - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            for (int j = 0; j <= m; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        do {
            const int j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0);
    }
    rowToColumn.assign(n, -1);
    double total = 0.0;
    for (int j = 1; j <= m; ++j) {
        if (!p[j]) continue;
        total += at(p[j], j);
        if (j <= t.columns) rowToColumn[p[j] - 1] = j - 1;
    }
    return total;
}
