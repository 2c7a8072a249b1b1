// Video files of the common formats play as a camera. Each file is made here, by
// GStreamer's encoders or by ffmpeg (test tools only), from raw frames of a known brightness.
#include <glib.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "capture_fixture.h"

using namespace capturetest;

namespace {

constexpr int kW = 160, kH = 120, kFrames = 60; // 2 s at 30 fps

// Raw grey frames, frame i at brightness 40 + 3 i (40 .. 217), for rawvideoparse.
std::string writeRamp(const TempDir& dir)
{
    const std::string path = dir.path + "/ramp.gray";
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < kFrames; i++) out << std::string(kW * kH, char(40 + 3 * i));
    return path;
}

// The ramp encoded by a GStreamer description from raw video to the muxed stream; more is
// a further branch of the pipeline (an audio track for a muxer named in encoder).
bool encode(const std::string& ramp, const std::string& encoder, const std::string& path,
    const std::string& more = "")
{
    return makeVideo("filesrc location=" + ramp + " ! rawvideoparse width=" + std::to_string(kW) +
        " height=" + std::to_string(kH) + " format=gray8 framerate=30/1 ! videoconvert ! " +
        encoder + " ! filesink location=" + path + " " + more);
}

bool encodeWithFfmpeg(const std::string& ramp, const std::string& codec, const std::string& path)
{
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt gray -s " +
        std::to_string(kW) + "x" + std::to_string(kH) + " -r 30 -i '" + ramp + "' -c:v " + codec +
        " '" + path + "'";
    return std::system(command.c_str()) == 0;
}

// Overwrites the video chunks first .. last - 1 of an AVI file with noise, keeping the chunk
// headers and the index: frames damaged in the middle.
bool damageAvi(const std::string& path, int first, int last)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text(d.begin(), d.end());
    const std::size_t movi = text.find("movi"), index = text.find("idx1");
    if (movi == std::string::npos || index == std::string::npos) return false;
    std::vector<std::size_t> chunks;
    for (std::size_t at = movi; (at = text.find("00d", at + 1)) < index;)
        if (text[at + 3] == 'b' || text[at + 3] == 'c') chunks.push_back(at);
    if (chunks.size() < std::size_t(last)) return false;
    std::uint32_t noise = 12345;
    for (int c = first; c < last; c++) {
        const std::size_t at = chunks[std::size_t(c)];
        std::uint32_t size = 0;
        for (int b = 3; b >= 0; b--) size = size << 8 | std::uint8_t(d[at + 4 + std::size_t(b)]);
        for (std::size_t k = at + 8; k < at + 8 + size && k < d.size(); k++) {
            noise = noise * 1103515245u + 12345u;
            d[k] = char(noise >> 16);
        }
    }
    std::ofstream(path, std::ios::binary).write(d.data(), std::streamsize(d.size()));
    return true;
}

// Calls idle until the camera image's mean brightness passes test.
testing::AssertionResult waitForLuma(Rig& rig, const std::string& awaited, bool (*test)(double))
{
    return rig.idleUntil(awaited, [&](std::string* seen) {
        const double luma = rig.meanLuma();
        *seen = "mean brightness " + std::to_string(luma);
        return test(luma);
    });
}

// The ramp's last frames, then its first again: the file plays through and loops.
void expectPlaysThroughAndLoops(Rig& rig)
{
    EXPECT_TRUE(waitForLuma(rig, "the ramp's bright end", [](double m) { return m > 190; }));
    EXPECT_TRUE(waitForLuma(rig, "the ramp's dark start again", [](double m) { return m < 70; }));
}

} // namespace

