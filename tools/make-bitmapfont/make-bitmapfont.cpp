// make-bitmapfont: renders a TrueType font with FreeType into a bitmap font directory that
// BitmapFont::open (support/text.h) reads: 256 RAW grey glyph files and the kerning file.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "option_reader.h"

static const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
static const int kDefaultSize = 64;
static const int kMinSize = 4;
// parseSize accepts both limits. At 1024 the cells alone take 256 * 1024 * 1024 bytes, 256 MiB,
// because all glyphs are held in memory until they are written.
static const int kMaxSize = 1024;

// The arguments at the end fill the text's placeholders in order: default font, smallest, largest
// and default size. A placeholder moved in the text needs its argument moved too.
static void usage(FILE* to)
{
    std::fprintf(to,
        "usage: make-bitmapfont [--font FILE] [--size PIXELS] [--baseline] OUTDIR\n"
        "\n"
        "Renders a TrueType (or other FreeType) font into the bitmap font directory OUTDIR,\n"
        "created if missing, for BitmapFont::open(OUTDIR, PIXELS):\n"
        "  0.raw .. 255.raw  one glyph per character code (codes are Latin-1, U+0000..U+00FF),\n"
        "                    PIXELS x PIXELS bytes each, top row first, ink on paper:\n"
        "                    255 = empty, 0 = full ink, 255 - coverage between. The loader turns\n"
        "                    grey g into colour 255-g and alpha g/8, so with the host's blending\n"
        "                    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR) paper leaves the\n"
        "                    picture alone and ink darkens it (dark text on a light ground);\n"
        "                    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR) gives light text in the\n"
        "                    current colour on a dark ground.\n"
        "  kerning.raw       text: offsetX offsetY, then 256 advances in 1/1240 of a glyph cell\n"
        "                    (the font's hinted advance widths at this size).\n"
        "\n"
        "The font is scaled so that its ascender and descender fit the cell; the baseline sits\n"
        "at the ascender's height below the top of the cell, and glyph parts outside the cell\n"
        "are cut off. Control codes (0-31, 127-159) and characters the font lacks get an empty\n"
        "cell and advance 0.\n"
        "Glyphs that reach left of their pen position (J, T, j in DejaVu Sans) get a left margin\n"
        "of a few columns in every cell (at most 1/8 of it), and offsetX = 255 - 255 * margin /\n"
        "PIXELS moves the pen back by it, so drawString's origin is the pen's start. offsetY is\n"
        "255 (origin at the top of the cell), or with --baseline 255 - 255 * baseline / PIXELS\n"
        "(origin on the baseline).\n"
        "\n"
        "  --font FILE     font file (default %s)\n"
        "  --size PIXELS   glyph cell size, %d..%d (default %d)\n"
        "  --baseline      origin on the baseline, not at the top of the cell\n"
        "  --help          show this help and exit (also -h)\n"
        "  --version       show the version and exit\n"
        "\n"
        "All glyphs are rendered before anything is written; each file is written to a temporary\n"
        "name and renamed, kerning.raw last. Prints the pixels per em, the baseline row and how\n"
        "many glyphs lost ink at the cell's edge.\n"
        "\n"
        "Exit status 0 on success, 1 on an error (message on standard error), 2 on bad usage.\n",
        kDefaultFont, kMinSize, kMaxSize, kDefaultSize);
}

// The result of renderFont, from which main writes the files. It must be passed in freshly
// constructed, since renderFont raises margin and cut from their present values and does not reset
// them.
struct Font {
    std::vector<unsigned char> cells; // 256 cells of size * size bytes
    float advances[256] = {};         // in 1/1240 of a cell
    int ppem = 0;
    int baseline = 0; // row of the baseline from the top of the cell
    int margin = 0;   // columns left of the pen kept in every cell
    int cut = 0;      // glyphs with ink outside their cell
};

// Changes *out only on success, so a refused text leaves the caller's size as it was.
static bool parseSize(const char* s, int* out)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise look like a bad number.
    errno = 0;
    long v = std::strtol(s, &end, 10);
    // end == s catches text without digits, *end anything after the number, as in 64px. The range
    // is checked while v is still a long, so the cast to int cannot lose anything.
    if (errno || end == s || *end || v < kMinSize || v > kMaxSize) return false;
    *out = static_cast<int>(v);
    return true;
}

