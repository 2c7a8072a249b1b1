// What the fault tests share: standard error read while the test runs, the process's CPU
// time, polling the grabber with one deadline, a guard against a call that blocks, and
// small video files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "capture_fixture.h"

namespace faultstest {

using namespace capturetest;

// Standard error goes to a file while this lives, so a test reads it as it grows.
class StderrLog {
public:
    StderrLog()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vistel-stderr.XXXXXX";
        const int fd = mkstemp(tmpl.data());
        std::fflush(stderr);
        saved_ = dup(2);
        if (fd >= 0) {
            path_ = tmpl;
            dup2(fd, 2);
            close(fd);
        }
    }
    ~StderrLog()
    {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    std::string text() const
    {
        std::fflush(stderr);
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::stringstream s(text());
        for (std::string l; std::getline(s, l);) out.push_back(l);
        return out;
    }

private:
    std::string path_;
    int saved_ = -1;
};

// User and system CPU time of this process (all its threads) so far, from /proc.
inline double cpuSeconds()
{
    std::ifstream in("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::stringstream rest(all.substr(all.rfind(')') + 2)); // after the command name
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; rest >> field; i++) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The grabber tries a failed source again this often (seconds).
constexpr double kRetrySeconds = 2.0;

// CPU time over a stretch of the test: the process waits, it does not spin.
struct CpuWatch {
    double cpu0 = cpuSeconds();
    gint64 wall0 = g_get_monotonic_time();
    double cpu() const { return cpuSeconds() - cpu0; }
    double wall() const { return double(g_get_monotonic_time() - wall0) / G_USEC_PER_SEC; }
    // Over a stretch of `retries` tries of the source: less CPU per try than a third of the
    // retry interval (a thread that spins between tries takes all of it). Measured against
    // the work, not the time the stretch took, which a busy machine draws out.
    testing::AssertionResult idleEnough(int retries) const
    {
        const double c = cpu();
        if (c < retries * kRetrySeconds / 3) return testing::AssertionSuccess();
        return testing::AssertionFailure()
            << c << " s of CPU over " << retries << " tries (" << wall() << " s in all)";
    }
};

// Calls idle every 5 ms until check holds; a failure naming what was awaited and what was
// last seen at the deadline.
inline testing::AssertionResult waitFor(
    Rig& rig, const std::string& awaited, const std::function<bool(std::string* seen)>& check)
{
    return rig.idleUntil(awaited, check);
}

// Waits until the grabber has tried its source `more` more times (at its retry interval).
inline testing::AssertionResult waitForRetries(Rig& rig, int more)
{
    const std::uint64_t want = rig.grabber->attempts + std::uint64_t(more);
    return waitFor(rig, std::to_string(more) + " more tries of the source", [&](std::string* seen) {
        *seen = std::to_string(rig.grabber->attempts) + " tries, want " + std::to_string(want);
        return rig.grabber->attempts >= want;
    });
}

// A call that blocks for good fails the test with a message instead of hanging it.
inline void guardAgainstBlocking(unsigned seconds, const char* what)
{
    static const char* message = nullptr;
    message = what;
    signal(SIGALRM, [](int) {
        const char* m = message ? message : "a call";
        (void)!write(1, "\nBLOCKED: ", 10);
        (void)!write(1, m, std::strlen(m));
        (void)!write(1, "\n", 1);
        _exit(3);
    });
    alarm(seconds);
}
inline void endGuard() { alarm(0); }

// A 2 s MJPEG clip of one videotestsrc pattern ("white", "black", ...) at path.
inline bool makeClip(const std::string& path, const std::string& pattern)
{
    return makeVideo("videotestsrc num-buffers=20 pattern=" + pattern +
        " ! video/x-raw,width=160,height=120,framerate=10/1 ! jpegenc ! avimux ! filesink "
        "location=" +
        path);
}

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes bytes into path in place, as cp over an existing file does: truncated, then written.
inline bool overwriteInPlace(const std::string& path, const std::string& bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    return close(fd) == 0 && ok;
}

// Writes bytes to a new file and renames it over path: another file in its place.
inline bool replaceWith(const std::string& path, const std::string& bytes)
{
    const std::string tmp = path + ".new";
    std::ofstream(tmp, std::ios::binary) << bytes;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

inline std::string fileUri(const std::string& path)
{
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

} // namespace faultstest
