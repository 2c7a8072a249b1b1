// Glob detection: the edge test, the outline fill and the detection pass.
//
// The pass gives exactly the results of the plain row-by-row scan (same globs, same member
// order, same markers, boxes, centres, ids and mask afterwards); it only gets there faster:
// - the scan skips runs that cannot start a glob: 64 unselected pixels, or 30 selected
//   pixels whose eight neighbours are all selected (the inside of a region), at a time, and
//   finds the starts among the others 14 pixels at a time;
// - the fill keeps a pixel as one int (y << 16 | x) and takes neighbours without branches;
// - on a mask of only 0 and 255, after a pass that filled some of it, taken pixels are
//   marked in the mask itself, so scan and fill read one byte per pixel;
// - the id map is cleared only where the previous pass left ids (its glob pixel list,
//   checked by count and hash), falling back to a full clear whenever that list cannot be
//   trusted.
#include "vistel.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// 1 when the pixel at p (not on the image border) has a neighbour of another mask value.
inline int innerEdge(const unsigned char* mask, std::ptrdiff_t p, std::ptrdiff_t w)
{
    const unsigned char c = mask[p];
    const unsigned char* a = mask + p - w;
    const unsigned char* b = mask + p + w;
    return (a[-1] != c) | (a[0] != c) | (a[1] != c) | (mask[p - 1] != c) | (mask[p + 1] != c) |
        (b[-1] != c) | (b[0] != c) | (b[1] != c);
}

// The outline fill as the plain steps say: stack and member list as x and y halves.
void fillPlain(Vistel& v, int x0, int y0, int id)
{
    const int w = v.imgWidth, h = v.imgHeight;
    const unsigned char* mask = v.globsImg;
    int* ids = v.globIds;
    int* sx = v.fillStackX;
    int* sy = v.fillStackY;
    int* mx = v.globMemberX;
    int* my = v.globMemberY;
    int count = 1, top = 1;
    sx[0] = x0;
    sy[0] = y0;
    ids[static_cast<std::ptrdiff_t>(y0) * w + x0] = id;
    mx[0] = x0;
    my[0] = y0;
    while (top > 0) {
        --top;
        const int x = sx[top], y = sy[top];
        const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(y) * w + x;
        // Only an edge pixel hands on to its neighbours.
        if (x > 0 && y > 0 && x < w - 1 && y < h - 1 && !innerEdge(mask, p, w)) continue;
        if (x - 1 >= 0 && ids[p - 1] == 0 && mask[p - 1] == 255) {
            ids[p - 1] = id;
            sx[top] = x - 1;
            sy[top] = y;
            ++top;
            mx[count] = x - 1;
            my[count] = y;
            ++count;
        }
        if (y - 1 >= 0 && ids[p - w] == 0 && mask[p - w] == 255) {
            ids[p - w] = id;
            sx[top] = x;
            sy[top] = y - 1;
            ++top;
            mx[count] = x;
            my[count] = y - 1;
            ++count;
        }
        if (y + 1 < h && ids[p + w] == 0 && mask[p + w] == 255) {
            ids[p + w] = id;
            sx[top] = x;
            sy[top] = y + 1;
            ++top;
            mx[count] = x;
            my[count] = y + 1;
            ++count;
        }
        if (x + 1 < w && ids[p + 1] == 0 && mask[p + 1] == 255) {
            ids[p + 1] = id;
            sx[top] = x + 1;
            sy[top] = y;
            ++top;
            mx[count] = x + 1;
            my[count] = y;
            ++count;
        }
    }
    v.globMemberCount = count;
}

// Images up to this size in both directions keep a pixel as one int, y << 16 | x.
constexpr int kPackedMax = 32767;
constexpr int kRow = 1 << 16;