// Sets the largest pixel size at which ascender plus descender fit in `size` rows.
static bool fitFace(FT_Face face, int size, int* ppem, int* baseline)
{
    // The descender is negative below the baseline, so the difference is the full height in font
    // units. It is a divisor in the next step and must be positive.
    if (!FT_IS_SCALABLE(face) || face->ascender - face->descender <= 0) return false;
    // A first guess from the unrounded design metrics. With size 64, 2048 units per em, ascender
    // 1901 and descender -483 it is floor(64 * 2048 / 2384) = 54.
    int p = static_cast<int>(
        std::floor(double(size) * face->units_per_EM / (face->ascender - face->descender)));
    // Rounding each part up to whole rows can need a row more than the guess allows, so the size
    // goes down until both fit.
    for (; p >= 1; p--) {
        if (FT_Set_Pixel_Sizes(face, 0, p)) return false;
        // Scaled metrics are in 1/64 pixel, and adding 63 before the shift rounds up: 3201 (just
        // over 50 pixels) becomes 51. In the example above, about 50.1 and 12.7 rows become 51 and
        // 13, which just fill the 64.
        long asc = (face->size->metrics.ascender + 63) >> 6;
        long desc = (-face->size->metrics.descender + 63) >> 6;
        if (asc + desc <= size) {
            *ppem = p;
            *baseline = static_cast<int>(asc);
            return true;
        }
    }
    return false;
}

// Copies a rendered glyph into its cell as 255 - coverage, clipped to the cell; false when
// some ink fell outside.
static bool drawGlyph(const FT_GlyphSlot g, int size, int margin, int baseline, unsigned char* cell)
{
    const FT_Bitmap& b = g->bitmap;
    // Bitmaps in another pixel mode are not copied: the cell stays empty and the glyph does not
    // count as cut.
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY) return true;
    bool whole = true;
    // Grey values run from 0 to num_grays - 1, so the usual 256 levels give 255 and the scaling
    // below changes nothing. The fallback keeps the divisor from being 0.
    int levels = b.num_grays > 1 ? b.num_grays - 1 : 255;
    for (unsigned r = 0; r < b.rows; r++) {
        // bitmap_top counts rows upwards from the baseline to the top of the bitmap: with the
        // baseline at row 51 and bitmap_top 47, the first bitmap row lands in cell row 4.
        int y = baseline - g->bitmap_top + static_cast<int>(r);
        // With a negative pitch the rows are taken as stored bottom up, so the top row is the last
        // one in the buffer.
        const unsigned char* row = b.pitch >= 0
            ? b.buffer + size_t(r) * b.pitch
            : b.buffer + size_t(b.rows - 1 - r) * size_t(-b.pitch);
        for (unsigned c = 0; c < b.width; c++) {
            int x = margin + g->bitmap_left + static_cast<int>(c);
            // Positions are signed, so ink left of the cell or above it is caught as well. Blank
            // pixels outside do not make a glyph count as cut.
            if (x < 0 || x >= size || y < 0 || y >= size) {
                if (row[c] != 0) whole = false;
                continue;
            }
            int coverage = row[c] * 255 / levels;
            cell[size_t(y) * size + x] = static_cast<unsigned char>(255 - coverage);
        }
    }
    return whole;
}

