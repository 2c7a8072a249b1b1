// Where saved files go and how they are written, without a window: the folder rule, the
// names, the PNG writer and the WebM recorder, each file read back as a user's tools would.
#include "media.h"
#include "png_file.h"
#include "save_files.h"
#include "webm_recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(SaveFolder, VariablesThenUserDirsThenPictures)
{
    struct Case {
        std::map<std::string, std::string> env;
        std::string userDirs;
        std::string folder;
    };
    const std::string userDirs = "# written by xdg-user-dirs-update\n"
                                 "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                 "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    const Case cases[] = {
        {{{"HOME", "/home/a"}}, "", "/home/a/Pictures"},
        {{{"HOME", "/home/a"}}, userDirs, "/home/a/Bilder"},
        {{{"HOME", "/home/a"}, {"XDG_PICTURES_DIR", "/pics"}}, userDirs, "/pics"},
        {{{"HOME", "/home/a"}, {"XDG_PICTURES_DIR", "/pics"}, {"VISTEL_SAVE_DIR", "/out"}},
            userDirs, "/out"},
        {{{"HOME", "/home/a"}, {"VISTEL_SAVE_DIR", ""}, {"XDG_PICTURES_DIR", ""}}, "",
            "/home/a/Pictures"}, // empty values count as unset
        {{}, "", "/tmp/Pictures"},
    };
    for (const Case& c : cases) {
        auto env = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        int reads = 0;
        auto readUserDirs = [&]() {
            ++reads;
            return c.userDirs;
        };
        EXPECT_EQ(saveFolder(env, readUserDirs), c.folder);
        // user-dirs.dirs is read only when no variable names the folder.
        const bool named = (env("VISTEL_SAVE_DIR") && *env("VISTEL_SAVE_DIR")) ||
            (env("XDG_PICTURES_DIR") && *env("XDG_PICTURES_DIR"));
        EXPECT_EQ(reads, named ? 0 : 1) << c.folder;
    }
}

