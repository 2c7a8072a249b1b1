// The live page's pieces on their own: the settings file (read, merged with the command
// line, written whole), the settings the page changes, its commands and the ignore mask,
// the grey PNG and JPEG codecs, the token and the request checks, and the server's rule
// that an address other than loopback needs a token.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "grey_png.h"
#include "jpeg_image.h"
#include "live_settings.h"
#include "options.h"
#include "page_protocol.h"
#include "settings_file.h"
#include "web_access.h"
#include "web_server.h"

namespace {

// Runs each piece through its public functions and compares the results, error texts and files on
// disk with literal expected values. Tests that write files derive from Folder, which gives each
// one a fresh temporary folder and clears it away afterwards. parse() hands arguments to
// parseOptions as a program start would, and the Options it fills are what LiveSettings is built
// from, so the option rules are met from the command line, from a file and from a change at run
// time. Refusals are mostly tables pairing an input with a fragment of its message, often with a
// check that the output argument was left alone.
std::string tempDir()
{
    // An unset TMPDIR and an empty one both fall back to /tmp.
    const char* dir = std::getenv("TMPDIR");
    std::string t = std::string(dir && *dir ? dir : "/tmp") + "/vistel-web-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters inside t, so it needs t's own
    // buffer. On failure the result is an empty string, which SetUp turns into a test failure.
    return mkdtemp(&t[0]) ? t : std::string();
}

std::string readAll(const std::string& path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
    // string, so a missing file shows up as a failed comparison.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeAll(const std::string& path, const std::string& text)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next line of a test can read it.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order, and two listings of the same folder are compared with each other,
    // so the names are sorted. A folder that cannot be opened gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

ParseResult parse(std::vector<std::string> args, Options& o, std::string& error)
{
    args.insert(args.begin(), "vistel-track");
    std::vector<const char*> argv;
    // The pointers are taken only after the program name is inserted, since the insert moves the
    // strings. They stay good for the call because args is this function's own copy. o is passed
    // on as the caller left it, so a caller that wants a fresh start must reset it.
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parseOptions(int(argv.size()), argv.data(), o, error);
}

class Folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = tempDir();
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // then finds no folder to list and removes nothing.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        for (const std::string& f : filesIn(dir)) {
            const std::string path = dir + "/" + f;
            // rmdir removes an empty subfolder and fails on a file or a link, which unlink then
            // takes; unlinking a link leaves its target alone. The clearing goes one level deep,
            // so a test that puts files into a subfolder would leave both folders behind.
            if (rmdir(path.c_str()) != 0) unlink(path.c_str());
        }
        rmdir(dir.c_str());
    }
    std::string dir;
};

} // namespace

//------------------------------------------------------------------------------------------
// The settings file
//------------------------------------------------------------------------------------------
TEST(SettingsText, LinesBecomeOptionsOrSayWhichLineIsWrong)
{
    std::vector<SettingsLine> lines;
    std::string why;
    ASSERT_TRUE(splitSettings("# comment\n\n  --threshold 20  \n--shadows\r\n--min-area=80\n"
                              "--corners 1,2,3,4,5,6,7,8",
        lines, why))
        << why;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].line, 3);
    EXPECT_EQ(lines[0].name, "--threshold");
    EXPECT_EQ(lines[0].value, "20");
    EXPECT_TRUE(lines[0].valued);
    EXPECT_EQ(lines[1].name, "--shadows");
    EXPECT_FALSE(lines[1].valued);
    EXPECT_EQ(lines[2].value, "80");
    EXPECT_EQ(lines[3].value, "1,2,3,4,5,6,7,8");

    const struct {
        std::string text, says;
    } bad[] = {
        {"threshold 20", "line 1: \"threshold\" is not an option"},
        {"\n\n-x", "line 3"},
        {"--open 1\n--a\x01", "line 2: a control character"},
        {"--open " + std::string(5000, '1'), "longer than"},
    };
    for (const auto& b : bad) {
        // One placeholder entry makes any change visible: clearing the list or adding to it would
        // move the size away from 1.
        lines.assign(1, SettingsLine{});
        EXPECT_FALSE(splitSettings(b.text, lines, why)) << b.text;
        EXPECT_NE(why.find(b.says), std::string::npos) << why;
        EXPECT_EQ(lines.size(), 1u) << "out is left as it was";
    }
}

