// Glob detection: the edge test, the outline fills and the detection pass.
//
// The pass gives exactly the results of the plain row-by-row scan (same globs, same member
// order, same markers, boxes, centres, ids and mask afterwards); it only gets there faster:
// - one sweep with wide compares (16 or 32 bytes at a time) turns the mask into bits, one
//   per pixel, 1 for 255, and finds whether the mask holds only 0 and 255; the scan then
//   finds the pixels that can start a glob 64 at a time, from an AND of three rows of bits
//   and of their neighbours, so runs without a selected pixel and the inside of regions
//   cost a few operations per 64 pixels;
// - the fills mark the pixels they take in the bytes they run on, so a fill reads one byte
//   per neighbour, and keeps a pixel as its index there. On a mask of only 0 and 255 they
//   run on the mask itself, whose border pixels carry a flag for the fill's careful path,
//   and the pass restores the mask at the end; on any other mask they run on the grid, a
//   copy with 255 where the mask is 255 and 0 elsewhere, inside a frame of zeros, so that
//   no pixel needs a border test. The fill takes neighbours without branches and keeps the
//   next pixel and the one below it in registers rather than in its stack;
// - the id map is written when a glob is filed, the mask when one is rejected;
// - a start with no free pixel left, up, down or right is filed as a glob of one pixel
//   without a fill;
// - the pass records where it wrote ids (the index of each pixel of its glob pixel list, in
//   fillStackY), so the next pass clears only those entries while they are few, else only
//   the rows its globs' boxes cover (all rows when its globs outnumber them); the mask is
//   restored the same way.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vistel.h"
#include "vistel_pipeline.h"
#include "workspace.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace vistel_core {

void resetDetection(Workspace& work)
{
    work.idsRecorded = false;
    work.rowsNoted = false;
    work.recordTotal = 0;
}

std::size_t gridBytes(int width, int height)
{
    if (width <= 0 || height <= 0) return 0;
    return (std::size_t(width) + 2) * (std::size_t(height) + 2) + kGridSlack;
}

} // namespace vistel_core

