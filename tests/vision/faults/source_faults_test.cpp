// Faults of a video source on the real pipeline: paths that are no video file, a file
// removed, truncated, replaced or written over while it plays, a file without frames. In
// each case idle keeps returning, the camera image keeps its last picture (or black), one
// line on standard error names the source and the reason, the process waits without
// spinning while it tries the source again at its interval, and frames come back with the
// source.
#include <sys/stat.h>

#include "faults_fixture.h"

using namespace faultstest;

namespace {

// The one line said about source in what was written to standard error.
testing::AssertionResult saidOnce(
    const StderrLog& log, const std::string& source, const std::string& reason)
{
    const std::vector<std::string> lines = log.lines();
    const std::string want = "vistel: source " + source + ": " + reason;
    // The reason is compared as a prefix, so text may follow it, and an empty reason accepts
    // whatever comes after the source name. Requiring exactly one line also catches a message
    // repeated at each retry.
    if (lines.size() == 1 && lines[0].compare(0, want.size(), want) == 0)
        return testing::AssertionSuccess();
    testing::AssertionResult r = testing::AssertionFailure();
    r << "want one line starting \"" << want << "\"; got " << lines.size() << ":";
    for (const std::string& l : lines) r << "\n  " << l;
    return r;
}

// Frames come again, of the clip's picture (mean brightness above or below 128).
testing::AssertionResult framesOf(Rig& rig, bool bright)
{
    // The count is taken on entry, so frames copied earlier do not help.
    const std::uint64_t first = framesCopied(rig.grabber);
    return waitFor(rig, bright ? "bright frames" : "dark frames", [&](std::string* seen) {
        const double m = rig.meanLuma();
        *seen = std::to_string(framesCopied(rig.grabber) - first) + " new frames, mean " +
            std::to_string(m);
        // At least three new frames are needed, and the mean must be above 200 or below 60. A
        // value in between, such as 128, satisfies neither, so a mixed picture is not taken for
        // either clip.
        return framesCopied(rig.grabber) > first + 2 && (bright ? m > 200 : m < 60);
    });
}

} // namespace