TEST_F(Folder, ConfigFileIsReadAndTheCommandLineWins)
{
    const std::string file = dir + "/hall.conf";
    writeAll(file,
        "--size 160x120\n--background mog2\n--threshold 30\n--min-area 90\n"
        "--corners 0,0,160,0,160,120,0,120\n--keep 4\n");
    Options o;
    std::string error;
    ASSERT_EQ(
        parse({"--config", file, "--threshold", "12", "--jsonl", "-"}, o, error), ParseResult::Run)
        << error;
    EXPECT_EQ(o.width, 160);
    EXPECT_EQ(o.pipeline.foreground.model, BackgroundModel::Mog2);
    EXPECT_EQ(o.pipeline.foreground.threshold, 12.0f);
    EXPECT_EQ(o.pipeline.regions.minArea, 90);
    EXPECT_EQ(o.tracker.keep, 4);
    EXPECT_TRUE(o.corners);

    // A selection on the command line takes the place of the file's, and of its
    // background-only options, which would not go with it.
    ASSERT_EQ(parse({"--config", file, "--motion"}, o = Options(), error), ParseResult::Run)
        << error;
    EXPECT_EQ(o.selection, Selection::Motion);
    // --keep belongs to the tracker and not to the background selection, so the file's value
    // survives the change to Motion.
    EXPECT_EQ(o.tracker.keep, 4);
}

TEST_F(Folder, BadConfigFilesAreRefusedWithTheirLine)
{
    const std::string file = dir + "/bad.conf";
    // Each text goes through a fresh Options. The 500 and 400 pair is wrong only when taken
    // together, so the limits are compared with each other and not just one at a time. The last
    // case shows that a relative mask path is looked up beside the settings file, not in the
    // working folder.
    const struct {
        std::string text, says;
    } cases[] = {
        {"--threshold 20\n--threshold nope\n", "line 2: --threshold: \"nope\""},
        {"--jsonl out.jsonl\n", "line 1: --jsonl is not a setting"},
        {"--config other.conf\n", "--config is not a setting"},
        {"--bogus 1\n", "unknown option --bogus"},
        {"--shadows yes\n", "--shadows takes no value"},
        {"--threshold\n", "--threshold needs a value"},
        {"--min-area 500\n--max-area 400\n", "--max-area must be above --min-area"},
        {"--ignore missing.png\n", "--ignore: cannot read " + dir + "/missing.png"},
    };
    for (const auto& c : cases) {
        writeAll(file, c.text);
        Options o;
        std::string error;
        EXPECT_EQ(parse({"--config", file}, o, error), ParseResult::Error) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    Options o;
    std::string error;
    // Without --web nothing could create the file, so a missing one is an error.
    EXPECT_EQ(parse({"--config", dir + "/none.conf"}, o, error), ParseResult::Error);
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    // With the page, a file not made yet is the one its Save makes; its folder must exist.
    EXPECT_EQ(parse({"--config", dir + "/none.conf", "--web", "0"}, o, error), ParseResult::Run)
        << error;
    EXPECT_EQ(
        parse({"--config", dir + "/no/none.conf", "--web", "0"}, o, error), ParseResult::Error);
    EXPECT_NE(error.find("no folder"), std::string::npos) << error;
}

TEST_F(Folder, FilesAreReplacedWholeOrLeftAsTheyWere)
{
    const std::string file = dir + "/settings.conf";
    std::string why;
    ASSERT_TRUE(writeFileWhole(file, "--open 2\n", why)) << why;
    chmod(file.c_str(), 0600);
    ASSERT_TRUE(writeFileWhole(file, "--open 3\n", why)) << why;
    EXPECT_EQ(readAll(file), "--open 3\n");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mode was changed between the two writes, so the second had one to carry over. The mask
    // 0777 leaves out the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the replaced file's mode is kept";

    // A link is replaced by the file, and what it named is left alone.
    const std::string other = dir + "/other";
    writeAll(other, "theirs");
    const std::string link = dir + "/link.conf";
    ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);
    ASSERT_TRUE(writeFileWhole(link, "ours", why)) << why;
    // Opening a link follows it, so a write that went through the link would have made this read
    // "ours".
    EXPECT_EQ(readAll(other), "theirs");
    EXPECT_EQ(readAll(link), "ours");

    // A folder in the way: refused, nothing left behind.
    const std::string folder = dir + "/taken";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Taken after the mkdir, so both listings hold "taken" and any difference is a leftover of the
    // two failed writes, such as a temporary file.
    const std::vector<std::string> before = filesIn(dir);
    EXPECT_FALSE(writeFileWhole(folder, "x", why));
    EXPECT_FALSE(writeFileWhole(dir + "/nowhere/x.conf", "x", why));
    EXPECT_EQ(filesIn(dir), before);

    // The last extension gives way to "-ignore.png". A dot in a folder name does not count, nor
    // does the leading dot of a file name: ".hall" has no extension and is kept whole.
    EXPECT_EQ(maskPathBeside("/a/hall.conf"), "/a/hall-ignore.png");
    EXPECT_EQ(maskPathBeside("hall"), "hall-ignore.png");
    EXPECT_EQ(maskPathBeside("/a.b/.hall"), "/a.b/.hall-ignore.png");
}

