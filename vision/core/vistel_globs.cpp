// Glob detection: the edge test, the outline fill and the detection pass.
//
// The pass gives exactly the results of the plain row-by-row scan (same globs, same member
// order, same markers, boxes, centres, ids and mask afterwards); it only gets there faster:
// - the scan skips runs that cannot start a glob: 64 unselected pixels, or 30 selected
//   pixels whose eight neighbours are all selected (the inside of a region), at a time, and
//   finds the starts among the others 14 pixels at a time;
// - the fill keeps a pixel as one int, y above x in as many bits as the width needs, and
//   takes neighbours without branches;
// - on a mask of only 0 and 255, after a pass that filled some of it, taken pixels are
//   marked in the mask itself, so scan and fill read one byte per pixel;
// - a start with no selected pixel left, up, down or right is filed as a glob of one pixel
//   without a fill;
// - the id map is cleared only where the previous pass left ids (its glob pixel list,
//   checked by count and hash) while that list is short, and whole when it is long or
//   cannot be trusted; a marked pass likewise restores its mask through a short list or in
//   one sweep over the whole mask.
#include <cstddef>
#include <cstring>

#include "vistel.h"
#include "workspace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vistel_core {

void resetDetection(Workspace& work)
{
    work.idsListed = false;
    work.idsListedTotal = 0;
    work.idsListedSum = 0;
    work.filled = 0;
}

} // namespace vistel_core