// The same fill, same order and same result, faster: stack entries and, until the end,
// member entries are packed pixels, and a pixel away from the image border with room
// left in the member list takes its neighbours without branches.
void fillPacked(Vistel& v, int x0, int y0, int id, bool unpack)
{
    const int w = v.imgWidth, h = v.imgHeight;
    const unsigned char* mask = v.globsImg;
    int* ids = v.globIds;
    int* stack = v.fillStackX;
    int* members = v.globMemberX;
    const unsigned innerW = static_cast<unsigned>(w - 2), innerH = static_cast<unsigned>(h - 2);
    const int roomy = w * h - 4; // below this count four more members fit
    int count = 1, top = 1;
    stack[0] = members[0] = (y0 << 16) | x0;
    ids[static_cast<std::ptrdiff_t>(y0) * w + x0] = id;
    while (top > 0) {
        const int xy = stack[--top];
        const int x = xy & 0xFFFF, y = xy >> 16;
        const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(y) * w + x;
        if (static_cast<unsigned>(x - 1) < innerW && static_cast<unsigned>(y - 1) < innerH &&
            count <= roomy) {
            // Every mask byte and id is read before anything is written.
            const unsigned char* a = mask + p - w;
            const unsigned char* b = mask + p + w;
            const unsigned char c = mask[p];
            const unsigned char ml = mask[p - 1], mu = a[0], md = b[0], mr = mask[p + 1];
            const int edge = (ml != c) | (mu != c) | (md != c) | (mr != c) | (a[-1] != c) |
                (a[1] != c) | (b[-1] != c) | (b[1] != c);
            if (!edge) continue;
            int* const il = ids + p - 1;
            int* const iu = ids + p - w;
            int* const id2 = ids + p + w;
            int* const ir = ids + p + 1;
            const int vl = *il, vu = *iu, vd = *id2, vr = *ir;
            const int tl = (vl == 0) & (ml == 255);
            const int tu = (vu == 0) & (mu == 255);
            const int td = (vd == 0) & (md == 255);
            const int tr = (vr == 0) & (mr == 255);
            *il = tl ? id : vl;
            *iu = tu ? id : vu;
            *id2 = td ? id : vd;
            *ir = tr ? id : vr;
            // Every slot is written; the counts advance only for the pixels taken, in the
            // order left, up, down, right.
            stack[top] = members[count] = xy - 1;
            top += tl;
            count += tl;
            stack[top] = members[count] = xy - kRow;
            top += tu;
            count += tu;
            stack[top] = members[count] = xy + kRow;
            top += td;
            count += td;
            stack[top] = members[count] = xy + 1;
            top += tr;
            count += tr;
            continue;
        }
        if (x > 0 && y > 0 && x < w - 1 && y < h - 1 && !innerEdge(mask, p, w)) continue;
        if (x - 1 >= 0 && ids[p - 1] == 0 && mask[p - 1] == 255) {
            ids[p - 1] = id;
            stack[top++] = members[count++] = xy - 1;
        }
        if (y - 1 >= 0 && ids[p - w] == 0 && mask[p - w] == 255) {
            ids[p - w] = id;
            stack[top++] = members[count++] = xy - kRow;
        }
        if (y + 1 < h && ids[p + w] == 0 && mask[p + w] == 255) {
            ids[p + w] = id;
            stack[top++] = members[count++] = xy + kRow;
        }
        if (x + 1 < w && ids[p + 1] == 0 && mask[p + 1] == 255) {
            ids[p + 1] = id;
            stack[top++] = members[count++] = xy + 1;
        }
    }
    if (unpack) {
        int* my = v.globMemberY;
        for (int k = 0; k < count; ++k) {
            my[k] = members[k] >> 16;
            members[k] &= 0xFFFF;
        }
    }
    v.globMemberCount = count;
}

// A pixel's share of the order-free hash of a glob pixel list.
inline unsigned long long pixelHash(int x, int y)
{
    unsigned long long k = (static_cast<unsigned long long>(static_cast<unsigned>(x)) << 32) |
        static_cast<unsigned>(y);
    k *= 0x9E3779B97F4A7C15ull;
    return k ^ (k >> 29);
}

