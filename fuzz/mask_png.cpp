// Ignore masks as any bytes: what --ignore FILE.png and a settings file's mask give
// vistel-track (grey_png.h).
//
// Input: the picture's width and height (1 .. 64 a side), then the file's bytes.
//
// Checks: a mask read has the picture's size and only 0 and 255; written again and read back
// it is the same mask; a refusal says why and leaves the output as it was.
#include <string>
#include <vector>

#include "grey_png.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const int w = int(in.inRange(1, 64)), h = int(in.inRange(1, 64));
    const std::vector<std::uint8_t> file = in.rest();
    std::vector<std::uint8_t> mask{42};
    std::string why;
    if (!readMaskPngBytes(file.data(), file.size(), w, h, mask, why)) {
        FUZZ_CHECK(!why.empty(), "a refusal without a reason");
        FUZZ_CHECK(mask.size() == 1 && mask[0] == 42, "a refusal changed the output");
        return 0;
    }
    FUZZ_CHECK(mask.size() == size_t(w) * h, "a mask of %zu bytes for %d x %d", mask.size(), w, h);
    for (std::uint8_t v : mask) FUZZ_CHECK(v == 0 || v == 255, "a mask value of %d", v);
    const std::string png = maskPng(mask, w, h);
    FUZZ_CHECK(!png.empty(), "the mask could not be written");
    std::vector<std::uint8_t> back;
    FUZZ_CHECK(readMaskPngBytes(png.data(), png.size(), w, h, back, why), "%s", why.c_str());
    FUZZ_CHECK(back == mask, "the mask changed on the way through a PNG");
    return 0;
}