namespace {

using vistel_core::Workspace;

// A pixel as one int: y << shift | x, with shift the bits that x needs. The engine has at
// most 2^26 pixels, so y and x together need at most 28 bits.
struct Packing {
    int shift;
    int xMask;
    explicit Packing(int width)
        : shift(0)
    {
        while ((1 << shift) < width) ++shift;
        xMask = (1 << shift) - 1;
    }
    int pack(int x, int y) const { return (y << shift) | x; }
    int x(int xy) const { return xy & xMask; }
    int y(int xy) const { return xy >> shift; }
};

// Mask byte of a taken pixel while a marked pass runs (see below).
constexpr unsigned char kTaken = 254;

//------------------------------------------------------------------------------------------
// The outline fill. Unmarked: a pixel is free when its id is 0 and its mask byte 255, and
// taking it writes the id; a popped pixel is an edge pixel when a neighbour's mask byte
// differs from its own. Marked (a mask of only 0 and 255 with the taken pixels at 254):
// free means 255, taking writes 254, and an edge pixel has a neighbour at 0.
//------------------------------------------------------------------------------------------
template <bool Marked>
inline int edgeOfInner(const unsigned char* mask, std::ptrdiff_t p, std::ptrdiff_t w)
{
    const unsigned char* a = mask + p - w;
    const unsigned char* b = mask + p + w;
    if (Marked)
        return (a[-1] == 0) | (a[0] == 0) | (a[1] == 0) | (mask[p - 1] == 0) | (mask[p + 1] == 0) |
            (b[-1] == 0) | (b[0] == 0) | (b[1] == 0);
    const unsigned char c = mask[p];
    return (a[-1] != c) | (a[0] != c) | (a[1] != c) | (mask[p - 1] != c) | (mask[p + 1] != c) |
        (b[-1] != c) | (b[0] != c) | (b[1] != c);
}

// Fills from (x0, y0), depth first: pop the top of the stack; when it is an edge
// pixel, take its free selected neighbours left, up, down, right. Leaves the members packed
// in globMemberX and their number in globMemberCount.
template <bool Marked> void fill(Vistel& v, const Packing& pk, int x0, int y0, int id)
{
    const int w = v.imgWidth, h = v.imgHeight;
    unsigned char* mask = v.globsImg;
    int* ids = v.globIds;
    int* stack = v.fillStackX;
    int* members = v.globMemberX;
    const int row = 1 << pk.shift;
    const unsigned innerW = static_cast<unsigned>(w - 2), innerH = static_cast<unsigned>(h - 2);
    const int roomy = w * h - 4; // below this count four more members fit
    int count = 1, top = 1;
    stack[0] = members[0] = pk.pack(x0, y0);
    const std::ptrdiff_t seed = static_cast<std::ptrdiff_t>(y0) * w + x0;
    if (Marked)
        mask[seed] = kTaken;
    else
        ids[seed] = id;
    while (top > 0) {
        const int xy = stack[--top];
        const int x = pk.x(xy), y = pk.y(xy);
        const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(y) * w + x;
        if (static_cast<unsigned>(x - 1) < innerW && static_cast<unsigned>(y - 1) < innerH &&
            count <= roomy) {
            // Away from the border with room left: every neighbour is read before any is
            // written, every slot is written, and the counts advance only for the pixels
            // taken, in the order left, up, down, right.
            if (!edgeOfInner<Marked>(mask, p, w)) continue;
            unsigned char* const ml = mask + p - 1;
            unsigned char* const mu = mask + p - w;
            unsigned char* const md = mask + p + w;
            unsigned char* const mr = mask + p + 1;
            int tl, tu, td, tr;
            const unsigned char bl = *ml, bu = *mu, bd = *md, br = *mr;
            if (Marked) {
                tl = bl == 255;
                tu = bu == 255;
                td = bd == 255;
                tr = br == 255;
                *ml = tl ? kTaken : bl;
                *mu = tu ? kTaken : bu;
                *md = td ? kTaken : bd;
                *mr = tr ? kTaken : br;
            } else {
                int* const il = ids + p - 1;
                int* const iu = ids + p - w;
                int* const idn = ids + p + w;
                int* const ir = ids + p + 1;
                const int vl = *il, vu = *iu, vd = *idn, vr = *ir;
                tl = (vl == 0) & (bl == 255);
                tu = (vu == 0) & (bu == 255);
                td = (vd == 0) & (bd == 255);
                tr = (vr == 0) & (br == 255);
                *il = tl ? id : vl;
                *iu = tu ? id : vu;
                *idn = td ? id : vd;
                *ir = tr ? id : vr;
            }
            stack[top] = members[count] = xy - 1;
            top += tl;
            count += tl;
            stack[top] = members[count] = xy - row;
            top += tu;
            count += tu;
            stack[top] = members[count] = xy + row;
            top += td;
            count += td;
            stack[top] = members[count] = xy + 1;
            top += tr;
            count += tr;
            continue;
        }
        // On the border (every border pixel is an edge pixel) or near the end of the list.
        if (x > 0 && y > 0 && x < w - 1 && y < h - 1 && !edgeOfInner<Marked>(mask, p, w)) continue;
        const auto take = [&](std::ptrdiff_t q, int packed) {
            if (mask[q] != 255 || (!Marked && ids[q] != 0)) return;
            if (Marked)
                mask[q] = kTaken;
            else
                ids[q] = id;
            stack[top++] = members[count++] = packed;
        };
        if (x - 1 >= 0) take(p - 1, xy - 1);
        if (y - 1 >= 0) take(p - w, xy - row);
        if (y + 1 < h) take(p + w, xy + row);
        if (x + 1 < w) take(p + 1, xy + 1);
    }
    v.globMemberCount = count;
}

//------------------------------------------------------------------------------------------
// Filing the glob just filled
//------------------------------------------------------------------------------------------
// A pixel's share of the order-free hash of a glob pixel list.
inline unsigned long long pixelHash(int x, int y)
{
    unsigned long long k = (static_cast<unsigned long long>(static_cast<unsigned>(x)) << 32) |
        static_cast<unsigned>(y);
    k *= 0x9E3779B97F4A7C15ull;
    return k ^ (k >> 29);
}

// Fills from a start pixel and files the glob; returns 1 when it was rejected (the mask
// changed), else 0. One loop over the packed members erases a rejected glob or, for an
// accepted one, writes its records, box and (marked) ids.
template <bool Marked> int takeGlob(Vistel& v, const Packing& pk, int x, int y, int id)
{
    fill<Marked>(v, pk, x, y, id);
    Workspace& work = *v.workspace;
    const int count = v.globMemberCount;
    work.filled += count;
    const int* const members = v.globMemberX;
    const std::ptrdiff_t w = v.imgWidth;
    unsigned char* const mask = v.globsImg;
    int* const ids = v.globIds;
    if (count < v.minDensityPx || (v.maxDensityPx > v.minDensityPx && count > v.maxDensityPx)) {
        for (int k = 0; k < count; ++k) {
            const std::ptrdiff_t p = pk.y(members[k]) * w + pk.x(members[k]);
            mask[p] = 0;
            if (!Marked) ids[p] = 0;
        }
        return 1;
    }
    GlobPixel* const out = v.globPixelsBuf + v.globPixelTotal;
    int minX = pk.x(members[0]), maxX = minX, minY = pk.y(members[0]), maxY = minY;
    for (int k = 0; k < count; ++k) {
        const int px = pk.x(members[k]), py = pk.y(members[k]);
        if (Marked) ids[py * w + px] = id;
        out[k].x = px;
        out[k].y = py;
        out[k].marker = 0;
        minX = px < minX ? px : minX;
        maxX = px > maxX ? px : maxX;
        minY = py < minY ? py : minY;
        maxY = py > maxY ? py : maxY;
    }
    // A glob of one pixel carries 3: first and last at once.
    out[0].marker = 1;
    out[count - 1].marker |= 2;
    v.globPixelTotal += count;
    v.globBoxesBuf[v.globTotal] = GlobBox{minX, minY, maxX, maxY};
    v.globTotal += 1;
    return 0;
}

// Files a glob of the one pixel at (x, y), away from the border, that has no selected
// neighbour left, up, down or right, so that a fill would take nothing: returns 1 when it
// was rejected (the mask changed), else 0. Its mask byte stays 255 in a marked pass, as no
// later fill can reach it and the pass ends by setting its listed pixels to 255.
template <bool Marked> int takeLone(Vistel& v, const Packing& pk, int x, int y, int id)
{
    Workspace& work = *v.workspace;
    work.filled += 1;
    v.globMemberX[0] = pk.pack(x, y);
    v.globMemberCount = 1;
    const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(y) * v.imgWidth + x;
    if (1 < v.minDensityPx || (v.maxDensityPx > v.minDensityPx && 1 > v.maxDensityPx)) {
        v.globsImg[p] = 0;
        return 1;
    }
    v.globIds[p] = id;
    v.globPixelsBuf[v.globPixelTotal] = GlobPixel{x, y, 3};
    v.globPixelTotal += 1;
    v.globBoxesBuf[v.globTotal] = GlobBox{x, y, x, y};
    v.globTotal += 1;
    return 0;
}

// Clears the id map: only at the pixels listed by the previous pass while that list still
// describes the map (same count, same pixels by hash, all inside the image), otherwise
// every entry.
void clearGlobIds(Vistel& v)
{
    const int w = v.imgWidth, h = v.imgHeight;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const Workspace& work = *v.workspace;
    int* ids = v.globIds;
    // Past about one listed pixel in four, clearing every entry costs less.
    if (work.idsListed && work.idsListedTotal == v.globPixelTotal && v.globPixelTotal >= 0 &&
        static_cast<std::size_t>(v.globPixelTotal) <= n / 4) {
        const GlobPixel* list = v.globPixelsBuf;
        const int total = v.globPixelTotal;
        unsigned long long sum = 0;
        int i = 0;
        for (; i < total; ++i) {
            const int x = list[i].x, y = list[i].y;
            if (static_cast<unsigned>(x) >= static_cast<unsigned>(w) ||
                static_cast<unsigned>(y) >= static_cast<unsigned>(h))
                break;
            ids[static_cast<std::ptrdiff_t>(y) * w + x] = 0;
            sum += pixelHash(x, y);
        }
        if (i == total && sum == work.idsListedSum) return;
    }
    std::memset(ids, 0, n * sizeof(int));
}

// The hash the next pass checks its glob pixel list by; 0 when that list is long enough
// for the next pass to clear every entry anyway.
unsigned long long listHash(const Vistel& v)
{
    const std::size_t n =
        static_cast<std::size_t>(v.imgWidth) * static_cast<std::size_t>(v.imgHeight);
    if (static_cast<std::size_t>(v.globPixelTotal) > n / 4) return 0;
    unsigned long long sum = 0;
    for (int i = 0; i < v.globPixelTotal; ++i)
        sum += pixelHash(v.globPixelsBuf[i].x, v.globPixelsBuf[i].y);
    return sum;
}

//------------------------------------------------------------------------------------------
// Wide tests of the scan, one definition each for processors with SSE2 and for the others.
// "Selected" for a neighbour is 255, or with `marked` also kTaken.
//------------------------------------------------------------------------------------------
// Pixels taken per step of the scan's inner part: 14, read as 16 bytes from x - 1 on.
constexpr int kChunk = 14;

#if defined(__SSE2__)

// True when every byte of the mask is 0 or 255.
bool maskIsBinary(const unsigned char* mask, std::size_t n)
{
    std::size_t i = 0;
    // A byte is 0 or 255 exactly when it equals its sign spread over all eight bits.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 128 <= n; i += 128) {
        __m128i bad = zero;
        for (int k = 0; k < 8; ++k) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i + 16 * k));
            bad = _mm_or_si128(bad, _mm_xor_si128(b, _mm_cmpgt_epi8(zero, b)));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, zero)) != 0xFFFF) return false;
    }
    for (; i < n; ++i)
        if (mask[i] != 0 && mask[i] != 255) return false;
    return true;
}

