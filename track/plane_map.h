// The map from the camera picture to the output's coordinates: a plane projective map
// (homography) given by four points of the picture that go to the corners of the unit
// square, or the plain normalisation by the picture's width and height.
//
// Picture coordinates are continuous: pixel (x, y) covers [x, x + 1) x [y, y + 1), so its
// centre is (x + 0.5, y + 0.5) and the whole picture spans (0, 0) to (width, height).
// Output coordinates: (0, 0) is the first corner (top-left), (1, 0) the second
// (top-right), (1, 1) the third (bottom-right), (0, 1) the fourth (bottom-left).
#pragma once

struct PlaneMap {
    double m[9]; // row-major 3 x 3: (X, Y, W) = m (x, y, 1), output (X / W, Y / W)
};

//------------------------------------------------------------------------------------------
// Making a map
//------------------------------------------------------------------------------------------
// Picture (0, 0) .. (width, height) onto the unit square.
PlaneMap normalisingMap(int width, int height);
// corners: x1, y1, .. x4, y4 in picture coordinates, in the order top-left, top-right,
// bottom-right, bottom-left. False (and out untouched) when they are not finite or do not
// form a convex quadrilateral with no three points on one line.
bool mapFromCorners(const double corners[8], PlaneMap& out);

//------------------------------------------------------------------------------------------
// Using it
//------------------------------------------------------------------------------------------
// A point. Beyond the quadrilateral's horizon (W <= 0) the result is not finite.
void mapPoint(const PlaneMap& map, double x, double y, double& outX, double& outY);
// A velocity (vx, vy) of something at (x, y): the map's derivative there applied to it.
void mapVelocity(
    const PlaneMap& map, double x, double y, double vx, double vy, double& outX, double& outY);
// An axis-aligned box [x0, x1] x [y0, y1]: the box of its four mapped corners.
void mapBox(const PlaneMap& map, double x0, double y0, double x1, double y1, double out[4]);
