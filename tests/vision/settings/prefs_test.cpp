// Preferences store on the real file: persistence across processes, atomic replace,
// permissions, and corrupt files that read as "no value" and are left alone by reads.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "prefs.h"
#include "prefs_fixture.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// Runs body in a child process and returns its exit code. The child has its own copy of
// the store's unsynchronised values, so a failed write there leaves this process clean.
int inChild(const std::function<int()>& body)
{
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // inherited from the test program. A gtest failure recorded in the child would be lost, so
    // bodies report through their return code.
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus its number, for example 134 for SIGABRT (6), so a
    // crash never looks like success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The result tells the failures apart: 1 when the value is refused, 2 when it cannot be stored in
// the file.
int writeInChild(const std::string& key, const Bytes& value)
{
    return inChild([&] {
        if (capture::prefsSetValue(key, value) != capture::kOk) return 1;
        return capture::prefsSynchronize() == capture::kOk ? 0 : 2;
    });
}

std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// All 256 byte values, including zero, newline and '=', which could not stand as they are in a
// line of a text file.
Bytes everyByte()
{
    Bytes b;
    for (int i = 0; i < 256; i++) b.push_back(std::uint8_t(i));
    return b;
}

} // namespace

TEST_F(PrefsFixture, ApplicationNameAndPath)
{
    // SetUp has set "test"; an empty name brings back the default.
    capture::setPrefsApplication("");
    EXPECT_EQ("settings_prefs_test", capture::prefsApplication())
        << "the default is the program's name";
    // The name becomes one directory of the path, so a name with a slash, a leading dot or no
    // characters is not taken.
    for (const char* bad : {"", "a/b", ".hidden", ".."}) {
        capture::setPrefsApplication(bad);
        EXPECT_EQ("settings_prefs_test", capture::prefsApplication()) << bad;
    }
    capture::setPrefsApplication("relief");
    EXPECT_EQ(config + "/relief/preferences.ini", capture::prefsPath());

    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(home + "/.config/relief/preferences.ini", capture::prefsPath())
        << "a relative XDG_CONFIG_HOME is ignored";
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(home + "/.config/relief/preferences.ini", capture::prefsPath());
}

TEST_F(PrefsFixture, ValueWrittenByOneProcessIsReadByAnother)
{
    // The 9 is a marker: a failed read must leave the caller's bytes as they were.
    Bytes out = {9};
    EXPECT_FALSE(capture::prefsCopyValue("sgVideoSettings", out)) << "no file yet";
    EXPECT_EQ(Bytes{9}, out);

    // This process never sets the key itself, so the value it reads can only have come through the
    // file.
    ASSERT_EQ(0, writeInChild("sgVideoSettings", everyByte()));
    ASSERT_TRUE(capture::prefsCopyValue("sgVideoSettings", out));
    EXPECT_EQ(everyByte(), out);

    ASSERT_EQ(0, writeInChild("sgVideoSettings", {}));
    ASSERT_TRUE(capture::prefsCopyValue("sgVideoSettings", out));
    EXPECT_TRUE(out.empty()) << "an empty value is a value";

    std::string text = readText(capture::prefsPath());
    EXPECT_NE(std::string::npos, text.find("[preferences]"));
    EXPECT_NE(std::string::npos, text.find("sgVideoSettings="));
}

TEST_F(PrefsFixture, SetValueIsSeenAtOnceAndStoredBySynchronize)
{
    ASSERT_EQ(capture::kOk, capture::prefsSetValue("k", {1, 2}));
    Bytes out;
    ASSERT_TRUE(capture::prefsCopyValue("k", out));
    EXPECT_EQ((Bytes{1, 2}), out);
    struct stat st;
    // prefsSetValue only records the value in this process; until prefsSynchronize there is no
    // file for stat to find.
    EXPECT_NE(0, stat(capture::prefsPath().c_str(), &st)) << "not yet in the file";
    ASSERT_EQ(capture::kOk, capture::prefsSynchronize());
    EXPECT_EQ(0, inChild([] {
        Bytes b;
        return capture::prefsCopyValue("k", b) && b == Bytes{1, 2} ? 0 : 1;
    }));

    // A key is stored as the start of a "key=value" line, where '=', brackets or a newline would
    // change how the line is read.
    for (const char* bad : {"", "a b", "a=b", "[x]", "x\n"})
        EXPECT_EQ(capture::kParamErr, capture::prefsSetValue(bad, {1})) << bad;
}

TEST_F(PrefsFixture, KeysSurviveEachOthersWrites)
{
    // Each child starts without the other's value in memory, so its write has to merge with what
    // the file already holds. The third write changes "first" from 1 to 3 and must leave "second"
    // at 2.
    ASSERT_EQ(0, writeInChild("first", {1}));
    ASSERT_EQ(0, writeInChild("second", {2}));
    ASSERT_EQ(0, writeInChild("first", {3}));
    Bytes a, b;
    ASSERT_TRUE(capture::prefsCopyValue("first", a));
    ASSERT_TRUE(capture::prefsCopyValue("second", b));
    EXPECT_EQ(Bytes{3}, a);
    EXPECT_EQ(Bytes{2}, b);

    // Another program's groups and comments in the same file are kept as well.
    writeText(capture::prefsPath(), "# mine\n[other]\nx=1\n" + readText(capture::prefsPath()));
    ASSERT_EQ(0, writeInChild("first", {4}));
    std::string text = readText(capture::prefsPath());
    EXPECT_NE(std::string::npos, text.find("# mine"));
    EXPECT_NE(std::string::npos, text.find("[other]"));
    ASSERT_TRUE(capture::prefsCopyValue("second", b));
    EXPECT_EQ(Bytes{2}, b);
}

