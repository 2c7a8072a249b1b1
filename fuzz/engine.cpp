// start at any size, then any sequence of every operation, on every pixel-loop variant this
// processor runs.
//
// start here is the core's allocate (start without the camera); update is the core's
// process with a surface made from the input, or with none. Input: width and height (any
// int: sizes the engine refuses give a 0 x 0 engine; sizes it takes of more than 2^20
// pixels, too much memory for one fuzzing process, are cut to 2^20 pixels keeping the
// width when it fits), then operations, each a byte and its arguments: update (with or
// without a surface), adapt, the three injections, average, every setter with any value,
// isEdge, a detection pass, a lone fill, globEdgePoints, globQuads, getTriangleArea, and a
// restart at another size.
//
// The same sequence runs once per variant on its own engine; after every operation a digest
// of the engine's images, counts and results must be the same for every variant (each gives
// the scalar loops' bytes), and the counts must stay within the buffers.
#include <algorithm>

#include "input.h"
#include "vistel.h"
#include "vistel_core.h"
#include "vistel_pipeline.h"

namespace {

using vistel_pipeline::Variant;

constexpr long long kMaxFuzzPixels = 1 << 20;
constexpr long long kEngineMaxPixels = 1LL << 26;

struct Size {
    int w, h;
};

Size fuzzSize(fuzz::Input& in)
{
    int w = in.intNear(1, 70), h = in.intNear(1, 70);
    const long long n = (long long)w * h;
    if (w > 0 && h > 0 && n <= kEngineMaxPixels && n > kMaxFuzzPixels) {
        if (w > kMaxFuzzPixels) w = int(kMaxFuzzPixels);
        h = int(std::max(1LL, kMaxFuzzPixels / w));
    }
    return {w, h};
}

// FNV-1a over bytes.
struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    void add(const void* p, std::size_t n)
    {
        const std::uint8_t* b = static_cast<const std::uint8_t*>(p);
        for (std::size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <typename T> void add(const T& v) { add(&v, sizeof v); }
};

std::uint64_t digestOf(const Vistel& v)
{
    const std::size_t n = std::size_t(v.imgWidth) * std::size_t(v.imgHeight);
    FUZZ_CHECK(v.globTotal >= 0 && std::size_t(v.globTotal) <= n, "%d globs", v.globTotal);
    FUZZ_CHECK(v.globPixelTotal >= 0 && std::size_t(v.globPixelTotal) <= n, "%d glob pixels",
        v.globPixelTotal);
    FUZZ_CHECK(v.edgePointTotal >= 0 && std::size_t(v.edgePointTotal) <= n, "%d edge points",
        v.edgePointTotal);
    Digest d;
    d.add(v.imgWidth);
    d.add(v.imgHeight);
    d.add(v.cameraImg, 3 * n);
    d.add(v.retinaImg, 3 * n);
    d.add(v.differenceImg, 3 * n);
    d.add(v.hijackImg, 3 * n);
    d.add(v.globsImg, n);
    d.add(v.hijackPending);
    d.add(v.globTotal);
    d.add(v.globPixelTotal);
    d.add(v.globPixelsBuf, sizeof(GlobPixel) * std::size_t(v.globPixelTotal));
    d.add(v.globBoxesBuf, sizeof(GlobBox) * std::size_t(v.globTotal));
    d.add(v.globCentersBuf, sizeof(GlobCenter) * std::size_t(v.globTotal));
    d.add(v.edgePointTotal);
    d.add(v.edgePointsBuf, sizeof(EdgePoint) * std::size_t(v.edgePointTotal));
    return d.h;
}

// The operations of one input on one engine; a digest after each.
std::vector<std::uint64_t> run(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    std::vector<std::uint64_t> digests;
    Vistel v;
    Size s = fuzzSize(in);
    vistel_core::allocate(v, s.w, s.h);
    FUZZ_CHECK((v.imgWidth == s.w && v.imgHeight == s.h) ||
            (v.imgWidth == 0 && v.imgHeight == 0 &&
                (s.w <= 0 || s.h <= 0 || (long long)s.w * s.h > kEngineMaxPixels)),
        "start(%d, %d) gave %d x %d", s.w, s.h, v.imgWidth, v.imgHeight);
    std::vector<std::uint8_t> surface, source;
    std::vector<float> quadArgs;
    for (int op = 0; op < 24 && in.left() > 0; op++) {
        const int w = v.imgWidth, h = v.imgHeight;
        const std::size_t n = std::size_t(w) * std::size_t(h);
        const std::uint8_t seed = in.byte();
        switch (in.byte() % 20) {
        case 0:
        case 1:
            surface.assign(vistel_core::surfaceStride(w) * std::size_t(h), 0);
            for (std::size_t i = 0; i < surface.size(); i++)
                surface[i] = std::uint8_t(i * (seed | 1) + (i >> 6) * 3);
            vistel_core::process(v, surface.empty() ? nullptr : surface.data());
            break;
        case 2: vistel_core::process(v, nullptr); break;
        case 3: v.adapt(); break;
        case 4:
        case 5:
        case 6: {
            const int sw = in.intNear(-2, w + 4), sh = in.intNear(-2, h + 4);
            const std::size_t px = std::size_t(4) * std::size_t(std::max(sw, 0));
            // Sources beyond a few megabytes inject black: their size is the test, not a buffer.
            const bool fits = sw <= 0 || sh <= 0 || px * std::size_t(sh) <= (8u << 20);
            source.assign(fits && sw > 0 && sh > 0 ? px * std::size_t(sh) : 1, seed);
            const int layout = seed % 3, gw = fits ? sw : -1;
            if (layout == 0) v.hijackRGB(gw, sh, source.data());
            if (layout == 1) v.hijackARGB(gw, sh, source.data());
            if (layout == 2) v.hijackARGBInvert(gw, sh, source.data());
            break;
        }
        case 7: {
            std::vector<std::uint8_t> out(3);
            v.average(in.intNear(-2, w + 2), in.intNear(-2, h + 2), in.intNear(-2, w + 2),
                in.intNear(-2, h + 2), out.data());
            break;
        }
        case 8: v.findGlobs(in.intNear(-1, 2)); break;
        case 9: v.sensitivity(in.floatNear(-10, 800)); break;
        case 10:
            v.minDensity(in.intNear(-2, 60));
            v.maxDensity(in.intNear(-2, 200));
            break;
        case 11:
            if (seed & 1)
                v.trackNotColor(in.intNear(0, 255), in.intNear(0, 255), in.intNear(0, 255),
                    in.intNear(-5, 800));
            else
                v.trackColor(in.intNear(0, 255), in.intNear(0, 255), in.intNear(0, 255),
                    in.intNear(-5, 800));
            break;
        case 12: v.adaptivity(in.floatNear(-4, 12)); break;
        case 13:
            if (n > 0) {
                const int x = int(in.inRange(0, w - 1)), y = int(in.inRange(0, h - 1));
                Digest d;
                d.add(v.isEdge(x, y));
                digests.push_back(d.h);
            }
            break;
        case 14: v.ProcessGlobIDs(); break;
        case 15:
            if (n > 0)
                v.stackFriendlyRecursiveGlobFind(int(in.inRange(0, w - 1)),
                    int(in.inRange(0, h - 1)), int(in.inRange(1, 1 << 20)));
            break;
        case 16: v.globEdgePoints(in.intNear(-1, 10)); break;
        case 17: {
            const float lo = in.floatNear(-3, 20), hi = in.floatNear(-3, 30);
            GlobQuad* q = v.globQuads(lo, hi);
            Digest d;
            d.add(q, sizeof(GlobQuad) * std::size_t(v.globTotal));
            digests.push_back(d.h);
            break;
        }
        case 18: {
            float c[6];
            for (float& f : c) f = in.floatNear(-100, 100);
            const float a = v.getTriangleArea(c[0], c[1], c[2], c[3], c[4], c[5]);
            Digest d;
            d.add(a);
            digests.push_back(d.h);
            break;
        }
        case 19:
            vistel_core::release(v);
            s = fuzzSize(in);
            vistel_core::allocate(v, s.w, s.h);
            break;
        }
        digests.push_back(digestOf(v));
    }
    vistel_core::release(v);
    return digests;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FUZZ_CHECK(vistel_pipeline::chooseVariant(Variant::Scalar), "no scalar variant");
    const std::vector<std::uint64_t> reference = run(data, size);
    for (Variant variant : {Variant::Sse2, Variant::Ssse3, Variant::Avx2}) {
        if (!vistel_pipeline::chooseVariant(variant)) continue;
        const std::vector<std::uint64_t> got = run(data, size);
        std::size_t first = 0;
        while (first < got.size() && first < reference.size() && got[first] == reference[first])
            first++;
        FUZZ_CHECK(got == reference, "variant %d differs from the scalar loops at step %zu",
            int(variant), first);
    }
    vistel_pipeline::chooseFastestVariant();
    return 0;
}
