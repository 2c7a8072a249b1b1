// A bitmap font directory: the kerning file and the glyph files, any bytes.
//
// Input: the glyph size (a byte), then up to three glyph files, each a byte giving its
// code and a 16-bit length followed by that many bytes, then the kerning file's bytes.
// BitmapFont::open's file work is done without GL: readKerning on the kerning file, and
// the glyph pixels of every code 0 .. 255 as loadBitmapCharRAW makes them.
//
// Checks: readKerning reports a missing or empty file; it keeps the start values of what it
// did not read, gives finite advances, and reads a file of plain decimal integers exactly
// as strtol does; every glyph that exists and is not empty has pixels, the others none.
#include <cerrno>
#include <cmath>

#include "files.h"
#include "input.h"
#include "text.h"

namespace {

// The numbers of a file that holds only blanks, line ends and decimal integers (an
// optional '-' then up to 6 digits), or false for any other file.
bool plainIntegers(const std::vector<std::uint8_t>& text, std::vector<long>& numbers)
{
    std::string s(text.begin(), text.end());
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        std::size_t start = i;
        if (c == '-') i++;
        std::size_t digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
        if (digits == 0 || digits > 6) return false;
        if (i < s.size() && s[i] != ' ' && s[i] != '\n' && s[i] != '\t' && s[i] != '\r')
            return false;
        numbers.push_back(std::strtol(s.c_str() + start, nullptr, 10));
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const int glyphSize = in.byte() % 40 - 2;
    const std::string dir = fuzz::scratchDir() + "/font";
    mkdir(dir.c_str(), 0700);
    std::vector<std::uint8_t> glyphs[256];
    bool present[256] = {};
    for (int g = 0, n = in.byte() % 4; g < n; g++) {
        const int code = in.byte();
        glyphs[code] = in.bytes(in.u16() % 2048);
        present[code] = true;
    }
    const std::vector<std::uint8_t> kerning = in.rest();
    for (int code = 0; code < 256; code++) {
        const std::string name = dir + "/" + std::to_string(code) + ".raw";
        if (present[code])
            fuzz::writeFile(name, glyphs[code]);
        else
            unlink(name.c_str());
    }
    const std::string kerningPath = dir + "/kerning.raw";
    fuzz::writeFile(kerningPath, kerning);

    // The glyphs, as open loads them (the largest texture side of a common GL).
    for (int code = 0; code < 256; code++) {
        const std::string name = dir + "/" + std::to_string(code) + ".raw";
        unsigned char* px = rawGlyphPixels(name.c_str(), glyphSize, glyphSize, 16384);
        const bool want = present[code] && !glyphs[code].empty() && glyphSize >= 1;
        FUZZ_CHECK((px != nullptr) == want, "glyph %d of %zu bytes at size %d", code,
            glyphs[code].size(), glyphSize);
        delete[] px;
    }

    int offsetX = 255, offsetY = 255;
    float advances[256];
    for (float& a : advances) a = -7.0f; // start values that no file gives
    const bool read = readKerning(kerningPath.c_str(), &offsetX, &offsetY, advances);
    FUZZ_CHECK(read == !kerning.empty(), "readKerning %d on %zu bytes", read, kerning.size());
    for (int ch = 0; ch < 256; ch++)
        FUZZ_CHECK(std::isfinite(advances[ch]), "advance %d is %g", ch, double(advances[ch]));

    std::vector<long> numbers;
    if (read && plainIntegers(kerning, numbers)) {
        FUZZ_CHECK(offsetX == (numbers.size() > 0 ? numbers[0] : 255), "offsetX %d", offsetX);
        FUZZ_CHECK(offsetY == (numbers.size() > 1 ? numbers[1] : 255), "offsetY %d", offsetY);
        for (std::size_t ch = 0; ch < 256; ch++) {
            const float want = ch + 2 < numbers.size() ? float(numbers[ch + 2]) / 1240.0f : -7.0f;
            FUZZ_CHECK(advances[ch] == want, "advance %zu: %g, not %g", ch, double(advances[ch]),
                double(want));
        }
    }
    unlink(kerningPath.c_str());
    FUZZ_CHECK(!readKerning(kerningPath.c_str(), &offsetX, &offsetY, advances),
        "a missing kerning file was read");
    return 0;
}