// Clears the id map: only at the pixels listed by the previous pass while that list still
// describes the map (same count, same pixels by hash, all inside the image), otherwise
// every entry.
void clearGlobIds(Vistel& v)
{
    const int w = v.imgWidth, h = v.imgHeight;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    int* ids = v.globIds;
    if (v.globIdsListed == 1 && v.globIdsListedTotal == v.globPixelTotal && v.globPixelTotal >= 0 &&
        static_cast<std::size_t>(v.globPixelTotal) <= n) {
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
        if (i == total && sum == v.globIdsListedSum) return;
    }
    std::memset(ids, 0, n * sizeof(int));
}

// Appends the members of the glob just filled as an accepted glob: records, box, hash.
// Packed members are unpacked into globMemberX and globMemberY on the way.
void fileGlob(Vistel& v, bool packed)
{
    const int count = v.globMemberCount;
    int* const mx = v.globMemberX;
    int* const my = v.globMemberY;
    GlobPixel* out = v.globPixelsBuf + v.globPixelTotal;
    int minX = packed ? mx[0] & 0xFFFF : mx[0], minY = packed ? mx[0] >> 16 : my[0];
    int maxX = minX, maxY = minY;
    unsigned long long sum = 0;
    for (int k = 0; k < count; ++k) {
        int px = mx[k], py = my[k];
        if (packed) {
            py = px >> 16;
            px &= 0xFFFF;
            mx[k] = px;
            my[k] = py;
        }
        out[k].x = px;
        out[k].y = py;
        out[k].marker = 0;
        minX = px < minX ? px : minX;
        maxX = px > maxX ? px : maxX;
        minY = py < minY ? py : minY;
        maxY = py > maxY ? py : maxY;
        sum += pixelHash(px, py);
    }
    v.globIdsListedSum += sum;
    // A glob of one pixel carries 3: first and last at once.
    out[0].marker = 1;
    out[count - 1].marker |= 2;
    v.globPixelTotal += count;
    v.globBoxesBuf[v.globTotal] = GlobBox{minX, minY, maxX, maxY};
    v.globTotal += 1;
}

// Runs the fill from a start pixel and files the glob as accepted or rejected.
// Returns 1 when the glob was rejected (the mask changed), else 0.
int takeGlob(Vistel& v, int x, int y, int id)
{
    const int w = v.imgWidth;
    if (w > kPackedMax || v.imgHeight > kPackedMax) {
        fillPlain(v, x, y, id);
    } else {
        // Members stay packed; the loops below unpack them on the way.
        fillPacked(v, x, y, id, false);
    }
    const bool packed = w <= kPackedMax && v.imgHeight <= kPackedMax;
    const int count = v.globMemberCount;
    v.globFilled += count;
    int* const mx = v.globMemberX;
    int* const my = v.globMemberY;
    if (count < v.minDensityPx || (v.maxDensityPx > v.minDensityPx && count > v.maxDensityPx)) {
        unsigned char* const mask = v.globsImg;
        int* const ids = v.globIds;
        for (int k = 0; k < count; ++k) {
            if (packed) {
                my[k] = mx[k] >> 16;
                mx[k] &= 0xFFFF;
            }
            const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(my[k]) * w + mx[k];
            mask[p] = 0;
            ids[p] = 0;
        }
        return 1;
    }
    fileGlob(v, packed);
    return 0;
}

//------------------------------------------------------------------------------------------
// The pass over a mask of only 0 and 255 bytes (what update() makes). The glob being
// filled and the accepted globs are marked 254 in the mask while the pass runs, so the
// fill and the scan read one byte per pixel instead of a mask byte and an id: a pixel is
// free when its byte is 255, and for the edge tests 254 counts as 255. Ids are written
// for accepted globs only, and the marks are set back to 255 when the pass ends.
//------------------------------------------------------------------------------------------
constexpr unsigned char kTaken = 254;