TEST_F(PrefsFixture, DirectoryAndFileArePrivate)
{
    // With a zero umask nothing is masked off, so the modes checked below are the store's own
    // choice. The child inherits the umask through fork.
    mode_t old = umask(0);
    ASSERT_EQ(0, writeInChild("k", {1}));
    umask(old);
    struct stat st;
    ASSERT_EQ(0, stat(capture::prefsDirectory().c_str(), &st));
    // The mask 07777 drops the file type but keeps the setuid, setgid and sticky bits, so those
    // must be clear too.
    EXPECT_EQ(0700u, st.st_mode & 07777);
    ASSERT_EQ(0, stat(capture::prefsPath().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);

    // A directory that someone opened up is made private again by the next write.
    chmod(capture::prefsDirectory().c_str(), 0755);
    chmod(capture::prefsPath().c_str(), 0644);
    ASSERT_EQ(0, writeInChild("k", {2}));
    ASSERT_EQ(0, stat(capture::prefsDirectory().c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    ASSERT_EQ(0, stat(capture::prefsPath().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
}

// The file size limit makes the write of the new contents stop part way (EFBIG), as a
// full disk would: synchronize reports it, and the old file is untouched.
TEST_F(PrefsFixture, WriteCutShortLeavesTheOldFileIntact)
{
    ASSERT_EQ(0, writeInChild("sgVideoSettings", {1, 2, 3}));
    const std::string before = readText(capture::prefsPath());

    int code = inChild([] {
        // SIGXFSZ would by default kill the process at the limit; ignored, it lets write() fail
        // with EFBIG instead. Signal and limit are set in the child because they hold for a whole
        // process, and a lowered hard limit cannot in general be raised again.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {512, 512};
        setrlimit(RLIMIT_FSIZE, &limit);
        // 4096 bytes exceed the 512 byte limit before any encoding, so the new contents cannot
        // fit.
        capture::prefsSetValue("sgVideoSettings", Bytes(4096, 0xab));
        return capture::prefsSynchronize() == capture::kPrefsWriteErr ? 0 : 1;
    });
    EXPECT_EQ(0, code) << "the failed write is reported";
    EXPECT_EQ(before, readText(capture::prefsPath()));
    EXPECT_EQ(std::vector<std::string>{"preferences.ini"}, entries(capture::prefsDirectory()))
        << "no temporary file is left behind";
    Bytes out;
    ASSERT_TRUE(capture::prefsCopyValue("sgVideoSettings", out));
    EXPECT_EQ((Bytes{1, 2, 3}), out);
}

TEST_F(PrefsFixture, UnwritablePlaceReportsTheFailure)
{
    // The store needs config/blocker to be a directory. A plain file there makes the write fail
    // even for root, whom permission bits would not stop.
    writeText(config + "/blocker", "a file where the directory should be");
    capture::setPrefsApplication("blocker");
    EXPECT_EQ(0, inChild([] {
        capture::prefsSetValue("k", {1});
        if (capture::prefsSynchronize() != capture::kPrefsWriteErr) return 1;
        Bytes b;
        return capture::prefsCopyValue("k", b) ? 0 : 2; // still recorded, for a later retry
    }));
}

TEST_F(PrefsFixture, CorruptFileReadsAsNoValueAndIsNotClobbered)
{
    // The value line is valid, and the comment after it takes the file past kMaxPrefsFileBytes, so
    // size alone must cause the refusal.
    std::string hugeButValid = "[preferences]\nsgVideoSettings=AAAA\n# " +
        std::string(capture::kMaxPrefsFileBytes, 'x') + "\n";
    // AAAA is valid base64, so cases that use it fail for another reason: an unclosed group
    // header, a key outside any group, or the size. AAA is not a multiple of four characters, and
    // A=AA has padding in the middle. The first case gives its length because a constructor
    // without one would stop at the zero byte.
    const std::string cases[] = {
        std::string("\x7f"
                    "ELF\x00\x01\xff\xfe junk",
            14),
        "[preferences\nsgVideoSettings=AAAA\n",
        "sgVideoSettings=AAAA\n",
        "[preferences]\nsgVideoSettings=\xff\xfe\n",
        "[preferences]\nsgVideoSettings=not base64!\n",
        "[preferences]\nsgVideoSettings=AAA\n",
        "[preferences]\nsgVideoSettings=A=AA\n",
        hugeButValid,
    };
    for (const std::string& text : cases) {
        writeText(capture::prefsPath(), text);
        Bytes out = {9};
        EXPECT_FALSE(capture::prefsCopyValue("sgVideoSettings", out)) << text.substr(0, 40);
        EXPECT_EQ(Bytes{9}, out);
        // Comparing inside EXPECT_TRUE keeps a failure from printing the whole text, which is very
        // long for the last case.
        EXPECT_TRUE(readText(capture::prefsPath()) == text) << "a read never writes";
    }

    // A directory where the file should be reads as no value too.
    capture::setPrefsApplication("dirfile");
    // mkdir makes one level at a time, so the application's directory must come before the one
    // that takes the file's place.
    mkdir(capture::prefsDirectory().c_str(), 0700);
    mkdir(capture::prefsPath().c_str(), 0700);
    Bytes out;
    EXPECT_FALSE(capture::prefsCopyValue("sgVideoSettings", out));

    // The next write replaces a corrupt file with a good one.
    capture::setPrefsApplication("test");
    writeText(capture::prefsPath(), cases[0]);
    // Reads leave a corrupt file alone, but a write must not be blocked by it, or settings could
    // never be stored again.
    ASSERT_EQ(0, writeInChild("sgVideoSettings", {5}));
    ASSERT_TRUE(capture::prefsCopyValue("sgVideoSettings", out));
    EXPECT_EQ(Bytes{5}, out);
}
