// Masks for the glob tests and a camera-free engine to run them on.
#pragma once

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "reference.h"
#include "vistel.h"
#include "vistel_core.h"

// Record comparison and printing for the test messages.
inline bool operator==(const GlobPixel& a, const GlobPixel& b)
{
    return a.x == b.x && a.y == b.y && a.marker == b.marker;
}
// These operators stay outside namespace masks so that std::vector's own comparison and the test
// macros find them through the record types.
inline bool operator==(const GlobBox& a, const GlobBox& b)
{
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}
inline bool operator==(const GlobCenter& a, const GlobCenter& b)
{
    return a.x == b.x && a.y == b.y;
}
// An EdgePoint lists its marker first, a GlobPixel last: {1, 2, 2} here is marker 1 at (2, 2).
inline bool operator==(const EdgePoint& a, const EdgePoint& b)
{
    return a.marker == b.marker && a.x == b.x && a.y == b.y;
}
inline bool operator==(const GlobQuad& a, const GlobQuad& b)
{
    // Comparing bytes relies on the struct having no padding. A new member that leaves a gap could
    // make equal quads differ.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
// Without a printer, a failed EXPECT_EQ would show only raw bytes.
inline std::ostream& operator<<(std::ostream& o, const GlobPixel& p)
{
    // Marker bit 1 opens a glob and bit 2 closes it, so m3 is a glob of one pixel.
    return o << "(" << p.x << "," << p.y << " m" << p.marker << ")";
}
inline std::ostream& operator<<(std::ostream& o, const GlobBox& b)
{
    return o << "[" << b.minX << "," << b.minY << "," << b.maxX << "," << b.maxY << "]";
}
inline std::ostream& operator<<(std::ostream& o, const GlobCenter& c)
{
    return o << "(" << c.x << "," << c.y << ")";
}
inline std::ostream& operator<<(std::ostream& o, const EdgePoint& p)
{
    return o << "(m" << p.marker << " " << p.x << "," << p.y << ")";
}
inline std::ostream& operator<<(std::ostream& o, const GlobQuad& q)
{
    return o << "(" << q.x1 << "," << q.y1 << " " << q.x2 << "," << q.y2 << " " << q.x3 << ","
             << q.y3 << " " << q.x4 << "," << q.y4 << ")";
}

namespace masks {

using Mask = std::vector<unsigned char>;

// Both corners are included and nothing is clipped, so the rectangle must lie inside the mask. A
// value of 0 cuts a hole.
inline void fillRect(Mask& m, int w, int x0, int y0, int x1, int y1, unsigned char v = 255)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) m[y * w + x] = v;
}

inline Mask square(int w, int h, int x0, int y0, int side)
{
    Mask m(size_t(w) * h, 0);
    // Side 10 from column 5 ends at column 14, hence the - 1.
    fillRect(m, w, x0, y0, x0 + side - 1, y0 + side - 1);
    return m;
}

// p is the chance that a pixel is selected. The same seed repeats the same mask, which lets a
// failure be reproduced.
inline Mask noise(int w, int h, double p, unsigned seed)
{
    std::mt19937 rng(seed);
    std::bernoulli_distribution on(p);
    Mask m(size_t(w) * h);
    for (auto& b : m) b = on(rng) ? 255 : 0;
    return m;
}

// The top left cell is unselected. cell must be at least 1, as it is a divisor.
inline Mask checkerboard(int w, int h, int cell)
{
    Mask m(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m[y * w + x] = ((x / cell + y / cell) % 2) ? 255 : 0;
    return m;
}

// Rectangles and discs, some cut out again, so regions have holes and touch the border.
inline Mask shapes(int w, int h, int count, unsigned seed)
{
    std::mt19937 rng(seed);
    Mask m(size_t(w) * h, 0);
    for (int i = 0; i < count; ++i) {
        const int cx = int(rng() % w), cy = int(rng() % h);
        // Radii run from 1 to 1 + max(w, h) / 3: for 64 x 48 that is 1 to 22.
        const int r = 1 + int(rng() % (1 + std::max(w, h) / 3));
        // Every third shape erases instead of drawing.
        const unsigned char v = (i % 3 == 2) ? 0 : 255;
        const bool disc = rng() % 2;
        // Clipping to the image keeps writes inside the mask and leaves shapes cut off at its
        // border.
        for (int y = std::max(0, cy - r); y <= std::min(h - 1, cy + r); ++y)
            for (int x = std::max(0, cx - r); x <= std::min(w - 1, cx + r); ++x)
                if (!disc || (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) m[y * w + x] = v;
    }
    return m;
}

// An engine of w x h pixels without a camera; detection is driven by setting the mask.
class Engine {
public:
    Engine(int w, int h) { vistel_core::allocate(v, w, h); }
    ~Engine() { vistel_core::release(v); }
    // Puts the mask in place and runs one detection pass.
    void detect(const Mask& m, int minD, int maxD)
    {
        // The mask must hold exactly w * h bytes. A pass erases rejected globs from globsImg, so
        // the mask is copied in afresh each time, and m itself stays unchanged.
        std::memcpy(v.globsImg, m.data(), m.size());
        v.minDensity(minD);
        v.maxDensity(maxD);
        v.ProcessGlobIDs();
    }
    // After a pass this is what detection left, not the mask that was put in.
    Mask mask() const { return Mask(v.globsImg, v.globsImg + size_t(v.imgWidth) * v.imgHeight); }
    std::vector<GlobPixel> pixels() const
    {
        // Only the first globPixelTotal records belong to the last pass.
        return std::vector<GlobPixel>(v.globPixelsBuf, v.globPixelsBuf + v.globPixelTotal);
    }
    std::vector<GlobBox> boxes() const
    {
        return std::vector<GlobBox>(v.globBoxesBuf, v.globBoxesBuf + v.globTotal);
    }
    Vistel v;
};

// The engine's results after its last pass equal the plain reading's, entry for entry.
inline void expectSameAsReference(const Engine& e, const ref::Detection& r)
{
    const Vistel& v = e.v;
    // The counts come first because the loop over the centres relies on them. A failed ASSERT
    // leaves only this function; the calling test goes on.
    ASSERT_EQ(v.globTotal, int(r.boxes.size()));
    ASSERT_EQ(v.globPixelTotal, int(r.pixels.size()));
    EXPECT_TRUE(e.pixels() == r.pixels);
    EXPECT_TRUE(e.boxes() == r.boxes);
    for (size_t g = 0; g < r.centers.size(); ++g) EXPECT_EQ(v.globCentersBuf[g], r.centers[g]);
    EXPECT_TRUE(e.mask() == r.mask);
    const size_t n = size_t(v.imgWidth) * v.imgHeight;
    // The whole id map is compared, so the numbers used up by rejected globs must match too.
    EXPECT_TRUE(std::vector<int>(v.globIds, v.globIds + n) == r.ids);
}

} // namespace masks