// Whatever stands at the place of user-dirs.dirs reads at once: a file as its text, and
// anything else (a named pipe without a writer, a device, a folder, a file too large) as
// nothing.
TEST(SaveFolder, UserDirsReadsAsARegularFileOrNothing)
{
    media::TempFolder tmp;
    const std::string text = "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    std::ofstream(tmp.path + "/file") << text;
    std::ofstream(tmp.path + "/large") << std::string(70000, '#');
    ASSERT_EQ(mkfifo((tmp.path + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (tmp.path + "/device").c_str()), 0);
    ASSERT_EQ(symlink("file", (tmp.path + "/link").c_str()), 0);
    const std::pair<const char*, std::string> cases[] = {{"file", text}, {"link", text},
        {"pipe", ""}, {"device", ""}, {"missing", ""}, {"large", ""}, {"", ""}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(readSmallFile(tmp.path + "/" + name), expected) << name;
}

TEST(SaveFolder, UserDirsLines)
{
    struct Case {
        std::string text, folder;
    };
    const Case cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/h/Pictures"},
        {"  XDG_PICTURES_DIR=\"/srv/pics\"  \r\n", "/srv/pics"},
        {"XDG_PICTURES_DIR=$HOME/p\n", "/h/p"},
        {"#XDG_PICTURES_DIR=\"/x\"\n", ""},
        {"XDG_PICTURES_DIRS=\"/x\"\n", ""},
        {"XDG_PICTURES_DIR=\"relative\"\n", ""},
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", ""},
        {"XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"/b\"\n", "/b"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picturesDirFromUserDirs(c.text, "/h"), c.folder) << c.text;
}

TEST(SaveNames, ProgramAndLocalTime)
{
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(saveFileName("relief", t, 1, "png"), "relief-2024-03-05-070809.png");
    EXPECT_EQ(saveFileName("relief", t, 2, "png"), "relief-2024-03-05-070809-2.png");
    EXPECT_EQ(saveFileName("globs", t, 1, "webm"), "globs-2024-03-05-070809.webm");
}

// The environment of one test, restored afterwards.
struct SaveDir {
    media::TempFolder tmp;
    std::string folder;
    explicit SaveDir(const std::string& sub = "out/nested")
        : folder(tmp.path + "/" + sub)
    {
        setenv("VISTEL_SAVE_DIR", folder.c_str(), 1);
    }
    ~SaveDir() { unsetenv("VISTEL_SAVE_DIR"); }
};

TEST(SavePaths, NewNamesInAFolderMadeOnDemand)
{
    SaveDir dir;
    std::string error;
    const std::string first = newSavePath("probe", "png", &error);
    ASSERT_FALSE(first.empty()) << error;
    EXPECT_EQ(first.rfind(dir.folder + "/probe-", 0), 0u) << first;
    std::ofstream(partPath(first)) << "x";
    // A name whose part file exists is taken; the next gets a number.
    const std::string second = newSavePath("probe", "png", &error);
    EXPECT_NE(second, first);
    EXPECT_NE(second.find("-2.png"), std::string::npos) << second;
    ASSERT_TRUE(finishSaving(first, &error)) << error;
    EXPECT_EQ(media::listFolder(dir.folder).size(), 1u);
    // A file that appeared meanwhile is never replaced.
    std::ofstream(partPath(first)) << "y";
    EXPECT_FALSE(finishSaving(first, &error));
    EXPECT_EQ(media::listFolder(dir.folder),
        std::vector<std::string>{first.substr(dir.folder.size() + 1)});

    // A folder that cannot be made gives a message and no path.
    SaveDir blocked("file");
    std::ofstream(blocked.folder) << "not a folder";
    setenv("VISTEL_SAVE_DIR", (blocked.folder + "/sub").c_str(), 1);
    error.clear();
    EXPECT_EQ(newSavePath("probe", "png", &error), "");
    EXPECT_NE(error.find("cannot create the folder"), std::string::npos) << error;
}

// A w x h RGBA picture, bottom row first, in which every pixel's colour tells its place
// counted from the top-left corner.
std::vector<unsigned char> bottomUpPattern(int w, int h)
{
    std::vector<unsigned char> rgba(size_t(w) * h * 4);
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row;
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgba[(size_t(row) * w + x) * 4];
            p[0] = static_cast<unsigned char>(x * 255 / (w - 1));
            p[1] = static_cast<unsigned char>(y * 255 / (h - 1));
            p[2] = static_cast<unsigned char>((x + y) % 2 ? 200 : 10);
            p[3] = 17; // dropped
        }
    }
    return rgba;
}