namespace {

using vistel_core::Workspace;

// Four bytes from p on, as one little-endian word.
inline std::uint32_t word(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

//------------------------------------------------------------------------------------------
// The lone fill, on the mask and the id map as a caller left them
//------------------------------------------------------------------------------------------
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

// A pixel away from the border is an edge pixel when one of its eight neighbours' mask
// bytes differs from its own.
inline int edgeOfInner(const unsigned char* mask, std::ptrdiff_t p, std::ptrdiff_t w)
{
    const unsigned char* a = mask + p - w;
    const unsigned char* b = mask + p + w;
    const unsigned char c = mask[p];
    return (a[-1] != c) | (a[0] != c) | (a[1] != c) | (mask[p - 1] != c) | (mask[p + 1] != c) |
        (b[-1] != c) | (b[0] != c) | (b[1] != c);
}

// Fills from (x0, y0), whatever its mask byte, depth first: visit the last pixel pushed;
// when it is an edge pixel, push and take its free neighbours left, up, down, right, where
// free means mask byte 255 and id 0, and taking writes the id. Leaves the members packed in
// globMemberX and their number in globMemberCount.
void fillOnMask(Vistel& v, const Packing& pk, int x0, int y0, int id)
{
    // Byte stores may alias any field or argument, so the loop keeps its own copies.
    const int w = v.imgWidth, h = v.imgHeight;
    unsigned char* const mask = v.globsImg;
    int* const ids = v.globIds;
    int* const stack = v.fillStackX;
    int* const members = v.globMemberX;
    const int shift = pk.shift, xMask = pk.xMask;
    const int row = 1 << shift;
    const unsigned innerW = static_cast<unsigned>(w - 2), innerH = static_cast<unsigned>(h - 2);
    int count = 1, top = 0; // the stack holds the pixels taken and not yet visited
    int xy = members[0] = pk.pack(x0, y0);
    ids[static_cast<std::ptrdiff_t>(y0) * w + x0] = id;
    for (;;) {
        const int x = xy & xMask, y = xy >> shift;
        const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(y) * w + x;
        // Every border pixel is an edge pixel.
        const bool inner =
            static_cast<unsigned>(x - 1) < innerW && static_cast<unsigned>(y - 1) < innerH;
        if (!inner || edgeOfInner(mask, p, w)) {
            const auto take = [&](std::ptrdiff_t q, int packed) {
                if (mask[q] != 255 || ids[q] != 0) return;
                ids[q] = id;
                stack[top++] = members[count++] = packed;
            };
            if (x - 1 >= 0) take(p - 1, xy - 1);
            if (y - 1 >= 0) take(p - w, xy - row);
            if (y + 1 < h) take(p + w, xy + row);
            if (x + 1 < w) take(p + 1, xy + 1);
        }
        if (top == 0) break;
        xy = stack[--top];
    }
    v.globMemberCount = count;
}

//------------------------------------------------------------------------------------------
// Where the pass's fills run
//------------------------------------------------------------------------------------------
// The bytes a pass fills on: the mask itself (Framed false) or the grid (Framed true).
// Pixel (x, y) is at index origin + y * stride + x. Bytes: bit 7 set for a selected pixel,
// bit 0 as well while it is free; a fill takes a pixel by clearing bit 0. On the mask a
// selected pixel on the border has bit 1 clear (kBorder), so the fill knows to look at its
// neighbours one by one; the grid has no such pixels, as its frame's zeros stand for the
// pixels outside.
constexpr unsigned char kFree = 1;
constexpr unsigned char kInner = 2;
constexpr unsigned char kBorder = 255 & ~kInner;

struct FillArea {
    unsigned char* bytes;
    int w, h;
    int stride;
    int origin;
    std::uint64_t magic; // (i * magic) >> magicShift is i / stride for every i of the area
    int magicShift;

    FillArea(unsigned char* storage, int width, int height, bool framed)
        : bytes(storage)
        , w(width)
        , h(height)
        , stride(framed ? width + 2 : width)
        , origin(framed ? width + 3 : 0)
    {
        // With 2^magicShift at least (indices) * stride, the multiply by the rounded-up
        // reciprocal errs by less than 1 / stride on every index; the product stays below
        // 2^60 for areas of up to 2^28 bytes.
        const std::uint64_t indices =
            std::uint64_t(stride) * std::uint64_t(framed ? height + 2 : height);
        magicShift = 0;
        while ((std::uint64_t(1) << magicShift) < indices * std::uint64_t(stride)) ++magicShift;
        magic = (std::uint64_t(1) << magicShift) / std::uint64_t(stride) + 1;
    }
    int index(int x, int y) const { return origin + y * stride + x; }
    int y(int q) const
    {
        return static_cast<int>((static_cast<std::uint64_t>(q - origin) * magic) >> magicShift);
    }
    int x(int q, int y) const { return q - origin - y * stride; }
};

// t ? a : b, as a conditional move: which neighbours a fill takes follows no pattern that
// a branch could learn.
inline std::ptrdiff_t pick(unsigned t, std::ptrdiff_t a, std::ptrdiff_t b)
{
#if defined(__x86_64__)
    __asm__("test %1, %1\n\tcmovne %2, %0" : "+r"(b) : "r"(t), "r"(a) : "cc");
    return b;
#else
    return t ? a : b;
#endif
}

// Fills from q0 (selected and free), depth first: visit the last pixel taken; when it is an
// edge pixel (one of its eight neighbours is not selected, or it is on the border), take
// its free neighbours left, up, down, right. Leaves the members' indices in members and
// returns their number. The stack holds the pixels taken and not yet visited from
// stack + 1 on; members has room for one slot past the last member.
template <bool Framed> int fillArea(const FillArea& area, int q0, int* stack, int* members)
{
    unsigned char* const f = area.bytes;
    const std::ptrdiff_t s = area.stride;
    int* const bottom = stack + 1; // one entry below it, so that sp[-1] is always there
    int* sp = bottom;
    int* mp = members;
    *mp++ = q0;
    f[q0] &= ~kFree;
    std::ptrdiff_t q = q0;
    // Takes the free pixels among the four in order: every slot is written and the
    // pointers advance only for the pixels taken. The next pixel to visit, `next`, becomes
    // the last one taken; the choice is made in registers, not through the stack.
    const auto takeFour = [&](unsigned char* const(&n)[4], std::ptrdiff_t& next)
        __attribute__((always_inline))
    {
        const unsigned b0 = *n[0], b1 = *n[1], b2 = *n[2], b3 = *n[3];
        *n[0] = static_cast<unsigned char>(b0 & ~kFree);
        *n[1] = static_cast<unsigned char>(b1 & ~kFree);
        *n[2] = static_cast<unsigned char>(b2 & ~kFree);
        *n[3] = static_cast<unsigned char>(b3 & ~kFree);
        const unsigned f0 = b0 & kFree, f1 = b1 & kFree, f2 = b2 & kFree, f3 = b3 & kFree;
        const std::ptrdiff_t q0n = q - 1, q1n = q - s, q2n = q + s, q3n = q + 1;
        const std::ptrdiff_t o1 = f0, o2 = o1 + f1, o3 = o2 + f2;
        sp[0] = mp[0] = static_cast<int>(q0n);
        sp[o1] = mp[o1] = static_cast<int>(q1n);
        sp[o2] = mp[o2] = static_cast<int>(q2n);
        sp[o3] = mp[o3] = static_cast<int>(q3n);
        sp += o3 + f3;
        mp += o3 + f3;
        next = pick(f0, q0n, next);
        next = pick(f1, q1n, next);
        next = pick(f2, q2n, next);
        next = pick(f3, q3n, next);
    };
    for (;;) {
        unsigned char* const c = f + q;
        // Without takes the next pixel is the stack's top.
        std::ptrdiff_t next = sp[-1];
        if (!Framed && (*c & kInner) == 0) {
            // On the border of the mask: always an edge pixel; a neighbour outside reads
            // and keeps a 0 of its own.
            unsigned char outside[4] = {0, 0, 0, 0};
            const int y = static_cast<int>(q / s), x = static_cast<int>(q - y * s);
            unsigned char* const n[4] = {x > 0 ? c - 1 : &outside[0], y > 0 ? c - s : &outside[1],
                y < area.h - 1 ? c + s : &outside[2], x < area.w - 1 ? c + 1 : &outside[3]};
            takeFour(n, next);
        } else {
            const std::uint32_t all = word(c - s - 1) & word(c - 1) & word(c + s - 1);
            if ((all & 0x808080u) != 0x808080u) {
                unsigned char* const n[4] = {c - 1, c - s, c + s, c + 1};
                takeFour(n, next);
            }
        }
        if (sp == bottom) break;
        --sp;
        q = next;
    }
    return static_cast<int>(mp - members);
}

//------------------------------------------------------------------------------------------
// The mask as bits for the scan
//------------------------------------------------------------------------------------------
// A bit is 1 for a pixel that counts as selected in the edge test (255) and 0 for the
// others. Each row has a zero word before and after it and there is a row of zeros above
// and below the image: pixels outside count as not selected. A glob that is rejected and
// erased clears its bits. A bit of 1 does not say the pixel is still free.
struct MaskBits {
    int words;           // words of one row
    std::ptrdiff_t step; // from one row to the next
    std::uint64_t* row0; // the first row's first word

    // The storage starts as zeros (allocate()) and only the rows' own words are ever
    // written, so the words either side of each row and the rows above and below stay 0.
    MaskBits(std::uint64_t* storage, int w)
        : words((w + 63) >> 6)
        , step(words + 2)
        , row0(storage + step + 1)
    {
    }
    std::uint64_t* row(int y) const { return row0 + y * step; }
    // Word k of rows y - 1, y and y + 1 ANDed: bit j set when pixel 64 k + j is selected in
    // all three.
    std::uint64_t column(int y, int k) const { return row(y - 1)[k] & row(y)[k] & row(y + 1)[k]; }
    // The pixels of word k of row y that can start a glob, given the columns of words k - 1,
    // k and k + 1: selected with a neighbour that is not. Whether each is still free is for
    // the caller to check.
    std::uint64_t starts(
        int y, int k, std::uint64_t left, std::uint64_t mid, std::uint64_t right) const
    {
        return row(y)[k] & ~(mid & ((mid << 1) | (left >> 63)) & ((mid >> 1) | (right << 63)));
    }
    void erase(int x, int y) { row(y)[x >> 6] &= ~(std::uint64_t(1) << (x & 63)); }
};

//------------------------------------------------------------------------------------------
// Filing the glob just filled
//------------------------------------------------------------------------------------------
// Past these many recorded pixels, sweeping rows costs less than following the record,
// and a pass stops recording.
inline std::size_t recordLimitForIds(std::size_t n) { return n / 8; }
inline std::size_t recordLimitForMask(std::size_t n) { return n / 16; }

inline bool rejected(const Vistel& v, int count)
{
    return count < v.minDensityPx || (v.maxDensityPx > v.minDensityPx && count > v.maxDensityPx);
}

// Writes the records and ids of an accepted glob's members from index `total` of the glob
// pixel list on (markers 0), and the record of ids when Recording; returns their box.
template <bool Framed, bool Recording>
GlobBox fileMembers(Vistel& v, const FillArea& area, int total, int count, int id)
{
    // Stores may alias any field, so the loop keeps its own copies.
    const int* const members = v.globMemberX;
    int* const ids = v.globIds;
    const int w = v.imgWidth;
    GlobPixel* const out = v.globPixelsBuf + total;
    int* const record = v.fillStackY + total;
    const int y0 = area.y(members[0]), x0 = area.x(members[0], y0);
    int minX = x0, maxX = x0, minY = y0, maxY = y0;
    for (int k = 0; k < count; ++k) {
        const int q = members[k];
        const int py = area.y(q), px = area.x(q, py);
        const int p = Framed ? py * w + px : q;
        ids[p] = id;
        if (Recording) record[k] = p;
        out[k].x = px;
        out[k].y = py;
        out[k].marker = 0;
        minX = px < minX ? px : minX;
        maxX = px > maxX ? px : maxX;
        minY = py < minY ? py : minY;
        maxY = py > maxY ? py : maxY;
    }
    return GlobBox{minX, minY, maxX, maxY};
}

// Fills from the start pixel q and files the glob; returns 1 when it was rejected (its
// pixels are erased from the mask, the grid and the bits), else 0.
template <bool Framed> int takeGlob(Vistel& v, const FillArea& area, MaskBits& bits, int q, int id)
{
    const int count = fillArea<Framed>(area, q, v.fillStackX, v.globMemberX);
    v.globMemberCount = count;
    if (rejected(v, count)) {
        // Stores may alias any field, so the loop keeps its own copies.
        const int* const members = v.globMemberX;
        unsigned char* const mask = v.globsImg;
        unsigned char* const bytes = area.bytes;
        const int w = v.imgWidth;
        for (int k = 0; k < count; ++k) {
            const int py = area.y(members[k]), px = area.x(members[k], py);
            mask[py * w + px] = 0;
            bytes[members[k]] = 0;
            bits.erase(px, py);
        }
        return 1;
    }
    const int total = v.globPixelTotal;
    const std::size_t n = static_cast<std::size_t>(v.imgWidth) * std::size_t(v.imgHeight);
    const GlobBox box = static_cast<std::size_t>(total) + count <= recordLimitForIds(n)
        ? fileMembers<Framed, true>(v, area, total, count, id)
        : fileMembers<Framed, false>(v, area, total, count, id);
    GlobPixel* const out = v.globPixelsBuf + total;
    // A glob of one pixel carries 3: first and last at once.
    out[0].marker = 1;
    out[count - 1].marker |= 2;
    v.globPixelTotal = total + count;
    v.globBoxesBuf[v.globTotal] = box;
    v.globTotal += 1;
    return 0;
}

// Files a glob of the one pixel at (x, y), index q, that has no free pixel left, up, down
// or right, so that a fill would take nothing: returns 1 when it was rejected (the mask,
// the grid and the bits changed), else 0. It is not marked taken, as no later fill can
// reach it. Inlined into the scan: a speckled mask has as many of these as pixels.
inline __attribute__((always_inline)) int takeLone(
    Vistel& v, const FillArea& area, MaskBits& bits, int x, int y, int q, int id)
{
    v.globMemberX[0] = q;
    v.globMemberCount = 1;
    const int p = y * v.imgWidth + x;
    if (rejected(v, 1)) {
        v.globsImg[p] = 0;
        area.bytes[q] = 0;
        bits.erase(x, y);
        return 1;
    }
    v.globIds[p] = id;
    const std::size_t n =
        static_cast<std::size_t>(v.imgWidth) * static_cast<std::size_t>(v.imgHeight);
    if (static_cast<std::size_t>(v.globPixelTotal) < recordLimitForIds(n))
        v.fillStackY[v.globPixelTotal] = p;
    v.globPixelsBuf[v.globPixelTotal] = GlobPixel{x, y, 3};
    v.globPixelTotal += 1;
    v.globBoxesBuf[v.globTotal] = GlobBox{x, y, x, y};
    v.globTotal += 1;
    return 0;
}

//------------------------------------------------------------------------------------------
// Where the last pass wrote ids
//------------------------------------------------------------------------------------------
// Notes the rows that the accepted globs' boxes cover: every pixel they took is in one.
// The globs come in scan order, so most follow one another with the same first row: for
// each first row the last row reached, then one sweep down the rows.
void noteRows(Vistel& v)
{
    const int h = v.imgHeight;
    int* const rows = v.workspace->rowTouched;
    for (int y = 0; y < h; ++y) rows[y] = -1;
    int first = -1, reach = -1;
    for (int g = 0; g < v.globTotal; ++g) {
        const GlobBox& b = v.globBoxesBuf[g];
        if (b.minY != first) {
            if (first >= 0 && reach > rows[first]) rows[first] = reach;
            first = b.minY;
            reach = b.maxY;
        } else if (b.maxY > reach) {
            reach = b.maxY;
        }
    }
    if (first >= 0 && reach > rows[first]) rows[first] = reach;
    // From here on rows[y] is 1 for a row some box covers, else 0.
    reach = -1;
    for (int y = 0; y < h; ++y) {
        if (rows[y] > reach) reach = rows[y];
        rows[y] = y <= reach ? 1 : 0;
    }
}

// Clears the id map: at the recorded pixels of the previous pass while they are few, else
// over the rows it noted, otherwise (after a lone fill, at the start) every entry.
void clearGlobIds(Vistel& v)
{
    const int w = v.imgWidth, h = v.imgHeight;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const Workspace& work = *v.workspace;
    int* const ids = v.globIds;
    if (work.idsRecorded && static_cast<std::size_t>(work.recordTotal) <= recordLimitForIds(n)) {
        const int* const record = v.fillStackY;
        for (int i = 0; i < work.recordTotal; ++i)
            if (static_cast<std::size_t>(static_cast<unsigned>(record[i])) < n) ids[record[i]] = 0;
        return;
    }
    if (work.idsRecorded && work.rowsNoted) {
        for (int y = 0; y < h; ++y)
            if (work.rowTouched[y])
                std::memset(
                    ids + static_cast<std::ptrdiff_t>(y) * w, 0, sizeof(int) * std::size_t(w));
        return;
    }
    std::memset(ids, 0, n * sizeof(int));
}

//------------------------------------------------------------------------------------------
// The mask as bits, the grid and the restoring sweep: wide loops, one definition each for
// processors with SSE2 (and AVX2 where the processor has it) and for the others
//------------------------------------------------------------------------------------------
// The bits of one row, 64 pixels to a word, pixel x at bit x % 64 of word x / 64: 1 where
// the byte is 255; bits past the row's end are 0. Returns false when the row holds a byte
// other than 0 and 255.
using RowBits = bool (*)(const unsigned char* row, int w, std::uint64_t* bits);

// Bits of pixels from..w-1, one at a time, into words holding 0 there.
inline bool rowBitsTail(const unsigned char* row, int from, int w, std::uint64_t* bits)
{
    bool binary = true;
    for (int x = from; x < w; ++x) {
        if (row[x] == 255) bits[x >> 6] |= std::uint64_t(1) << (x & 63);
        binary = binary && (row[x] == 0 || row[x] == 255);
    }
    return binary;
}

// A row of the grid: 255 where the mask row's byte is 255, else 0.
inline void gridRow(const unsigned char* row, int w, unsigned char* out)
{
    for (int x = 0; x < w; ++x) out[x] = row[x] == 255 ? 255 : 0;
}

#if defined(__SSE2__)

// Sets every selected byte of the n bytes from p (any byte but 0, in a mask the pass
// marked) to 255.
void restoreRun(unsigned char* p, std::size_t n)
{
    std::size_t i = 0;
    const __m128i zero = _mm_setzero_si128(), ff = _mm_set1_epi8(-1);
    for (; i + 16 <= n; i += 16) {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(q, _mm_xor_si128(_mm_cmpeq_epi8(_mm_loadu_si128(q), zero), ff));
    }
    for (; i < n; ++i) p[i] = p[i] ? 255 : 0;
}

bool rowBitsSse2(const unsigned char* row, int w, std::uint64_t* bits)
{
    bits[(w - 1) >> 6] = 0;
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(bits);
    // Plus 1, a 0 or 255 byte becomes 1 or 0, any other byte 2 or more.
    const __m128i ff = _mm_set1_epi8(-1), one = _mm_set1_epi8(1);
    __m128i most = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        most = _mm_max_epu8(most, _mm_add_epi8(b, one));
        const std::uint16_t set =
            static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, ff)));
        std::memcpy(bytes + (x >> 3), &set, sizeof set); // the words are little-endian
    }
    const bool binary = rowBitsTail(row, x, w, bits);
    return binary && _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(most, one), one)) == 0xFFFF;
}

