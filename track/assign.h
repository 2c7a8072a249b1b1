// Optimal assignment on a sparse cost table: rows (tracks) against columns (globs), where
// each row lists only the columns it may take and what each would cost. Every row takes at
// most one column and every column at most one row; a row left without a column costs
// unassignedCost. The result has the smallest total cost of all such assignments.
//
// Method: shortest augmenting paths, one row at a time (Dijkstra over reduced costs with
// row and column potentials, a heap over the columns reached). Each row's "no column" is a
// column of its own, so every search ends, and a search only visits the columns that other
// rows compete for: the work follows the size of the conflicts, not of the table.
// Costs must be finite and not negative. Scratch storage is kept between calls, so a
// caller that solves many small tables allocates only while they grow.
#pragma once

#include <vector>

class Assignment {
public:
    //--------------------------------------------------------------------------------------
    // Solving
    //--------------------------------------------------------------------------------------
    // Row r may take the columns column[rowStart[r]] .. column[rowStart[r + 1] - 1]
    // (0 <= column < columns) at the costs cost[...] in the same places. Writes to
    // rowToColumn[r] the column row r takes, or -1 for none; returns the total cost.
    double solve(int rows, int columns, const int* rowStart, const int* column, const float* cost,
        float unassignedCost, int* rowToColumn);

private:
    struct Reached {
        double distance;
        int column;
        bool taken; // column held by a row: free columns win ties
    };
    std::vector<double> rowPotential_, columnPotential_, distance_;
    std::vector<int> rowOfColumn_, columnOfRow_, reachedFrom_;
    std::vector<char> done_;
    std::vector<int> touched_, doneColumns_, doneRows_;
    std::vector<Reached> heap_;
};