// Goes through the characters twice: first to find the margin that all cells share, then to draw.
// The margin has to be final before the first glyph is drawn, because one offsetX serves the whole
// font. Failures are reported here, so the caller only has to return.
static bool renderFont(const char* path, int size, Font* font)
{
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) {
        std::fprintf(stderr, "make-bitmapfont: cannot start FreeType\n");
        return false;
    }
    FT_Face face;
    if (FT_New_Face(lib, path, 0, &face)) {
        std::fprintf(stderr, "make-bitmapfont: cannot read the font file %s\n", path);
        FT_Done_FreeType(lib);
        return false;
    }
    // Also leaves the chosen pixel size set on the face, which the glyph loads below rely on. On
    // failure ok skips both loops, and control still reaches the clean-up at the end.
    bool ok = fitFace(face, size, &font->ppem, &font->baseline);
    if (!ok)
        std::fprintf(stderr, "make-bitmapfont: %s has no scalable outlines that fit %d pixels\n",
            path, size);
    // Every cell starts as paper, so characters skipped below need no drawing to come out empty.
    font->cells.assign(size_t(256) * size * size, 255);
    // Glyphs that reach left of the pen (J, T, j in DejaVu Sans) need a margin in every cell;
    // offsetX moves the pen back by it.
    for (int ch = 32; ok && ch < 256; ch++) {
        // Latin-1 codes equal the first 256 Unicode code points, so ch is looked up unchanged.
        // Index 0 stands for a character the font lacks.
        FT_UInt index = FT_Get_Char_Index(face, ch);
        if (index == 0 || (ch >= 127 && ch < 160) || FT_Load_Glyph(face, index, FT_LOAD_RENDER))
            continue;
        // bitmap_left is negative when ink starts left of the pen: -3 asks for a margin of 3
        // columns. A bitmap without width, such as a space, asks for none.
        if (face->glyph->bitmap.width > 0)
            font->margin = std::max(font->margin, -face->glyph->bitmap_left);
    }
    // At size 64 the margin is at most 8 columns, below size 8 it is 0. Ink further left is
    // clipped by drawGlyph and counted in cut.
    font->margin = std::min(font->margin, size / 8);
    for (int ch = 0; ok && ch < 256; ch++) {
        font->advances[ch] = 0;
        if (ch < 32 || (ch >= 127 && ch < 160)) continue;
        FT_UInt index = FT_Get_Char_Index(face, ch);
        if (index == 0) continue;
        // A glyph that fails to load is treated like a missing one: empty cell, advance 0.
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER)) continue;
        if (!drawGlyph(face->glyph, size, font->margin, font->baseline,
                &font->cells[size_t(ch) * size * size])) {
            font->cut++;
        }
        // advance.x is in 1/64 pixel. An advance of 40 pixels in a 64 pixel cell is stored as 2560
        // / 64 * 1240 / 64 = 775.
        font->advances[ch] = static_cast<float>(face->glyph->advance.x / 64.0 * 1240.0 / size);
    }
    // The face goes before its library, since FT_Done_FreeType would release the faces still open
    // and leave this handle dangling.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ok;
}

