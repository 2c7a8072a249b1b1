// The surface: A, R, G, B pixels in rows (width + 4) pixels apart, as the engine reads them.
#include "surface.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace capture {

namespace {
// The engine's own limit (8192 x 8192 pixels), so every engine size has a surface.
constexpr long long kMaxPixels = 1LL << 26;
} // namespace

Surface* newSurface(int width, int height)
{
    auto* s = new Surface;
    if (width < 1 || height < 1 || (long long)width * height > kMaxPixels) return s;
    std::size_t bytes = std::size_t(width + 4) * std::size_t(height) * 4;
    s->pixels = new (std::nothrow) unsigned char[bytes]();
    // Memory refused: a surface without pixels, like a size it cannot hold.
    if (s->pixels) {
        s->width = width;
        s->height = height;
    }
    return s;
}

void disposeSurface(Surface* s)
{
    if (!s) return;
    delete[] s->pixels;
    delete s;
}

unsigned char* surfacePixels(Surface* s) { return s ? s->pixels : nullptr; }

void copyToSurface(const unsigned char* src, int srcStride, int srcWidth, int srcHeight, Surface* s)
{
    if (!src || !s || !s->pixels) return;
    int rows = std::min(srcHeight, s->height), cols = std::min(srcWidth, s->width);
    if (rows <= 0 || cols <= 0 || srcStride < cols * 4) return;
    std::size_t dstStride = std::size_t(s->width + 4) * 4;
    for (int y = 0; y < rows; y++)
        std::memcpy(
            s->pixels + y * dstStride, src + std::size_t(y) * srcStride, std::size_t(cols) * 4);
}

} // namespace capture
