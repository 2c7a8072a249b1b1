/*
 * Lines are handled here as y = m*x + b, and two of them meet where both give the same y.
 * quadstretch joins the free functions: interpolatePoints places points on the quad's edges and
 * intersect_lines crosses the lines between them. intersectLineSegs works out its own slopes so
 * that it can take verticals exactly and test the bounds. BDLine keeps its points ordered by x,
 * which whichSideY relies on, so call fixDirection after set1 or set2.
 */
#include "geometry.h"

#include <cstdint>
#include <cstring>

// Slope that stands in for a vertical line.
static const float kVerticalSlope = 1.0e21f;

//------------------------------------------------------------------------------------------
// Free functions
//------------------------------------------------------------------------------------------
void interpolatePoints(float x1, float y1, float x2, float y2, float t, float* out)
{
    out[0] = x1 + (x2 - x1) * t;
    out[1] = y1 + t * (y2 - y1);
}

void intersect_lines(
    float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float* out)
{
    // The huge slope lets verticals share the general formula. For x = 2 crossing y = 1, b1 is
    // about -2e21 and r is -1e-21, which gives (2, 1).
    float m1 = x1 == x2 ? kVerticalSlope : (y2 - y1) / (x2 - x1);
    float m2 = x3 == x4 ? kVerticalSlope : (y4 - y3) / (x4 - x3);
    float b1 = y1 - x1 * m1;
    float b2 = y3 - x3 * m2;
    float r = 1.0f / (m2 - m1);
    out[0] = (b1 - b2) * r;
    out[1] = (m2 * b1 - b2 * m1) * r;
}

static bool outside(float v, float a, float b)
{
    float lo = a < b ? a : b;
    float hi = a < b ? b : a;
    return v > hi || v < lo;
}

int intersectLineSegs(
    float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4)
{
    // Tested before the slopes, so parallel or vertical segments that share an end point still
    // count as meeting.
    if ((x1 == x3 && y1 == y3) || (x1 == x4 && y1 == y4) || (x2 == x3 && y2 == y3) ||
        (x2 == x4 && y2 == y4)) {
        return 1;
    }
    float cx, cy;
    if (x1 == x2 && x3 == x4) {
        return 0; // both vertical: parallel, and no shared end point
    } else if (x1 == x2) {
        float mB = (y3 - y4) / (x3 - x4);
        cx = x1;
        cy = (y3 - x3 * mB) + mB * x1;
    } else if (x3 == x4) {
        float mA = (y1 - y2) / (x1 - x2);
        cx = x3;
        cy = (y1 - x1 * mA) + mA * x3;
    } else {
        float mA = (y1 - y2) / (x1 - x2);
        float mB = (y3 - y4) / (x3 - x4);
        // Parallel lines leave here, before mB - mA becomes a zero divisor.
        if (mA == mB) return 0;
        float bA = y1 - x1 * mA;
        float bB = y3 - x3 * mB;
        cx = (bA - bB) / (mB - mA);
        cy = mA * cx + bA;
    }
    // The crossing belongs to the infinite lines, so it must also lie within both segments.
    // (0,0)-(4,4) and (0,4)-(4,0) cross at (2, 2), inside all four ranges, and give 1.
    if (outside(cx, x1, x2)) return 0;
    if (outside(cx, x3, x4)) return 0;
    if (outside(cy, y1, y2)) return 0;
    if (outside(cy, y3, y4)) return 0;
    return 1;
}

void quadstretch(
    float px, float py, float ox, float oy, float w, float h, float* qx, float* qy, float* out)
{
    float u = (px - ox) / w;
    float v = (py - oy) / h;
    float u0[2], u1[2], v0[2], v1[2];
    interpolatePoints(qx[0], qy[0], qx[1], qy[1], u, u0);
    // Runs from Q3 to Q2, the same direction as Q0 to Q1, so that equal u marks matching points on
    // opposite edges.
    interpolatePoints(qx[3], qy[3], qx[2], qy[2], u, u1);
    interpolatePoints(qx[0], qy[0], qx[3], qy[3], v, v0);
    interpolatePoints(qx[1], qy[1], qx[2], qy[2], v, v1);
    intersect_lines(u0[0], u0[1], u1[0], u1[1], v0[0], v0[1], v1[0], v1[1], out);
}

float support::fabs(float v)
{
    uint32_t bits;
    // Copying the bytes avoids the undefined behaviour of reading a float through an integer
    // pointer.
    std::memcpy(&bits, &v, sizeof bits);
    bits &= 0x7fffffffu;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

//------------------------------------------------------------------------------------------
// BDLine
//------------------------------------------------------------------------------------------
// Equal x: point 1 moves 0.1 to the right, the sum formed in double precision.
static void nudge(BDLine& line)
{
    if (line.x1 == line.x2) line.x1 = static_cast<float>(static_cast<double>(line.x1) + 0.1);
}

BDLine::BDLine()
    : x1(0)
    , y1(0)
    , x2(0)
    , y2(0)
{
}

BDLine::BDLine(float xa, float ya, float xb, float yb)
{
    // With equal x the second point given becomes point 1, whereas fixDirection leaves such points
    // in place.
    if (xa > xb) {
        x1 = xa;
        y1 = ya;
        x2 = xb;
        y2 = yb;
    } else {
        x1 = xb;
        y1 = yb;
        x2 = xa;
        y2 = ya;
    }
    nudge(*this);
}

BDLine::~BDLine() {}

void BDLine::initMem() { x1 = y1 = x2 = y2 = 0; }

bool BDLine::fixDirection()
{
    bool swapped = false;
    if (x2 > x1) {
        float tx = x1, ty = y1;
        x1 = x2;
        y1 = y2;
        x2 = tx;
        y2 = ty;
        swapped = true;
    }
    // Comes after the swap, so it also covers equal x, where whichSideY would divide by zero.
    nudge(*this);
    return swapped;
}

float BDLine::getX1() { return x1; }
float BDLine::getY1() { return y1; }
float BDLine::getX2() { return x2; }
float BDLine::getY2() { return y2; }
void BDLine::set1(float x, float y)
{
    x1 = x;
    y1 = y;
}
void BDLine::set2(float x, float y)
{
    x2 = x;
    y2 = y;
}

int BDLine::whichSideY(float px, float py)
{
    float m = (y2 - y1) / (x2 - x1);
    float ly = (y1 - x1 * m) + m * px;
    // A point exactly on the line gives 0 under both rules. For (4,0)-(0,4), m is -1 and ly at px
    // = 1 is 3, so py = 5 gives 1.
    if (x1 > x2 && m < 0) return py > ly ? 1 : 0;
    return ly > py ? 1 : 0;
}