__attribute__((target("avx2"))) bool rowBitsAvx2(
    const unsigned char* row, int w, std::uint64_t* bits)
{
    bits[(w - 1) >> 6] = 0;
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(bits);
    const __m256i ff = _mm256_set1_epi8(-1), one = _mm256_set1_epi8(1);
    __m256i most = _mm256_setzero_si256();
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        most = _mm256_max_epu8(most, _mm256_add_epi8(b, one));
        const std::uint32_t set =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, ff)));
        std::memcpy(bytes + (x >> 3), &set, sizeof set);
    }
    const bool binary = rowBitsTail(row, x, w, bits);
    return binary && _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(most, one), one)) == -1;
}

RowBits rowBitsFunction() { return vistel_pipeline::avx2Available() ? rowBitsAvx2 : rowBitsSse2; }

// Bit j: byte j of the 64 from p on has bit 0 set (is free).
inline std::uint64_t freeBits(const unsigned char* p)
{
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        bits |= std::uint64_t(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(b, 7))))
            << (16 * k);
    }
    return bits;
}

#else

void restoreRun(unsigned char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) p[i] = p[i] ? 255 : 0;
}

bool rowBitsPlain(const unsigned char* row, int w, std::uint64_t* bits)
{
    for (int k = 0; k <= (w - 1) >> 6; ++k) bits[k] = 0;
    return rowBitsTail(row, 0, w, bits);
}