//------------------------------------------------------------------------------------------
// The settings the page changes
//------------------------------------------------------------------------------------------
TEST(LiveSettings, ChangesAreReadByTheOptionRulesAndBadOnesChangeNothing)
{
    Options o;
    std::string error;
    ASSERT_EQ(parse({"--source", "clip.avi", "--jsonl", "out.jsonl", "--web", "0", "--web-token",
                        "secret-token", "--min-area", "80", "--keep", "7"},
                  o, error),
        ParseResult::Run);
    LiveSettings live(o);
    std::string why;
    ASSERT_TRUE(live.set("--threshold", "25", why)) << why;
    EXPECT_EQ(live.options().pipeline.foreground.threshold, 25.0f);
    EXPECT_EQ(live.options().pipeline.regions.minArea, 80);

    // A copy of the options, to compare with after the refused changes.
    const Options before = live.options();
    // An empty value stands for no value at all, so --keep with "" lacks one, while --shadows must
    // have none. The --max-area of 50 is measured against the 80 that came from the command line,
    // and the four corners all lie on one line, so they bound no area.
    const struct {
        const char *name, *value, *says;
    } bad[] = {
        {"--threshold", "abc", "--threshold: \"abc\" is not"},
        {"--max-area", "50", "--max-area must be above --min-area (80)"},
        {"--corners", "0,0,1,1,2,2,3,3", "convex"},
        {"--size", "10x10", "cannot be changed while the tracker runs"},
        {"--jsonl", "/tmp/x", "cannot be changed"},
        {"--config", "/tmp/x", "cannot be changed"},
        {"--ignore", "/etc/passwd", "cannot be changed"},
        {"--bogus", "1", "unknown option --bogus"},
        {"--shadows", "yes", "takes no value"},
        {"--keep", "", "needs a value"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(live.set(b.name, b.value, why)) << b.name;
        EXPECT_NE(why.find(b.says), std::string::npos) << why;
    }
    EXPECT_FALSE(live.unset("--source", why));
    EXPECT_EQ(live.options().pipeline.foreground.threshold, before.pipeline.foreground.threshold);
    EXPECT_EQ(live.options().tracker.keep, 7);

    // Another selection takes the place of the background's options; back again, the
    // defaults.
    ASSERT_TRUE(live.set("--adapt", "3", why)) << why;
    EXPECT_EQ(live.options().selection, Selection::Motion);
    ASSERT_TRUE(live.set("--background", "knn", why)) << why;
    EXPECT_EQ(live.options().selection, Selection::Background);
    // 60 is the default, not the 80 given at the start: --adapt switched to Motion and dropped the
    // background's options, and returning to Background does not bring them back.
    EXPECT_EQ(live.options().pipeline.regions.minArea, 60);
    ASSERT_TRUE(live.set("--corners", "10,10,300,12,310,230,5,235", why)) << why;
    ASSERT_TRUE(live.unset("--corners", why)) << why;
    EXPECT_FALSE(live.options().corners);

    const std::string line = live.commandLine("/a b/hall-ignore.png");
    // --min-area and --threshold are absent because the switch of selection dropped them, and
    // --corners because it was unset. --keep 7 survived, and --size is written out although it was
    // never given. The space in the mask path calls for the quotes.
    EXPECT_EQ(line,
        "vistel-track --source clip.avi --jsonl out.jsonl --web 0 --size 320x240 --keep 7 "
        "--background knn --ignore '/a b/hall-ignore.png'");
    EXPECT_EQ(line.find("secret-token"), std::string::npos) << "the token stays off the page";
    // Nothing can be escaped inside single quotes, so the quoting is closed, a backslashed quote
    // is added, and the quoting is opened again.
    EXPECT_EQ(shellWord("it's"), "'it'\\''s'");
}

TEST_F(Folder, SavedSettingsReadBackAsTheSameOptions)
{
    Options o;
    std::string error;
    ASSERT_EQ(parse({"--size", "160x120", "--web", "0"}, o, error), ParseResult::Run);
    LiveSettings live(o);
    std::string why;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"--background", "mog2"}, {"--threshold", "22.5"}, {"--shadows", ""}, {"--open", "2"},
             {"--max-area", "9000"}, {"--smooth", "1,0.05"},
             {"--corners", "3.5,4,150,2,158,117,1,119"}, {"--min-hits", "2"}})
        ASSERT_TRUE(live.set(name, value, why)) << name << ": " << why;

    // One byte per pixel, row after row: 255 is ignored, 0 is not.
    std::vector<uint8_t> mask(160 * 120, 0);
    paintDisc(mask, 160, 120, 40, 30, 10, 255);
    const std::string file = dir + "/track.conf";
    // The mask goes to the path derived from the settings file, while the text holds only its bare
    // name. The two meet again on reading because that name is resolved beside the settings file.
    ASSERT_TRUE(writeFileWhole(maskPathBeside(file), maskPng(mask, 160, 120), why)) << why;
    ASSERT_TRUE(writeFileWhole(file, live.fileText("track-ignore.png"), why)) << why;

    Options read;
    // Only --config is given, so the size must come from the file too; with another size, the
    // 160x120 mask would be refused.
    ASSERT_EQ(parse({"--config", file}, read, error), ParseResult::Run) << error;
    const Options& want = live.options();
    EXPECT_EQ(read.width, 160);
    EXPECT_EQ(read.pipeline.foreground.model, want.pipeline.foreground.model);
    EXPECT_EQ(read.pipeline.foreground.threshold, want.pipeline.foreground.threshold);
    EXPECT_TRUE(read.pipeline.foreground.shadows);
    EXPECT_EQ(read.pipeline.regions.open, 2);
    EXPECT_EQ(read.pipeline.regions.maxArea, 9000);
    // 0.05 has no exact binary form, so this holds only if the written text reads back to the very
    // same number.
    EXPECT_EQ(read.tracker.smoothBeta, want.tracker.smoothBeta);
    EXPECT_EQ(read.tracker.minHits, 2);
    // Four corners as x, y pairs, hence eight numbers.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(read.corner[k], want.corner[k]) << k;
    EXPECT_EQ(read.ignore, mask);
    EXPECT_EQ(read.ignorePath, dir + "/track-ignore.png");
}