// Each case puts something other than a video at the path, checks the waiting state over two
// retries, then puts a real clip there. The same Rig lives through both stages, so the frames at
// the end show that the grabber recovers without being started again.
TEST(SourceFaults, PathsThatAreNoVideoFileAreRetriedUntilOneComes)
{
    TempDir dir;
    const std::string clip = dir.path + "/clip.avi";
    ASSERT_TRUE(makeClip(clip, "white"));
    struct Case {
        const char* name;
        const char* reason;
        // Returns 0 on success, as mkdir and mkfifo do. The lambdas in the table capture nothing,
        // which is what lets them convert to this plain function pointer.
        int (*make)(const char* path);
    };
    const Case cases[] = {
        {"missing", "No such file or directory", [](const char*) { return 0; }},
        {"directory", "a directory, not a video file",
            [](const char* p) { return mkdir(p, 0700); }},
        {"fifo", "a named pipe, not a video file", [](const char* p) { return mkfifo(p, 0600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path + "/" + c.name;
        ASSERT_EQ(0, c.make(path.c_str()));
        // The log has to exist before the Rig, whose start already tries the source and may write
        // the line. A new one for each case keeps the count of lines at one.
        StderrLog log;
        guardAgainstBlocking(120, "the grabber blocked on a path that is no video file");
        Rig rig(64, 48, path.c_str());
        EXPECT_EQ(rig.start, kNoSource);
        // Created after the start, so the cost of building the rig is not counted against the
        // waiting.
        CpuWatch watch;
        EXPECT_TRUE(waitForRetries(rig, 2));
        EXPECT_TRUE(watch.idleEnough(2));
        EXPECT_EQ(idle(rig.grabber), kNoSource);
        EXPECT_TRUE(rig.allZero()) << "black while there is no picture";
        // Checked after the retries, so this also shows that they added no lines of their own.
        EXPECT_TRUE(saidOnce(log, fileUri(path), c.reason));

        // The old entry is removed first: cp would put the clip inside a directory of that name,
        // and would block writing to a pipe that nobody reads.
        ASSERT_EQ(
            0, std::system(("rm -rf '" + path + "' && cp '" + clip + "' '" + path + "'").c_str()));
        EXPECT_TRUE(framesOf(rig, true)) << "the file came";
        endGuard();
    }
}

// The same device is given as a plain path and as a URI, and the message has to name it exactly as
// it was given. The reason is left open, so any text after "vistel: source /dev/zero: " passes.
TEST(SourceFaults, DevicesThatAreNoCameraOrNoFile)
{
    for (const char* source : {"/dev/zero", "file:///dev/zero"}) {
        SCOPED_TRACE(source);
        StderrLog log;
        guardAgainstBlocking(120, "the grabber blocked on /dev/zero");
        Rig rig(64, 48, source);
        EXPECT_EQ(rig.start, kNoSource);
        CpuWatch watch;
        EXPECT_TRUE(waitForRetries(rig, 2));
        EXPECT_TRUE(watch.idleEnough(2));
        EXPECT_TRUE(rig.allZero());
        EXPECT_TRUE(saidOnce(log, source, ""));
        endGuard();
    }
}

// The clip starts out white and what follows the change is black, so dark frames can come only
// from the new content and not from a picture left over. Cases that stop the source check the
// waiting state before a file is put back.
TEST(SourceFaults, FileChangedWhilePlaying)
{
    TempDir dir;
    const std::string white = dir.path + "/white.avi", black = dir.path + "/black.avi";
    ASSERT_TRUE(makeClip(white, "white"));
    ASSERT_TRUE(makeClip(black, "black"));
    // Both clips are held in memory, so that each case can start from the full white file whatever
    // the one before did to it.
    const std::string whiteBytes = readAll(white), blackBytes = readAll(black);
    struct Case {
        const char* name;
        const char* reason;
        bool (*change)(const std::string& path, const std::string& other);
        bool playsOn; // the change itself brings new frames (else the old file is put back)
    };
    const Case cases[] = {
        {"removed", "the file was removed; trying again",
            [](const std::string& p, const std::string&) { return unlink(p.c_str()) == 0; }, false},
        {"truncated", "the file was changed while playing; opening it again",
            [](const std::string& p, const std::string&) { return truncate(p.c_str(), 0) == 0; },
            false},
        {"replaced", "the file was replaced while playing; opening it again",
            [](const std::string& p, const std::string& o) { return replaceWith(p, o); }, true},
        {"written over", "the file was changed while playing; opening it again",
            [](const std::string& p, const std::string& o) { return overwriteInPlace(p, o); },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path + "/playing.avi";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the Rig opens it. Opening it also truncates what the last case left there.
        std::ofstream(path, std::ios::binary) << whiteBytes;
        StderrLog log;
        Rig rig(64, 48, path.c_str());
        ASSERT_EQ(rig.start, kOk);
        // The change must hit a source that is really playing, hence frames are awaited first.
        ASSERT_TRUE(framesOf(rig, true));

        ASSERT_TRUE(c.change(path, blackBytes));
        if (c.playsOn) {
            EXPECT_TRUE(framesOf(rig, false)) << "the new file plays";
        } else {
            // The snapshot below is meaningful only once the source is down; taken earlier, a late
            // frame could still alter the image and fail the comparison.
            EXPECT_TRUE(waitFor(rig, "the source to stop", [&](std::string* seen) {
                *seen = "phase " + std::to_string(int(rig.grabber->phase));
                return rig.grabber->phase == Phase::Down;
            }));
            const std::string last = rig.snapshot();
            CpuWatch watch;
            EXPECT_TRUE(waitForRetries(rig, 2));
            EXPECT_TRUE(watch.idleEnough(2));
            EXPECT_EQ(rig.snapshot(), last) << "the camera image keeps its last picture";
            // replaceWith is tried only if overwriting in place returns false.
            ASSERT_TRUE(overwriteInPlace(path, blackBytes) || replaceWith(path, blackBytes));
            EXPECT_TRUE(framesOf(rig, false)) << "the file is back";
        }
        // A single line has to cover the whole case: the change, the retries and the return of the
        // frames.
        EXPECT_TRUE(saidOnce(log, fileUri(path), c.reason));
    }
}

// The source opens as a proper container but ends at once. Treating that end like the end of a
// played clip and starting over immediately would spin, which is what the CPU check looks for.
TEST(SourceFaults, FileWithoutFramesIsTriedAtItsInterval)
{
    TempDir dir;
    const std::string path = dir.path + "/empty.mkv", clip = dir.path + "/clip.avi";
    // num-buffers=0 ends the stream before its first picture, so the muxer writes a Matroska file
    // with no frames in it.
    ASSERT_TRUE(makeVideo("videotestsrc num-buffers=0 ! "
                          "video/x-raw,format=I420,width=160,height=120,framerate=10/1 ! "
                          "matroskamux ! filesink location=" +
        path));
    ASSERT_TRUE(makeClip(clip, "white"));
    StderrLog log;
    Rig rig(64, 48, path.c_str());
    EXPECT_EQ(rig.start, kNoSource);
    CpuWatch watch;
    EXPECT_TRUE(waitForRetries(rig, 2));
    EXPECT_TRUE(watch.idleEnough(2));
    EXPECT_TRUE(rig.allZero());
    EXPECT_TRUE(saidOnce(log, fileUri(path), "no frame before the end of the file"));
    // The clip's AVI bytes go under the .mkv name, so playing them means going by the content and
    // not by the extension.
    ASSERT_TRUE(replaceWith(path, readAll(clip)));
    EXPECT_TRUE(framesOf(rig, true));
}
