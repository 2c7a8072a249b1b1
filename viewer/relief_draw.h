// Relief drawing: the transform and the seven render modes of the relief viewer, drawn
// into the current GL context on top of the host's pixel-aligned view.
//
// Two ways draw the same picture. drawReliefImmediate() is the plain form, one GL call
// per colour and vertex (mode 0: push, translate, rectangle, pop per pixel); it is the
// reference that tests compare against. ReliefBatch submits the same vertices, colours
// and primitives through client-side vertex arrays, the way the viewer draws: mode 0's
// translation is folded into each square's z. Both leave the last pixel's colour current,
// no primitive open and blending enabled after mode 6, as the plain form does.
#pragma once

#include <vector>

//------------------------------------------------------------------------------------------
// Render modes (rendermode 0..6, keys "1".."7"); any other mode draws nothing
//------------------------------------------------------------------------------------------
enum ReliefMode {
    reliefSquares = 0,   // a unit square per pixel at its depth
    reliefRowLines = 1,  // GL_LINES per row: pixels 0-1, 2-3, ...
    reliefLineLoop = 2,  // one GL_LINE_LOOP through all pixels in row order
    reliefPoints = 3,    // one GL_POINTS
    reliefPolygon = 4,   // one GL_POLYGON
    reliefQuadStrip = 5, // one GL_QUAD_STRIP
    reliefFan = 6,       // one GL_TRIANGLE_FAN from (winW/2, winH/2, 10), blending off
    reliefModeCount = 7,
};

//------------------------------------------------------------------------------------------
// Transform
//------------------------------------------------------------------------------------------
// Origin at the window centre (integer halves), 4 window pixels per camera pixel, turned
// by roty about x, then by rotx about y (degrees).
void reliefTransform(int winW, int winH, float rotx, float roty);

//------------------------------------------------------------------------------------------
// Drawing one frame; each smooths every depth by one step (relief_math.h)
//------------------------------------------------------------------------------------------
// image: RGB image of w x h pixels; depth: w x h floats, updated in place.
void drawReliefImmediate(
    int mode, const unsigned char* image, float* depth, int w, int h, int winW, int winH);

class ReliefBatch {
public:
    // Allocates the arrays for a w x h image; call once, before the first draw.
    void init(int w, int h);
    // Draws like drawReliefImmediate(mode, image, depth, w, h, winW, winH). The fan's first
    // vertex takes the colour current when the call starts (its alpha is taken as 1: every
    // colour the viewer sets comes from three components).
    void draw(int mode, const unsigned char* image, float* depth, int winW, int winH);

private:
    int w_ = 0;
    int h_ = 0;
    std::vector<float> xyz_;       // 1 + w*h vertices: the fan's first vertex, then the pixels
    std::vector<float> rgb_;       // their colours
    std::vector<float> squareXyz_; // 4 corners per pixel for mode 0
    std::vector<float> squareRgb_;
};
