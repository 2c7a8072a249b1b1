// make-bitmapfont: the directory it writes loads with BitmapFont, its advances are the font's
// own (asked of FreeType here), and text drawn with it puts each glyph where its advance says.
#include "files.h"
#include "gl_env.h"
#include "text.h"
#include "tmpdir.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <GL/gl.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The tests that run the tool without --font still compare its output with this font's metrics, so
// they rely on it being the tool's default.
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// status is the exit code, or -1 when the pipe could not be opened or the shell did not exit
// normally; out holds standard output alone.
struct ToolRun {
    int status;
    std::string out;
};
ToolRun runTool(const std::string& args)
{
    // The shell splits args, so callers put their own quotes around paths.
    std::string cmd = std::string(MAKE_BITMAPFONT) + " " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ToolRun r{-1, ""};
    if (!p) return r;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

int pixelsPerEm(const std::string& out)
{
    size_t at = out.find(" pixels per em");
    if (at == std::string::npos) return 0;
    // The number lies between the phrase and the space before it: in "x 27 pixels per em" the
    // phrase is found at 4 and the earlier space at 1, so two characters from 2 give 27. A missing
    // phrase gives 0, which fails the caller's lower bound.
    size_t start = out.rfind(' ', at - 1);
    return std::stoi(out.substr(start + 1, at - start - 1));
}

// A number the tool reports after the given words, -1 when missing.
int reported(const std::string& out, const std::string& words)
{
    size_t at = out.find(words + " ");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + words.size() + 1));
}

std::vector<std::string> listDir(const std::string& dir)
{
    std::vector<std::string> names;
    // A directory that cannot be opened gives the same empty list as an empty one.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// The font's own hinted metrics at ppem pixels per em.
struct Metrics {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    explicit Metrics(int ppem)
    {
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, kFont, 0, &face);
        FT_Set_Pixel_Sizes(face, 0, ppem);
    }
    ~Metrics()
    {
        // The face goes first: FT_Done_FreeType also destroys faces still open, so the other order
        // would release a dead one.
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    float advance(unsigned char ch)
    {
        FT_Load_Char(face, ch, FT_LOAD_DEFAULT);
        // FreeType gives advances in 64ths of a pixel: 1216 means 19 pixels.
        return face->glyph->advance.x / 64.0f;
    }
    // Column of the glyph's first pixel at least half covered, from the pen position.
    int inkStart(unsigned char ch)
    {
        FT_Load_Char(face, ch, FT_LOAD_RENDER);
        const FT_Bitmap& b = face->glyph->bitmap;
        // Columns form the outer loop, so the first hit is the leftmost in any row. bitmap_left
        // may be negative, and so may the result.
        for (unsigned c = 0; c < b.width; c++) {
            for (unsigned r = 0; r < b.rows; r++) {
                if (b.buffer[r * b.pitch + c] >= 128) return face->glyph->bitmap_left + int(c);
            }
        }
        // A glyph without such a pixel, such as the space, gets a column far outside any expected
        // position.
        return 1000;
    }
};

class FontTool : public ::testing::Test {
protected:
    void SetUp() override { ensureGLContext(); }
    TempDir tmp;
};

} // namespace

TEST_F(FontTool, WritesTheWholeDirectoryInTheLoadersFormat)
{
    std::string dir = tmp.file("nested/font");
    ToolRun r = runTool("--size 32 '" + dir + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> names = listDir(dir);
    EXPECT_EQ(names.size(), 257u) << "256 glyphs and kerning.raw, no temporary files";
    for (int ch = 0; ch < 256; ch++) {
        EXPECT_EQ(getFileSize((dir + "/" + std::to_string(ch) + ".raw").c_str()), 32 * 32) << ch;
    }
    // Ink on paper: the space is all paper, H has full ink and paper.
    char* space = stringFromFile((dir + "/32.raw").c_str());
    char* h = stringFromFile((dir + "/72.raw").c_str());
    ASSERT_TRUE(space && h);
    int spacePaper = 0, hInk = 0, hPaper = 0;
    for (int i = 0; i < 32 * 32; i++) {
        // Where plain char is signed, byte 255 reads as -1 and would not equal 255 without the
        // cast.
        spacePaper += static_cast<unsigned char>(space[i]) == 255;
        hInk += static_cast<unsigned char>(h[i]) == 0;
        hPaper += static_cast<unsigned char>(h[i]) == 255;
    }
    delete[] space;
    delete[] h;
    EXPECT_EQ(spacePaper, 32 * 32);
    EXPECT_GT(hInk, 20);
    EXPECT_GT(hPaper, 500);
}

TEST_F(FontTool, StringWidthMatchesTheFontsOwnAdvances)
{
    const int size = 32;
    ToolRun r = runTool("--size 32 '" + tmp.path + "'");
    ASSERT_EQ(r.status, 0);
    int ppem = pixelsPerEm(r.out);
    ASSERT_GT(ppem, 10) << r.out;
    ASSERT_LE(ppem, size);

    int margin = reported(r.out, "left margin");
    ASSERT_GE(margin, 1) << "DejaVu Sans's J, T and j reach left of the pen";
    EXPECT_NE(r.out.find(", 0 glyphs cut at the cell's edge"), std::string::npos) << r.out;

    BitmapFont font;
    font.open(&tmp.path[0], size);
    // offsetX takes the pen back by the margin; offsetY leaves the cell's top at the origin.
    EXPECT_NEAR(font.offsetX / 255.0 - 1, -double(margin) / size, 0.5 / 255);
    // An offset b stands for a shift of b / 255 - 1 cells, so 255 is no shift. For a margin of 2
    // in a cell of 32 the target is -0.0625; 239 gives -0.0627, within the half step allowed
    // above.
    EXPECT_EQ(font.offsetY, 255);
    Metrics m(ppem);
    char text[] = "Hello, W\xf6rld! AVATAR 0123 fi \xe9\xe8\xdf";
    float expected = 0;
    // Read as unsigned, \xf6 indexes advances at 246 instead of a negative place.
    for (const unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; p++) {
        expected += m.advance(*p);
        // advances are fractions of the cell size, hence the multiplication to get pixels.
        EXPECT_NEAR(font.advances[*p] * size, m.advance(*p), 1e-3) << "code " << int(*p);
    }
    // The expected width is the plain sum of advances, so any kerning counted for pairs such as AV
    // would show here.
    EXPECT_NEAR(font.getStringWidth(text, size), expected, 0.01);
    EXPECT_EQ(font.advances[10], 0.0f) << "control codes do not advance";
}

// Draws text at (20, 100) on white with the host's blending (ink darkens, paper leaves the
// ground alone) and returns the first column of every run of ink.
std::vector<int> inkRuns(BitmapFont& font, const char* text, int size, int* paperPixels)
{
    pixelView();
    glDisable(GL_DEPTH_TEST);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR);
    glColor3f(1, 1, 1);
    glTranslatef(20, 100, 0);
    std::string copy = text;
    font.drawString(&copy[0], static_cast<float>(size));
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glFinish();

    std::vector<unsigned char> rgb(size_t(kWindowSize) * size * 3);
    // Rows are packed without padding to match the buffer's exact size; with the default of 4,
    // padded rows could run past its end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // No buffer swap has happened, so the drawing is still in the back buffer.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 100, kWindowSize, size, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<bool> ink(kWindowSize, false);
    *paperPixels = 0;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < kWindowSize; x++) {
            unsigned char v = rgb[(size_t(y) * kWindowSize + x) * 3];
            // One dark pixel in any row marks the whole column; the half-way threshold matches
            // inkStart's.
            if (v < 128) ink[x] = true;
            *paperPixels += v == 255;
        }
    }
    std::vector<int> starts;
    for (int x = 0; x < kWindowSize; x++) {
        // Ink in columns 22, 23, 24 and 30 gives starts 22 and 30. Glyphs that touch merge into
        // one run.
        if (ink[x] && (x == 0 || !ink[x - 1])) starts.push_back(x);
    }
    return starts;
}

