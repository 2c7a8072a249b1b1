// The preferences store under attack, on the real file: what a user or another program
// can put at its path (a symbolic link, a directory, a named pipe), a folder that cannot
// be written, a full disk, two processes saving at once, and the folder's permissions.
// Nothing blocks, nothing recorded is lost, a failed save is reported with its reason, and
// the previous file is kept whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "faults_fixture.h"
#include "prefs.h"
#include "prefs_fixture.h"

using Bytes = std::vector<std::uint8_t>;
using faultstest::endGuard;
using faultstest::guardAgainstBlocking;

namespace {

// Runs body in a child process and returns what it says ("" for success). The child has
// its own copy of the store's recorded values.
std::string inChild(const std::function<std::string()>& body)
{
    // The child's text travels through this pipe; the exit status is used only to tell a normal
    // end from a signal.
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string said = body();
        (void)!write(fds[1], said.data(), said.size());
        // _exit leaves without running destructors or atexit handlers and without flushing stdio
        // buffers copied from the parent. Returning from here instead would carry a second copy of
        // the test run onward.
        _exit(0);
    }
    // The parent's write end has to go before the loop below: read reports the end of the pipe
    // only when no process holds a write end, so keeping it open would hang the loop.
    close(fds[1]);
    std::string said;
    char buf[512];
    // Reading to the end comes before waitpid, because a child with more text than the pipe holds
    // would block in write while the parent waited for it to exit.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed before it wrote anything leaves said empty, which callers take as success, so
    // the signal is turned into text.
    if (!WIFEXITED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status));
    return said;
}

// In a child: a mount namespace of its own (a user namespace too when not root), with a
// tmpfs of `bytes` at dir. Says "cannot mount: ..." when this machine allows neither.
std::string withTmpfs(
    const std::string& dir, std::size_t bytes, const std::function<std::string()>& body)
{
    return inChild([&]() -> std::string {
        // The ids are taken before unshare: inside a new user namespace that has no maps yet they
        // read as the overflow id, which is no use for the maps below.
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        // A mount namespace alone needs CAP_SYS_ADMIN. Where that is refused, a user namespace
        // created in the same call grants the capability inside it.
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return std::string("cannot mount: ") + std::strerror(errno);
            // An unprivileged process may write gid_map only after setgroups is denied, so this
            // has to come first.
            faultstest::overwriteInPlace("/proc/self/setgroups", "deny");
            // Maps a single id: for uid 1000 the line is "0 1000 1", so the child is uid 0 inside
            // while its files outside still belong to 1000.
            faultstest::overwriteInPlace("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            faultstest::overwriteInPlace("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        // Where / is a shared mount, a mount made here would also appear in the parent's
        // namespace; marking the whole tree private keeps the tmpfs inside the child.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot mount: private /: ") + std::strerror(errno);
        // The result is not checked: a directory that already exists will do, and if there is none
        // the tmpfs mount below fails and says so.
        mkdir(dir.c_str(), 0700);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return std::string("cannot mount: tmpfs: ") + std::strerror(errno);
        // Nothing is unmounted afterwards: the namespace and its tmpfs go away when the child, its
        // only process, exits.
        return body();
    });
}

// A finding of withTmpfs that says the machine cannot mount skips the test.
#define EXPECT_SAID_NOTHING(said)                                                                  \
    do {                                                                                           \
        const std::string s_ = (said);                                                             \
        if (s_.rfind("cannot mount", 0) == 0) GTEST_SKIP() << s_;                                  \
        EXPECT_EQ("", s_);                                                                         \
    } while (0)

// lstat reports a link as a link instead of following it, which the replacement checks depend on.
// A path that is not there gives 0, which matches neither S_ISREG nor S_ISFIFO.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Each failed check adds "what; ", so a child can join several with += and report them together,
// while a run of passes stays empty.
std::string check(bool ok, const std::string& what) { return ok ? "" : what + "; "; }

// The value under key, or "none".
std::string valueOf(const std::string& key)
{
    Bytes b;
    if (!capture::prefsCopyValue(key, b)) return "none";
    return std::string(b.begin(), b.end());
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

} // namespace

// The save runs in a child, so the parent never records "added" itself and can learn it only from
// the file. "kept" must survive as well, which shows that a save merges what it read through the
// link with the new key.
TEST_F(PrefsFixture, SymbolicLinkIsReplacedNeverWrittenThrough)
{
    const std::string target = root + "/elsewhere.ini";
    const std::string original = "[preferences]\nkept=a2VwdA==\n"; // "kept"
    writeText(target, original);
    mkdir(capture::prefsDirectory().c_str(), 0700);
    ASSERT_EQ(0, symlink(target.c_str(), capture::prefsPath().c_str()));
    EXPECT_EQ("kept", valueOf("kept")) << "a read follows the link";

    EXPECT_EQ("", inChild([] {
        capture::prefsSetValue("added", text("new"));
        return check(capture::prefsSynchronize() == capture::kOk, "the save failed");
    }));
    EXPECT_TRUE(S_ISREG(modeOf(capture::prefsPath()))) << "the link is replaced by the file";
    EXPECT_EQ(original, readText(target)) << "the link's target is untouched";
    EXPECT_EQ("kept", valueOf("kept"));
    EXPECT_EQ("new", valueOf("added"));
}

TEST_F(PrefsFixture, WhatCannotBeReadNeverBlocks)
{
    // A named pipe, and links to a pipe, to an endless device and to nothing.
    const std::string fifo = root + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // The empty entry stands for a pipe at the preferences path itself; the others become the
    // targets of a link there.
    const std::vector<std::string> targets = {"", fifo, "/dev/zero", root + "/missing"};
    for (const std::string& to : targets) {
        SCOPED_TRACE(to.empty() ? "a named pipe" : "a link to " + to);
        mkdir(capture::prefsDirectory().c_str(), 0700);
        // From the second round on, the path holds the regular file saved in the round before, and
        // mkfifo or symlink would fail with EEXIST.
        unlink(capture::prefsPath().c_str());
        ASSERT_EQ(0,
            to.empty() ? mkfifo(capture::prefsPath().c_str(), 0600)
                       : symlink(to.c_str(), capture::prefsPath().c_str()));
        // Opening a pipe for reading normally waits for a writer, and /dev/zero has no end to read
        // up to. The guard covers both the parent's read and the child's save.
        guardAgainstBlocking(60, "a read of the preferences blocked");
        EXPECT_EQ("none", valueOf("k"));
        EXPECT_EQ("", inChild([] {
            capture::prefsSetValue("k", text("v"));
            return check(capture::prefsSynchronize() == capture::kOk, "the save failed");
        }));
        endGuard();
        EXPECT_TRUE(S_ISREG(modeOf(capture::prefsPath())));
        EXPECT_EQ("v", valueOf("k"));
    }
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo))) << "the pipe a link led to is left alone";
}