TEST(PngFile, TopRowFirstAndNothingLeftOnFailure)
{
    SaveDir dir;
    std::string error;
    const int w = 37, h = 23; // rows that are no multiple of 4 bytes
    const std::vector<unsigned char> rgba = bottomUpPattern(w, h);
    const std::string path = newSavePath("probe", "png", &error);
    ASSERT_TRUE(writePngFromBottomUpRgba(path, rgba.data(), w, h, &error)) << error;
    const media::Picture png = media::readPng(path);
    ASSERT_EQ(png.width, w);
    ASSERT_EQ(png.height, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* src = &rgba[(size_t(h - 1 - y) * w + x) * 4];
            ASSERT_EQ(png.at(x, y)[0], src[0]) << x << "," << y;
            ASSERT_EQ(png.at(x, y)[1], src[1]) << x << "," << y;
            ASSERT_EQ(png.at(x, y)[2], src[2]) << x << "," << y;
        }
    EXPECT_EQ(media::listFolder(dir.folder).size(), 1u); // no part file left

    EXPECT_FALSE(writePngFromBottomUpRgba(dir.folder + "/gone/x.png", rgba.data(), w, h, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_FALSE(writePngFromBottomUpRgba(dir.folder + "/empty.png", rgba.data(), 0, h, &error));
    EXPECT_EQ(media::listFolder(dir.folder).size(), 1u);
}

// One recording of 25 frames 100 ms apart, red ones first and blue ones last, as a host
// capped at 10 frames per second gives them; the video's rate is the recorder's.
struct Recording {
    int width, height;
    double rate;
    int videoFrames; // in the file: each frame once, repeated, or some dropped
    const char* rates;
};
void recordAndDecode(const Recording& r);

TEST(WebmRecorder, AConstantRateAndEveryFrameAtItsTime)
{
    // An even size, and an odd one as a window dragged to any size has; a rate of the
    // frames', a higher one and a lower one. The video lasts 2.4 s whatever its rate.
    const Recording cases[] = {
        {96, 64, 10, 25, "r_frame_rate=10/1 avg_frame_rate=10/1"},
        {97, 63, 10, 25, "r_frame_rate=10/1 avg_frame_rate=10/1"},
        {96, 64, 30, 72, "r_frame_rate=30/1 avg_frame_rate=30/1"},
        {96, 64, 5, 13, "r_frame_rate=5/1 avg_frame_rate=5/1"},
    };
    for (const Recording& r : cases) {
        SCOPED_TRACE(::testing::Message() << r.width << "x" << r.height << " at " << r.rate);
        recordAndDecode(r);
    }
}

void recordAndDecode(const Recording& r)
{
    const int w = r.width, h = r.height;
    SaveDir dir;
    std::string error;
    const int frames = 25;
    const std::string path = newSavePath("probe", "webm", &error);
    WebmRecorder recorder;
    ASSERT_TRUE(recorder.start(path, w, h, r.rate, &error)) << error;
    std::vector<unsigned char> rgba(size_t(w) * h * 4);
    for (int k = 0; k < frames; ++k) {
        for (size_t p = 0; p < rgba.size(); p += 4) {
            rgba[p] = k < frames / 2 ? 220 : 20;
            rgba[p + 1] = 30;
            rgba[p + 2] = k < frames / 2 ? 20 : 220;
            rgba[p + 3] = 255;
        }
        ASSERT_TRUE(recorder.addFrame(rgba.data(), k * 100'000'000LL, &error)) << error;
    }
    EXPECT_EQ(recorder.frames(), frames);
    EXPECT_EQ(media::listFolder(dir.folder).size(), 1u); // only the part file while recording
    int videoFrames = 0;
    ASSERT_TRUE(recorder.finish(&error, &videoFrames)) << error;
    EXPECT_EQ(videoFrames, r.videoFrames);
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(media::listFolder(dir.folder),
        std::vector<std::string>{path.substr(dir.folder.size() + 1)});

    const media::Video video = media::decodeWebm(path);
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.frames, r.videoFrames);
    // Video frame k is at k / rate; the last one is within a video frame of the last frame
    // added, at 2.4 s.
    EXPECT_NEAR(video.lastSeconds, (r.videoFrames - 1) / r.rate, 0.002);
    EXPECT_NEAR(video.lastSeconds, (frames - 1) * 0.1, 1 / r.rate + 0.002);
    EXPECT_EQ(video.width, w);
    EXPECT_EQ(video.height, h);
    EXPECT_EQ(media::frameRates(path), r.rates);
    ASSERT_FALSE(video.first.rgb.empty());
    ASSERT_FALSE(video.last.rgb.empty());
    EXPECT_GT(video.first.at(w / 2, h / 2)[0], 150);
    EXPECT_GT(video.last.at(w / 2, h / 2)[2], 150);
}

TEST(WebmRecorder, FailuresLeaveNoFile)
{
    SaveDir dir("out");
    std::string error;
    WebmRecorder recorder;
    EXPECT_FALSE(recorder.start(dir.folder + "/missing/x.webm", 64, 48, 30, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_FALSE(recorder.start(dir.folder + "/x.webm", 0, 48, 30, &error));
    EXPECT_FALSE(recorder.start(dir.folder + "/x.webm", 64, 48, 0, &error));
    EXPECT_FALSE(recorder.start(dir.folder + "/x.webm", 64, 48, std::nan(""), &error));
    EXPECT_FALSE(recorder.recording());
    std::vector<unsigned char> rgba(64 * 48 * 4);
    EXPECT_FALSE(recorder.addFrame(rgba.data(), 0, &error));
    EXPECT_FALSE(recorder.finish(&error));

    // A recording abandoned (its recorder destroyed) leaves no part file behind.
    mkdir(dir.folder.c_str(), 0777);
    {
        WebmRecorder abandoned;
        ASSERT_TRUE(abandoned.start(dir.folder + "/y.webm", 64, 48, 30, &error)) << error;
        ASSERT_TRUE(abandoned.addFrame(rgba.data(), 0, &error)) << error;
    }
    EXPECT_TRUE(media::listFolder(dir.folder).empty());
}

} // namespace
