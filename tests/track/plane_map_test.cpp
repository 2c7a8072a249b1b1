// The picture-to-output map: four known corners, points, velocities, boxes and the
// corners that make no quadrilateral.
#include <gtest/gtest.h>

#include <cmath>

#include "plane_map.h"

namespace {

// A known map from the unit square into the picture: a screen seen at an angle.
void known(double u, double v, double& x, double& y)
{
    // The divisor must stay away from zero for every sampled point. Over u and v from -0.25 to
    // 1.25 its least value is 0.15 * -0.25 - 0.25 * 1.25 + 1 = 0.65.
    const double w = 0.15 * u - 0.25 * v + 1.0;
    x = (250 * u - 30 * v + 40) / w;
    y = (25 * u + 160 * v + 30) / w;
}

PlaneMap fromKnown()
{
    double c[8];
    // Corners go round the square, not row by row, and corner i of c has to belong to corner i
    // here. The third, (1, 1), has w = 0.9 and lands near (288.9, 238.9).
    const double unit[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int i = 0; i < 4; ++i) known(unit[2 * i], unit[2 * i + 1], c[2 * i], c[2 * i + 1]);
    PlaneMap m{};
    EXPECT_TRUE(mapFromCorners(c, m));
    return m;
}

} // namespace

TEST(PlaneMap, FourKnownCornersMapKnownPointsWithinATenthOfAPercent)
{
    const PlaneMap m = fromKnown();
    // The step 0.125 is exact in binary, so the loop does reach 1.25: 13 values a side, some
    // outside the four corners.
    for (double u = -0.25; u <= 1.25; u += 0.125)
        for (double v = -0.25; v <= 1.25; v += 0.125) {
            double x, y, X, Y;
            known(u, v, x, y);
            mapPoint(m, x, y, X, Y);
            EXPECT_NEAR(X, u, 1e-3) << "at " << u << "," << v;
            EXPECT_NEAR(Y, v, 1e-3) << "at " << u << "," << v;
        }
}

TEST(PlaneMap, VelocityIsTheMapsDerivative)
{
    const PlaneMap m = fromKnown();
    const double points[2][2] = {{60, 50}, {200, 150}};
    for (const double* p : points) {
        // A forward difference over h: the second point is only 0.003 pixels right and 0.0012 up,
        // so the map's curvature hardly enters the quotient.
        const double vx = 30, vy = -12, h = 1e-4;
        double x0, y0, x1, y1, X, Y;
        mapPoint(m, p[0], p[1], x0, y0);
        mapPoint(m, p[0] + vx * h, p[1] + vy * h, x1, y1);
        // The point is passed along with the velocity because a perspective map stretches
        // differently from place to place.
        mapVelocity(m, p[0], p[1], vx, vy, X, Y);
        EXPECT_NEAR(X, (x1 - x0) / h, 1e-5);
        EXPECT_NEAR(Y, (y1 - y0) / h, 1e-5);
    }
}