// One child goes through failure, reason, retention and recovery in that order, since the recorded
// value lives only in its memory until a save succeeds. The parent's last read then confirms that
// it reached the file.
TEST_F(PrefsFixture, DirectoryAtThePathFailsTheSaveAndLosesNothing)
{
    mkdir(capture::prefsDirectory().c_str(), 0700);
    ASSERT_EQ(0, mkdir(capture::prefsPath().c_str(), 0700));
    EXPECT_EQ("none", valueOf("k"));
    EXPECT_EQ("", inChild([this] {
        capture::prefsSetValue("k", text("v"));
        std::string said = check(capture::prefsSynchronize() == capture::kPrefsWriteErr,
            "the failed save was not reported");
        said += check(capture::prefsLastError() == capture::prefsPath() + ": Is a directory",
            "reason: " + capture::prefsLastError());
        said += check(valueOf("k") == "v", "the recorded value was lost");
        // rmdir removes only an empty directory, so anything the failed save had put inside would
        // make the second save fail too.
        rmdir(capture::prefsPath().c_str());
        // There is no new prefsSetValue before this save: what it writes has to be the value kept
        // from the failed one.
        said += check(capture::prefsSynchronize() == capture::kOk, "the second save failed");
        return said;
    }));
    EXPECT_EQ("v", valueOf("k"));
}

// The read-only state comes from a remount, not from chmod, because root passes over permission
// bits but not over a read-only mount.
TEST_F(PrefsFixture, ReadOnlyFolderFailsTheSaveAndKeepsTheFile)
{
    const std::string dir = capture::prefsDirectory();
    EXPECT_SAID_NOTHING(withTmpfs(dir, 64 * 1024, [&] {
        capture::prefsSetValue("k", text("old"));
        std::string said = check(capture::prefsSynchronize() == capture::kOk, "the first save");
        const std::string before = readText(capture::prefsPath());
        // The remount has to follow the first save, which gives the folder a file to compare with.
        // Its error text starts with "cannot mount", so a refusal skips the test.
        if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("cannot mount: read-only: ") + std::strerror(errno);
        capture::prefsSetValue("k", text("new"));
        said += check(capture::prefsSynchronize() == capture::kPrefsWriteErr, "not reported");
        said += check(capture::prefsLastError().find("Read-only file system") != std::string::npos,
            "reason: " + capture::prefsLastError());
        said += check(readText(capture::prefsPath()) == before, "the file changed");
        // At this point the file holds "old" and the child's memory holds "new"; a lookup has to
        // prefer the recorded value.
        said += check(valueOf("k") == "new", "the recorded value was lost");
        return said;
    }));
}