bool maskIsBinary(const unsigned char* mask, std::size_t n)
{
    std::size_t i = 0;
#if defined(__SSE2__)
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
#endif
    for (; i < n; ++i)
        if (mask[i] != 0 && mask[i] != 255) return false;
    return true;
}

// 1 when a pixel not on the image border has an unselected neighbour.
inline int nextToZero(const unsigned char* mask, std::ptrdiff_t p, std::ptrdiff_t w)
{
    const unsigned char* a = mask + p - w;
    const unsigned char* b = mask + p + w;
    return (a[-1] == 0) | (a[0] == 0) | (a[1] == 0) | (mask[p - 1] == 0) | (mask[p + 1] == 0) |
        (b[-1] == 0) | (b[0] == 0) | (b[1] == 0);
}

// The outline fill on a marked mask, in the same order as the plain one; leaves the
// members packed in globMemberX and their number in globMemberCount.
void fillMarked(Vistel& v, int x0, int y0)
{
    const int w = v.imgWidth, h = v.imgHeight;
    unsigned char* mask = v.globsImg;
    int* stack = v.fillStackX;
    int* members = v.globMemberX;
    const unsigned innerW = static_cast<unsigned>(w - 2), innerH = static_cast<unsigned>(h - 2);
    const int roomy = w * h - 4;
    int count = 1, top = 1;
    stack[0] = members[0] = (y0 << 16) | x0;
    mask[static_cast<std::ptrdiff_t>(y0) * w + x0] = kTaken;
    while (top > 0) {
        const int xy = stack[--top];
        const int x = xy & 0xFFFF, y = xy >> 16;
        const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(y) * w + x;
        if (static_cast<unsigned>(x - 1) < innerW && static_cast<unsigned>(y - 1) < innerH &&
            count <= roomy) {
            unsigned char* a = mask + p - w;
            unsigned char* b = mask + p + w;
            const unsigned char ml = mask[p - 1], mu = a[0], md = b[0], mr = mask[p + 1];
            const int edge = (ml == 0) | (mu == 0) | (md == 0) | (mr == 0) | (a[-1] == 0) |
                (a[1] == 0) | (b[-1] == 0) | (b[1] == 0);
            if (!edge) continue;
            const int tl = ml == 255, tu = mu == 255, td = md == 255, tr = mr == 255;
            mask[p - 1] = tl ? kTaken : ml;
            a[0] = tu ? kTaken : mu;
            b[0] = td ? kTaken : md;
            mask[p + 1] = tr ? kTaken : mr;
            stack[top] = members[count] = xy - 1;
            top += tl;
            count += tl;
            stack[top] = members[count] = xy - kRow;
            top += tu;
            count += tu;
            stack[top] = members[count] = xy + kRow;
            top += td;
            count += td;
            stack[top] = members[count] = xy + 1;
            top += tr;
            count += tr;
            continue;
        }
        if (x > 0 && y > 0 && x < w - 1 && y < h - 1 && !nextToZero(mask, p, w)) continue;
        if (x - 1 >= 0 && mask[p - 1] == 255) {
            mask[p - 1] = kTaken;
            stack[top++] = members[count++] = xy - 1;
        }
        if (y - 1 >= 0 && mask[p - w] == 255) {
            mask[p - w] = kTaken;
            stack[top++] = members[count++] = xy - kRow;
        }
        if (y + 1 < h && mask[p + w] == 255) {
            mask[p + w] = kTaken;
            stack[top++] = members[count++] = xy + kRow;
        }
        if (x + 1 < w && mask[p + 1] == 255) {
            mask[p + 1] = kTaken;
            stack[top++] = members[count++] = xy + 1;
        }
    }
    v.globMemberCount = count;
}

