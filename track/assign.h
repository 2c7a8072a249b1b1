// Assignment on a sparse cost table: rows (tracks) against columns (globs), where each row
// lists only the columns it may take and what each would cost. Every row takes at most one
// column and every column at most one row; a row left without a column costs
// unassignedCost.
//
// solve: the optimum, by shortest augmenting paths, one row at a time (Dijkstra over
// reduced costs with row and column potentials). A row whose cheapest column is free takes
// it at once; the others search, and a search only visits the columns that other rows
// compete for: the work follows the size of the conflicts, not of the table. Each row's
// "no column" is a way out of its own, so every search ends. Among equally cheap ways a
// free column comes first, then leaving the row without one.
// solveInGroups: the table split into groups (rows linked through shared columns); a
// group with at most exactLimit rows or columns is solved as solve does (on the table or
// its transpose, whichever has fewer rows with entries), a larger one by rounds of
// offers (each free row offers itself to its cheapest free column, each column takes the
// cheapest offer; a few rounds), which keeps the cost linear in the entries on noise where
// thousands of rows compete.
// Costs must be finite and not negative. Scratch storage is kept between calls, so a
// caller that solves many tables allocates only while they grow.
#pragma once

#include <vector>

class Assignment {
public:
    //--------------------------------------------------------------------------------------
    // Solving
    //--------------------------------------------------------------------------------------
    // Row r may take the columns column[rowStart[r]] .. column[rowStart[r + 1] - 1]
    // (0 <= column < columns; others are ignored) at the costs cost[...] in the same
    // places. Writes to rowToColumn[r] the column row r takes, or -1 for none; returns the
    // total cost.
    double solve(int rows, int columns, const int* rowStart, const int* column, const float* cost,
        float unassignedCost, int* rowToColumn);
    // The same, exact for groups whose smaller side (rows or columns) has at most
    // exactLimit members and by offers above; the exact part is solved with its smaller side
    // as rows.
    double solveInGroups(int rows, int columns, const int* rowStart, const int* column,
        const float* cost, float unassignedCost, int exactLimit, int* rowToColumn);

    // Rounds of offers on the whole table, as for a large group.
    double solveByOffers(int rows, int columns, const int* rowStart, const int* column,
        const float* cost, float unassignedCost, int* rowToColumn);

    //--------------------------------------------------------------------------------------
    // The groups of the last solveInGroups
    //--------------------------------------------------------------------------------------
    // Whether some group was matched by offers, and then whether row r, or column c, was in
    // a group solved exactly (a column that no row lists was in none).
    bool usedOffers() const { return offersUsed_; }
    bool rowSolvedExactly(int r) const { return !offersUsed_ || rowExact_[r]; }
    bool columnSolvedExactly(int c) const { return !offersUsed_ || columnExact_[c]; }

private:
    struct Table {
        int rows, columns;
        const int* rowStart;
        const int* column;
        const float* cost;
        double none; // cost of a row without a column
        bool valid(int c) const { return unsigned(c) < unsigned(columns); }
    };
    void prepare(int rows, int columns);
    bool takeCheapest(const Table& t, int row); // true when no search is needed
    void search(const Table& t, int start);
    double collect(const Table& t, int* rowToColumn) const;
    double solveSmallerSideFirst(const Table& t, int* rowToColumn);
    double collectTotal(const Table& t, const int* rowToColumn) const;
    void groupRows(const Table& t); // groupOfRow_, groupOfColumn_, groupSize_, groupColumns_
    bool byOffers(int root) const;  // the group is larger than exactLimit_
    double solveByOffers(const Table& t, const std::vector<int>& rows, int* rowToColumn);

    std::vector<double> rowPotential_, columnPotential_;
    std::vector<double> distance_; // per column during a search: +inf unreached, -inf done
    std::vector<int> rowOfColumn_; // -1 for free
    std::vector<int> entryOfRow_;  // the entry (index into column[]) a row took, -1 none
    std::vector<int> reachedFrom_, reachedBy_; // row and entry that reached a column
    std::vector<int> reached_;                 // columns reached and not done
    std::vector<int> done_;                    // columns done, in order
    std::vector<double> doneDistance_;
    // Groups
    std::vector<int> parent_;                 // union-find over rows, then columns
    std::vector<int> groupOfRow_, groupSize_; // group root per row, rows per root
    std::vector<int> groupColumns_;           // columns per root
    std::vector<int> groupOfColumn_;          // group root per column, -1 for none
    int exactLimit_ = 0;
    bool offersUsed_ = false; // the last solveInGroups matched a group by offers
    std::vector<char> rowExact_, columnExact_;
    // The small groups' table: its rows and columns (their numbers in the whole table)
    std::vector<int> subRows_, subColumn_, subStart_, exactColumn_, subResult_;
    std::vector<float> exactCost_;
    std::vector<int> columnUsed_; // per column: listed by a small group's row, then its number
    std::vector<int> largeRows_, pending_, offered_;
    std::vector<int> choice_; // per pending row, the column it offered to, -1 for none
    // The transposed table (columns as rows) and its result
    std::vector<char> columnSeen_;
    std::vector<int> flipStart_, flipRow_, flipFill_, flipResult_;
    std::vector<float> flipCost_;
    std::vector<int> offerRow_; // per column, the row of the best offer this round, -1 none
    std::vector<float> offerCost_;
    std::vector<char> columnTaken_;
};
