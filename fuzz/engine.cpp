// start at any size, then any sequence of every operation, on every pixel-loop variant this
// processor runs.
//
// start here is the core's allocate (start without the camera); update is the core's
// process with a surface made from the input, or with none. Input: width and height (any
// int: sizes the engine refuses give a 0 x 0 engine; sizes it takes of more than 2^17
// pixels, too much work for one fuzzing run, are cut to 2^17 pixels keeping the width when
// it fits, so 100000 x 1, 1 x 100000 and 16385 x 4 stay), then operations, each a byte and
// its arguments: update (with or without a surface, its frame new or seen before, at any
// capture time; frameIsNew, frameNumber and frameTime must follow), adapt, the three
// injections, average, every setter with any value, isEdge, a detection pass, a lone fill,
// globEdgePoints, globQuads, getTriangleArea, and a restart at another size.
//
// One engine per variant runs the sequence in step with the others; after every operation
// each must hold the images, counts and results of the engine on the reference loops
// exactly, and every count must stay within its buffer.
#include <algorithm>

#include "input.h"
#include "vistel.h"
#include "vistel_core.h"
#include "vistel_pipeline.h"

namespace {

using vistel_pipeline::Variant;

constexpr long long kMaxFuzzPixels = 1 << 17;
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

// The engine's results, as bytes; the counts are checked against the buffers first.
std::vector<std::uint8_t> state(const Vistel& v)
{
    const std::size_t n = std::size_t(v.imgWidth) * std::size_t(v.imgHeight);
    FUZZ_CHECK(v.globTotal >= 0 && std::size_t(v.globTotal) <= n, "%d globs", v.globTotal);
    FUZZ_CHECK(v.globPixelTotal >= 0 && std::size_t(v.globPixelTotal) <= n, "%d glob pixels",
        v.globPixelTotal);
    FUZZ_CHECK(v.edgePointTotal >= 0 && std::size_t(v.edgePointTotal) <= n, "%d edge points",
        v.edgePointTotal);
    std::vector<std::uint8_t> out;
    const auto add = [&out](const void* p, std::size_t bytes) {
        const std::uint8_t* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + bytes);
    };
    const int counts[] = {
        v.imgWidth, v.imgHeight, v.hijackPending, v.globTotal, v.globPixelTotal, v.edgePointTotal};
    add(counts, sizeof counts);
    add(v.cameraImg, 3 * n);
    add(v.retinaImg, 3 * n);
    add(v.differenceImg, 3 * n);
    add(v.hijackImg, 3 * n);
    add(v.globsImg, n);
    add(v.globPixelsBuf, sizeof(GlobPixel) * std::size_t(v.globPixelTotal));
    add(v.globBoxesBuf, sizeof(GlobBox) * std::size_t(v.globTotal));
    add(v.globCentersBuf, sizeof(GlobCenter) * std::size_t(v.globTotal));
    add(v.edgePointsBuf, sizeof(EdgePoint) * std::size_t(v.edgePointTotal));
    return out;
}