RowBits rowBitsFunction() { return rowBitsPlain; }

inline std::uint64_t freeBits(const unsigned char* p)
{
    std::uint64_t bits = 0;
    for (int j = 0; j < 64; ++j) bits |= std::uint64_t(p[j] & kFree) << j;
    return bits;
}

#endif

// Makes the bits of every row; returns true when the mask holds only 0 and 255.
bool makeBits(const unsigned char* mask, int w, int h, MaskBits& bits)
{
    const RowBits rowBits = rowBitsFunction();
    bool binary = true;
    for (int y = 0; y < h; ++y)
        binary = rowBits(mask + std::size_t(y) * std::size_t(w), w, bits.row(y)) && binary;
    return binary;
}

// Flags the selected pixels on the border of a mask of only 0 and 255 (kBorder), or gives
// them back their 255.
void markBorder(unsigned char* mask, int w, int h, unsigned char selected)
{
    const auto set = [&](std::size_t p) { mask[p] = mask[p] ? selected : 0; };
    for (int x = 0; x < w; ++x) {
        set(std::size_t(x));
        set(std::size_t(h - 1) * std::size_t(w) + std::size_t(x));
    }
    for (int y = 1; y < h - 1; ++y) {
        set(std::size_t(y) * std::size_t(w));
        set(std::size_t(y) * std::size_t(w) + std::size_t(w - 1));
    }
}

