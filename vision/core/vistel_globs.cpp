// Glob detection: the edge test, the outline fill and the detection pass.
//
// The pass gives exactly the results of the plain row-by-row scan (same globs, same member
// order, same markers, boxes, centres, ids and mask afterwards); it only gets there faster:
// - one sweep with wide compares (16 or 32 bytes at a time) turns the mask into bits, one
//   per pixel, 1 for 255, and finds whether the mask holds only 0 and 255; the scan then
//   finds the pixels that can start a glob 64 at a time, from an AND of three rows of bits
//   and of their neighbours, so runs without a selected pixel and the inside of regions cost
//   a few operations per 64 pixels;
// - the fill keeps a pixel as one int, y above x in as many bits as the width needs, tests
//   a pixel's eight neighbours with three word loads, takes neighbours without branches and
//   picks the next pixel in registers rather than through its stack;
// - on a mask of only 0 and 255, after a pass that filled some of it, taken pixels are
//   marked in the mask itself, so the fill reads one byte per pixel;
// - a start with no selected pixel left, up, down or right is filed as a glob of one pixel
//   without a fill;
// - the pass records where it wrote ids (the index of each pixel of its glob pixel list, in
//   fillStackY), so the next pass clears only those entries while they are few, else only
//   the rows its globs' boxes cover (all rows when its globs outnumber them); a marked pass
//   likewise restores its mask through the record or over those rows.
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

