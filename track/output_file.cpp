/*
 * Wraps one file descriptor and writes whole frames to it, keeping the byte offset where the last
 * complete frame ended. open() decides whether the target is a regular file, and writeFrame()
 * depends on that: regular files are written directly and can be cut back, anything else is polled
 * first. After a failure, writes are refused until the next open(), which clears the state.
 */
#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const int kWaitSliceMs = 100; // how often a write that waits asks keepTrying
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::open(const std::string& path, std::string& error)
{
    close();
    path_ = path;
    failed_ = closedByReader_ = gaveUp_ = cutShort_ = false;
    size_ = 0;
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        ownFd_ = false;
    } else {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        ownFd_ = true;
    }
    struct stat st;
    regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    // Standard output sent to a file may already stand past 0, so the count starts at the current
    // offset; a failed lseek counts as 0.
    if (regular_) size_ = lseek(fd_, 0, SEEK_CUR) > 0 ? lseek(fd_, 0, SEEK_CUR) : 0;
    return true;
}

void OutputFile::close()
{
    if (fd_ >= 0 && ownFd_) ::close(fd_);
    fd_ = -1;
    ownFd_ = false;
}

bool OutputFile::writeFrame(
    const std::string& text, std::string& error, const std::function<bool()>& keepTrying)
{
    // This early return leaves error as it was; the reason was given by the call that failed.
    if (fd_ < 0 || failed_) return false;
    const std::string name = path_ == "-" ? std::string("standard output") : path_;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // Anything but a regular file is written once it takes more, at most PIPE_BUF bytes
        // at a time (which a pipe with room takes whole), so no write blocks for long.
        size_t chunk = left;
        if (!regular_) {
            pollfd ready{fd_, POLLOUT, 0};
            const int n = poll(&ready, 1, kWaitSliceMs);
            // Both a timeout (0) and an interrupting signal reach keepTrying below; without a
            // callback the wait simply goes on.
            if (n <= 0) {
                if (n < 0 && errno != EINTR) {
                    failed_ = true;
                    error = "writing " + name + ": " + std::strerror(errno);
                    return false;
                }
                if (keepTrying && !keepTrying()) {
                    failed_ = gaveUp_ = true;
                    // Of 5000 bytes with a PIPE_BUF of 4096, one full write leaves 904, so the
                    // frame is cut short; if nothing had gone out, it is not.
                    cutShort_ = left < text.size();
                    error = "writing " + name + ": the reader took no more" +
                        (cutShort_ ? ", so the last frame is cut short" : "");
                    return false;
                }
                continue;
            }
            chunk = std::min<size_t>(left, PIPE_BUF);
        }
        const ssize_t n = ::write(fd_, p, chunk);
        if (n > 0) {
            p += n;
            left -= size_t(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk.
        const int err = n < 0 ? errno : ENOSPC;
        failed_ = true;
        // EPIPE is only returned here when the process does not die of SIGPIPE, so that signal has
        // to be ignored or handled.
        closedByReader_ = err == EPIPE;
        // If size_ is 1000 and 120 bytes of the next frame got out, the file goes back to 1000.
        // ftruncate does not move the offset, hence the seek.
        if (regular_ && ftruncate(fd_, size_) == 0) lseek(fd_, size_, SEEK_SET);
        error = "writing " + name + ": " + std::strerror(err);
        return false;
    }
    size_ += (long long)text.size();
    return true;
}