// Sets every kTaken byte of the mask to 255.
void restoreAll(unsigned char* mask, std::size_t n)
{
    std::size_t i = 0;
    const __m128i taken = _mm_set1_epi8(static_cast<char>(kTaken));
    for (; i + 16 <= n; i += 16) {
        __m128i* q = reinterpret_cast<__m128i*>(mask + i);
        const __m128i b = _mm_loadu_si128(q);
        _mm_storeu_si128(q, _mm_or_si128(b, _mm_cmpeq_epi8(b, taken)));
    }
    for (; i < n; ++i)
        if (mask[i] == kTaken) mask[i] = 255;
}

// Bit j set when pixel x + j (j < kChunk) of the row at r is 255 and has a neighbour that
// is not selected. Reads the columns x - 1 .. x + 14 of the rows above, at and below.
inline unsigned chunkStarts(const unsigned char* r, std::ptrdiff_t w, bool marked)
{
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i mid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - 1));
    const unsigned sel =
        (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(mid, ff))) >> 1) & 0x3FFF;
    if (sel == 0) return 0;
    __m128i col = _mm_and_si128(
        _mm_and_si128(mid, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - 1 - w))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - 1 + w)));
    if (marked) col = _mm_or_si128(col, _mm_set1_epi8(1));
    // Byte j of `all`: columns x - 1 + j .. x + 1 + j all selected in the three rows.
    const __m128i all =
        _mm_and_si128(_mm_and_si128(col, _mm_srli_si128(col, 1)), _mm_srli_si128(col, 2));
    const unsigned inner = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(all, ff)));
    return sel & ~inner;
}