// Four mask bytes from p on, as one little-endian word.
inline std::uint32_t word(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

//------------------------------------------------------------------------------------------
// The outline fill. Unmarked: a pixel is free when its id is 0 and its mask byte 255, and
// taking it writes the id; a popped pixel is an edge pixel when a neighbour's mask byte
// differs from its own. Marked (a mask of only 0 and 255 with the taken pixels at 254):
// free means 255, taking writes 254, visiting writes the id, and an edge pixel has a
// neighbour at 0.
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

// Fills from (x0, y0), depth first: visit the last pixel pushed; when it is an edge pixel,
// push and take its free selected neighbours left, up, down, right. Leaves the members
// packed in globMemberX and their number in globMemberCount.
template <bool Marked> void fill(Vistel& v, const Packing& pk, int x0, int y0, int id)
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
    const int roomy = w * h - 4; // below this count four more members fit
    // The word loads of the edge test reach 2 bytes right of the pixel in the row below: past
    // the mask for the last inner pixel, which takes the careful path.
    const std::ptrdiff_t lastWordPixel = static_cast<std::ptrdiff_t>(w) * h - w - 3;
    int count = 1, top = 0; // the stack holds the pixels taken and not yet visited
    int xy = members[0] = pk.pack(x0, y0);
    const std::ptrdiff_t seed = static_cast<std::ptrdiff_t>(y0) * w + x0;
    if (Marked)
        mask[seed] = kTaken;
    else
        ids[seed] = id;
    for (;;) {
        const int x = xy & xMask, y = xy >> shift;
        const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(y) * w + x;
        if (static_cast<unsigned>(x - 1) < innerW && static_cast<unsigned>(y - 1) < innerH &&
            count <= roomy && p <= lastWordPixel && (Marked || mask[p] == 255)) {
            // Away from the border with room left. The next pixel is the last one this one
            // pushes, or else the stack's top before it pushes; the choice is made from
            // registers, not through the stack.
            if (Marked) ids[p] = id;
            const int below = stack[top - (top > 0)];
            // Marked, a neighbour that is not selected is 0 (selected ones are 254 or 255,
            // both with bit 7); unmarked, the pixel is 255 and so must all eight be.
            const std::uint32_t all =
                word(mask + p - w - 1) & word(mask + p - 1) & word(mask + p + w - 1);
            if (Marked ? (all & 0x808080u) == 0x808080u : (all & 0xFFFFFFu) == 0xFFFFFFu) {
                // Not an edge pixel: it takes nothing.
                if (top == 0) break;
                --top;
                xy = below;
                continue;
            }
            // Every neighbour is read before any is written, every slot is written, and the
            // counts advance only for the pixels taken, in the order left, up, down, right.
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
            int next = below;
            next = tl ? xy - 1 : next;
            next = tu ? xy - row : next;
            next = td ? xy + row : next;
            next = tr ? xy + 1 : next;
            if (top == 0) break;
            --top;
            xy = next;
            continue;
        }
        // On the border (every border pixel is an edge pixel), near the end of the list or
        // of the mask, or a seed that is not 255.
        if (Marked) ids[p] = id;
        if (!(x > 0 && y > 0 && x < w - 1 && y < h - 1 && !edgeOfInner<Marked>(mask, p, w))) {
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
        if (top == 0) break;
        xy = stack[--top];
    }
    v.globMemberCount = count;
}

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

// Writes the records of an accepted glob's members from index `total` of the glob pixel
// list on (markers 0), and the record of ids when Recording; returns their box.
template <bool Recording> GlobBox fileMembers(Vistel& v, const Packing& pk, int total, int count)
{
    // Byte stores may alias any field, so the loop keeps its own copies.
    const int* const members = v.globMemberX;
    const int shift = pk.shift, xMask = pk.xMask, w = v.imgWidth;
    GlobPixel* const out = v.globPixelsBuf + total;
    int* const record = v.fillStackY + total;
    int minX = members[0] & xMask, maxX = minX, minY = members[0] >> shift, maxY = minY;
    for (int k = 0; k < count; ++k) {
        const int px = members[k] & xMask, py = members[k] >> shift;
        const int p = py * w + px;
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

// Fills from a start pixel and files the glob; returns 1 when it was rejected (the mask
// changed), else 0. One loop over the packed members erases a rejected glob (mask and ids)
// or, for an accepted one, writes its records, box and, while the record is short enough
// to be followed, the record of ids.
template <bool Marked> int takeGlob(Vistel& v, const Packing& pk, int x, int y, int id)
{
    fill<Marked>(v, pk, x, y, id);
    // Byte stores may alias any field, so the loops keep their own copies.
    const int count = v.globMemberCount;
    v.workspace->filled += count;
    const int* const members = v.globMemberX;
    const int shift = pk.shift, xMask = pk.xMask;
    const std::ptrdiff_t w = v.imgWidth;
    unsigned char* const mask = v.globsImg;
    int* const ids = v.globIds;
    if (rejected(v, count)) {
        for (int k = 0; k < count; ++k) {
            const std::ptrdiff_t p = (members[k] >> shift) * w + (members[k] & xMask);
            mask[p] = 0;
            ids[p] = 0;
        }
        return 1;
    }
    const int total = v.globPixelTotal;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(v.imgHeight);
    const GlobBox box = static_cast<std::size_t>(total) + count <= recordLimitForIds(n)
        ? fileMembers<true>(v, pk, total, count)
        : fileMembers<false>(v, pk, total, count);
    GlobPixel* const out = v.globPixelsBuf + total;
    // A glob of one pixel carries 3: first and last at once.
    out[0].marker = 1;
    out[count - 1].marker |= 2;
    v.globPixelTotal = total + count;
    v.globBoxesBuf[v.globTotal] = box;
    v.globTotal += 1;
    return 0;
}

// Files a glob of the one pixel at (x, y), away from the border, that has no selected
// neighbour left, up, down or right, so that a fill would take nothing: returns 1 when it
// was rejected (the mask changed), else 0. Its mask byte stays 255 in a marked pass, as no
// later fill can reach it and the pass ends by setting its recorded pixels to 255. Inlined
// into the scan: a speckled mask has as many of these as pixels.
template <bool Marked>
inline __attribute__((always_inline)) int takeLone(
    Vistel& v, const Packing& pk, int x, int y, int id)
{
    Workspace& work = *v.workspace;
    work.filled += 1;
    v.globMemberX[0] = pk.pack(x, y);
    v.globMemberCount = 1;
    const int p = y * v.imgWidth + x;
    if (rejected(v, 1)) {
        v.globsImg[p] = 0;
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
// Where the last pass wrote ids, and the mask's marks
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
// The mask as bits, and the restoring sweep: wide loops, one definition each for processors
// with SSE2 (and AVX2 where the processor has it) and for the others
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

#if defined(__SSE2__)

// Sets every kTaken byte of the n bytes from p to 255.
void restoreRun(unsigned char* p, std::size_t n)
{
    std::size_t i = 0;
    const __m128i taken = _mm_set1_epi8(static_cast<char>(kTaken));
    for (; i + 16 <= n; i += 16) {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        const __m128i b = _mm_loadu_si128(q);
        _mm_storeu_si128(q, _mm_or_si128(b, _mm_cmpeq_epi8(b, taken)));
    }
    for (; i < n; ++i)
        if (p[i] == kTaken) p[i] = 255;
}

template <bool Check> bool rowBitsSse2(const unsigned char* row, int w, std::uint64_t* bits)
{
    bits[(w - 1) >> 6] = 0;
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(bits);
    // Plus 1, a 0 or 255 byte becomes 1 or 0, any other byte 2 or more.
    const __m128i ff = _mm_set1_epi8(-1), one = _mm_set1_epi8(1);
    __m128i most = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        if (Check) most = _mm_max_epu8(most, _mm_add_epi8(b, one));
        const std::uint16_t set =
            static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, ff)));
        std::memcpy(bytes + (x >> 3), &set, sizeof set); // the words are little-endian
    }
    const bool binary = rowBitsTail(row, x, w, bits);
    return Check && binary &&
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(most, one), one)) == 0xFFFF;
}

