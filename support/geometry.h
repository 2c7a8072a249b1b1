// Plane geometry in single precision: interpolation, line and segment intersection, mapping a
// rectangle onto a quadrilateral, and a line that tells on which side a point lies.
//
// Two-float results go through a pointer to two floats: out[0] is x, out[1] is y; the caller owns
// them. Nothing is checked: parallel lines, zero-sized rectangles and degenerate lines give the
// infinite or not-a-number values that IEEE arithmetic yields. Vertical lines are taken as lines
// of slope 1.0e21 where a slope is needed. Pure functions, no GL, any thread.
//
// The float absolute value lives in namespace support (support::fabs): a global
// `float fabs(float)` would clash with the C++ library's own overloads.
//
// Choice: two vertical segments (x1 == x2 and x3 == x4) that share no end point do not meet
// (intersectLineSegs gives 0), also when they lie on the same vertical and overlap, just as
// parallel non-vertical segments without a shared end point give 0.
#pragma once

//------------------------------------------------------------------------------------------
// Free functions
//------------------------------------------------------------------------------------------
void interpolatePoints(float x1, float y1, float x2, float y2, float t,
    float* out); // (x1,y1) + t*((x2,y2)-(x1,y1)), t unclamped
void intersect_lines(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
    float* out); // crossing of line 1-2 with line 3-4
int intersectLineSegs(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
    float y4); // 1 when segment 1-2 meets segment 3-4 (bounds inclusive)
void quadstretch(float px, float py, float ox, float oy, float w, float h, float* qx, float* qy,
    float* out); // point of rectangle (ox,oy,w,h) mapped onto quad Q0..Q3
                 // (corners (ox,oy),(ox+w,oy),(ox+w,oy+h),(ox,oy+h) -> Q0..Q3)

namespace support {
float fabs(float v); // |v| by clearing the sign bit (-0 gives +0)
}

//------------------------------------------------------------------------------------------
// BDLine: a line through two points, point 1 the one with the larger x
//------------------------------------------------------------------------------------------
// After the four-argument constructor and fixDirection: x1 >= x2, and where the x were equal
// x1 has been raised by 0.1. The default constructor, initMem, set1 and set2 do not reorder.
class BDLine {
public:
    float x1, y1, x2, y2;

    BDLine();                                       // all four fields 0
    BDLine(float xa, float ya, float xb, float yb); // orders the points by x and nudges equal x
    ~BDLine();
    void initMem();      // all four fields 0
    bool fixDirection(); // restores the order; true when it swapped the points
    float getX1();
    float getY1();
    float getX2();
    float getY2();
    void set1(float x, float y);        // point 1, no reordering
    void set2(float x, float y);        // point 2, no reordering
    int whichSideY(float px, float py); // 1 or 0: falling line -> point below it (greater y);
                                        // rising or level line -> point above it (smaller y)
};
