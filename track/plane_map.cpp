#include "plane_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

PlaneMap normalisingMap(int width, int height)
{
    const double sx = width > 0 ? 1.0 / width : 1.0, sy = height > 0 ? 1.0 / height : 1.0;
    return {{sx, 0, 0, 0, sy, 0, 0, 0, 1}};
}

bool mapFromCorners(const double c[8], PlaneMap& out)
{
    for (int i = 0; i < 8; ++i)
        if (!std::isfinite(c[i])) return false;
    // Convex with no three points on a line: every turn has the same, non-zero sense.
    // The tolerance is relative to the quadrilateral's size.
    double scale = 0;
    for (int i = 0; i < 4; ++i) {
        const int k = (i + 1) % 4;
        scale = std::max(scale, std::hypot(c[2 * k] - c[2 * i], c[2 * k + 1] - c[2 * i + 1]));
    }
    if (!(scale > 0)) return false;
    int sense = 0;
    for (int i = 0; i < 4; ++i) {
        const int a = i, b = (i + 1) % 4, d = (i + 2) % 4;
        const double cross = (c[2 * b] - c[2 * a]) * (c[2 * d + 1] - c[2 * b + 1]) -
            (c[2 * b + 1] - c[2 * a + 1]) * (c[2 * d] - c[2 * b]);
        if (std::fabs(cross) <= 1e-9 * scale * scale) return false;
        const int s = cross > 0 ? 1 : -1;
        if (sense != 0 && s != sense) return false;
        sense = s;
    }

    // Eight equations in h0 .. h7 (h8 = 1): for each corner (x, y) -> (u, v),
    // h0 x + h1 y + h2 - u (h6 x + h7 y) = u and h3 x + h4 y + h5 - v (h6 x + h7 y) = v.
    static const double target[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    double a[8][9];
    for (int i = 0; i < 4; ++i) {
        const double x = c[2 * i], y = c[2 * i + 1], u = target[2 * i], v = target[2 * i + 1];
        double* r = a[2 * i];
        r[0] = x, r[1] = y, r[2] = 1, r[3] = 0, r[4] = 0, r[5] = 0, r[6] = -u * x, r[7] = -u * y;
        r[8] = u;
        r = a[2 * i + 1];
        r[0] = 0, r[1] = 0, r[2] = 0, r[3] = x, r[4] = y, r[5] = 1, r[6] = -v * x, r[7] = -v * y;
        r[8] = v;
    }
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 8; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-300)) return false;
        if (pivot != col)
            for (int k = 0; k < 9; ++k) std::swap(a[pivot][k], a[col][k]);
        for (int r = 0; r < 8; ++r) {
            if (r == col) continue;
            const double f = a[r][col] / a[col][col];
            if (f == 0) continue;
            for (int k = col; k < 9; ++k) a[r][k] -= f * a[col][k];
        }
    }
    PlaneMap m;
    for (int i = 0; i < 8; ++i) m.m[i] = a[i][8] / a[i][i];
    m.m[8] = 1;
    for (double v : m.m)
        if (!std::isfinite(v)) return false;
    // The same map with W > 0 inside the quadrilateral, so that W <= 0 means beyond it.
    if (m.m[6] * c[0] + m.m[7] * c[1] + m.m[8] < 0)
        for (double& v : m.m) v = -v;
    out = m;
    return true;
}

void mapPoint(const PlaneMap& map, double x, double y, double& outX, double& outY)
{
    const double* m = map.m;
    const double w = m[6] * x + m[7] * y + m[8];
    if (!(w > 0)) {
        outX = outY = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    outX = (m[0] * x + m[1] * y + m[2]) / w;
    outY = (m[3] * x + m[4] * y + m[5]) / w;
}

void mapVelocity(
    const PlaneMap& map, double x, double y, double vx, double vy, double& outX, double& outY)
{
    const double* m = map.m;
    const double w = m[6] * x + m[7] * y + m[8];
    if (!(w > 0)) {
        outX = outY = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const double X = (m[0] * x + m[1] * y + m[2]) / w, Y = (m[3] * x + m[4] * y + m[5]) / w;
    // d(X)/dx = (m0 - X m6) / w, and so on.
    outX = ((m[0] - X * m[6]) * vx + (m[1] - X * m[7]) * vy) / w;
    outY = ((m[3] - Y * m[6]) * vx + (m[4] - Y * m[7]) * vy) / w;
}

void mapBox(const PlaneMap& map, double x0, double y0, double x1, double y1, double out[4])
{
    const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    double X[4], Y[4];
    for (int i = 0; i < 4; ++i) {
        mapPoint(map, xs[i], ys[i], X[i], Y[i]);
        if (!std::isfinite(X[i]) || !std::isfinite(Y[i])) {
            out[0] = out[1] = out[2] = out[3] = std::numeric_limits<double>::quiet_NaN();
            return;
        }
    }
    out[0] = std::min({X[0], X[1], X[2], X[3]});
    out[1] = std::min({Y[0], Y[1], Y[2], Y[3]});
    out[2] = std::max({X[0], X[1], X[2], X[3]});
    out[3] = std::max({Y[0], Y[1], Y[2], Y[3]});
}