template <bool Check>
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
        if (Check) most = _mm256_max_epu8(most, _mm256_add_epi8(b, one));
        const std::uint32_t set =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, ff)));
        std::memcpy(bytes + (x >> 3), &set, sizeof set);
    }
    const bool binary = rowBitsTail(row, x, w, bits);
    return Check && binary &&
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(most, one), one)) == -1;
}

template <bool Check> RowBits rowBitsFunction()
{
    return vistel_pipeline::avx2Available() ? rowBitsAvx2<Check> : rowBitsSse2<Check>;
}

// Bit j: byte j of the 64 from p on is 255.
inline std::uint64_t bits255(const unsigned char* p)
{
    const __m128i ff = _mm_set1_epi8(-1);
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        bits |= std::uint64_t(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, ff))))
            << (16 * k);
    }
    return bits;
}

#else

void restoreRun(unsigned char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] == kTaken) p[i] = 255;
}

bool rowBitsPlain(const unsigned char* row, int w, std::uint64_t* bits)
{
    for (int k = 0; k <= (w - 1) >> 6; ++k) bits[k] = 0;
    return rowBitsTail(row, 0, w, bits);
}

template <bool Check> RowBits rowBitsFunction() { return rowBitsPlain; }

inline std::uint64_t bits255(const unsigned char* p)
{
    std::uint64_t bits = 0;
    for (int j = 0; j < 64; ++j) bits |= std::uint64_t(p[j] == 255) << j;
    return bits;
}

#endif

