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
    // Columns columns .. columns + rows - 1 are the rows' own "no column" choices.
    const int all = columns + rows;
    rowPotential_.assign(rows, 0.0);
    columnPotential_.assign(all, 0.0);
    distance_.assign(all, kInfinity);
    rowOfColumn_.assign(all, -1);
    columnOfRow_.assign(rows, -1);
    reachedFrom_.assign(all, -1);
    done_.assign(all, 0);

    const auto later = [](const Reached& a, const Reached& b) {
        if (a.distance != b.distance) return a.distance > b.distance;
        if (a.taken != b.taken) return a.taken;
        return a.column > b.column;
    };

    for (int start = 0; start < rows; ++start) {
        // The row's cheapest column by reduced cost is the shortest path when it is free.
        {
            double best = unassignedCost - columnPotential_[columns + start];
            int bestColumn = columns + start;
            for (int k = rowStart[start]; k < rowStart[start + 1]; ++k) {
                const int c = column[k];
                if (c < 0 || c >= columns) continue;
                const double d = cost[k] - columnPotential_[c];
                if (d < best ||
                    (d == best && rowOfColumn_[bestColumn] >= 0 && rowOfColumn_[c] < 0)) {
                    best = d;
                    bestColumn = c;
                }
            }
            if (rowOfColumn_[bestColumn] < 0) {
                rowOfColumn_[bestColumn] = start;
                columnOfRow_[start] = bestColumn;
                rowPotential_[start] += best;
                continue;
            }
        }
        touched_.clear();
        doneColumns_.clear();
        doneRows_.clear();
        heap_.clear();
        double reach = 0.0; // distance of the column last taken from the heap
        int sink = -1;
        int row = start;
        for (;;) {
            doneRows_.push_back(row);
            const double base = reach - rowPotential_[row];
            const auto relax = [&](int c, float price) {
                if (done_[c]) return;
                const double d = base + price - columnPotential_[c];
                if (d < distance_[c]) {
                    if (distance_[c] == kInfinity) touched_.push_back(c);
                    distance_[c] = d;
                    reachedFrom_[c] = row;
                    heap_.push_back({d, c, rowOfColumn_[c] >= 0});
                    std::push_heap(heap_.begin(), heap_.end(), later);
                }
            };
            for (int k = rowStart[row]; k < rowStart[row + 1]; ++k) {
                const int c = column[k];
                if (c >= 0 && c < columns) relax(c, cost[k]);
            }
            relax(columns + row, unassignedCost);
            // The row's own "no column" is always reachable, so the heap never runs dry
            // before a free column is found.
            int next = -1;
            while (!heap_.empty()) {
                std::pop_heap(heap_.begin(), heap_.end(), later);
                const Reached r = heap_.back();
                heap_.pop_back();
                if (!done_[r.column] && r.distance == distance_[r.column]) {
                    next = r.column;
                    break;
                }
            }
            reach = distance_[next];
            done_[next] = 1;
            doneColumns_.push_back(next);
            if (rowOfColumn_[next] < 0) {
                sink = next;
                break;
            }
            row = rowOfColumn_[next];
        }

        // Potentials: reduced costs stay non-negative, and zero along the new assignment.
        rowPotential_[start] += reach;
        for (int r : doneRows_)
            if (r != start) rowPotential_[r] += reach - distance_[columnOfRow_[r]];
        for (int c : doneColumns_) columnPotential_[c] -= reach - distance_[c];

        // Flip the path from the free column back to the starting row.
        for (int c = sink;;) {
            const int r = reachedFrom_[c];
            rowOfColumn_[c] = r;
            std::swap(columnOfRow_[r], c);
            if (r == start) break;
        }

        for (int c : touched_) {
            distance_[c] = kInfinity;
            done_[c] = 0;
        }
    }

    double total = 0.0;
    for (int r = 0; r < rows; ++r) {
        const int c = columnOfRow_[r];
        if (c >= columns) {
            rowToColumn[r] = -1;
            total += unassignedCost;
            continue;
        }
        rowToColumn[r] = c;
        // The cheapest listing of (r, c), in case a row names a column twice.
        float best = std::numeric_limits<float>::infinity();
        for (int k = rowStart[r]; k < rowStart[r + 1]; ++k)
            if (column[k] == c) best = std::min(best, cost[k]);
        total += best;
    }
    return total;
}
