// RAW RGB and grey files of any length against any stated size: the pixels each texture
// loader would upload (rawRgbPixels, rawCutoutPixels, rawGlyphPixels).
//
// Input: a byte of modes (bit 0: the file is missing, bit 1: the key colour is any int),
// width and height, the largest texture side (1 .. 1024, where GL_MAX_TEXTURE_SIZE would
// stand), the key colour, then the file's bytes.
//
// Checks against the rules of files.h: sizes no texture can have give no pixels; else the
// RGB pixels are the file's bytes then black; the cut-out pixels are the file's whole
// pixels, the key colour transparent, then transparent; the glyph pixels map each grey byte
// (0 past the file's end); a missing or empty file gives black RGB pixels and no others.
#include "files.h"
#include "input.h"

namespace {

bool sizeOk(int w, int h, int maxSize) { return w >= 1 && h >= 1 && w <= maxSize && h <= maxSize; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::uint8_t modes = in.byte();
    const int w = in.intNear(-2, 70), h = in.intNear(-2, 70);
    const int maxSize = int(in.inRange(1, 1024));
    int key[3];
    for (int& k : key) k = modes & 2 ? in.intNear(-2, 258) : in.byte();
    const std::vector<std::uint8_t> file = in.rest();

    const std::string path = fuzz::scratchDir() + "/image.raw";
    if (modes & 1)
        unlink(path.c_str());
    else
        fuzz::writeFile(path, file);
    const bool readable = !(modes & 1) && !file.empty();
    const bool ok = sizeOk(w, h, maxSize);
    const std::size_t n = ok ? std::size_t(w) * std::size_t(h) : 0;
    const auto fileByte = [&](std::size_t i) { return i < file.size() ? file[i] : 0; };

    unsigned char* rgb = rawRgbPixels(path.c_str(), w, h, maxSize);
    FUZZ_CHECK((rgb != nullptr) == ok, "RGB pixels for %d x %d (largest side %d): %p", w, h,
        maxSize, static_cast<void*>(rgb));
    for (std::size_t i = 0; i < 3 * n; i++)
        FUZZ_CHECK(rgb[i] == (readable ? fileByte(i) : 0), "RGB byte %zu", i);
    delete[] rgb;

    unsigned char* cut = rawCutoutPixels(path.c_str(), w, h, maxSize, key[0], key[1], key[2]);
    FUZZ_CHECK((cut != nullptr) == (ok && readable), "cut-out pixels for %d x %d: %p", w, h,
        static_cast<void*>(cut));
    for (std::size_t p = 0; cut && p < n; p++) {
        const std::uint8_t* d = cut + 4 * p;
        const bool whole = 3 * p + 3 <= file.size();
        const bool keyed = whole && file[3 * p] == key[0] && file[3 * p + 1] == key[1] &&
            file[3 * p + 2] == key[2];
        if (!whole || keyed) {
            FUZZ_CHECK(!d[0] && !d[1] && !d[2] && !d[3], "cut-out pixel %zu is not clear", p);
        } else {
            FUZZ_CHECK(d[0] == file[3 * p] && d[1] == file[3 * p + 1] && d[2] == file[3 * p + 2] &&
                    d[3] == 255,
                "cut-out pixel %zu", p);
        }
    }
    delete[] cut;

    unsigned char* glyph = rawGlyphPixels(path.c_str(), w, h, maxSize);
    FUZZ_CHECK((glyph != nullptr) == (ok && readable), "glyph pixels for %d x %d: %p", w, h,
        static_cast<void*>(glyph));
    for (std::size_t p = 0; glyph && p < n; p++) {
        const std::uint8_t g = fileByte(p), *d = glyph + 4 * p;
        FUZZ_CHECK(d[0] == 255 - g && d[1] == 255 - g && d[2] == 255 - g && d[3] == g / 8,
            "glyph pixel %zu of grey %d", p, g);
    }
    delete[] glyph;
    return 0;
}