// Fills from a start pixel and files the glob; returns 1 when it was rejected. One loop
// over the packed members erases them or, for an accepted glob, writes ids and records.
// The members stay packed: globMemberX and globMemberY are scratch during the pass.
int takeGlobMarked(Vistel& v, int x, int y, int id)
{
    fillMarked(v, x, y);
    const int count = v.globMemberCount;
    v.globFilled += count;
    const int* const mx = v.globMemberX;
    const std::ptrdiff_t w = v.imgWidth;
    if (count < v.minDensityPx || (v.maxDensityPx > v.minDensityPx && count > v.maxDensityPx)) {
        unsigned char* const mask = v.globsImg;
        for (int k = 0; k < count; ++k) mask[(mx[k] >> 16) * w + (mx[k] & 0xFFFF)] = 0;
        return 1;
    }
    int* const ids = v.globIds;
    GlobPixel* const out = v.globPixelsBuf + v.globPixelTotal;
    int minX = mx[0] & 0xFFFF, maxX = minX, minY = mx[0] >> 16, maxY = minY;
    unsigned long long sum = 0;
    for (int k = 0; k < count; ++k) {
        const int px = mx[k] & 0xFFFF, py = mx[k] >> 16;
        ids[py * w + px] = id;
        out[k].x = px;
        out[k].y = py;
        out[k].marker = 0;
        minX = px < minX ? px : minX;
        maxX = px > maxX ? px : maxX;
        minY = py < minY ? py : minY;
        maxY = py > maxY ? py : maxY;
        sum += pixelHash(px, py);
    }
    v.globIdsListedSum += sum;
    out[0].marker = 1;
    out[count - 1].marker |= 2;
    v.globPixelTotal += count;
    v.globBoxesBuf[v.globTotal] = GlobBox{minX, minY, maxX, maxY};
    v.globTotal += 1;
    return 0;
}

//------------------------------------------------------------------------------------------
// The scan
//------------------------------------------------------------------------------------------
// Pixels taken per step of the scan's inner part: 14, read as 16 bytes from x - 1 on.
constexpr int kChunk = 14;

#if defined(__SSE2__)
// Bit j set when pixel x + j (j < 14) of row r is selected (255) and has a neighbour that
// is not selected. With `marked`, 254 counts as selected for the neighbours. Reads the
// columns x - 1 .. x + 14 of the rows above, at and below r.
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
#endif

// True when the 64 bytes from p on hold no 255.
inline bool noneSelected64(const unsigned char* p)
{
#if defined(__SSE2__)
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
    __m128i any = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ff);
    for (int k = 1; k < 4; ++k)
        any = _mm_or_si128(
            any, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), ff));
    return _mm_movemask_epi8(any) == 0;
#else
    for (int k = 0; k < 64; ++k)
        if (p[k] == 255) return false;
    return true;
#endif
}

// True when columns x - 1 .. x + 30 are selected in the rows above, at and below the row
// at r (pixel x): then pixels x .. x + 29 are all inside a region.
inline bool inside30(const unsigned char* r, std::ptrdiff_t w, bool marked)
{
#if defined(__SSE2__)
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
#else
    (void)r;
    (void)w;
    (void)marked;
    return false;
#endif
}

