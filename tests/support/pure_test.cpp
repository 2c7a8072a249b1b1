// Support library parts that need no GL: strings and files, texture size rules, picture
// placement, geometry, the draggable circle (on a fake window and pointer), Letter and
// randomFloat.
#include "fake_pointer.h"
#include "files.h"
#include "geometry.h"
#include "interaction.h"
#include "picture.h"
#include "tmpdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

//------------------------------------------------------------------------------------------
// trimLeft
//------------------------------------------------------------------------------------------
TEST(TrimLeft, RemovesOnlyBlankCarriageReturnLineFeedAndTab)
{
    // Trimming stops at the first other character; \v and \f count as such, although isspace
    // accepts them. Blanks inside and at the end stay.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  \tab z", "ab z"},
        {"abc  ", "abc  "},
        {" \r\n", ""},
        {"", ""},
        {"\v x", "\v x"},
        {"\f x", "\f x"},
        {"\n\n\t\t  x\ty", "x\ty"},
    };
    for (const Case& c : cases) {
        // A copy, because trimLeft changes the text in place and a literal must not be written to.
        // It returns the pointer it was given: the text moves to the front of the buffer, the
        // pointer does not move on.
        std::string s = c.in;
        char* p = &s[0];
        EXPECT_EQ(trimLeft(p), p);
        EXPECT_STREQ(p, c.out) << "input \"" << c.in << "\"";
    }
}