TEST_F(FontTool, DrawnGlyphsStandWhereTheirAdvancesPutThem)
{
    const int size = 32;
    ToolRun r = runTool("--size 32 '" + tmp.path + "'");
    ASSERT_EQ(r.status, 0);
    BitmapFont font;
    font.open(&tmp.path[0], size);
    Metrics m(pixelsPerEm(r.out));

    int paper = 0;
    // The crossbar joins H's two stems, so each of these letters is a single run and four starts
    // mean four glyphs.
    const char* text = "HIlH";
    std::vector<int> starts = inkRuns(font, text, size, &paper);
    EXPECT_GT(paper, kWindowSize * size / 2) << "paper leaves the white ground white";
    ASSERT_EQ(starts.size(), 4u);
    // The pen starts at the x that inkRuns translates to.
    float pen = 20;
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(starts[i], pen + m.inkStart(text[i]), 0.5) << "glyph " << i;
        pen += m.advance(text[i]);
    }
    // A glyph that reaches left of its pen position keeps that ink (the cell's margin): J's
    // stroke starts a column left of the pen at this size.
    ASSERT_LT(m.inkStart('J'), 0);
    starts = inkRuns(font, " J", size, &paper);
    // The space leaves no ink, so the single run is J's.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NEAR(starts[0], 20 + m.advance(' ') + m.inkStart('J'), 0.5);
}

TEST_F(FontTool, BaselineOptionPutsTheOriginOnTheBaseline)
{
    ToolRun r =
        runTool("--size 40 --baseline --font " + std::string(kFont) + " '" + tmp.path + "'");
    ASSERT_EQ(r.status, 0);
    size_t at = r.out.find("baseline at row ");
    ASSERT_NE(at, std::string::npos);
    // 16 is the length of the searched words with their trailing space.
    int baseline = std::stoi(r.out.substr(at + 16));
    BitmapFont font;
    font.open(&tmp.path[0], 40);
    EXPECT_NEAR(font.offsetY / 255.0 - 1, -baseline / 40.0, 0.5 / 255);
    // Below 255 the horizontal shift is still to the left: the margin applies with --baseline too.
    EXPECT_LT(font.offsetX, 255);
}

TEST_F(FontTool, BadArgumentsWriteNothing)
{
    // Status 2 goes with rejected arguments, 1 with a font file that is absent or is not a font.
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"--size 3 OUT", 2},
        {"--size 1025 OUT", 2},
        {"--size abc OUT", 2},
        {"--size 12x OUT", 2},
        {"", 2},
        {"--bogus OUT", 2},
        {"--font /nonexistent.ttf OUT", 1},
        {"--font /etc/hostname OUT", 1},
    };
    for (const Case& c : cases) {
        std::string args = c.args;
        size_t at = args.find("OUT");
        if (at != std::string::npos) args.replace(at, 3, "'" + tmp.file("out") + "'");
        EXPECT_EQ(runTool(args).status, c.status) << c.args;
        // The output path lies inside tmp, so even an empty output directory would be listed here.
        EXPECT_TRUE(listDir(tmp.path).empty()) << c.args;
    }
    EXPECT_EQ(runTool("--help").status, 0);
    // runTool discards standard error, so the usage text must come on standard output.
    EXPECT_NE(runTool("--help").out.find("usage: make-bitmapfont"), std::string::npos);
}