// Bit j set when pixel x + j (j < kChunk) of the row at r is 255.
inline unsigned chunkFree(const unsigned char* r)
{
    const __m128i mid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - 1));
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
    return (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(mid, ff))) >> 1) & 0x3FFF;
}

// True when the 64 bytes from p on hold no 255.
inline bool noneSelected64(const unsigned char* p)
{
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
    __m128i any = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ff);
    for (int k = 1; k < 4; ++k)
        any = _mm_or_si128(
            any, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), ff));
    return _mm_movemask_epi8(any) == 0;
}

// True when columns x - 1 .. x + 30 are selected in the rows above, at and below the row
// at r (pixel x): then pixels x .. x + 29 are all inside a region.
inline bool inside30(const unsigned char* r, std::ptrdiff_t w, bool marked)
{
    const unsigned char* a = r - 1 - w;
    const unsigned char* b = r - 1;
    const unsigned char* c = r - 1 + w;
    const auto load = [](const unsigned char* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    __m128i all = _mm_and_si128(_mm_and_si128(load(a), load(b)), load(c));
    all =
        _mm_and_si128(all, _mm_and_si128(_mm_and_si128(load(a + 16), load(b + 16)), load(c + 16)));
    if (marked) all = _mm_or_si128(all, _mm_set1_epi8(1));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(static_cast<char>(0xFF)))) == 0xFFFF;
}