template <typename T> std::vector<std::uint8_t> bytesOf(const T* p, std::size_t count)
{
    const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(p);
    return std::vector<std::uint8_t>(b, b + sizeof(T) * count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<Variant> variants;
    for (Variant k :
        {Variant::Reference, Variant::Scalar, Variant::Sse2, Variant::Ssse3, Variant::Avx2})
        if (vistel_pipeline::variantAvailable(k)) variants.push_back(k);
    std::vector<Vistel> engines(variants.size());
    // Runs op on every engine, each on its variant; what each returns must be the same.
    const auto each = [&](const auto& op) {
        std::vector<std::uint8_t> first;
        for (std::size_t e = 0; e < engines.size(); e++) {
            vistel_pipeline::chooseVariant(variants[e]);
            std::vector<std::uint8_t> got = op(engines[e]);
            if (e == 0)
                first = std::move(got);
            else
                FUZZ_CHECK(got == first,
                    "variant %d returned other results than the reference loops", int(variants[e]));
        }
    };

    fuzz::Input in(data, size);
    Size s = fuzzSize(in);
    each([&](Vistel& v) {
        vistel_core::allocate(v, s.w, s.h);
        FUZZ_CHECK((v.imgWidth == s.w && v.imgHeight == s.h) ||
                (v.imgWidth == 0 && v.imgHeight == 0 &&
                    (s.w <= 0 || s.h <= 0 || (long long)s.w * s.h > kEngineMaxPixels)),
            "start(%d, %d) gave %d x %d", s.w, s.h, v.imgWidth, v.imgHeight);
        return std::vector<std::uint8_t>();
    });
    const auto none = std::vector<std::uint8_t>();
    std::vector<std::uint8_t> surface, source;
    for (int step = 0; step < 24 && in.left() > 0; step++) {
        const int w = engines[0].imgWidth, h = engines[0].imgHeight;
        const std::size_t n = std::size_t(w) * std::size_t(h);
        const std::uint8_t seed = in.byte();
        const int op = in.byte() % 20;
        switch (op) {
        case 0:
        case 1:
        case 2: { // update: a surface made from the input, or none; a frame new or seen before
            surface.assign(vistel_core::surfaceStride(w) * std::size_t(h), 0);
            for (std::size_t i = 0; i < surface.size(); i++)
                surface[i] = std::uint8_t(i * (seed | 1) + (i >> 6) * 3);
            vistel_core::SurfaceFrame taken;
            taken.fresh = in.flag();
            taken.captureTime = in.rawDouble();
            const unsigned char* from = op == 2 || surface.empty() ? nullptr : surface.data();
            each([&](Vistel& v) {
                const bool injected = v.hijackPending != 0;
                const long long before = v.frameNumber();
                vistel_core::process(v, from, taken);
                const bool fresh = injected || (from && taken.fresh);
                FUZZ_CHECK(v.frameIsNew() == (fresh ? 1 : 0) && v.frameNumber() == before + fresh,
                    "frame %lld -> %lld, new %d", before, v.frameNumber(), v.frameIsNew());
                const double want = from ? taken.captureTime : 0, got = v.frameTime();
                FUZZ_CHECK(injected || std::memcmp(&want, &got, sizeof got) == 0,
                    "frame time %g, not %g", got, want);
                return none;
            });
            break;
        }
        case 3: each([&](Vistel& v) { return v.adapt(), none; }); break;
        case 4:
        case 5:
        case 6: {
            const int sw = in.intNear(-2, w + 4), sh = in.intNear(-2, h + 4);
            const std::size_t px = std::size_t(4) * std::size_t(std::max(sw, 0));
            // Sources beyond a few megabytes inject black: their size is the test, not a buffer.
            const bool fits = sw <= 0 || sh <= 0 || px * std::size_t(sh) <= (8u << 20);
            source.assign(fits && sw > 0 && sh > 0 ? px * std::size_t(sh) : 1, 0);
            for (std::size_t i = 0; i < source.size(); i++) source[i] = std::uint8_t(i * 5 + seed);
            const int layout = seed % 3, gw = fits ? sw : -1;
            each([&](Vistel& v) {
                if (layout == 0) v.hijackRGB(gw, sh, source.data());
                if (layout == 1) v.hijackARGB(gw, sh, source.data());
                if (layout == 2) v.hijackARGBInvert(gw, sh, source.data());
                return none;
            });
            break;
        }
        case 7: {
            const int x1 = in.intNear(-2, w + 2), y1 = in.intNear(-2, h + 2);
            const int x2 = in.intNear(-2, w + 2), y2 = in.intNear(-2, h + 2);
            each([&](Vistel& v) {
                std::vector<std::uint8_t> out(3);
                v.average(x1, y1, x2, y2, out.data());
                return out;
            });
            break;
        }
        case 8: {
            const int on = in.intNear(-1, 2);
            each([&](Vistel& v) { return v.findGlobs(on), none; });
            break;
        }
        case 9: {
            const float t = in.floatNear(-10, 800);
            each([&](Vistel& v) { return v.sensitivity(t), none; });
            break;
        }
        case 10: {
            const int lo = in.intNear(-2, 60), hi = in.intNear(-2, 200);
            each([&](Vistel& v) { return v.minDensity(lo), v.maxDensity(hi), none; });
            break;
        }
        case 11: {
            const int r = in.intNear(0, 255), g = in.intNear(0, 255), b = in.intNear(0, 255);
            const int tolerance = in.intNear(-5, 800);
            each([&](Vistel& v) {
                if (seed & 1)
                    v.trackNotColor(r, g, b, tolerance);
                else
                    v.trackColor(r, g, b, tolerance);
                return none;
            });
            break;
        }
        case 12: {
            const float rate = in.floatNear(-4, 12);
            each([&](Vistel& v) { return v.adaptivity(rate), none; });
            break;
        }
        case 13:
            if (n > 0) {
                const int x = int(in.inRange(0, w - 1)), y = int(in.inRange(0, h - 1));
                each([&](Vistel& v) {
                    return std::vector<std::uint8_t>{std::uint8_t(v.isEdge(x, y))};
                });
            }
            break;
        case 14: each([&](Vistel& v) { return v.ProcessGlobIDs(), none; }); break;
        case 15:
            if (n > 0) {
                const int x = int(in.inRange(0, w - 1)), y = int(in.inRange(0, h - 1));
                const int id = int(in.inRange(1, 1 << 20));
                each([&](Vistel& v) {
                    v.stackFriendlyRecursiveGlobFind(x, y, id);
                    std::vector<std::uint8_t> out =
                        bytesOf(v.globMemberX, std::size_t(v.globMemberCount));
                    std::vector<std::uint8_t> ys =
                        bytesOf(v.globMemberY, std::size_t(v.globMemberCount));
                    out.insert(out.end(), ys.begin(), ys.end());
                    return out;
                });
            }
            break;
        case 16: {
            const int edgeStep = in.intNear(-1, 10);
            each([&](Vistel& v) {
                const int count = v.globEdgePoints(edgeStep);
                FUZZ_CHECK(count == v.edgePointTotal, "globEdgePoints returned %d of %d", count,
                    v.edgePointTotal);
                return none;
            });
            break;
        }
        case 17: {
            const float lo = in.floatNear(-3, 20), hi = in.floatNear(-3, 30);
            each([&](Vistel& v) {
                const std::vector<std::uint8_t> before =
                    bytesOf(v.globPixelsBuf, std::size_t(v.globPixelTotal));
                GlobQuad* q = v.globQuads(lo, hi);
                FUZZ_CHECK(bytesOf(v.globPixelsBuf, std::size_t(v.globPixelTotal)) == before,
                    "globQuads did not restore the pixel list");
                return bytesOf(q, std::size_t(v.globTotal));
            });
            break;
        }
        case 18: {
            float c[6];
            for (float& f : c) f = in.floatNear(-100, 100);
            each([&](Vistel& v) {
                const float a = v.getTriangleArea(c[0], c[1], c[2], c[3], c[4], c[5]);
                return bytesOf(&a, 1);
            });
            break;
        }
        case 19:
            s = fuzzSize(in);
            each([&](Vistel& v) {
                vistel_core::release(v);
                vistel_core::allocate(v, s.w, s.h);
                return none;
            });
            break;
        }
        each([&](Vistel& v) { return state(v); });
    }
    each([&](Vistel& v) { return vistel_core::release(v), none; });
    vistel_pipeline::chooseFastestVariant();
    return 0;
}