// Ends a pass on the mask: the taken pixels and the border get back their 255. Through the
// record when it is short, else over the rows the globs' boxes cover (noteRows) or, without
// them, over the whole mask.
void restoreMask(Vistel& v, bool rowsNoted)
{
    // Byte stores may alias any field, so the loops keep their own copies.
    unsigned char* const mask = v.globsImg;
    const int h = v.imgHeight;
    const std::size_t w = static_cast<std::size_t>(v.imgWidth);
    const std::size_t n = w * static_cast<std::size_t>(h);
    markBorder(mask, static_cast<int>(w), h, 255);
    if (rowsNoted) {
        const int* const rows = v.workspace->rowTouched;
        for (int y = 0; y < h; ++y)
            if (rows[y]) restoreRun(mask + y * w, w);
        return;
    }
    if (static_cast<std::size_t>(v.globPixelTotal) > recordLimitForMask(n)) {
        restoreRun(mask, n);
        return;
    }
    const int* const record = v.fillStackY;
    const int total = v.globPixelTotal;
    for (int i = 0; i < total; ++i) mask[record[i]] = 255;
}

//------------------------------------------------------------------------------------------
// The scan
//------------------------------------------------------------------------------------------
// Scans one row, starting a glob at every pixel that is selected, free and an edge pixel
// at the moment the scan reaches it. A rejected glob changes the mask, so the scan looks
// again from the pixel after the one that started it.
template <bool Framed>
void scanRow(Vistel& v, const FillArea& area, int y, int& counter, MaskBits& bits)
{
    const unsigned char* const f = area.bytes;
    const std::ptrdiff_t s = area.stride;
    const int rowStart = area.index(0, y);
    const int w = area.w;
    const bool borderRow = y == 0 || y == area.h - 1;
    // A start away from the border: a glob of one pixel when no neighbour it could take is
    // free. On the mask's border the fill looks at the neighbours that are there.
    const auto start = [&](int x) {
        const int q = rowStart + x;
        if (!Framed && (borderRow || x == 0 || x == w - 1))
            return takeGlob<Framed>(v, area, bits, q, ++counter);
        const unsigned char* const c = f + q;
        if (((c[-1] | c[1] | c[-s] | c[s]) & kFree) == 0)
            return takeLone(v, area, bits, x, y, q, ++counter);
        return takeGlob<Framed>(v, area, bits, q, ++counter);
    };
    // Bits of the pixels of word k that are free now: fills of earlier rows took some. The
    // grid's 64 bytes may reach past the row into the frame and the next row (or the
    // grid's slack), whose bits no start has; the mask's last row is read byte by byte.
    const std::size_t end = Framed ? ~std::size_t(0) : std::size_t(w) * std::size_t(area.h);
    const auto free = [&](int k) {
        const std::size_t at =
            static_cast<std::size_t>(rowStart) + 64 * static_cast<std::size_t>(k);
        if (Framed || at + 64 <= end) return freeBits(f + at);
        std::uint64_t b = 0;
        for (std::size_t j = 0; at + j < end; ++j) b |= std::uint64_t(f[at + j] & kFree) << j;
        return b;
    };
    std::uint64_t left = 0, mid = bits.column(y, 0);
    for (int k = 0; k < bits.words; ++k) {
        const std::uint64_t right = bits.column(y, k + 1);
        std::uint64_t starts = bits.starts(y, k, left, mid, right);
        left = mid;
        mid = right;
        if (starts == 0) continue;
        starts &= free(k);
        while (starts != 0) {
            const int j = __builtin_ctzll(starts);
            starts &= starts - 1;
            const int x = 64 * k + j;
            // A glob started earlier in this row may have taken the pixel.
            if ((f[rowStart + x] & kFree) == 0) continue;
            if (start(x)) {
                left = bits.column(y, k);
                mid = bits.column(y, k + 1);
                starts = bits.starts(y, k, bits.column(y, k - 1), left, mid) & free(k) &
                    (~std::uint64_t(0) << j << 1);
            }
        }
    }
}

} // namespace