// Scans one row, starting a glob at every pixel that is selected, free and an edge pixel
// at the moment the scan reaches it. Marked: free means 255 (the mask carries the marks);
// otherwise free means id 0. A rejected glob changes the mask, so the scan looks again
// from the pixel after the one that started it.
template <bool Marked> void scanRow(Vistel& v, int y, int& counter)
{
    const int w = v.imgWidth, h = v.imgHeight;
    const unsigned char* mask = v.globsImg;
    const int* ids = v.globIds;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * w;
    const auto isFree = [&](std::ptrdiff_t p) { return Marked || ids[p] == 0; };
    const auto start = [&](int x) {
        return Marked ? takeGlobMarked(v, x, y, ++counter) : takeGlob(v, x, y, ++counter);
    };

    if (y == 0 || y == h - 1 || w < 3) {
        // Every pixel of a border row is an edge pixel.
        for (int x = 0; x < w; ++x)
            if (mask[row + x] == 255 && isFree(row + x)) start(x);
        return;
    }

    if (mask[row] == 255 && isFree(row)) start(0);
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
#if defined(__SSE2__)
        if (x + kChunk <= w - 1) {
            const unsigned char* r = mask + row + x;
            outside = r[kChunk - 1] == 0;
            unsigned bits = chunkStarts(r, w, Marked);
            int next = x + kChunk;
            while (bits != 0) {
                const int px = x + __builtin_ctz(bits);
                bits &= bits - 1;
                // A glob started earlier in this chunk may have taken the pixel.
                if (Marked ? mask[row + px] != 255 : ids[row + px] != 0) continue;
                if (start(px)) {
                    next = px + 1;
                    break;
                }
            }
            x = next;
            continue;
        }
#endif
        const std::ptrdiff_t p = row + x;
        if (mask[p] == 255 && isFree(p) &&
            (Marked ? nextToZero(mask, p, w) : innerEdge(mask, p, w)))
            start(x);
        ++x;
    }
    if (mask[row + w - 1] == 255 && isFree(row + w - 1)) start(w - 1);
}

} // namespace

int Vistel::isEdge(int x, int y)
{
    if (y - 1 < 0 || y + 1 >= imgHeight || x - 1 < 0 || x + 1 >= imgWidth) return 1;
    return innerEdge(globsImg, static_cast<std::ptrdiff_t>(y) * imgWidth + x, imgWidth);
}

void Vistel::stackFriendlyRecursiveGlobFind(int x0, int y0, int id)
{
    // Ids written outside a pass are not in any glob pixel list.
    globIdsListed = 0;
    if (imgWidth <= kPackedMax && imgHeight <= kPackedMax)
        fillPacked(*this, x0, y0, id, true);
    else
        fillPlain(*this, x0, y0, id);
}

void Vistel::ProcessGlobIDs()
{
    if (imgWidth <= 0 || imgHeight <= 0) {
        globTotal = 0;
        globPixelTotal = 0;
        globIdsListed = 1;
        globIdsListedTotal = 0;
        globIdsListedSum = 0;
        return;
    }
    clearGlobIds(*this);
    globIdsListedSum = 0;
    globTotal = 0;
    globPixelTotal = 0;
    int counter = 0;
    const std::size_t n = static_cast<std::size_t>(imgWidth) * static_cast<std::size_t>(imgHeight);
    // Marking (with its check of the whole mask and the restoring loop) pays off once more
    // than about one pixel in 128 gets filled; the last pass is the guide.
    const bool dense = static_cast<std::size_t>(globFilled) > n / 128;
    globFilled = 0;
    if (dense && imgWidth <= kPackedMax && imgHeight <= kPackedMax && maskIsBinary(globsImg, n)) {
        for (int y = 0; y < imgHeight; ++y) scanRow<true>(*this, y, counter);
        // Byte stores may alias any field, so the loop keeps its own copies.
        unsigned char* const mask = globsImg;
        const GlobPixel* const list = globPixelsBuf;
        const int total = globPixelTotal;
        const std::ptrdiff_t w = imgWidth;
        for (int i = 0; i < total; ++i) mask[list[i].y * w + list[i].x] = 255;
    } else {
        for (int y = 0; y < imgHeight; ++y) scanRow<false>(*this, y, counter);
    }
    for (int g = 0; g < globTotal; ++g) {
        const GlobBox& b = globBoxesBuf[g];
        globCentersBuf[g] = GlobCenter{(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2};
    }
    globIdsListed = 1;
    globIdsListedTotal = globPixelTotal;
}

void Vistel::resetGlobWorkspace()
{
    globIdsListed = 0;
    globIdsListedTotal = 0;
    globIdsListedSum = 0;
    globFilled = 0;
}