TEST(Formats, CommonCodecsPlayAndLoop)
{
    struct Case {
        const char* name;
        const char* file;
        const char* gstEncoder; // null: made by ffmpeg with ffmpegCodec
        const char* ffmpegCodec;
        const char* coded; // the caps of the coded stream, which a decoder must take
    };
    const Case cases[] = {
        {"MJPEG in AVI", "mjpeg.avi", "jpegenc ! avimux", nullptr, "image/jpeg"},
        {"DivX 3 in AVI", "divx3.avi", "avenc_msmpeg4 ! avimux", nullptr,
            "video/x-msmpeg,msmpegversion=43"},
        {"XviD in AVI", "xvid.avi", nullptr, "mpeg4 -vtag XVID",
            "video/mpeg,mpegversion=4,systemstream=false"},
        {"Cinepak in AVI", "cinepak.avi", nullptr, "cinepak", "video/x-cinepak"},
        {"H.264 in MP4", "h264.mp4", "x264enc ! mp4mux", nullptr, "video/x-h264"},
        {"MPEG-4 part 2 in MP4", "mpeg4.mp4", nullptr, "mpeg4",
            "video/mpeg,mpegversion=4,systemstream=false"},
        {"VP8 in WebM", "vp8.webm", "vp8enc ! webmmux", nullptr, "video/x-vp8"},
    };
    TempDir dir;
    const std::string ramp = writeRamp(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string missing = missingPlugins(c.gstEncoder ? c.gstEncoder : "", c.coded);
        if (!missing.empty()) {
            std::printf("left out: %s (%s)\n", c.name, missing.c_str());
            continue;
        }
        const std::string path = dir.path + "/" + c.file;
        ASSERT_TRUE(c.gstEncoder ? encode(ramp, c.gstEncoder, path)
                                 : encodeWithFfmpeg(ramp, c.ffmpegCodec, path));
        Rig rig(64, 48, path.c_str());
        EXPECT_EQ(rig.start, kOk);
        expectPlaysThroughAndLoops(rig);
    }
}

TEST(Formats, FileWithAnAudioTrackPlaysItsVideo)
{
    struct Case {
        const char* name;
        const char* file;
        const char* video; // encoder and a muxer named m
        const char* audio; // encoder
        const char* coded;
    };
    const Case cases[] = {
        {"H.264 and AAC in MP4", "with-audio.mp4", "x264enc ! mp4mux name=m", "avenc_aac",
            "video/x-h264"},
        {"VP8 and Vorbis in WebM", "with-audio.webm", "vp8enc ! webmmux name=m", "vorbisenc",
            "video/x-vp8"},
    };
    TempDir dir;
    const std::string ramp = writeRamp(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string missing = missingPlugins(std::string(c.video) + " ! " + c.audio, c.coded);
        if (!missing.empty()) {
            std::printf("left out: %s (%s)\n", c.name, missing.c_str());
            continue;
        }
        const std::string path = dir.path + "/" + c.file;
        ASSERT_TRUE(encode(ramp, c.video, path,
            std::string("audiotestsrc num-buffers=60 samplesperbuffer=4410 ! audioconvert ! ") +
                c.audio + " ! m."));
        Rig rig(64, 48, path.c_str());
        EXPECT_EQ(rig.start, kOk);
        expectPlaysThroughAndLoops(rig);
    }
}

TEST(Formats, DamagedFramesArePlayedPast)
{
    TempDir dir;
    const std::string ramp = writeRamp(dir);
    const std::pair<const char*, const char*> cases[] = {
        {"avenc_mpeg4 gop-size=10 ! avimux", "video/mpeg,mpegversion=4,systemstream=false"},
        {"jpegenc ! avimux", "image/jpeg"},
    };
    for (const auto& [encoder, coded] : cases) {
        SCOPED_TRACE(encoder);
        const std::string missing = missingPlugins(encoder, coded);
        if (!missing.empty()) {
            std::printf("left out: %s (%s)\n", encoder, missing.c_str());
            continue;
        }
        const std::string path = dir.path + "/damaged.avi";
        ASSERT_TRUE(encode(ramp, encoder, path));
        ASSERT_TRUE(damageAvi(path, 20, 40)); // frames 20 .. 39 of 60
        testing::internal::CaptureStderr();
        {
            Rig rig(64, 48, path.c_str());
            EXPECT_EQ(rig.start, kOk);
            const auto bright = [](double m) { return m > 190; };
            EXPECT_TRUE(waitForLuma(rig, "the bright frames after the damage", bright));
            EXPECT_TRUE(waitForLuma(rig, "the dark start again", [](double m) { return m < 70; }));
            EXPECT_TRUE(waitForLuma(rig, "the bright frames past the damage again", bright));
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the source never failed";
    }
}
