// The three injection layouts with any source size: negative, empty, smaller or larger than
// the engine, as wide as an int.
//
// Input: the engine's width and height, then injections, each a layout byte, the source's
// width and height and a byte to make its pixels from; a flag before each says whether the
// engine takes a frame (update) after it.
//
// The source buffer holds exactly the bytes the rules let the engine read: a source of up to
// 4 MB is one heap block of srcWidth x srcHeight pixels (AddressSanitizer stops any read
// outside it); a larger one is a reserved range of inaccessible memory with only the pixels
// of the rows and columns the engine uses readable, so any other read faults. Checks: the
// injected image is the source's top-left part in the layout's byte order, rows flipped for
// the bottom-up layout, black where the source does not reach; the next update makes it the
// camera image and uses it up.
#include <sys/mman.h>

#include "input.h"
#include "vistel.h"
#include "vistel_core.h"

namespace {

constexpr std::size_t kHeapSourceBytes = 4u << 20;

struct Layout {
    std::size_t bytes; // per pixel
    int r, g, b;       // bytes of red, green, blue within a pixel
    bool bottomUp;     // engine row y takes source row h - 1 - y
};
const Layout kLayouts[3] = {{3, 0, 1, 2, false}, {4, 1, 2, 3, false}, {4, 2, 1, 0, true}};

std::uint8_t sourceByte(std::size_t offset, std::uint8_t seed)
{
    return std::uint8_t(offset * 131 + seed * 17 + (offset >> 9));
}

// A source buffer: either heap or a reserved range with readable windows.
class Source {
public:
    Source(const Layout& l, long long sw, long long sh, long long engineW, long long engineH,
        std::uint8_t seed)
    {
        if (sw <= 0 || sh <= 0) return;
        const std::size_t rowBytes = l.bytes * std::size_t(sw);
        const long long usedCols = sw < engineW ? sw : engineW;
        const long long usedRows = sh < engineH ? sh : engineH;
        if (rowBytes <= kHeapSourceBytes / std::size_t(sh)) {
            heap.resize(rowBytes * std::size_t(sh));
            for (std::size_t i = 0; i < heap.size(); i++) heap[i] = sourceByte(i, seed);
            base = heap.data();
            return;
        }
        if (usedRows == 0 || usedCols == 0) {
            // Nothing of it is read: any address of no readable memory will do.
            mapped = mmap(nullptr, page(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            mappedBytes = page();
        } else {
            mappedBytes =
                roundUp(rowBytes * std::size_t(usedRows - 1) + l.bytes * std::size_t(usedCols));
            mapped = mmap(nullptr, mappedBytes, PROT_NONE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        }
        FUZZ_CHECK(mapped != MAP_FAILED, "cannot reserve %zu bytes", mappedBytes);
        base = static_cast<std::uint8_t*>(mapped);
        for (long long row = 0; row < usedRows; row++) {
            const std::size_t from = rowBytes * std::size_t(row);
            const std::size_t to = from + l.bytes * std::size_t(usedCols);
            const std::size_t first = from / page() * page();
            FUZZ_CHECK(mprotect(base + first, roundUp(to) - first, PROT_READ | PROT_WRITE) == 0,
                "mprotect");
            for (std::size_t i = from; i < to; i++) base[i] = sourceByte(i, seed);
        }
        // Bytes that share a page with the used ones stay readable, as zeros: a read of them
        // shows as a wrong injected image instead.
    }
    ~Source()
    {
        if (mapped && mapped != MAP_FAILED) munmap(mapped, mappedBytes);
    }
    std::uint8_t* data()
    {
        static std::uint8_t nothing[1];
        return base ? base : nothing;
    }

private:
    static std::size_t page() { return std::size_t(sysconf(_SC_PAGESIZE)); }
    static std::size_t roundUp(std::size_t n) { return (n + page() - 1) / page() * page(); }
    std::vector<std::uint8_t> heap;
    void* mapped = nullptr;
    std::size_t mappedBytes = 0;
    std::uint8_t* base = nullptr;
};

// The injected image the rules give.
std::vector<std::uint8_t> expected(
    const Layout& l, long long sw, long long sh, long long w, long long h, std::uint8_t seed)
{
    std::vector<std::uint8_t> out(3 * std::size_t(w) * std::size_t(h), 0);
    for (long long y = 0; y < h; y++) {
        const long long row = l.bottomUp ? h - 1 - y : y;
        if (sw <= 0 || sh <= 0 || row >= sh) continue;
        for (long long x = 0; x < w && x < sw; x++) {
            const std::size_t at = l.bytes * (std::size_t(row) * std::size_t(sw) + std::size_t(x));
            std::uint8_t* d = &out[3 * (std::size_t(y) * std::size_t(w) + std::size_t(x))];
            d[0] = sourceByte(at + l.r, seed);
            d[1] = sourceByte(at + l.g, seed);
            d[2] = sourceByte(at + l.b, seed);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    Vistel v;
    int engineW, engineH;
    in.engineSize(40, engineW, engineH);
    vistel_core::allocate(v, engineW, engineH);
    const long long w = v.imgWidth, h = v.imgHeight;
    const std::size_t bytes = 3 * std::size_t(w) * std::size_t(h);
    v.findGlobs(0);
    for (int k = 0; k < 6 && in.left() > 0; k++) {
        const Layout& l = kLayouts[in.byte() % 3];
        const int layout = int(&l - kLayouts);
        const int sw = in.intNear(-3, 50), sh = in.intNear(-3, 50);
        const std::uint8_t seed = in.byte();
        const bool update = in.flag();
        Source src(l, sw, sh, w, h, seed);
        if (layout == 0) v.hijackRGB(sw, sh, src.data());
        if (layout == 1) v.hijackARGB(sw, sh, src.data());
        if (layout == 2) v.hijackARGBInvert(sw, sh, src.data());
        FUZZ_CHECK(v.hijackPending == 1, "layout %d left nothing pending", layout);
        const std::vector<std::uint8_t> want = expected(l, sw, sh, w, h, seed);
        FUZZ_CHECK(bytes == 0 || std::memcmp(v.hijackImg, want.data(), bytes) == 0,
            "layout %d, source %d x %d on %lld x %lld: wrong injected image", layout, sw, sh, w, h);
        if (update) {
            std::memset(v.cameraImg, 0x5a, bytes);
            vistel_core::process(v, nullptr);
            FUZZ_CHECK(v.hijackPending == 0, "the update did not use the injection up");
            FUZZ_CHECK(bytes == 0 || std::memcmp(v.cameraImg, want.data(), bytes) == 0,
                "the camera image is not the injected one");
        }
    }
    vistel_core::release(v);
    return 0;
}