//------------------------------------------------------------------------------------------
// Whole files
//------------------------------------------------------------------------------------------
TEST(Files, RoundTripKeepsEveryByteIncludingZeros)
{
    TempDir tmp;
    std::string path = tmp.file("bytes.bin");
    // The zeros inside mean that the length has to be passed; strlen would stop after 'a'.
    const char data[] = {'a', 0, 'b', 0, 0, '\n', '\r', '\xff', 'z'};
    fileFromString(path.c_str(), data, sizeof data);
    EXPECT_EQ(getFileSize(path.c_str()), int(sizeof data));
    char* back = stringFromFile(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
    // stringFromFile puts a zero after the last byte, which getFileSize does not count. The buffer
    // belongs to the caller, who frees it with delete[].
    EXPECT_EQ(back[sizeof data], 0);
    delete[] back;

    // Writing again truncates.
    fileFromString(path.c_str(), "xy", 2);
    EXPECT_EQ(getFileSize(path.c_str()), 2);
}

TEST(Files, MissingEmptyNullAndDirectoryPathsGiveNoBuffer)
{
    TempDir tmp;
    std::string empty = tmp.file("empty");
    fileFromString(empty.c_str(), "", 0);
    // A size of 0 does not tell an empty file from one that cannot be read, and stringFromFile
    // gives null for both, so callers must test the pointer before use.
    const char* paths[] = {nullptr, empty.c_str(), "/nonexistent/file", tmp.path.c_str()};
    for (const char* p : paths) {
        EXPECT_EQ(getFileSize(p), 0) << (p ? p : "null");
        EXPECT_EQ(stringFromFile(p), nullptr) << (p ? p : "null");
    }
}

TEST(Files, GetFileLeavesBytesPastAShortFileUntouched)
{
    TempDir tmp;
    std::string path = tmp.file("short");
    fileFromString(path.c_str(), "abc", 3);
    char buffer[6] = {'1', '2', '3', '4', '5', '6'};
    // The count is an upper limit: three bytes arrive, no zero is added after them, and '4' to '6'
    // stay. A caller that wants known values after a short or missing file has to fill the buffer
    // beforehand.
    getFile(path.c_str(), buffer, 6);
    EXPECT_EQ(std::string(buffer, 6), "abc456");
    char untouched[3] = {'x', 'y', 'z'};
    getFile("/nonexistent/file", untouched, 3);
    EXPECT_EQ(std::string(untouched, 3), "xyz");
}

TEST(Files, WritingToAnUnwritablePathDoesNothing)
{
    fileFromString("/nonexistent/dir/file", "abc", 3);
    EXPECT_EQ(getFileSize("/nonexistent/dir/file"), 0);
}

//------------------------------------------------------------------------------------------
// Texture size rules
//------------------------------------------------------------------------------------------
TEST(TextureUploadSize, KeepsExactSizesWithNpotAndRoundsUpWithout)
{
    // Without npot each side goes up to a power of two: 3 x 5 becomes 4 x 8. If that passes max,
    // the largest power of two within max is taken: 1000 wants 1024, but with max 1000 it gets
    // 512. INT_MAX would need 2^31, which an int cannot hold, and ends at 1 << 30. A side of zero
    // or less, or one above max, is refused even with npot.
    struct Case {
        int w, h, max;
        bool npot;
        bool ok;
        int uw, uh;
    } cases[] = {
        {3, 5, 1024, true, true, 3, 5},
        {3, 5, 1024, false, true, 4, 8},
        {64, 64, 1024, false, true, 64, 64},
        {1, 1, 1024, false, true, 1, 1},
        {1000, 600, 1024, false, true, 1024, 1024},
        {1000, 600, 1000, false, true, 512, 512}, // next power of two above the maximum: capped
        {0, 5, 1024, true, false, 0, 0},
        {5, -1, 1024, true, false, 0, 0},
        {2048, 4, 1024, true, false, 0, 0},
        {INT_MAX, 4, INT_MAX, false, true, 1 << 30, 4},
    };
    for (const Case& c : cases) {
        int uw = 0, uh = 0;
        EXPECT_EQ(textureUploadSize(c.w, c.h, c.max, c.npot, &uw, &uh), c.ok) << c.w << "x" << c.h;
        if (c.ok) {
            EXPECT_EQ(uw, c.uw) << c.w << "x" << c.h << " max " << c.max;
            EXPECT_EQ(uh, c.uh) << c.w << "x" << c.h << " max " << c.max;
        }
    }
}

//------------------------------------------------------------------------------------------
// Geometry
//------------------------------------------------------------------------------------------
TEST(FitPicture, LargestCentredPlaceOfTheSameShape)
{
    // The scale is the smaller of areaW / w and areaH / h, and the space left over is split
    // evenly. For 320 x 240 in 1280 x 720 that is min(4, 3) = 3, a width of 960 and x = (1280 -
    // 960) / 2 = 160. For 640 x 480 in 641 x 481 it is 641 / 640 = 1.0015625, a height of 480.75
    // and y = 0.125. Sizes that are zero, negative or not finite give all zeros.
    const float inf = INFINITY, nan = NAN;
    struct Case {
        int w, h;
        float areaW, areaH;
        PicturePlace place;
    } cases[] = {
        {320, 240, 640, 480, {0, 0, 2}},               // the same shape
        {320, 240, 1280, 720, {160, 0, 3}},            // wider: bars beside
        {320, 240, 640, 720, {0, 120, 2}},             // taller: bars above and below
        {160, 120, 100, 75, {0, 0, 0.625f}},           // smaller than the picture
        {640, 480, 641, 481, {0, 0.125f, 1.0015625f}}, // odd sizes: half-pixel bars
        {0, 240, 640, 480, {0, 0, 0}},
        {320, -1, 640, 480, {0, 0, 0}},
        {320, 240, 0, 480, {0, 0, 0}},
        {320, 240, 640, -5, {0, 0, 0}},
        {320, 240, inf, 480, {0, 0, 0}},
        {320, 240, 640, nan, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const PicturePlace p = fitPicture(c.w, c.h, c.areaW, c.areaH);
        SCOPED_TRACE(
            ::testing::Message() << c.w << "x" << c.h << " in " << c.areaW << "x" << c.areaH);
        EXPECT_FLOAT_EQ(p.x, c.place.x);
        EXPECT_FLOAT_EQ(p.y, c.place.y);
        EXPECT_FLOAT_EQ(p.scale, c.place.scale);
    }
}

TEST(ExpandToBgra, EveryPixelKeepsItsColourAndGetsAlpha255)
{
    // Counts around the four- and sixteen-pixel steps; the byte after the last pixel stays
    // untouched.
    for (size_t pixels : {0, 1, 3, 4, 5, 8, 13, 15, 16, 17, 31, 33, 47, 640 * 480}) {
        // The extra byte, 7, is a guard that shows a write past the last pixel. With 0 pixels it
        // is byte 0, and rgb.data() may be null, so the function must then touch nothing.
        std::vector<unsigned char> rgb(pixels * 3), bgra(pixels * 4 + 1, 7);
        // Neighbouring bytes differ, so swapped channels show. Pixel 0 is 11, 48, 85 and must come
        // out as 85, 48, 11, 255.
        for (size_t k = 0; k < rgb.size(); ++k) rgb[k] = static_cast<unsigned char>(k * 37 + 11);
        expandRgbToBgra(rgb.data(), bgra.data(), pixels);
        for (size_t p = 0; p < pixels; ++p) {
            ASSERT_EQ(bgra[4 * p], rgb[3 * p + 2]) << pixels << " pixels, pixel " << p;
            ASSERT_EQ(bgra[4 * p + 1], rgb[3 * p + 1]) << pixels << " pixels, pixel " << p;
            ASSERT_EQ(bgra[4 * p + 2], rgb[3 * p]) << pixels << " pixels, pixel " << p;
            ASSERT_EQ(bgra[4 * p + 3], 255) << pixels << " pixels, pixel " << p;
        }
        EXPECT_EQ(bgra[pixels * 4], 7) << pixels;

        const std::vector<unsigned char> grey(rgb.begin(), rgb.begin() + long(pixels));
        // Wipes the first result, so that bytes left from it cannot pass for the grey ones.
        std::fill(bgra.begin(), bgra.end(), 7);
        expandGreyToBgra(grey.data(), bgra.data(), pixels);
        for (size_t p = 0; p < pixels; ++p) {
            const unsigned char g = grey[p];
            ASSERT_TRUE(bgra[4 * p] == g && bgra[4 * p + 1] == g && bgra[4 * p + 2] == g &&
                bgra[4 * p + 3] == 255)
                << pixels << " grey pixels, pixel " << p;
        }
        EXPECT_EQ(bgra[pixels * 4], 7) << pixels;
    }
}

// Matrices in GL's column-major order.
struct Matrix {
    // The entry for a row and column is m[4 * column + row], so a translation sits in m[12], m[13]
    // and m[14].
    double m[16];
};
Matrix identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }
Matrix times(const Matrix& a, const Matrix& b)
{
    // Starts at zero because the loop adds to it. In the product a * b a point is changed by b
    // first, so times(translation, scaling) scales before it moves.
    Matrix r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r.m[4 * c + row] += a.m[4 * k + row] * b.m[4 * c + k];
    return r;
}
Matrix translation(double x, double y, double z)
{
    Matrix r = identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}
Matrix scaling(double x, double y, double z)
{
    Matrix r = identity();
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}
// glOrtho's matrix.
Matrix ortho(double l, double r, double b, double t, double n, double f)
{
    return {{2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -2 / (f - n), 0, -(r + l) / (r - l),
        -(t + b) / (t - b), -(f + n) / (f - n), 1}};
}
// gluPerspective's matrix.
Matrix perspective(double fovyDegrees, double aspect, double n, double f)
{
    const double c = 1 / std::tan(fovyDegrees * M_PI / 360);
    return {{c / aspect, 0, 0, 0, 0, c, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0,
        2 * f * n / (n - f), 0}};
}

TEST(PixelCopy, OnlyPicturesOnWholeWindowPixelsAtTheirOwnSizeAreCopied)
{
    // The host's view of a 640 x 480 window (its projection and pixel view, in single
    // precision as glTranslatef gives it), and a window-pixel orthographic view.
    const Matrix hostProjection = perspective(90, 640.0f / 480.0f, 0.0001, 10000);
    // Takes picture point (x, y) to (x - 320, 240 - y, -240). At 90 degrees and distance 240 the
    // view is 480 units high and 640 wide, so one unit is one window pixel.
    const Matrix hostView = times(translation(-320.0f, 240.0f, -240.0f), scaling(1, -1, 1));
    const Matrix pixelOrtho = ortho(0, 640, 480, 0, -1, 1);
    const int window[4] = {0, 0, 640, 480};
    const double turn = M_PI / 180; // one degree about z
    const Matrix turned = {{std::cos(turn), std::sin(turn), 0, 0, -std::sin(turn), std::cos(turn),
        0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Also the expected result for a picture wholly outside the window: that is still a copy, of
    // nothing, and pixelCopyOf returns true.
    const PixelCopy none{0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        Matrix projection, modelView;
        float x, y, scale;
        bool copied;
        // windowY is the GL row, from the bottom, of the copy's top row: a picture at y = 11 gives
        // 480 - 1 - 11 = 468. Parts outside the window are cut off: at -20, -10 the copy begins at
        // picture pixel 20, 10 and is 44 x 38. Being 0.001 of a pixel off is rounded away, half a
        // pixel is not.
        PixelCopy copy;
    } cases[] = {
        {"host view, whole window", hostProjection, hostView, 0, 0, 1, true,
            {0, 0, 0, 479, 64, 48}},
        {"host view, inside", hostProjection, hostView, 37, 11, 1, true, {0, 0, 37, 468, 64, 48}},
        {"host view, beyond the bottom right", hostProjection, hostView, 600, 450, 1, true,
            {0, 0, 600, 29, 40, 30}},
        {"host view, beyond the top left", hostProjection, hostView, -20, -10, 1, true,
            {20, 10, 0, 479, 44, 38}},
        {"host view, outside", hostProjection, hostView, 700, 0, 1, true, none},
        {"host view, a hair off whole pixels", hostProjection, hostView, 37.001f, 11, 1, true,
            {0, 0, 37, 468, 64, 48}},
        {"ortho view", identity(), pixelOrtho, 5, 6, 1, true, {0, 0, 5, 473, 64, 48}},
        {"host view, between pixels", hostProjection, hostView, 37.5f, 11, 1, false, none},
        {"host view, twice the size", hostProjection, hostView, 0, 0, 2, false, none},
        {"host view, a little larger", hostProjection, hostView, 0, 0, 1.01f, false, none},
        {"upside down", identity(), ortho(0, 640, 0, 480, -1, 1), 0, 0, 1, false, none},
        {"mirrored", identity(), ortho(640, 0, 480, 0, -1, 1), 0, 0, 1, false, none},
        {"turned", pixelOrtho, turned, 100, 100, 1, false, none},
        {"beyond the far plane", pixelOrtho, translation(0, 0, 5), 0, 0, 1, false, none},
        {"behind the viewer", hostProjection, times(translation(-320, 240, 240), scaling(1, -1, 1)),
            0, 0, 1, false, none},
        {"far out", identity(), pixelOrtho, 1e9f, 0, 1, false, none},
        {"no scale", hostProjection, hostView, 0, 0, 0, false, none},
        {"not finite", hostProjection, hostView, NAN, 0, 1, false, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixelCopy copy = none;
        ASSERT_EQ(
            pixelCopyOf(c.modelView.m, c.projection.m, window, 64, 48, c.x, c.y, c.scale, &copy),
            c.copied);
        if (!c.copied) continue;
        EXPECT_EQ(copy.pictureX, c.copy.pictureX);
        EXPECT_EQ(copy.pictureY, c.copy.pictureY);
        EXPECT_EQ(copy.windowX, c.copy.windowX);
        EXPECT_EQ(copy.windowY, c.copy.windowY);
        EXPECT_EQ(copy.width, c.copy.width);
        EXPECT_EQ(copy.height, c.copy.height);
    }

    // A viewport of part of the window: the copy keeps inside it.
    const int part[4] = {100, 50, 200, 150};
    // The viewport's top row is GL row 50 + 150 - 1 = 199, so y = 120 lands on 79, and x = 170 on
    // 100 + 170 = 270. Of the 64 x 48 pixels, 200 - 170 = 30 columns and 150 - 120 = 30 rows fit.
    PixelCopy copy = none;
    ASSERT_TRUE(pixelCopyOf(
        identity().m, ortho(0, 200, 150, 0, -1, 1).m, part, 64, 48, 170, 120, 1, &copy));
    EXPECT_EQ(copy.pictureX, 0);
    EXPECT_EQ(copy.pictureY, 0);
    EXPECT_EQ(copy.windowX, 270);
    EXPECT_EQ(copy.windowY, 79);
    EXPECT_EQ(copy.width, 30);
    EXPECT_EQ(copy.height, 30);
    EXPECT_FALSE(pixelCopyOf(identity().m, pixelOrtho.m, window, 0, 48, 0, 0, 1, &copy));
}

TEST(Geometry, InterpolatePointsExtrapolates)
{
    // t is not clamped: from (1, 2) to (4, 6), t = 2 gives 1 + 2 * 3 = 7 and 2 + 2 * 4 = 10, and t
    // = -1 lies as far before the first point.
    struct Case {
        float t, x, y;
    } cases[] = {{0, 1, 2}, {1, 4, 6}, {2, 7, 10}, {-1, -2, -2}, {0.5f, 2.5f, 4}};
    for (const Case& c : cases) {
        float out[2];
        interpolatePoints(1, 2, 4, 6, c.t, out);
        EXPECT_FLOAT_EQ(out[0], c.x) << "t " << c.t;
        EXPECT_FLOAT_EQ(out[1], c.y) << "t " << c.t;
    }
}

TEST(Geometry, IntersectLines)
{
    float out[2];
    intersect_lines(5, 0, 5, 10, 0, 2, 10, 2, out); // vertical with horizontal
    EXPECT_NEAR(out[0], 5, 1e-4);
    EXPECT_NEAR(out[1], 2, 1e-4);
    intersect_lines(0, 2, 10, 2, 5, 0, 5, 10, out); // the same, the other way round
    EXPECT_NEAR(out[0], 5, 1e-4);
    EXPECT_NEAR(out[1], 2, 1e-4);
    intersect_lines(0, 0, 2, 2, 0, 2, 2, 0, out);
    EXPECT_FLOAT_EQ(out[0], 1);
    EXPECT_FLOAT_EQ(out[1], 1);
    intersect_lines(0, 0, 1, 1, 0, 1, 1, 2, out); // parallel
    // No flag reports lines without a crossing: at least one coordinate comes out infinite or NaN,
    // so a caller has to test both with isfinite.
    EXPECT_FALSE(std::isfinite(out[0]) && std::isfinite(out[1]));
    intersect_lines(1, 0, 1, 1, 3, 0, 3, 1, out); // both vertical
    EXPECT_FALSE(std::isfinite(out[0]) && std::isfinite(out[1]));
}

TEST(Geometry, IntersectLineSegs)
{
    // A row holds two segments, four floats apiece. The carrier lines must cross within both, ends
    // included: (0, 0)-(1, 1) and (3, 0)-(2, 1) lie on lines that cross at (1.5, 1.5), beyond
    // both, so they do not meet. Collinear segments count as meeting only through a shared end
    // point; an overlap without one gives 0.
    struct Case {
        float s[8];
        int meet;
        const char* what;
    } cases[] = {
        {{0, 0, 2, 2, 0, 2, 2, 0}, 1, "diagonals"},
        {{0, 0, 2, 0, 1, 0, 1, 5}, 1, "T: crossing at an end of the second (inclusive bounds)"},
        {{0, 0, 1, 1, 1, 1, 2, 2}, 1, "collinear, touching at a shared end point"},
        {{0, 0, 2, 2, 1, 1, 3, 3}, 0, "collinear overlapping, no shared end point"},
        {{0, 0, 1, 0, 0, 1, 1, 1}, 0, "parallel"},
        {{0, 0, 1, 1, 3, 0, 2, 1}, 0, "carrier lines cross outside both"},
        {{1, -1, 1, 1, 0, 0, 2, 0}, 1, "first vertical, crossing"},
        {{1, 1, 1, 3, 0, 0, 2, 0}, 0, "first vertical, crossing below it"},
        {{0, 0, 2, 0, 1, -1, 1, 1}, 1, "second vertical, crossing"},
        {{0, 0, 2, 0, 3, -1, 3, 1}, 0, "second vertical, right of the first"},
        {{1, 0, 1, 2, 2, 0, 2, 2}, 0, "two verticals, different x"},
        {{1, 0, 1, 2, 1, 1, 1, 3}, 0, "two verticals, same x, overlapping, no shared end"},
        {{1, 0, 1, 2, 1, 2, 1, 3}, 1, "two verticals sharing an end point"},
    };
    for (const Case& c : cases) {
        const float* s = c.s;
        EXPECT_EQ(intersectLineSegs(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), c.meet)
            << c.what;
    }
}

TEST(Geometry, QuadstretchMapsCornersCentreAndExtrapolates)
{
    // Corner k of the rectangle goes to qx[k], qy[k], in the order (x, y), (x + w, y), (x + w, y +
    // h), (x, y + h). The rectangle used below begins at 100, 200 and is 200 x 100.
    float qx[4] = {10, 50, 60, 0};
    float qy[4] = {0, 10, 40, 30};
    float out[2];
    struct Case {
        float px, py, x, y;
    } corners[] = {{100, 200, 10, 0}, {300, 200, 50, 10}, {300, 300, 60, 40}, {100, 300, 0, 30}};
    for (const Case& c : corners) {
        quadstretch(c.px, c.py, 100, 200, 200, 100, qx, qy, out);
        EXPECT_NEAR(out[0], c.x, 1e-3) << c.px << "," << c.py;
        EXPECT_NEAR(out[1], c.y, 1e-3) << c.px << "," << c.py;
    }
    // The centre goes to the crossing of the lines joining the midpoints of opposite edges.
    float m01[2], m32[2], m03[2], m12[2], cross[2];
    // The midpoints come to (30, 5), (30, 35), (5, 15) and (55, 25). The first pair makes the
    // vertical x = 30; the line of the second reaches y = 20 there, so the centre (200, 250) must
    // land on (30, 20).
    interpolatePoints(qx[0], qy[0], qx[1], qy[1], 0.5f, m01);
    interpolatePoints(qx[3], qy[3], qx[2], qy[2], 0.5f, m32);
    interpolatePoints(qx[0], qy[0], qx[3], qy[3], 0.5f, m03);
    interpolatePoints(qx[1], qy[1], qx[2], qy[2], 0.5f, m12);
    intersect_lines(m01[0], m01[1], m32[0], m32[1], m03[0], m03[1], m12[0], m12[1], cross);
    quadstretch(200, 250, 100, 200, 200, 100, qx, qy, out);
    EXPECT_NEAR(out[0], cross[0], 1e-3);
    EXPECT_NEAR(out[1], cross[1], 1e-3);
    // On a square the map is the identity up to offset, so outside points extrapolate linearly.
    float sx[4] = {0, 10, 10, 0}, sy[4] = {0, 0, 10, 10};
    quadstretch(30, -10, 0, 0, 10, 10, sx, sy, out);
    EXPECT_NEAR(out[0], 30, 1e-3);
    EXPECT_NEAR(out[1], -10, 1e-3);
}

TEST(Geometry, BDLineOrdersAndNudges)
{
    // The end with the larger x becomes point 1. Equal x values are parted by 0.1 at x1, which
    // keeps the line from being exactly vertical: 2, 1 to 2, 5 turns into 2.1, 5 and 2, 1.
    struct Case {
        float in[4];
        float x1, y1, x2, y2;
    } cases[] = {
        {{0, 0, 3, 4}, 3, 4, 0, 0},
        {{3, 4, 0, 0}, 3, 4, 0, 0},
        {{2, 1, 2, 5}, static_cast<float>(2.0 + 0.1), 5, 2, 1},
    };
    for (const Case& c : cases) {
        BDLine l(c.in[0], c.in[1], c.in[2], c.in[3]);
        EXPECT_EQ(l.getX1(), c.x1);
        EXPECT_EQ(l.getY1(), c.y1);
        EXPECT_EQ(l.getX2(), c.x2);
        EXPECT_EQ(l.getY2(), c.y2);
    }
    EXPECT_EQ(BDLine(2, 1, 2, 5).x1, 2.1f);

    BDLine l;
    // set1 and set2 store the points as given; fixDirection orders them and returns whether it
    // swapped them, so a second call returns false.
    l.set1(0, 0);
    l.set2(3, 4);
    EXPECT_TRUE(l.fixDirection());
    EXPECT_EQ(l.x1, 3);
    EXPECT_EQ(l.y1, 4);
    EXPECT_EQ(l.x2, 0);
    EXPECT_EQ(l.y2, 0);
    EXPECT_FALSE(l.fixDirection());
    EXPECT_EQ(l.x1, 3);
    EXPECT_EQ(l.x2, 0);

    l.initMem();
    EXPECT_EQ(l.x1 + l.y1 + l.x2 + l.y2, 0);
    // With both ends at 0 there is nothing to swap, so the result is false although x1 is nudged
    // to 0.1.
    EXPECT_FALSE(l.fixDirection());
    EXPECT_EQ(l.x1, 0.1f);
}

TEST(Geometry, WhichSideY)
{
    BDLine falling(0, 10, 10, 0); // y falls as x grows (m = -1)
    BDLine rising(0, 0, 10, 10);  // m = 1
    BDLine level(0, 5, 10, 5);    // m = 0
    // The meaning of 1 turns with the slope. For the falling line, where y = 5 at x = 5, it marks
    // the point with the larger y; for the rising and the level line, the one with the smaller y.
    // A point on the line gives 0.
    struct Case {
        BDLine* line;
        float px, py;
        int side;
    } cases[] = {
        {&falling, 5, 6, 1},
        {&falling, 5, 4, 0},
        {&falling, 5, 5, 0},
        {&rising, 5, 4, 1},
        {&rising, 5, 6, 0},
        {&rising, 5, 5, 0},
        {&level, 1, 4, 1},
        {&level, 1, 6, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.line->whichSideY(c.px, c.py), c.side) << c.px << "," << c.py;
    }
    BDLine zero;
    for (float p : {-5.0f, 0.0f, 5.0f}) EXPECT_EQ(zero.whichSideY(p, p), 0);
}

TEST(Geometry, FabsClearsTheSignBit)
{
    EXPECT_EQ(support::fabs(-2.5f), 2.5f);
    EXPECT_EQ(support::fabs(3.0f), 3.0f);
    float z = support::fabs(-0.0f);
    EXPECT_EQ(z, 0.0f);
    // -0.0f == 0.0f holds, so the comparison before cannot see a sign left on zero; signbit can.
    EXPECT_FALSE(std::signbit(z));
    EXPECT_TRUE(std::isinf(support::fabs(-INFINITY)));
}

//------------------------------------------------------------------------------------------
// DraggableCircle, Letter, randomFloat
//------------------------------------------------------------------------------------------
static void pointer(int x, int y)
{
    fakeMouseX = x;
    fakeMouseY = y;
}

TEST(DraggableCircle, HoverIsStrictlyInside)
{
    // The fakes are globals that start at zero and keep their values from one test to the next, so
    // a test sets the window size itself and does not depend on what ran before it.
    fakeWidth = 640;
    fakeHeight = 480;
    DraggableCircle c(100, 100, 10, fakePointer);
    EXPECT_EQ(c.dragging, 0);
    EXPECT_EQ(c.hover, 0);
    struct Case {
        int x, y, hover;
    } cases[] = {{105, 100, 1}, {110, 100, 0}, {100, 111, 0}, {100, 100, 1}, {93, 93, 1}};
    // A distance equal to the radius is outside: 110, 100 is exactly 10 away. 93, 93 is 7 *
    // sqrt(2), about 9.9 away, and inside.
    for (const Case& k : cases) {
        pointer(k.x, k.y);
        c.loop();
        EXPECT_EQ(c.hover, k.hover) << k.x << "," << k.y;
    }
}

TEST(DraggableCircle, DragFollowsThePointerClampedToTheWindow)
{
    fakeWidth = 640;
    fakeHeight = 480;
    DraggableCircle c(100, 100, 10, fakePointer);
    pointer(105, 100);
    c.loop();
    c.mouseDown();
    EXPECT_EQ(c.dragging, 1);
    EXPECT_EQ(c.anchorX, 105);
    EXPECT_EQ(c.anchorY, 100);
    pointer(125, 90);
    // The pointer went 20 right and 10 up from the anchor, and the circle goes with it from 100,
    // 100 to 120, 90, keeping the offset of 5 at which it was grabbed.
    c.loop();
    EXPECT_EQ(c.x, 120);
    EXPECT_EQ(c.y, 90);

    // Right of the window counts as width(); the circle stops, then resumes with the motion.
    struct Step {
        int px, py;
        float x, y;
    } steps[] = {
        {640, 90, 635, 90},
        {700, 90, 635, 90},
        {900, 90, 635, 90},
        {630, 90, 625, 90},
        {630, -50, 625, 0},
        {630, 10, 625, 10},
        {-20, 10, -5, 10},
        {0, 10, -5, 10},
        {10, 500, 5, 480},
        {10, 480, 5, 480},
    };
    // The pointer is limited to the window, not the circle, whose centre stays 5 to its left: at
    // 700 the pointer counts as 640 and x is 635; at -20 it counts as 0 and x is -5. Going from
    // 900 back to 630 moves the circle at once, since no overshoot is carried along.
    for (const Step& s : steps) {
        pointer(s.px, s.py);
        c.loop();
        EXPECT_EQ(c.x, s.x) << "pointer " << s.px << "," << s.py;
        EXPECT_EQ(c.y, s.y) << "pointer " << s.px << "," << s.py;
    }
    // hover is not updated while dragging; mouseUp ends the drag and loop tests hover again.
    EXPECT_EQ(c.hover, 1);
    c.mouseUp();
    EXPECT_EQ(c.dragging, 0);
    pointer(300, 300);
    c.loop();
    EXPECT_EQ(c.hover, 0);
    EXPECT_EQ(c.x, 5);
}

TEST(DraggableCircle, PressOutsideOrReleaseWhileIdleChangesNothing)
{
    fakeWidth = 640;
    fakeHeight = 480;
    DraggableCircle c(100, 100, 10, fakePointer);
    pointer(105, 100);
    c.loop();
    c.mouseDown();
    c.mouseUp();
    // Keeps the anchor of the finished drag; the press outside the circle must not overwrite it.
    float ax = c.anchorX, ay = c.anchorY;
    pointer(300, 300);
    c.loop();
    c.mouseDown();
    EXPECT_EQ(c.dragging, 0);
    EXPECT_EQ(c.anchorX, ax);
    EXPECT_EQ(c.anchorY, ay);
    pointer(400, 400);
    c.loop();
    EXPECT_EQ(c.x, 100);
    EXPECT_EQ(c.y, 100);
    c.mouseUp();
    EXPECT_EQ(c.dragging, 0);
    EXPECT_EQ(c.hover, 0);
}

TEST(Letter, HoldsPositionCodeAndPresets)
{
    // The position is held twice, in x and y and in startX and startY; the params and tag begin
    // with fixed values that are not passed in.
    Letter l(65, 3.5f, 7.25f);
    EXPECT_EQ(l.letter, 65);
    EXPECT_EQ(l.x, 3.5f);
    EXPECT_EQ(l.startX, 3.5f);
    EXPECT_EQ(l.y, 7.25f);
    EXPECT_EQ(l.startY, 7.25f);
    EXPECT_EQ(l.paramA, 200.0f);
    EXPECT_EQ(l.paramB, 50.0f);
    EXPECT_EQ(l.paramC, -0.9f);
    EXPECT_EQ(l.paramD, 0.0f);
    EXPECT_EQ(l.tag, -1);
}

TEST(RandomFloat, MapsRandToZeroThroughOne)
{
    struct Case {
        int r;
        float f;
    } cases[] = {
        {0, 0.0f}, {1, 4.656613e-10f}, {1 << 30, 0.5f}, {INT_MAX - 63, 1.0f}, {INT_MAX, 1.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(randomFloatFrom(c.r), c.f) << c.r;
    // Just below 2^31 floats are 128 apart. INT_MAX - 63 is 2^31 - 64, halfway between two of
    // them, and rounds to the even one, 2^31, which gives 1. INT_MAX - 128 rounds to 2^31 - 128
    // and stays below 1. The range thus includes 1, and code that scales the result to an index
    // must allow for it.
    EXPECT_EQ(randomFloatFrom(INT_MAX - 63), 1.0f);
    EXPECT_LT(randomFloatFrom(INT_MAX - 64 - 64), 1.0f);
    srand(12345);
    // lo starts at the top of the range and hi at the bottom, so the draws pull them apart; at the
    // end they show that values come near both ends.
    float lo = 1, hi = 0;
    for (int i = 0; i < 100000; i++) {
        float f = randomFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    EXPECT_LT(lo, 0.01f);
    EXPECT_GT(hi, 0.99f);
}