#else

bool maskIsBinary(const unsigned char* mask, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (mask[i] != 0 && mask[i] != 255) return false;
    return true;
}

void restoreAll(unsigned char* mask, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (mask[i] == kTaken) mask[i] = 255;
}

inline bool selectedByte(unsigned char b, bool marked)
{
    return b == 255 || (marked && b == kTaken);
}

inline unsigned chunkStarts(const unsigned char* r, std::ptrdiff_t w, bool marked)
{
    unsigned bits = 0;
    for (int j = 0; j < kChunk; ++j) {
        if (r[j] != 255) continue;
        bool inner = true;
        for (std::ptrdiff_t dy = -w; dy <= w; dy += w)
            for (int dx = -1; dx <= 1; ++dx) inner = inner && selectedByte(r[j + dy + dx], marked);
        if (!inner) bits |= 1u << j;
    }
    return bits;
}

inline unsigned chunkFree(const unsigned char* r)
{
    unsigned bits = 0;
    for (int j = 0; j < kChunk; ++j) bits |= static_cast<unsigned>(r[j] == 255) << j;
    return bits;
}

inline bool noneSelected64(const unsigned char* p)
{
    for (int k = 0; k < 64; ++k)
        if (p[k] == 255) return false;
    return true;
}

inline bool inside30(const unsigned char* r, std::ptrdiff_t w, bool marked)
{
    for (std::ptrdiff_t dy = -w; dy <= w; dy += w)
        for (int k = -1; k <= 30; ++k)
            if (!selectedByte(r[dy + k], marked)) return false;
    return true;
}

#endif

// Ends a marked pass: the taken pixels, kTaken in the mask, get back their 255. Through the
// glob pixel list when it is short, else over the whole mask.
void restoreTaken(Vistel& v, std::size_t n)
{
    // Byte stores may alias any field, so the loops keep their own copies.
    unsigned char* const mask = v.globsImg;
    const int total = v.globPixelTotal;
    if (static_cast<std::size_t>(total) > n / 32) {
        restoreAll(mask, n);
        return;
    }
    const GlobPixel* const list = v.globPixelsBuf;
    const std::ptrdiff_t w = v.imgWidth;
    for (int i = 0; i < total; ++i) mask[list[i].y * w + list[i].x] = 255;
}