int Vistel::isEdge(int x, int y)
{
    if (y - 1 < 0 || y + 1 >= imgHeight || x - 1 < 0 || x + 1 >= imgWidth) return 1;
    return edgeOfInner(globsImg, static_cast<std::ptrdiff_t>(y) * imgWidth + x, imgWidth);
}

void Vistel::stackFriendlyRecursiveGlobFind(int x0, int y0, int id)
{
    // Ids written outside a pass are in no record of a pass.
    workspace->idsRecorded = false;
    const Packing pk(imgWidth);
    fillOnMask(*this, pk, x0, y0, id);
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
        work.idsRecorded = true;
        work.recordTotal = 0;
        work.rowsNoted = false;
        return;
    }
    clearGlobIds(*this);
    globTotal = 0;
    globPixelTotal = 0;
    int counter = 0;
    MaskBits bits(work.scanBits, imgWidth);
    const bool onMask = makeBits(globsImg, imgWidth, imgHeight, bits);
    if (onMask) {
        markBorder(globsImg, imgWidth, imgHeight, kBorder);
        const FillArea area(globsImg, imgWidth, imgHeight, false);
        for (int y = 0; y < imgHeight; ++y) scanRow<false>(*this, area, y, counter, bits);
    } else {
        const FillArea area(work.grid, imgWidth, imgHeight, true);
        for (int y = 0; y < imgHeight; ++y)
            gridRow(globsImg + std::size_t(y) * std::size_t(imgWidth), imgWidth,
                area.bytes + area.index(0, y));
        for (int y = 0; y < imgHeight; ++y) scanRow<true>(*this, area, y, counter, bits);
    }
    // A long record goes by rows; more globs than rows are taken to reach every row, and
    // the whole mask is swept without noting them.
    const std::size_t n = static_cast<std::size_t>(imgWidth) * static_cast<std::size_t>(imgHeight);
    const std::size_t total = static_cast<std::size_t>(globPixelTotal);
    const bool rows = total > recordLimitForMask(n) && globTotal <= imgHeight;
    if (rows) noteRows(*this);
    if (onMask) restoreMask(*this, rows);
    for (int g = 0; g < globTotal; ++g) {
        const GlobBox& b = globBoxesBuf[g];
        globCentersBuf[g] = GlobCenter{(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2};
    }
    work.idsRecorded = true;
    work.recordTotal = globPixelTotal;
    work.rowsNoted = rows;
}
