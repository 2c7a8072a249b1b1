// Frame injection and region averaging.
#include <cstddef>
#include <cstring>

#include "vistel.h"
#include "vistel_core.h"
#include "workspace.h"

// Rewrites the whole injected image from a source of srcWidth x srcHeight pixels of
// `bytes` bytes each; red, green and blue are bytes r, g and b of a pixel. With
// `bottomUp`, engine row y takes source row h - 1 - y, and black when that row does not
// exist. Offsets are size_t, so no source size overflows them.
static void inject(Vistel& v, int srcWidth, int srcHeight, const unsigned char* src,
    std::size_t bytes, int r, int g, int b, bool bottomUp)
{
    const long long w = v.imgWidth, h = v.imgHeight;
    const long long sw = srcWidth > 0 ? srcWidth : 0, sh = srcHeight > 0 ? srcHeight : 0;
    const long long covered = sw < w ? sw : w; // source columns used in each row
    for (long long y = 0; y < h; ++y) {
        unsigned char* out = v.hijackImg + 3 * std::size_t(w) * std::size_t(y);
        long long row = bottomUp ? h - 1 - y : y;
        if (src && row >= 0 && row < sh) {
            const unsigned char* in = src + bytes * std::size_t(sw) * std::size_t(row);
            for (long long x = 0; x < covered; ++x, in += bytes, out += 3) {
                out[0] = in[r];
                out[1] = in[g];
                out[2] = in[b];
            }
            std::memset(out, 0, 3 * std::size_t(w - covered));
        } else {
            std::memset(out, 0, 3 * std::size_t(w));
        }
    }
    v.hijackPending = 1;
    v.workspace->injectTime = vistel_core::monotonicNow();
}

void Vistel::hijackRGB(int srcWidth, int srcHeight, unsigned char* rgb)
{
    inject(*this, srcWidth, srcHeight, rgb, 3, 0, 1, 2, false);
}

void Vistel::hijackARGB(int srcWidth, int srcHeight, unsigned char* argb)
{
    inject(*this, srcWidth, srcHeight, argb, 4, 1, 2, 3, false);
}

void Vistel::hijackARGBInvert(int srcWidth, int srcHeight, unsigned char* bgra)
{
    inject(*this, srcWidth, srcHeight, bgra, 4, 2, 1, 0, true);
}

void Vistel::average(int x1, int y1, int x2, int y2, unsigned char* out)
{
    const int left = x1 < 0 ? 0 : x1, top = y1 < 0 ? 0 : y1;
    const int right = x2 > imgWidth ? imgWidth : x2, bottom = y2 > imgHeight ? imgHeight : y2;
    // Sums of up to w * h bytes of 255 each fit 64 bits for every engine size.
    unsigned long long red = 0, green = 0, blue = 0, count = 0;
    for (int y = top; y < bottom; ++y) {
        const unsigned char* p =
            differenceImg + 3 * (std::size_t(y) * std::size_t(imgWidth) + std::size_t(left));
        for (int x = left; x < right; ++x, p += 3) {
            red += p[0];
            green += p[1];
            blue += p[2];
            ++count;
        }
    }
    if (count == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    out[0] = (unsigned char)(red / count);
    out[1] = (unsigned char)(green / count);
    out[2] = (unsigned char)(blue / count);
}
