/*
 * Passes each frame straight to a file descriptor and counts the bytes of whole frames in size_,
 * the offset a regular file is cut back to after a failure. A failure is final until open is
 * called again.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OutputFile::~OutputFile() { close(); }

bool OutputFile::open(const std::string& path, std::string& error)
{
    close();
    path_ = path;
    failed_ = closedByReader_ = false;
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
    // Standard output may be a file that already holds text; counting from its offset keeps that
    // text when a frame is cut back.
    if (regular_) size_ = lseek(fd_, 0, SEEK_CUR) > 0 ? lseek(fd_, 0, SEEK_CUR) : 0;
    return true;
}

void OutputFile::close()
{
    if (fd_ >= 0 && ownFd_) ::close(fd_);
    fd_ = -1;
    ownFd_ = false;
}

bool OutputFile::writeFrame(const std::string& text, std::string& error)
{
    if (fd_ < 0 || failed_) return false;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n > 0) {
            p += n;
            left -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is reported as a full device.
        const int err = n < 0 ? errno : ENOSPC;
        failed_ = true;
        // EPIPE arrives here only if SIGPIPE is ignored, blocked or handled; by default the signal
        // ends the process.
        closedByReader_ = err == EPIPE;
        if (regular_ && ftruncate(fd_, size_) == 0) lseek(fd_, size_, SEEK_SET);
        error = "writing " + (path_ == "-" ? std::string("standard output") : path_) + ": " +
            std::strerror(err);
        return false;
    }
    size_ += (long long)text.size();
    return true;
}
