// The preloaded entry points: each hands a call on an emulated node (or its descriptor)
// to the emulator and passes every other call on to libc unchanged.
//
// Covered: open, open64, openat, openat64 and their _2 fortified forms (and fopen, fopen64
// for the sysfs uevent entry of a node); close, dup, dup2,
// dup3, fcntl (F_DUPFD*); stat, lstat, fstat, fstatat, their 64 forms, the old __xstat
// family and statx; access, faccessat; ioctl; read, write; mmap, mmap64, munmap; poll,
// ppoll (and __poll_chk, __ppoll_chk), select, pselect; epoll_ctl, epoll_wait, epoll_pwait;
// and syscall() for ioctl, open, close, mmap, munmap, read and write, which libv4l2 uses.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/stat.h>
#include <poll.h>
#include <stdarg.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "emulator.h"

using fakecam::real;

namespace {

template <typename F> F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Takes any pointer: libc declares most path arguments nonnull, yet callers pass null.
bool absolute(const char* path) { return path && path[0] == '/'; }
bool empty(const char* path) { return path && !path[0]; }

// The mode argument of an open call, which follows the flags only when they create a file.
mode_t modeArgument(int flags, va_list ap)
{
    const bool hasMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    return hasMode ? mode_t(va_arg(ap, int)) : 0;
}

int openAny(int dirfd, const char* path, int flags, mode_t mode)
{
    if (absolute(path) && fakecam::isNodePath(path)) return fakecam::openNode(path, flags);
    int sys = fakecam::openSysEntry(path);
    if (sys >= 0) return sys;
    return real().openat(dirfd, path, flags, mode);
}

int statAny(int dirfd, const char* path, struct stat* st, int flags, bool follow)
{
    if (absolute(path) && fakecam::statNode(path, st)) return 0;
    if (empty(path) && (flags & AT_EMPTY_PATH) && fakecam::statNodeFd(dirfd, st)) return 0;
    if (!follow) flags |= AT_SYMLINK_NOFOLLOW;
    return real().fstatat(dirfd, path, st, flags);
}

int toMs(const struct timespec* t)
{
    if (!t) return -1;
    long long ms = t->tv_sec * 1000LL + (t->tv_nsec + 999999) / 1000000;
    return ms > (1 << 30) ? (1 << 30) : int(ms);
}

bool anyNode(const struct pollfd* fds, nfds_t n)
{
    for (nfds_t i = 0; i < n; i++)
        if (fakecam::isNodeFd(fds[i].fd)) return true;
    return false;
}

// select over poll, with the kernel's mapping of poll events to the three sets.
int selectAny(int nfds, fd_set* r, fd_set* w, fd_set* e, int timeoutMs, const sigset_t* mask)
{
    std::vector<struct pollfd> fds;
    for (int fd = 0; fd < nfds && fd < FD_SETSIZE; fd++) {
        short ev = 0;
        if (r && FD_ISSET(fd, r)) ev |= POLLIN;
        if (w && FD_ISSET(fd, w)) ev |= POLLOUT;
        if (e && FD_ISSET(fd, e)) ev |= POLLPRI;
        if (ev) fds.push_back({fd, ev, 0});
    }
    int ret = fakecam::pollWithNodes(fds.data(), fds.size(), timeoutMs, mask);
    if (ret < 0) return ret;
    if (r) FD_ZERO(r);
    if (w) FD_ZERO(w);
    if (e) FD_ZERO(e);
    int count = 0;
    for (const struct pollfd& p : fds) {
        if (p.revents & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
        if (r && (p.events & POLLIN) && (p.revents & (POLLIN | POLLHUP | POLLERR)))
            FD_SET(p.fd, r), count++;
        if (w && (p.events & POLLOUT) && (p.revents & (POLLOUT | POLLERR)))
            FD_SET(p.fd, w), count++;
        if (e && (p.events & POLLPRI) && (p.revents & POLLPRI)) FD_SET(p.fd, e), count++;
    }
    return count;
}

bool selectHasNode(int nfds, fd_set* r, fd_set* w, fd_set* e)
{
    for (int fd = 0; fd < nfds && fd < FD_SETSIZE; fd++)
        if (((r && FD_ISSET(fd, r)) || (w && FD_ISSET(fd, w)) || (e && FD_ISSET(fd, e))) &&
            fakecam::isNodeFd(fd))
            return true;
    return false;
}

void fillStatx(const struct stat& st, struct statx* sx)
{
    std::memset(sx, 0, sizeof *sx);
    sx->stx_mask = STATX_BASIC_STATS;
    sx->stx_mode = std::uint16_t(st.st_mode);
    sx->stx_nlink = std::uint32_t(st.st_nlink);
    sx->stx_gid = st.st_gid;
    sx->stx_ino = st.st_ino;
    sx->stx_blksize = std::uint32_t(st.st_blksize);
    sx->stx_rdev_major = major(st.st_rdev);
    sx->stx_rdev_minor = minor(st.st_rdev);
    sx->stx_dev_major = major(st.st_dev);
    sx->stx_dev_minor = minor(st.st_dev);
    sx->stx_mtime.tv_sec = st.st_mtim.tv_sec;
    sx->stx_atime.tv_sec = st.st_atim.tv_sec;
    sx->stx_ctime.tv_sec = st.st_ctim.tv_sec;
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------------------
// Opening and closing
//------------------------------------------------------------------------------------------
int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openAny(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openAny(AT_FDCWD, path, flags | O_LARGEFILE, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openAny(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openAny(dirfd, path, flags | O_LARGEFILE, mode);
}

int __open_2(const char* path, int flags) { return openAny(AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags)
{
    return openAny(AT_FDCWD, path, flags | O_LARGEFILE, 0);
}
int __openat_2(int dirfd, const char* path, int flags) { return openAny(dirfd, path, flags, 0); }
int __openat64_2(int dirfd, const char* path, int flags)
{
    return openAny(dirfd, path, flags | O_LARGEFILE, 0);
}

FILE* fopen(const char* path, const char* mode)
{
    static auto realFopen = next<FILE* (*)(const char*, const char*)>("fopen");
    int sys = fakecam::openSysEntry(path);
    if (sys >= 0) return fdopen(sys, "r");
    return realFopen(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    static auto realFopen = next<FILE* (*)(const char*, const char*)>("fopen64");
    int sys = fakecam::openSysEntry(path);
    if (sys >= 0) return fdopen(sys, "r");
    return realFopen(path, mode);
}

int close(int fd)
{
    fakecam::noteClose(fd);
    return real().close(fd);
}

int dup(int fd)
{
    int r = real().dup(fd);
    fakecam::noteDup(fd, r);
    return r;
}

int dup2(int oldFd, int newFd)
{
    int r = real().dup2(oldFd, newFd);
    if (r >= 0 && oldFd != newFd) {
        fakecam::noteClose(newFd);
        fakecam::noteDup(oldFd, newFd);
    }
    return r;
}

int dup3(int oldFd, int newFd, int flags)
{
    int r = real().dup3(oldFd, newFd, flags);
    if (r >= 0) {
        fakecam::noteClose(newFd);
        fakecam::noteDup(oldFd, newFd);
    }
    return r;
}

static int fcntlAny(int fd, int cmd, void* arg)
{
    int r = real().fcntl(fd, cmd, arg);
    if ((cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && r >= 0) fakecam::noteDup(fd, r);
    return r;
}

int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return fcntlAny(fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return fcntlAny(fd, cmd, arg);
}

//------------------------------------------------------------------------------------------
// The stat family and access
//------------------------------------------------------------------------------------------
int stat(const char* path, struct stat* st) { return statAny(AT_FDCWD, path, st, 0, true); }
int stat64(const char* path, struct stat64* st)
{
    return statAny(AT_FDCWD, path, reinterpret_cast<struct stat*>(st), 0, true);
}
int lstat(const char* path, struct stat* st) { return statAny(AT_FDCWD, path, st, 0, false); }
int lstat64(const char* path, struct stat64* st)
{
    return statAny(AT_FDCWD, path, reinterpret_cast<struct stat*>(st), 0, false);
}
int fstat(int fd, struct stat* st)
{
    if (fakecam::statNodeFd(fd, st)) return 0;
    return real().fstat(fd, st);
}
int fstat64(int fd, struct stat64* st) { return fstat(fd, reinterpret_cast<struct stat*>(st)); }
int fstatat(int dirfd, const char* path, struct stat* st, int flags)
{
    return statAny(dirfd, path, st, flags, true);
}
int fstatat64(int dirfd, const char* path, struct stat64* st, int flags)
{
    return statAny(dirfd, path, reinterpret_cast<struct stat*>(st), flags, true);
}

// The entry points of binaries built against a glibc before 2.33.
int __xstat(int, const char* path, struct stat* st) { return stat(path, st); }
int __xstat64(int, const char* path, struct stat64* st) { return stat64(path, st); }
int __lxstat(int, const char* path, struct stat* st) { return lstat(path, st); }
int __lxstat64(int, const char* path, struct stat64* st) { return lstat64(path, st); }
int __fxstat(int, int fd, struct stat* st) { return fstat(fd, st); }
int __fxstat64(int, int fd, struct stat64* st) { return fstat64(fd, st); }
int __fxstatat(int, int dirfd, const char* path, struct stat* st, int flags)
{
    return fstatat(dirfd, path, st, flags);
}
int __fxstatat64(int, int dirfd, const char* path, struct stat64* st, int flags)
{
    return fstatat64(dirfd, path, st, flags);
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* sx)
{
    struct stat st;
    if ((absolute(path) && fakecam::statNode(path, &st)) ||
        (empty(path) && (flags & AT_EMPTY_PATH) && fakecam::statNodeFd(dirfd, &st))) {
        fillStatx(st, sx);
        return 0;
    }
    static auto realStatx =
        next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    return realStatx(dirfd, path, flags, mask, sx);
}

int access(const char* path, int mode)
{
    if (absolute(path) && fakecam::isNodePath(path))
        return (mode & X_OK) ? (errno = EACCES, -1) : 0;
    return real().access(path, mode);
}

int faccessat(int dirfd, const char* path, int mode, int flags)
{
    if (absolute(path) && fakecam::isNodePath(path))
        return (mode & X_OK) ? (errno = EACCES, -1) : 0;
    static auto realFaccessat = next<int (*)(int, const char*, int, int)>("faccessat");
    return realFaccessat(dirfd, path, mode, flags);
}

//------------------------------------------------------------------------------------------
// ioctl, read, write, mmap
//------------------------------------------------------------------------------------------
int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (fakecam::isNodeFd(fd)) return fakecam::nodeIoctl(fd, request, arg);
    return real().ioctl(fd, request, arg);
}

ssize_t read(int fd, void* buf, size_t count)
{
    if (fakecam::isNodeFd(fd)) return errno = EINVAL, -1; // no read() I/O, as a UVC camera
    return real().read(fd, buf, count);
}

ssize_t write(int fd, const void* buf, size_t count)
{
    if (fakecam::isNodeFd(fd)) return errno = EINVAL, -1;
    return real().write(fd, buf, count);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    if (!(flags & MAP_ANONYMOUS) && fakecam::isNodeFd(fd))
        return fakecam::nodeMmap(addr, length, prot, flags, fd, offset);
    return real().mmap(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    return mmap(addr, length, prot, flags, fd, offset);
}

int munmap(void* addr, size_t length)
{
    int r = real().munmap(addr, length);
    if (r == 0) fakecam::noteMunmap(addr, length);
    return r;
}

//------------------------------------------------------------------------------------------
// Waiting
//------------------------------------------------------------------------------------------
int poll(struct pollfd* fds, nfds_t n, int timeout)
{
    if (!anyNode(fds, n)) return real().poll(fds, n, timeout);
    return fakecam::pollWithNodes(fds, n, timeout, nullptr);
}

int __poll_chk(struct pollfd* fds, nfds_t n, int timeout, size_t) { return poll(fds, n, timeout); }

int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask)
{
    if (!anyNode(fds, n)) return real().ppoll(fds, n, timeout, mask);
    return fakecam::pollWithNodes(fds, n, toMs(timeout), mask);
}

int __ppoll_chk(
    struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask, size_t)
{
    return ppoll(fds, n, timeout, mask);
}

int select(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* timeout)
{
    static auto realSelect =
        next<int (*)(int, fd_set*, fd_set*, fd_set*, struct timeval*)>("select");
    if (!selectHasNode(nfds, r, w, e)) return realSelect(nfds, r, w, e, timeout);
    int ms = -1;
    if (timeout) {
        long long v = timeout->tv_sec * 1000LL + (timeout->tv_usec + 999) / 1000;
        ms = v > (1 << 30) ? (1 << 30) : int(v);
    }
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int ret = selectAny(nfds, r, w, e, ms, nullptr);
    if (timeout) { // Linux tells the time left
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long left = ms * 1000LL -
            ((now.tv_sec - start.tv_sec) * 1000000LL + (now.tv_nsec - start.tv_nsec) / 1000);
        if (left < 0) left = 0;
        timeout->tv_sec = time_t(left / 1000000);
        timeout->tv_usec = suseconds_t(left % 1000000);
    }
    return ret;
}

int pselect(
    int nfds, fd_set* r, fd_set* w, fd_set* e, const struct timespec* timeout, const sigset_t* mask)
{
    static auto realPselect =
        next<int (*)(int, fd_set*, fd_set*, fd_set*, const struct timespec*, const sigset_t*)>(
            "pselect");
    if (!selectHasNode(nfds, r, w, e)) return realPselect(nfds, r, w, e, timeout, mask);
    return selectAny(nfds, r, w, e, toMs(timeout), mask);
}

int epoll_ctl(int epfd, int op, int fd, struct epoll_event* event)
{
    if (fakecam::isNodeFd(fd)) return fakecam::epollControl(epfd, op, fd, event);
    return real().epoll_ctl(epfd, op, fd, event);
}

int epoll_wait(int epfd, struct epoll_event* events, int maxEvents, int timeout)
{
    if (!fakecam::epollHasNodes(epfd))
        return real().epoll_pwait(epfd, events, maxEvents, timeout, nullptr);
    return fakecam::epollWait(epfd, events, maxEvents, timeout, nullptr);
}

int epoll_pwait(
    int epfd, struct epoll_event* events, int maxEvents, int timeout, const sigset_t* mask)
{
    if (!fakecam::epollHasNodes(epfd))
        return real().epoll_pwait(epfd, events, maxEvents, timeout, mask);
    return fakecam::epollWait(epfd, events, maxEvents, timeout, mask);
}

//------------------------------------------------------------------------------------------
// syscall(), as libv4l2 calls the kernel
//------------------------------------------------------------------------------------------
long syscall(long number, ...)
{
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long& v : a) v = va_arg(ap, long);
    va_end(ap);
    int fd = int(a[0]);
    switch (number) {
    case SYS_ioctl:
        if (fakecam::isNodeFd(fd)) return fakecam::nodeIoctl(fd, (unsigned long)a[1], (void*)a[2]);
        break;
    case SYS_openat: return openAny(int(a[0]), (const char*)a[1], int(a[2]), mode_t(a[3]));
    case SYS_open: return openAny(AT_FDCWD, (const char*)a[0], int(a[1]), mode_t(a[2]));
    case SYS_close: fakecam::noteClose(fd); break;
    case SYS_read:
    case SYS_write:
        if (fakecam::isNodeFd(fd)) return errno = EINVAL, -1;
        break;
    case SYS_mmap:
        if (!(int(a[3]) & MAP_ANONYMOUS) && fakecam::isNodeFd(int(a[4])))
            return long(fakecam::nodeMmap(
                (void*)a[0], size_t(a[1]), int(a[2]), int(a[3]), int(a[4]), off_t(a[5])));
        break;
    case SYS_munmap: {
        long r = real().syscall(number, a[0], a[1]);
        if (r == 0) fakecam::noteMunmap((void*)a[0], size_t(a[1]));
        return r;
    }
    default: break;
    }
    return real().syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

} // extern "C"