// Ends a marked pass: the taken pixels, kTaken in the mask, get back their 255. Through the
// record when it is short, else over the rows the globs' boxes cover (noteRows) or, without
// them, over the whole mask.
void restoreTaken(Vistel& v, bool rowsNoted)
{
    // Byte stores may alias any field, so the loops keep their own copies.
    unsigned char* const mask = v.globsImg;
    const std::size_t w = static_cast<std::size_t>(v.imgWidth);
    const std::size_t n = w * static_cast<std::size_t>(v.imgHeight);
    if (rowsNoted) {
        const int* const rows = v.workspace->rowTouched;
        for (int y = 0; y < v.imgHeight; ++y)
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
// The mask as bits (RowBits) for the scan: a bit is 1 for a pixel that counts as selected in
// the edge test (255; in a marked pass 254 too, and fills only turn 255 into 254) and 0 for
// the others. Each row has a zero word before and after it and there is a row of zeros above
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
    // Makes the bits of every row; with Check, returns true when the mask holds only 0 and
    // 255 (without, false).
    template <bool Check> bool make(const unsigned char* mask, int w, int h)
    {
        const RowBits rowBits = rowBitsFunction<Check>();
        bool binary = Check;
        for (int y = 0; y < h; ++y)
            binary = rowBits(mask + std::size_t(y) * std::size_t(w), w, row0 + y * step) && binary;
        return binary;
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
    // The members of the glob just rejected are no longer selected.
    void erase(const Vistel& v, const Packing& pk)
    {
        for (int k = 0; k < v.globMemberCount; ++k) {
            const int xy = v.globMemberX[k], x = pk.x(xy);
            row(pk.y(xy))[x >> 6] &= ~(std::uint64_t(1) << (x & 63));
        }
    }
};

// Scans one row, starting a glob at every pixel that is selected, free and an edge pixel
// at the moment the scan reaches it. A rejected glob changes the mask, so the scan looks
// again from the pixel after the one that started it.
template <bool Marked>
void scanRow(Vistel& v, const Packing& pk, int y, int& counter, MaskBits& bits)
{
    const int w = v.imgWidth, h = v.imgHeight;
    const unsigned char* mask = v.globsImg;
    const int* ids = v.globIds;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * w;
    const bool borderRow = y == 0 || y == h - 1;
    const auto isFree = [&](int x) {
        return mask[row + x] == 255 && (Marked || ids[row + x] == 0);
    };
    // A start away from the border: a glob of one pixel when no neighbour it could take is
    // selected. Every border pixel is an edge pixel, and its start takes the fill.
    const auto start = [&](int x) {
        if (borderRow || x == 0 || x == w - 1) return takeGlob<Marked>(v, pk, x, y, ++counter);
        const unsigned char* m = mask + row + x;
        if ((m[-1] != 255) & (m[1] != 255) & (m[-w] != 255) & (m[w] != 255))
            return takeLone<Marked>(v, pk, x, y, ++counter);
        return takeGlob<Marked>(v, pk, x, y, ++counter);
    };
    // Bits of the pixels of word k that are 255 now: fills of earlier rows took some.
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const auto free255 = [&](int k) {
        const std::size_t at = static_cast<std::size_t>(row) + 64 * static_cast<std::size_t>(k);
        if (at + 64 <= n) return bits255(mask + at);
        std::uint64_t b = 0;
        for (std::size_t j = 0; at + j < n; ++j) b |= std::uint64_t(mask[at + j] == 255) << j;
        return b;
    };
    std::uint64_t left = 0, mid = bits.column(y, 0);
    for (int k = 0; k < bits.words; ++k) {
        const std::uint64_t right = bits.column(y, k + 1);
        std::uint64_t starts = bits.starts(y, k, left, mid, right);
        left = mid;
        mid = right;
        if (starts == 0) continue;
        starts &= free255(k);
        while (starts != 0) {
            const int j = __builtin_ctzll(starts);
            starts &= starts - 1;
            const int x = 64 * k + j;
            // A glob started earlier in this row may have taken the pixel.
            if (!isFree(x)) continue;
            if (start(x)) {
                bits.erase(v, pk);
                left = bits.column(y, k);
                mid = bits.column(y, k + 1);
                starts = bits.starts(y, k, bits.column(y, k - 1), left, mid) & free255(k) &
                    (~std::uint64_t(0) << j << 1);
            }
        }
    }
}

} // namespace

int Vistel::isEdge(int x, int y)
{
    if (y - 1 < 0 || y + 1 >= imgHeight || x - 1 < 0 || x + 1 >= imgWidth) return 1;
    return edgeOfInner<false>(globsImg, static_cast<std::ptrdiff_t>(y) * imgWidth + x, imgWidth);
}

void Vistel::stackFriendlyRecursiveGlobFind(int x0, int y0, int id)
{
    // Ids written outside a pass are in no record of a pass.
    workspace->idsRecorded = false;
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
        work.idsRecorded = true;
        work.recordTotal = 0;
        work.rowsNoted = false;
        return;
    }
    clearGlobIds(*this);
    globTotal = 0;
    globPixelTotal = 0;
    int counter = 0;
    const Packing pk(imgWidth);
    const std::size_t n = static_cast<std::size_t>(imgWidth) * static_cast<std::size_t>(imgHeight);
    // Marking (with its restoring loop) pays off once more than about one pixel in 128 gets
    // filled; the last pass is the guide.
    MaskBits bits(work.scanBits, imgWidth);
    const bool dense = static_cast<std::size_t>(work.filled) > n / 128;
    const bool marked = dense ? bits.make<true>(globsImg, imgWidth, imgHeight)
                              : bits.make<false>(globsImg, imgWidth, imgHeight);
    work.filled = 0;
    if (marked)
        for (int y = 0; y < imgHeight; ++y) scanRow<true>(*this, pk, y, counter, bits);
    else
        for (int y = 0; y < imgHeight; ++y) scanRow<false>(*this, pk, y, counter, bits);
    // A long record goes by rows; more globs than rows are taken to reach every row, and
    // the whole mask is swept without noting them.
    const std::size_t total = static_cast<std::size_t>(globPixelTotal);
    const bool rows = total > recordLimitForMask(n) && globTotal <= imgHeight;
    if (rows) noteRows(*this);
    if (marked) restoreTaken(*this, rows);
    for (int g = 0; g < globTotal; ++g) {
        const GlobBox& b = globBoxesBuf[g];
        globCentersBuf[g] = GlobCenter{(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2};
    }
    work.idsRecorded = true;
    work.recordTotal = globPixelTotal;
    work.rowsNoted = rows;
}