//------------------------------------------------------------------------------------------
// The page's commands and the ignore mask
//------------------------------------------------------------------------------------------
TEST(PageCommands, EachCommandOrWhatIsWrong)
{
    using K = PageCommand::Kind;
    // For a bad command only the refusal and a non-empty reason are checked, so the kind in those
    // rows is just a filler. Among them are a radius of 0 and one too large, a fraction where a
    // whole number is needed, an ack of about 1e20, which is past the range of 64 bits, a line
    // break inside a command, and a byte that is not valid UTF-8.
    const struct {
        std::string text;
        bool good;
        K kind;
        std::string name, value;
    } cases[] = {
        {"set --threshold 20", true, K::Set, "--threshold", "20"},
        {"set --shadows", true, K::Set, "--shadows", ""},
        {"set --corners 1,2,3,4,5,6,7,8", true, K::Set, "--corners", "1,2,3,4,5,6,7,8"},
        {"unset --max-area", true, K::Unset, "--max-area", ""},
        {"view mask", true, K::View, "mask", ""},
        {"save", true, K::Save, "", ""},
        {"clear-ignore", true, K::ClearIgnore, "", ""},
        {"hello", true, K::Hello, "", ""},
        {"set threshold 20", false, K::Set, "", ""},
        {"set", false, K::Set, "", ""},
        {"unset --open 2", false, K::Unset, "", ""},
        {"view everything", false, K::View, "", ""},
        {"save now", false, K::Save, "", ""},
        {"paint 1 2 0", false, K::Paint, "", ""},
        {"paint 1 2 999", false, K::Paint, "", ""},
        {"paint 1 2", false, K::Paint, "", ""},
        {"paint 1.5 2 3", false, K::Paint, "", ""},
        {"ack -1", false, K::Ack, "", ""},
        {"ack 99999999999999999999", false, K::Ack, "", ""},
        {"ping nan", false, K::Ping, "", ""},
        {"ping", false, K::Ping, "", ""},
        {"", false, K::Hello, "", ""},
        {"set --a 1\nsave", false, K::Set, "", ""},
        {"set --a \xff", false, K::Set, "", ""},
        {"rm -rf /", false, K::Hello, "", ""},
        {std::string(2000, 'x'), false, K::Hello, "", ""},
    };
    for (const auto& c : cases) {
        PageCommand out;
        std::string why;
        EXPECT_EQ(parsePageCommand(c.text, out, why), c.good) << c.text.substr(0, 40);
        if (!c.good) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(out.kind, c.kind) << c.text;
        EXPECT_EQ(out.name, c.name) << c.text;
        EXPECT_EQ(out.value, c.value) << c.text;
    }
    PageCommand p;
    std::string why;
    // A centre outside the picture is accepted, because part of the disc may still reach inside;
    // paintDisc does the clipping.
    ASSERT_TRUE(parsePageCommand("erase -5 7 12", p, why));
    EXPECT_EQ(p.kind, K::Erase);
    EXPECT_EQ(p.x, -5);
    EXPECT_EQ(p.radius, 12);
    ASSERT_TRUE(parsePageCommand("ack 42", p, why));
    EXPECT_EQ(p.number, 42);
    ASSERT_TRUE(parsePageCommand("ping 1234.5", p, why));
    EXPECT_EQ(p.time, 1234.5);
}

