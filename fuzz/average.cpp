// average() with any rectangle on any difference image.
//
// Input: the engine's width and height, a byte to make the difference image from, then
// rectangles (four ints each, mostly near the image, sometimes any int).
//
// Checks against a reference in 64-bit arithmetic: the mean of each channel over
// [x1, x2) x [y1, y2) clamped to the image, truncated; 0, 0, 0 for an empty rectangle; the
// three output bytes and nothing else written.
#include "input.h"
#include "vistel.h"
#include "vistel_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    Vistel v;
    int engineW, engineH;
    in.engineSize(48, engineW, engineH);
    vistel_core::allocate(v, engineW, engineH);
    const long long w = v.imgWidth, h = v.imgHeight;
    const std::uint8_t seed = in.byte();
    const bool flat = in.flag();
    for (std::size_t i = 0; i < 3 * std::size_t(w) * std::size_t(h); i++)
        v.differenceImg[i] = flat ? 255 : std::uint8_t(i * (seed | 1) + (i >> 7) * 29);

    for (int k = 0; k < 16 && in.left() > 0; k++) {
        const int x1 = in.intNear(-5, 53), y1 = in.intNear(-5, 53);
        const int x2 = in.intNear(-5, 53), y2 = in.intNear(-5, 53);
        const long long left = x1 > 0 ? x1 : 0, top = y1 > 0 ? y1 : 0;
        const long long right = x2 < w ? x2 : w, bottom = y2 < h ? y2 : h;
        unsigned long long sum[3] = {0, 0, 0}, count = 0;
        for (long long y = top; y < bottom; y++)
            for (long long x = left; x < right; x++, count++)
                for (int c = 0; c < 3; c++) sum[c] += v.differenceImg[3 * (y * w + x) + c];
        std::uint8_t want[3] = {0, 0, 0};
        for (int c = 0; c < 3 && count > 0; c++) want[c] = std::uint8_t(sum[c] / count);

        std::vector<std::uint8_t> out(3, 0xa5);
        v.average(x1, y1, x2, y2, out.data());
        FUZZ_CHECK(std::memcmp(out.data(), want, 3) == 0,
            "average(%d, %d, %d, %d) on %lld x %lld: %d %d %d, not %d %d %d", x1, y1, x2, y2, w, h,
            out[0], out[1], out[2], want[0], want[1], want[2]);
    }
    vistel_core::release(v);
    return 0;
}
