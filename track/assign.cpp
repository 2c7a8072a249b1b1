/*
 * Adds the rows one at a time and, after each, holds a cheapest assignment of the rows handled so
 * far. A row that cannot be settled at once goes through three steps in order: a search that fills
 * dist, from and by, an update of the potentials, and a flip of the path, which reads from and by
 * of that same search. Between calls the members carry over nothing but their storage, and each
 * search leaves dist at infinity for the next one.
 */
#include "assign.h"

#include <algorithm>
#include <limits>

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();

} // namespace

double Assignment::solve(int rows, int columns, const int* rowStart, const int* column,
    const float* cost, float unassignedCost, int* rowToColumn)
{
    if (rows <= 0) return 0.0;
    if (columns < 0) columns = 0;
    rowPotential_.assign(rows, 0.0);
    entryOfRow_.assign(rows, -1);
    columnPotential_.assign(columns, 0.0);
    rowOfColumn_.assign(columns, -1);
    distance_.assign(columns, kInfinity);
    reachedFrom_.resize(columns);
    reachedBy_.resize(columns);
    reached_.resize(columns);
    done_.resize(columns);
    doneDistance_.resize(columns);
    double* u = rowPotential_.data();
    double* v = columnPotential_.data();
    double* dist = distance_.data();
    int* owner = rowOfColumn_.data();
    int* taken = entryOfRow_.data();
    int* from = reachedFrom_.data();
    int* by = reachedBy_.data();
    int* reached = reached_.data();
    int* done = done_.data();
    double* doneDist = doneDistance_.data();
    const double none = unassignedCost; // a row's "no column" keeps potential 0 throughout
    // As unsigned, a negative index exceeds any column count, so one comparison rejects both ends
    // of the range.
    const auto valid = [columns](int c) { return unsigned(c) < unsigned(columns); };

    for (int start = 0; start < rows; ++start) {
        // The row's cheapest way by reduced cost is the shortest path when it is free.
        const int k0 = rowStart[start], k1 = rowStart[start + 1];
        double best = none;
        for (int k = k0; k < k1; ++k)
            if (valid(column[k])) best = std::min(best, double(cost[k]) - v[column[k]]);
        int bestEntry = -1;
        for (int k = k0; k < k1; ++k) {
            const int c = column[k];
            // best is either none or one of these same differences, so exact equality is enough;
            // the first free entry at that price wins.
            if (valid(c) && owner[c] < 0 && double(cost[k]) - v[c] == best) {
                bestEntry = k;
                break;
            }
        }
        if (bestEntry >= 0 || best == none) {
            if (bestEntry >= 0) owner[column[bestEntry]] = start;
            taken[start] = bestEntry;
            u[start] = best;
            continue;
        }

        // Search: reduced distances from the start row, nearest column first.
        int reachedCount = 0, doneCount = 0;
        double reach = 0.0;
        double noneBest = kInfinity; // cheapest way out through a visited row's "no column"
        int noneRow = -1;
        int sink = -1; // the free column the path ends in, -1 for noneRow's "no column"
        // Say "no column" costs 10, row 0 lists column 0 at 1 and column 1 at 3, and row 1 lists
        // column 0 at 2. Row 0 holds column 0 with u = 1, so row 1 reaches column 0 at 2, moves on
        // to row 0 with base 2 - 1 = 1, and reaches the free column 1 at 1 + 3 = 4.
        for (int row = start;;) {
            const double base = reach - u[row];
            for (int k = rowStart[row], end = rowStart[row + 1]; k < end; ++k) {
                const int c = column[k];
                if (!valid(c)) continue;
                const double d = base + double(cost[k]) - v[c];
                const double old = dist[c];
                reached[reachedCount] = c;
                reachedCount += old == kInfinity;
                if (d < old) { // never for a done column
                    dist[c] = d;
                    from[c] = row;
                    by[c] = k;
                }
            }
            if (base + none < noneBest) {
                noneBest = base + none;
                noneRow = row;
            }
            double next = noneBest;
            for (int i = 0; i < reachedCount; ++i) next = std::min(next, dist[reached[i]]);
            // Among the nearest: a free column, else "no column", else a taken column.
            int at = -1;
            bool atFree = false;
            for (int i = 0; i < reachedCount; ++i) {
                const int c = reached[i];
                if (dist[c] != next) continue;
                const bool f = owner[c] < 0;
                if (at < 0 || (f && !atFree)) {
                    at = i;
                    atFree = f;
                    if (f) break;
                }
            }
            reach = next;
            // With no reached column at next, at is still -1, but then next equals noneBest and
            // the search ends here, before at is used as an index.
            if (!atFree && next == noneBest) break;
            const int c = reached[at];
            reached[at] = reached[--reachedCount];
            dist[c] = -kInfinity;
            done[doneCount] = c;
            doneDist[doneCount++] = next;
            if (atFree) {
                sink = c;
                break;
            }
            row = owner[c];
        }

        // Potentials: reduced costs stay non-negative, and zero along the new assignment.
        u[start] = reach;
        // This needs the old owners, so it comes before the flip. In the example column 0 was done
        // at 2 and reach is 4: delta 2 gives v[0] = -2 and u[0] = 3. The sink has delta 0 and no
        // owner yet.
        for (int i = 0; i < doneCount; ++i) {
            const int c = done[i];
            const double delta = reach - doneDist[i];
            v[c] -= delta;
            if (owner[c] >= 0) u[owner[c]] += delta;
            dist[c] = kInfinity;
        }
        for (int i = 0; i < reachedCount; ++i) dist[reached[i]] = kInfinity;

        // Flip the path from its end back to the starting row.
        int row = sink >= 0 ? from[sink] : noneRow;
        int entry = sink >= 0 ? by[sink] : -1;
        for (;;) {
            const int before = taken[row];
            taken[row] = entry;
            if (entry >= 0) owner[column[entry]] = row;
            if (row == start) break;
            // A row other than start was entered through the column it owned, so before is a real
            // entry here; from and by name the row that takes that column over.
            const int c = column[before];
            row = from[c];
            entry = by[c];
        }
    }

    double total = 0.0;
    for (int r = 0; r < rows; ++r) {
        const int k = taken[r];
        rowToColumn[r] = k >= 0 ? column[k] : -1;
        total += k >= 0 ? double(cost[k]) : double(unassignedCost);
    }
    return total;
}