TEST(PageCommands, DiscsArePaintedInsideThePictureOnly)
{
    const int w = 20, h = 10;
    std::vector<uint8_t> mask(w * h, 0);
    // The result says whether any pixel changed, so painting the same disc twice gives true and
    // then false.
    EXPECT_TRUE(paintDisc(mask, w, h, 0, 0, 3, 255));
    EXPECT_FALSE(paintDisc(mask, w, h, 0, 0, 3, 255)) << "nothing new";
    // Pixels with x*x + y*y <= 9 count. From the corner, row 0 has x 0 to 3, rows 1 and 2 have x 0
    // to 2, and row 3 has only x 0: 4 + 3 + 3 + 1 = 11. So (3,0) is painted, and (3,3), at 18, is
    // not.
    int painted = 0;
    for (uint8_t v : mask) painted += v == 255;
    EXPECT_EQ(painted, 11); // the quarter of a disc of radius 3 inside the picture
    EXPECT_EQ(mask[3], 255);
    EXPECT_EQ(mask[3 * w + 3], 0);
    EXPECT_FALSE(paintDisc(mask, w, h, -50, 5, 3, 255));
    EXPECT_TRUE(paintDisc(mask, w, h, 1, 1, 1, 0));
    EXPECT_EQ(mask[w + 1], 0);
    // 5 bytes cannot be a 20x10 mask, and the call must refuse it before writing anywhere.
    std::vector<uint8_t> wrong(5);
    EXPECT_FALSE(paintDisc(wrong, w, h, 1, 1, 1, 255));
}

