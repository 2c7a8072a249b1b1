#include "assign.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();
const int kOfferRounds = 8; // rounds of offers in a large group

int findRoot(std::vector<int>& parent, int a)
{
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

} // namespace

void Assignment::prepare(int rows, int columns)
{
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
}

// The row's cheapest way by reduced cost is the shortest path when it is free (or when it
// is "no column"): taken at once.
bool Assignment::takeCheapest(const Table& t, int row)
{
    const double* v = columnPotential_.data();
    const int k0 = t.rowStart[row], k1 = t.rowStart[row + 1];
    double best = t.none;
    for (int k = k0; k < k1; ++k)
        if (t.valid(t.column[k])) best = std::min(best, double(t.cost[k]) - v[t.column[k]]);
    int bestEntry = -1;
    for (int k = k0; k < k1; ++k) {
        const int c = t.column[k];
        if (t.valid(c) && rowOfColumn_[c] < 0 && double(t.cost[k]) - v[c] == best) {
            bestEntry = k;
            break;
        }
    }
    if (bestEntry < 0 && best != t.none) return false;
    if (bestEntry >= 0) rowOfColumn_[t.column[bestEntry]] = row;
    entryOfRow_[row] = bestEntry;
    rowPotential_[row] = best;
    return true;
}

// Shortest augmenting path from the start row (reduced distances, nearest column first),
// then the potentials, then the path flipped so that the start row has a way.
void Assignment::search(const Table& t, int start)
{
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

    int reachedCount = 0, doneCount = 0;
    double reach = 0.0;
    double noneBest = kInfinity; // cheapest way out through a visited row's "no column"
    int noneRow = -1;
    int sink = -1; // the free column the path ends in, -1 for noneRow's "no column"
    for (int row = start;;) {
        const double base = reach - u[row];
        for (int k = t.rowStart[row], end = t.rowStart[row + 1]; k < end; ++k) {
            const int c = t.column[k];
            if (!t.valid(c)) continue;
            const double d = base + double(t.cost[k]) - v[c];
            const double old = dist[c];
            reached[reachedCount] = c;
            reachedCount += old == kInfinity;
            if (d < old) { // never for a done column
                dist[c] = d;
                from[c] = row;
                by[c] = k;
            }
        }
        if (base + t.none < noneBest) {
            noneBest = base + t.none;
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
        if (entry >= 0) owner[t.column[entry]] = row;
        if (row == start) break;
        const int c = t.column[before];
        row = from[c];
        entry = by[c];
    }
}

double Assignment::collect(const Table& t, int* rowToColumn) const
{
    double total = 0.0;
    for (int r = 0; r < t.rows; ++r) {
        const int k = entryOfRow_[r];
        rowToColumn[r] = k >= 0 ? t.column[k] : -1;
        total += k >= 0 ? double(t.cost[k]) : t.none;
    }
    return total;
}

double Assignment::solve(int rows, int columns, const int* rowStart, const int* column,
    const float* cost, float unassignedCost, int* rowToColumn)
{
    if (rows <= 0) return 0.0;
    if (columns < 0) columns = 0;
    // A row's "no column" keeps potential 0 throughout.
    const Table t{rows, columns, rowStart, column, cost, double(unassignedCost)};
    prepare(rows, columns);
    for (int start = 0; start < rows; ++start)
        if (!takeCheapest(t, start)) search(t, start);
    return collect(t, rowToColumn);
}

// Rows joined through the columns they share: groupOfRow_[r] is its group's root row,
// groupSize_[root] and groupColumns_[root] the group's row and column counts.
void Assignment::groupRows(const Table& t)
{
    parent_.resize(size_t(t.rows) + t.columns);
    for (int i = 0; i < t.rows + t.columns; ++i) parent_[i] = i;
    for (int r = 0; r < t.rows; ++r) {
        int a = findRoot(parent_, r);
        for (int k = t.rowStart[r]; k < t.rowStart[r + 1]; ++k) {
            if (!t.valid(t.column[k])) continue;
            const int b = findRoot(parent_, t.rows + t.column[k]);
            if (a == b) continue;
            // A row stays the root.
            if (a < b) {
                parent_[b] = a;
            } else {
                parent_[a] = b;
                a = b;
            }
        }
    }
    // Every link points to a lower index (a row's to an earlier row, a column's to a row), so
    // in index order each node's parent already knows its root.
    groupOfRow_.resize(t.rows);
    groupSize_.assign(t.rows, 0);
    groupColumns_.assign(t.rows, 0);
    for (int r = 0; r < t.rows; ++r) {
        const int root = parent_[r] == r ? r : groupOfRow_[parent_[r]];
        groupOfRow_[r] = root;
        ++groupSize_[root];
    }
    groupOfColumn_.resize(t.columns);
    for (int c = 0; c < t.columns; ++c) {
        const int up = parent_[t.rows + c];
        // Columns no row lists have no group.
        const int root = up == t.rows + c ? -1 : groupOfRow_[up];
        groupOfColumn_[c] = root;
        if (root >= 0) ++groupColumns_[root];
    }
}

bool Assignment::byOffers(int root) const
{
    return std::min(groupSize_[root], groupColumns_[root]) > exactLimit_;
}

// Rounds of offers: each free row offers itself to its cheapest free column (one that
// costs less than leaving the row; the first such entry among equals), each column takes
// the cheapest offer (the lower row among equals), and a row whose column went to another
// offers again in the next round, for at most kOfferRounds rounds. Returns the cost of the
// rows given.
double Assignment::solveByOffers(const Table& t, const std::vector<int>& rows, int* rowToColumn)
{
    offerRow_.assign(t.columns, -1);
    offerCost_.resize(t.columns);
    pending_.assign(rows.begin(), rows.end());
    for (int r : rows) rowToColumn[r] = -1;
    double total = double(rows.size()) * t.none;
    for (int round = 0; round < kOfferRounds && !pending_.empty(); ++round) {
        offered_.clear();
        choice_.resize(pending_.size());
        for (size_t i = 0; i < pending_.size(); ++i) {
            const int r = pending_[i];
            // The cheapest free column, chosen without branches (entries are few and
            // their order random); the first among equals.
            int best = -1;
            float bestCost = INFINITY;
            for (int k = t.rowStart[r]; k < t.rowStart[r + 1]; ++k) {
                const int c = t.column[k];
                const bool valid = t.valid(c);
                const float cost = t.cost[k];
                const bool better =
                    valid && !columnTaken_[valid ? c : 0] && cost < t.none && cost < bestCost;
                best = better ? c : best;
                bestCost = better ? cost : bestCost;
            }
            choice_[i] = best;
            if (best < 0) continue; // nothing left for this row
            const int other = offerRow_[best];
            if (other < 0) {
                offered_.push_back(best);
            } else if (!(bestCost < offerCost_[best] ||
                           (bestCost == offerCost_[best] && r < other))) {
                continue;
            }
            offerRow_[best] = r;
            offerCost_[best] = bestCost;
        }
        for (const int c : offered_) {
            rowToColumn[offerRow_[c]] = c;
            columnTaken_[c] = 1;
            total += double(offerCost_[c]) - t.none;
            offerRow_[c] = -1;
        }
        // Left for the next round: the rows that offered and lost.
        size_t left = 0;
        for (size_t i = 0; i < pending_.size(); ++i) {
            const int r = pending_[i];
            pending_[left] = r;
            left += (choice_[i] >= 0) & (rowToColumn[r] < 0);
        }
        pending_.resize(left);
    }
    return total;
}

// solve on t, or on its transpose when fewer columns than rows have entries: the rows that
// end without a column search longest, so the smaller side goes first. The total is the
// rows' either way.
double Assignment::solveSmallerSideFirst(const Table& t, int* rowToColumn)
{
    columnSeen_.assign(t.columns, 0);
    int rowsWith = 0, columnsWith = 0;
    for (int r = 0; r < t.rows; ++r) {
        bool any = false;
        for (int k = t.rowStart[r]; k < t.rowStart[r + 1]; ++k) {
            const int c = t.column[k];
            if (!t.valid(c)) continue;
            any = true;
            columnsWith += !columnSeen_[c];
            columnSeen_[c] = 1;
        }
        rowsWith += any;
    }
    if (rowsWith <= columnsWith)
        return solve(t.rows, t.columns, t.rowStart, t.column, t.cost, float(t.none), rowToColumn);

    // Each column's rows, in row order.
    flipStart_.assign(size_t(t.columns) + 1, 0);
    for (int k = 0; k < t.rowStart[t.rows]; ++k)
        if (t.valid(t.column[k])) ++flipStart_[t.column[k] + 1];
    for (int c = 0; c < t.columns; ++c) flipStart_[c + 1] += flipStart_[c];
    flipRow_.resize(flipStart_[t.columns]);
    flipCost_.resize(flipStart_[t.columns]);
    flipFill_.assign(flipStart_.begin(), flipStart_.end() - 1);
    for (int r = 0; r < t.rows; ++r)
        for (int k = t.rowStart[r]; k < t.rowStart[r + 1]; ++k) {
            if (!t.valid(t.column[k])) continue;
            const int at = flipFill_[t.column[k]]++;
            flipRow_[at] = r;
            flipCost_[at] = t.cost[k];
        }
    flipResult_.resize(t.columns);
    solve(t.columns, t.rows, flipStart_.data(), flipRow_.data(), flipCost_.data(), float(t.none),
        flipResult_.data());
    for (int r = 0; r < t.rows; ++r) rowToColumn[r] = -1;
    for (int c = 0; c < t.columns; ++c)
        if (flipResult_[c] >= 0) rowToColumn[flipResult_[c]] = c;
    return collectTotal(t, rowToColumn);
}

// The cost of rowToColumn on t (a row's cheapest entry for its column).
double Assignment::collectTotal(const Table& t, const int* rowToColumn) const
{
    double total = 0.0;
    for (int r = 0; r < t.rows; ++r) {
        double c = t.none;
        for (int k = t.rowStart[r]; k < t.rowStart[r + 1] && rowToColumn[r] >= 0; ++k)
            if (t.column[k] == rowToColumn[r]) c = std::min(c, double(t.cost[k]));
        total += c;
    }
    return total;
}

double Assignment::solveByOffers(int rows, int columns, const int* rowStart, const int* column,
    const float* cost, float unassignedCost, int* rowToColumn)
{
    offersUsed_ = false;
    if (rows <= 0) return 0.0;
    if (columns < 0) columns = 0;
    const Table t{rows, columns, rowStart, column, cost, double(unassignedCost)};
    largeRows_.resize(rows);
    for (int r = 0; r < rows; ++r) largeRows_[r] = r;
    columnTaken_.assign(columns, 0);
    return solveByOffers(t, largeRows_, rowToColumn);
}

double Assignment::solveInGroups(int rows, int columns, const int* rowStart, const int* column,
    const float* cost, float unassignedCost, int exactLimit, int* rowToColumn)
{
    offersUsed_ = false;
    rowExact_.clear();
    columnExact_.clear();
    if (rows <= 0) return 0.0;
    if (columns < 0) columns = 0;
    const Table whole{rows, columns, rowStart, column, cost, double(unassignedCost)};
    // No group can be larger than the whole table.
    if (std::min(rows, columns) <= exactLimit) return solveSmallerSideFirst(whole, rowToColumn);
    groupRows(whole);
    exactLimit_ = exactLimit;
    // Which rows are in groups matched by offers; the others' columns.
    std::vector<int>& large = largeRows_;
    large.clear();
    rowExact_.resize(rows);
    columnUsed_.assign(columns, 0);
    int emptyRows = 0;
    for (int r = 0; r < rows; ++r) {
        rowExact_[r] = !byOffers(groupOfRow_[r]);
        if (!rowExact_[r]) {
            large.push_back(r);
            continue;
        }
        bool any = false;
        for (int k = rowStart[r]; k < rowStart[r + 1]; ++k) {
            if (!whole.valid(column[k])) continue;
            columnUsed_[column[k]] = 1;
            any = true;
        }
        emptyRows += !any;
    }
    if (large.empty()) return solveSmallerSideFirst(whole, rowToColumn);
    offersUsed_ = true;
    columnExact_.resize(columns);
    for (int c = 0; c < columns; ++c)
        columnExact_[c] = groupOfColumn_[c] >= 0 && !byOffers(groupOfColumn_[c]);

    // The small groups exactly, as a table of their own (rows and columns renumbered in
    // their order, so that ties fall as on the whole table), then the large ones by offers.
    double total = double(emptyRows) * unassignedCost;
    subColumn_.clear();
    for (int c = 0; c < columns; ++c) {
        columnUsed_[c] = columnUsed_[c] ? int(subColumn_.size()) : -1; // now its new number
        if (columnUsed_[c] >= 0) subColumn_.push_back(c);
    }
    subRows_.clear();
    subStart_.assign(1, 0);
    exactColumn_.clear();
    exactCost_.clear();
    for (int r = 0; r < rows; ++r) {
        rowToColumn[r] = -1;
        if (!rowExact_[r]) continue;
        const size_t before = exactColumn_.size();
        for (int k = rowStart[r]; k < rowStart[r + 1]; ++k)
            if (whole.valid(column[k])) {
                exactColumn_.push_back(columnUsed_[column[k]]);
                exactCost_.push_back(cost[k]);
            }
        if (exactColumn_.size() == before) continue;
        subRows_.push_back(r);
        subStart_.push_back(int(exactColumn_.size()));
    }
    if (!subRows_.empty()) {
        const int subRows = int(subRows_.size()), subColumns = int(subColumn_.size());
        const Table exact{subRows, subColumns, subStart_.data(), exactColumn_.data(),
            exactCost_.data(), double(unassignedCost)};
        subResult_.resize(subRows);
        total += solveSmallerSideFirst(exact, subResult_.data());
        for (int i = 0; i < subRows; ++i)
            rowToColumn[subRows_[i]] = subResult_[i] >= 0 ? subColumn_[subResult_[i]] : -1;
    }
    columnTaken_.assign(columns, 0);
    return total + solveByOffers(whole, large, rowToColumn);
}