TEST(PlaneMap, NormalisingIsTheMapOfThePictureCorners)
{
    const double c[8] = {0, 0, 320, 0, 320, 240, 0, 240};
    PlaneMap a{}, b = normalisingMap(320, 240);
    ASSERT_TRUE(mapFromCorners(c, a));
    for (const double* p :
        {(const double[]){0.5, 0.5}, (const double[]){160, 120}, (const double[]){319.5, 239.5}}) {
        double ax, ay, bx, by;
        mapPoint(a, p[0], p[1], ax, ay);
        mapPoint(b, p[0], p[1], bx, by);
        EXPECT_NEAR(ax, p[0] / 320, 1e-12);
        EXPECT_NEAR(ay, p[1] / 240, 1e-12);
        EXPECT_NEAR(bx, ax, 1e-12);
        EXPECT_NEAR(by, ay, 1e-12);
    }
    // A box becomes the box of its mapped corners.
    double box[4];
    // The box goes in and comes out as left, top, right, bottom: 32 / 320 = 0.1 and 48 / 240 =
    // 0.2.
    mapBox(b, 32, 24, 64, 48, box);
    EXPECT_DOUBLE_EQ(box[0], 0.1);
    EXPECT_DOUBLE_EQ(box[1], 0.1);
    EXPECT_DOUBLE_EQ(box[2], 0.2);
    EXPECT_DOUBLE_EQ(box[3], 0.2);
    const PlaneMap m = fromKnown();
    double x, y;
    known(0.5, 0.5, x, y);
    // Under perspective the box turns into a slanted quadrilateral, so its top right corner must
    // lie within the result's left and right, and the centre (0.5, 0.5) inside it.
    mapBox(m, x - 10, y - 10, x + 10, y + 10, box);
    double corner[2];
    mapPoint(m, x + 10, y - 10, corner[0], corner[1]);
    EXPECT_LE(box[0], corner[0]);
    EXPECT_GE(box[2], corner[0]);
    EXPECT_LT(box[0], 0.5);
    EXPECT_GT(box[3], 0.5);
}

TEST(PlaneMap, CornersThatMakeNoQuadrilateralAreRefused)
{
    struct Case {
        const char* what;
        double c[8];
        bool ok;
    };
    const Case cases[] = {
        {"clockwise in the picture", {10, 10, 300, 20, 310, 230, 5, 220}, true},
        {"mirrored (counter-clockwise)", {300, 20, 10, 10, 5, 220, 310, 230}, true},
        {"crossed (a bow tie)", {10, 10, 300, 20, 5, 220, 310, 230}, false},
        {"not convex", {10, 10, 300, 20, 100, 80, 5, 220}, false},
        {"three on one line", {10, 10, 160, 10, 310, 10, 5, 220}, false},
        {"two the same", {10, 10, 10, 10, 310, 230, 5, 220}, false},
        {"all the same", {7, 7, 7, 7, 7, 7, 7, 7}, false},
        {"not finite", {10, 10, 300, NAN, 310, 230, 5, 220}, false},
        {"infinite", {10, 10, 300, 20, INFINITY, 230, 5, 220}, false},
    };
    for (const Case& c : cases) {
        // Starts from a map whose first coefficient is 1 / 2, so that a refused call that wrote to
        // it would show.
        PlaneMap m = normalisingMap(2, 2);
        EXPECT_EQ(mapFromCorners(c.c, m), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(m.m[0], 0.5) << c.what << ": left untouched";
        } else {
            // The corners land on the unit square's, in order.
            const double unit[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            for (int i = 0; i < 4; ++i) {
                double X, Y;
                mapPoint(m, c.c[2 * i], c.c[2 * i + 1], X, Y);
                EXPECT_NEAR(X, unit[2 * i], 1e-9) << c.what;
                EXPECT_NEAR(Y, unit[2 * i + 1], 1e-9) << c.what;
            }
        }
    }
}

TEST(PlaneMap, BeyondTheHorizonIsNotFinite)
{
    // A strongly slanted screen: points far below it lie beyond its horizon.
    const double c[8] = {100, 100, 200, 100, 190, 140, 110, 140};
    // The sides close in by 20 pixels over 40 rows, from a width of 100 at row 100, so they meet
    // at row 300. Row 120 is before that horizon, row 10000 beyond it.
    PlaneMap m{};
    ASSERT_TRUE(mapFromCorners(c, m));
    double X, Y;
    mapPoint(m, 150, 120, X, Y);
    EXPECT_TRUE(std::isfinite(X) && std::isfinite(Y));
    mapPoint(m, 150, 10000, X, Y);
    EXPECT_FALSE(std::isfinite(X));
    double box[4];
    // The box's upper corners are before the horizon and its lower ones beyond; that is enough to
    // make the result not finite.
    mapBox(m, 140, 110, 160, 10000, box);
    EXPECT_FALSE(std::isfinite(box[0]));
}