TEST(PageMessages, JsonStringsAndFrames)
{
    EXPECT_EQ(jsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000a\"");
    EXPECT_EQ(jsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    EXPECT_EQ(jsonString("\xff"), "\"\xEF\xBF\xBD\"");
    const std::string m = frameMessage("{}", "JPEG");
    // Four bytes of length, high byte first, then the JSON, then the picture: 4 + 2 + 4 = 10. The
    // count must be given here because the literal starts with zero bytes, where a plain string
    // would end.
    EXPECT_EQ(m, std::string("\0\0\0\x02{}JPEG", 10));
}

//------------------------------------------------------------------------------------------
// Pictures
//------------------------------------------------------------------------------------------
TEST_F(Folder, MaskPngsReadBackAndWrongOnesAreRefused)
{
    const int w = 32, h = 24;
    std::vector<uint8_t> mask(w * h, 0);
    paintDisc(mask, w, h, 10, 10, 5, 255);
    const std::string png = maskPng(mask, w, h);
    ASSERT_FALSE(png.empty());
    std::vector<uint8_t> back;
    std::string why;
    ASSERT_TRUE(readMaskPngBytes(png.data(), png.size(), w, h, back, why)) << why;
    EXPECT_EQ(back, mask);

    // A colour PNG counts by brightness: light grey and white are ignored, dark is not.
    const std::string colourFile = dir + "/colour.png";
    {
        png_image image{};
        // libpng's simplified interface refuses an image whose version is not set; the other
        // fields may start at zero.
        image.version = PNG_IMAGE_VERSION;
        image.width = 3;
        image.height = 1;
        image.format = PNG_FORMAT_RGB;
        const uint8_t rgb[9] = {255, 255, 255, 40, 40, 40, 200, 200, 200};
        // A row stride of 0 tells libpng that the rows are packed without padding.
        ASSERT_TRUE(png_image_write_to_file(&image, colourFile.c_str(), 0, rgb, 0, nullptr));
    }
    ASSERT_TRUE(readMaskPng(colourFile, 3, 1, back, why)) << why;
    EXPECT_EQ(back, (std::vector<uint8_t>{255, 0, 255}));

    // A single 7 is neither a mask's size nor one of its values, so any write shows. The PNG cut
    // in half matters most: it starts out well and fails later, so output may be handed over only
    // after a full decode.
    std::vector<uint8_t> untouched{7};
    const struct {
        std::string bytes;
        int w, h;
        const char* says;
    } bad[] = {
        {png, w + 1, h, "is 32x24, the picture 33x24"},
        {png.substr(0, png.size() / 2), w, h, "PNG"},
        {"GIF89a....", w, h, "not a PNG"},
        {"", w, h, "not a PNG"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(readMaskPngBytes(b.bytes.data(), b.bytes.size(), b.w, b.h, untouched, why));
        EXPECT_NE(why.find(b.says), std::string::npos) << why;
        EXPECT_EQ(untouched, std::vector<uint8_t>{7});
    }
    EXPECT_FALSE(readMaskPng(dir + "/none.png", w, h, untouched, why));
    EXPECT_TRUE(maskPng(std::vector<uint8_t>(5), w, h).empty());
}

namespace {
// manager must stay the first member: libjpeg hands back only a pointer to it, and the error
// handler casts that to the whole struct to reach the jump buffer.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};
// libjpeg's own error_exit ends the process, and a replacement must not return to the library, so
// this one jumps back into jpegHeader.
[[noreturn]] void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->back, 1);
}
// The size and channels that a JPEG's header gives; false when it is not a JPEG.
bool jpegHeader(const std::string& jpeg, int& width, int& height, int& channels)
{
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    // setjmp gives 0 when first called and 1 when jpegFailed jumps here. No C++ object with a
    // destructor is created after this point, since longjmp would not run it.
    if (setjmp(failure.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    // TRUE demands an actual picture: a stream holding only tables counts as an error. Reading the
    // header is enough to fill in the size and channels, so no pixels are decoded.
    const bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    width = int(info.image_width);
    height = int(info.image_height);
    channels = info.num_components;
    jpeg_destroy_decompress(&info);
    return ok;
}
} // namespace

TEST(Jpeg, PicturesAndMasksDecodeToTheirSize)
{
    const int w = 64, h = 48;
    for (int channels : {1, 3}) {
        std::vector<uint8_t> pixels(size_t(w) * h * channels);
        // The product wraps at 256, giving a picture that is not flat. JPEG loses detail, so only
        // size and channels are compared, not the pixels.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
        const std::string jpeg = encodeJpeg(pixels.data(), w, h, channels, 80);
        int width = 0, height = 0, components = 0;
        ASSERT_TRUE(jpegHeader(jpeg, width, height, components)) << channels;
        EXPECT_EQ(width, w);
        EXPECT_EQ(height, h);
        EXPECT_EQ(components, channels);
    }
    // One byte is all there is behind the pointer, so a picture of 2 channels must be refused
    // before its pixels are read.
    const uint8_t one = 0;
    EXPECT_TRUE(encodeJpeg(&one, 0, 1, 1, 80).empty());
    EXPECT_TRUE(encodeJpeg(&one, 1, 1, 2, 80).empty());
}

//------------------------------------------------------------------------------------------
// Who may use the server
//------------------------------------------------------------------------------------------
TEST(Access, TokensHostsAndOrigins)
{
    EXPECT_TRUE(tokensEqual("abcdefgh", "abcdefgh"));
    for (const char* other : {"abcdefgX", "abcdefg", "abcdefghi", "", "ABCDEFGH"})
        EXPECT_FALSE(tokensEqual(other, "abcdefgh")) << other;
    // Two empty tokens do not match, so a request without a token cannot pass where none is set.
    EXPECT_FALSE(tokensEqual("", ""));
    const std::string t = randomToken();
    EXPECT_EQ(t.size(), 32u);
    EXPECT_NE(t, randomToken());

    // The arguments are the query string, the Cookie header, the Authorization header and the
    // server's port. Values in the query are percent-decoded, and names must match in full:
    // "tokens" is not "token".
    EXPECT_EQ(requestToken("a=1&token=xyz", "", "", 80), "xyz");
    EXPECT_EQ(requestToken("token=x%2Dy", "", "", 80), "x-y");
    // Browsers share cookies between the ports of one host, so the cookie's name carries the port;
    // the one for 8081 means nothing to a server on 8080.
    EXPECT_EQ(requestToken("", "a=b; vistel-token-8080=abc", "", 8080), "abc");
    EXPECT_EQ(requestToken("", "vistel-token-8081=abc", "", 8080), "");
    EXPECT_EQ(requestToken("", "", "Bearer q", 80), "q");
    EXPECT_EQ(requestToken("tokens=1", "", "Basic q", 80), "");

    const std::vector<std::string> names{"127.0.0.1", "localhost", "::1"};
    // Names compare without regard to case, and an IPv6 address stands in brackets in the header
    // although the list holds it bare.
    for (const char* good : {"127.0.0.1:8080", "LOCALHOST:8080", "[::1]:8080"})
        EXPECT_TRUE(hostHeaderAllowed(good, 8080, names)) << good;
    // A header without a port means 80, so it fails for 8080 and passes for 80 below. The name
    // must match as a whole, not just at its start.
    for (const char* bad : {"evil.example:8080", "127.0.0.1:8081", "127.0.0.1", "[::1]",
             "localhost.evil.example:8080", "127.0.0.1:8080:1", "[::1:8080", ""})
        EXPECT_FALSE(hostHeaderAllowed(bad, 8080, names)) << bad;
    EXPECT_TRUE(hostHeaderAllowed("localhost", 80, names));

    // A request without an Origin header passes, as clients do not send one with every request.
    // "null" is what browsers send when they withhold the origin, and it matches no host.
    EXPECT_TRUE(sameOrigin("", "127.0.0.1:8080"));
    EXPECT_TRUE(sameOrigin("http://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_FALSE(sameOrigin("http://evil.example", "127.0.0.1:8080"));
    EXPECT_FALSE(sameOrigin("null", "127.0.0.1:8080"));
}

TEST(Access, AnAddressOtherThanLoopbackNeedsAToken)
{
    // 192.0.2.1 is a documentation address on no interface: the rule is decided before
    // anything listens, so nothing here is reachable from elsewhere.
    WebServer::Setup setup;
    setup.host = "192.0.2.1";
    setup.pageFolder = VISTEL_BINARY_DIR "/tools/vistel-track/page";
    setup.width = 32;
    setup.height = 24;
    std::string error;
    {
        WebServer server;
        EXPECT_FALSE(server.start(setup, error));
        EXPECT_NE(error.find("needs a token"), std::string::npos) << error;
    }
    setup.token = "a-token-of-ours";
    WebServer server;
    // With a token the start gets past the rule and fails only at listening, since no interface
    // has the address. The different message is what shows that the rule let it through.
    EXPECT_FALSE(server.start(setup, error));
    EXPECT_NE(error.find("cannot listen on 192.0.2.1"), std::string::npos) << error;

    // The same server object is started again after its failed start, now on loopback and without
    // a token.
    setup.host = "127.0.0.1";
    setup.token.clear();
    ASSERT_TRUE(server.start(setup, error)) << error;
    EXPECT_TRUE(server.loopbackOnly());
    // The test sets no port, so it asks only that port() reports a usable one.
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ(server.wanted(), 0u) << "no client, no frame wanted";
    server.stop();
}