//------------------------------------------------------------------------------------------
// The scan
//------------------------------------------------------------------------------------------
// Scans one row, starting a glob at every pixel that is selected, free and an edge pixel
// at the moment the scan reaches it. A rejected glob changes the mask, so the scan looks
// again from the pixel after the one that started it.
template <bool Marked> void scanRow(Vistel& v, const Packing& pk, int y, int& counter)
{
    const int w = v.imgWidth, h = v.imgHeight;
    const unsigned char* mask = v.globsImg;
    const int* ids = v.globIds;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * w;
    const auto isFree = [&](std::ptrdiff_t p) { return mask[p] == 255 && (Marked || ids[p] == 0); };
    const auto start = [&](int x) { return takeGlob<Marked>(v, pk, x, y, ++counter); };
    // A start away from the border: a glob of one pixel when no neighbour it could take is
    // selected.
    const auto startInner = [&](int x) {
        const unsigned char* m = mask + row + x;
        if ((m[-1] != 255) & (m[1] != 255) & (m[-w] != 255) & (m[w] != 255))
            return takeLone<Marked>(v, pk, x, y, ++counter);
        return start(x);
    };

    if (y == 0 || y == h - 1 || w < 3) {
        // Every pixel of a border row is an edge pixel.
        for (int x = 0; x < w; ++x)
            if (isFree(row + x)) start(x);
        return;
    }

    if (isFree(row)) start(0);
    int x = 1;
    bool outside = true; // the pixel before x is unselected: try the skip of unselected runs
    while (x <= w - 2) {
        if (outside && x + 64 <= w - 1 && noneSelected64(mask + row + x)) {
            x += 64;
            continue;
        }
        if (!outside && x + 30 <= w - 1 && inside30(mask + row + x, w, Marked)) {
            x += 30;
            continue;
        }
        if (x + kChunk <= w - 1) {
            const unsigned char* r = mask + row + x;
            outside = r[kChunk - 1] == 0;
            unsigned bits = chunkStarts(r, w, Marked);
            int next = x + kChunk;
            while (bits != 0) {
                const int px = x + __builtin_ctz(bits);
                bits &= bits - 1;
                // A glob started earlier in this chunk may have taken the pixel.
                if (!Marked && !isFree(row + px)) continue;
                if (startInner(px)) {
                    next = px + 1;
                    break;
                }
                if (Marked) bits &= chunkFree(r);
            }
            x = next;
            continue;
        }
        const std::ptrdiff_t p = row + x;
        if (isFree(p) && edgeOfInner<Marked>(mask, p, w)) startInner(x);
        ++x;
    }
    if (isFree(row + w - 1)) start(w - 1);
}

} // namespace

int Vistel::isEdge(int x, int y)
{
    if (y - 1 < 0 || y + 1 >= imgHeight || x - 1 < 0 || x + 1 >= imgWidth) return 1;
    return edgeOfInner<false>(globsImg, static_cast<std::ptrdiff_t>(y) * imgWidth + x, imgWidth);
}

void Vistel::stackFriendlyRecursiveGlobFind(int x0, int y0, int id)
{
    // Ids written outside a pass are not in any glob pixel list.
    workspace->idsListed = false;
    const Packing pk(imgWidth);
    fill<false>(*this, pk, x0, y0, id);
    for (int k = 0; k < globMemberCount; ++k) {
        const int xy = globMemberX[k];
        globMemberY[k] = pk.y(xy);
        globMemberX[k] = pk.x(xy);
    }
}

void Vistel::ProcessGlobIDs()
{
    Workspace& work = *workspace;
    if (imgWidth <= 0 || imgHeight <= 0) {
        globTotal = 0;
        globPixelTotal = 0;
        work.idsListed = true;
        work.idsListedTotal = 0;
        work.idsListedSum = 0;
        return;
    }
    clearGlobIds(*this);
    globTotal = 0;
    globPixelTotal = 0;
    int counter = 0;
    const Packing pk(imgWidth);
    const std::size_t n = static_cast<std::size_t>(imgWidth) * static_cast<std::size_t>(imgHeight);
    // Marking (with its check of the whole mask and the restoring loop) pays off once more
    // than about one pixel in 128 gets filled; the last pass is the guide.
    const bool dense = static_cast<std::size_t>(work.filled) > n / 128;
    work.filled = 0;
    if (dense && maskIsBinary(globsImg, n)) {
        for (int y = 0; y < imgHeight; ++y) scanRow<true>(*this, pk, y, counter);
        restoreTaken(*this, n);
    } else {
        for (int y = 0; y < imgHeight; ++y) scanRow<false>(*this, pk, y, counter);
    }
    for (int g = 0; g < globTotal; ++g) {
        const GlobBox& b = globBoxesBuf[g];
        globCentersBuf[g] = GlobCenter{(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2};
    }
    work.idsListed = true;
    work.idsListedTotal = globPixelTotal;
    work.idsListedSum = listHash(*this);
}