// mkdir -p
static bool makeDirectory(const std::string& dir)
{
    // Stops at each slash and at the end, so a/b/c creates a, then a/b, then a/b/c. Starting at 1
    // passes over the leading slash of an absolute path.
    for (size_t i = 1; i <= dir.size(); i++) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    // EEXIST is also what mkdir gives for a plain file of that name, so the end result is checked
    // to be a directory.
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes the whole file under a temporary name, then renames it into place.
static bool writeFile(
    const std::string& dir, const std::string& name, const void* data, size_t length)
{
    std::string final = dir + "/" + name;
    // The temporary file lies in the target directory, so the rename stays within one file system
    // and replaces an older file in one step.
    std::string temp = dir + "/." + name + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, length, f) == length;
    // fclose stands first so that it runs even after a short write. It also flushes the buffer, so
    // a full disk may show up only here.
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(temp.c_str(), final.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

static std::string kerningText(const Font& font, int offsetX, int offsetY)
{
    std::string text = std::to_string(offsetX) + " " + std::to_string(offsetY) + "\n";
    char number[64];
    for (int ch = 0; ch < 256; ch++) {
        // Every eighth number ends its line (codes 7, 15 and so on to 255), which gives 32 lines
        // of advances.
        std::snprintf(number, sizeof number, "%.3f%c", font.advances[ch], ch % 8 == 7 ? '\n' : ' ');
        text += number;
    }
    return text;
}

int main(int argc, char** argv)
{
    std::string fontPath = kDefaultFont, outDir; // outDir empty: not given
    int size = kDefaultSize;
    bool baselineOrigin = false;
    // Tells the reader which options consume a value. A name added here also needs a branch in the
    // chain below, or it would be accepted and ignored.
    const auto kindOf = [](const std::string& name) {
        if (name == "--font" || name == "-f" || name == "--size" || name == "-s")
            return OptionKind::Valued;
        if (name == "--baseline" || name == "--help" || name == "-h" || name == "--version")
            return OptionKind::Flag;
        return OptionKind::Unknown;
    };
    const auto fail = [](const std::string& why) {
        std::fprintf(stderr, "make-bitmapfont: %s (see make-bitmapfont --help)\n", why.c_str());
        return 2;
    };
    OptionReader reader(std::vector<std::string>(argv, argv + argc));
    while (!reader.done()) {
        const OptionToken t = reader.read(kindOf);
        // Only a known option gets past this switch; the other kinds return or go on to the next
        // token.
        switch (t.type) {
        case OptionToken::Type::Unknown: return fail("unknown option '" + t.name + "'");
        case OptionToken::Type::MissingValue: return fail("option '" + t.name + "' needs a value");
        case OptionToken::Type::ValueNotTaken:
            return fail("option '" + t.name + "' takes no value");
        case OptionToken::Type::Argument:
            if (!outDir.empty()) return fail("one OUTDIR only, not also '" + t.name + "'");
            outDir = t.name;
            // An empty name is refused because an empty outDir means that none was given.
            if (outDir.empty()) return fail("OUTDIR cannot be empty");
            continue;
        case OptionToken::Type::Option: break;
        }
        // Help and version act at once: later arguments are not looked at, while an earlier
        // mistake has already ended the run.
        if (t.name == "--help" || t.name == "-h") {
            usage(stdout);
            return 0;
        } else if (t.name == "--version") {
            std::printf("make-bitmapfont (Vistel %s)\n", VISTEL_VERSION);
            return 0;
        } else if (t.name == "--font" || t.name == "-f") {
            fontPath = t.value;
        } else if (t.name == "--size" || t.name == "-s") {
            if (!parseSize(t.value.c_str(), &size)) {
                std::fprintf(stderr,
                    "make-bitmapfont: the size must be a whole number from %d to %d\n", kMinSize,
                    kMaxSize);
                return 2;
            }
        } else if (t.name == "--baseline") {
            baselineOrigin = true;
        }
    }
    if (outDir.empty()) {
        std::fprintf(stderr, "make-bitmapfont: missing OUTDIR (see make-bitmapfont --help)\n");
        return 2;
    }

    Font font;
    if (!renderFont(fontPath.c_str(), size, &font)) return 1;

    // Trailing slashes are dropped before names are joined on, so out// becomes out; a lone / is
    // kept.
    std::string dir = outDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!makeDirectory(dir)) {
        std::fprintf(stderr, "make-bitmapfont: cannot create the directory %s: %s\n", dir.c_str(),
            std::strerror(errno));
        return 1;
    }
    // Names carry the plain code without padding, so the glyph for A is 65.raw. A failure ends the
    // run at once and leaves the files already renamed in place.
    for (int ch = 0; ch < 256; ch++) {
        std::string name = std::to_string(ch) + ".raw";
        if (!writeFile(dir, name, &font.cells[size_t(ch) * size * size], size_t(size) * size)) {
            std::fprintf(stderr, "make-bitmapfont: cannot write %s/%s: %s\n", dir.c_str(),
                name.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // With size 64 and the baseline at row 51 this is 255 * 13 / 64 = 51.8, rounded to 52.
    int offsetY = baselineOrigin
        ? static_cast<int>(std::lround(255.0 * (1.0 - double(font.baseline) / size)))
        : 255;
    // A margin of 4 columns at size 64 gives 255 - 16 = 239; without a margin it is 255.
    int offsetX = 255 - static_cast<int>(std::lround(255.0 * font.margin / size));
    std::string kerning = kerningText(font, offsetX, offsetY);
    if (!writeFile(dir, "kerning.raw", kerning.data(), kerning.size())) {
        std::fprintf(stderr, "make-bitmapfont: cannot write %s/kerning.raw: %s\n", dir.c_str(),
            std::strerror(errno));
        return 1;
    }
    std::printf("%s: %d x %d glyph cells, %d pixels per em, baseline at row %d, left margin %d, "
                "%d glyphs cut at the cell's edge\n",
        dir.c_str(), size, size, font.ppem, font.baseline, font.margin, font.cut);
    return 0;
}
