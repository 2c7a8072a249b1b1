// Points in the plane sorted into square cells, for finding the few points nearest to a
// place without looking at all of them. Cells are cellSize wide; a query walks rings of
// cells outward from the place and stops once no nearer point can follow.
#pragma once

#include <vector>

class PointGrid {
public:
    PointGrid();

    //--------------------------------------------------------------------------------------
    // Building
    //--------------------------------------------------------------------------------------
    // count points, x and y interleaved (xy[2i], xy[2i + 1]); points with a coordinate that
    // is not finite are left out. A cellSize below 1e-3 (or NaN) counts as 1e-3; the cell
    // size grows when the points' extent would need more than about 4 cells per point.
    // Storage is kept between builds.
    void build(const float* xy, int count, float cellSize);

    //--------------------------------------------------------------------------------------
    // Queries
    //--------------------------------------------------------------------------------------
    // The at most k points nearest to (x, y) within radius (inclusive), nearest first, ties
    // by index: their indexes into index[] and squared distances into distance2[]; returns
    // how many.
    int nearest(float x, float y, float radius, int k, int* index, float* distance2) const;
    // The same for count places (x and y interleaved) at once: place q's points go to
    // index[q * k ...] and distance2[q * k ...], their number to found[q]. For k up to 4,
    // places in one cell (or, outside the grid, nearest to one cell at its edge) share one
    // look at the cells around it, which makes many places cheaper than as many calls of
    // nearest. Uses scratch storage kept in the grid; for k = 4 the places of q past
    // found[q] may be written too.
    void nearestEach(
        const float* xy, int count, float radius, int k, int* found, int* index, float* distance2);
    float cellSize() const { return cell_; }

    //--------------------------------------------------------------------------------------
    // The processor's vector unit
    //--------------------------------------------------------------------------------------
    // Queries for up to four points look at eight points at a time where the processor
    // has AVX2 (on by default there); off, they take the plain path. Both give the same
    // answers.
    void setVectorised(bool on); // on only where the processor has AVX2
    bool vectorised() const { return vectorised_; }

private:
    struct Place; // a query's place on the grid and the rings of cells to walk from it
    struct Best;  // the nearest points found so far

    bool locate(float x, float y, float radius, Place& place) const;
    void scanRun(long cx0, long cx1, long cy, const Place& place, Best& best) const;
    void scanNeighbours(const Place& place, Best& best) const;
    void scanRings(long first, const Place& place, Best& best) const;

    bool vectorised_;
    float cell_ = 1.0f;
    float originX_ = 0.0f, originY_ = 0.0f;
    double right_ = 0.0, bottom_ = 0.0; // the far sides of the last column and row
    int columns_ = 0, rows_ = 0;
    // Points of cell c: x_, y_, index_ [cellStart_[c] .. cellStart_[c + 1]), by index
    std::vector<int> cellStart_;
    std::vector<float> x_, y_;
    std::vector<int> index_;
    std::vector<int> cellOf_;
    // nearestEach: the places by cell, and the points around one cell
    std::vector<int> placeCell_, placeStart_, placeOrder_;
    std::vector<float> placeXY_; // the places in that order
    std::vector<float> aroundX_, aroundY_;
    std::vector<int> aroundIndex_;
};

// The box of the points among count (x and y interleaved) whose coordinates are finite;
// returns how many there are (the box is all 0 for none).
struct PointBounds {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    int count = 0;
};
PointBounds finiteBounds(const float* xy, int count);