TEST_F(PrefsFixture, FullDiskFailsTheSaveKeepsTheFileAndLeavesNoTemporary)
{
    const std::string dir = capture::prefsDirectory();
    EXPECT_SAID_NOTHING(withTmpfs(dir, 64 * 1024, [&] {
        capture::prefsSetValue("k", text("old"));
        std::string said = check(capture::prefsSynchronize() == capture::kOk, "the first save");
        const std::string before = readText(capture::prefsPath());
        // Fill the disk to the last byte.
        const std::string filler = dir + "/filler";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'x');
        // Whole blocks fill the disk quickly and single bytes then use up what is left; both loops
        // end when write returns -1.
        while (write(fd, block.data(), block.size()) > 0) {}
        while (write(fd, block.data(), 1) > 0) {}
        // Closing matters for the later unlink: the space of a deleted file is not freed while a
        // descriptor is still open on it.
        close(fd);

        // Values are stored as base64, so 8192 bytes become 10924 characters, far more than the
        // first save's file needed.
        capture::prefsSetValue("k", Bytes(8192, 'n'));
        said += check(capture::prefsSynchronize() == capture::kPrefsWriteErr, "not reported");
        said +=
            check(capture::prefsLastError().find("No space left on device") != std::string::npos,
                "reason: " + capture::prefsLastError());
        said += check(readText(capture::prefsPath()) == before, "the file changed");
        // g_dir_read_name leaves out "." and "..", so the expected two entries are the preferences
        // file and the filler. A folder that cannot be opened counts 0 and fails the check as
        // well.
        GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
        int entries = 0;
        while (d && g_dir_read_name(d)) entries++;
        if (d) g_dir_close(d);
        said += check(entries == 2, "a temporary file was left: " + std::to_string(entries));

        unlink(filler.c_str());
        said += check(capture::prefsSynchronize() == capture::kOk, "the save after freeing space");
        said += check(valueOf("k") == std::string(8192, 'n'), "the recorded value was lost");
        return said;
    }));
}

// Four children make 25 saves each, every save adding one key of the child's own. If a save read
// the file and wrote it back without excluding the others, keys added in between would vanish, and
// the final loop over all 100 keys would show it.
TEST_F(PrefsFixture, TwoProcessesSavingAtOnceLoseNoKey)
{
    constexpr int kWriters = 4, kKeys = 25;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; w++) {
        const pid_t pid = fork();
        if (pid == 0) {
            int failures = 0;
            for (int k = 0; k < kKeys; k++) {
                const std::string key = "w" + std::to_string(w) + "_" + std::to_string(k);
                // The key doubles as its value, for example "w2_7", so a value stored under the
                // wrong key is noticed too.
                capture::prefsSetValue(key, text(key));
                if (capture::prefsSynchronize() != capture::kOk) failures++;
            }
            _exit(failures);
        }
        writers.push_back(pid);
    }
    // Meanwhile every look at the file finds one that parses.
    int looks = 0, unparsable = 0;
    for (bool running = true; running;) {
        running = false;
        // With WNOHANG, waitpid gives 0 for a child still running, its pid once when it is reaped,
        // and -1 after that, so finished children stay finished. The file is looked at once more
        // after the last one ends.
        for (pid_t pid : writers) running = running || waitpid(pid, nullptr, WNOHANG) == 0;
        const std::string data = readText(capture::prefsPath());
        // Empty data, as before the first save, is not counted as a look.
        if (data.empty()) continue;
        GKeyFile* kf = g_key_file_new();
        if (!g_key_file_load_from_data(kf, data.data(), data.size(), G_KEY_FILE_NONE, nullptr))
            unparsable++;
        g_key_file_free(kf);
        looks++;
    }
    EXPECT_EQ(0, unparsable) << "of " << looks << " looks";
    for (int w = 0; w < kWriters; w++)
        for (int k = 0; k < kKeys; k++) {
            const std::string key = "w" + std::to_string(w) + "_" + std::to_string(k);
            EXPECT_EQ(key, valueOf(key));
        }
}

// Both halves follow one rule, mode & 0700: 0755 becomes 0700, and 0555 becomes 0500 without
// giving the owner back the write bit.
TEST_F(PrefsFixture, FolderIsTightenedButNeverOpenedUp)
{
    const std::string dir = capture::prefsDirectory();
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    // chmod sets the exact mode, whereas the mode given to mkdir is cut down by the umask.
    ASSERT_EQ(0, chmod(dir.c_str(), 0755));
    EXPECT_EQ("", inChild([] {
        capture::prefsSetValue("k", text("v"));
        return check(capture::prefsSynchronize() == capture::kOk, "the save failed");
    }));
    EXPECT_EQ(0700u, modeOf(dir) & 07777) << "world-readable: closed to group and others";
    EXPECT_EQ(0600u, modeOf(capture::prefsPath()) & 07777);

    // Made read-only by its owner (and readable by all): only group and others lose access.
    ASSERT_EQ(0, chmod(dir.c_str(), 0555));
    const std::string before = readText(capture::prefsPath());
    // The child returns the outcome instead of a complaint, because the right answer depends on
    // the user: root can write into a 0555 folder, and others cannot.
    const std::string said = inChild([] {
        capture::prefsSetValue("k", text("w"));
        return capture::prefsSynchronize() == capture::kOk ? "saved" : "failed";
    });
    EXPECT_EQ(0500u, modeOf(dir) & 07777) << "still read-only for its owner";
    if (geteuid() != 0) {
        EXPECT_EQ("failed", said);
        EXPECT_EQ(before, readText(capture::prefsPath()));
    }
    // Removing entries needs write permission on the folder, so at 0500 an ordinary user could not
    // clear it away.
    chmod(dir.c_str(), 0700);
}
