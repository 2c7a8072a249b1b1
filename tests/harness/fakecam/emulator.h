// The emulated V4L2 cameras of one process, behind the calls that preload.cpp takes over.
//
// Nothing happens unless FAKECAM_DIR names a folder. Its file "cameras" lists the plugged
// cameras, one "<node path> <profile>" a line; the emulator reads it again whenever it
// changes, so rewriting it (atomically, by rename) plugs, unplugs and renumbers cameras.
// The emulator appends what it is asked to "log" in that folder and takes one-shot
// requests from it ("<node name>.corrupt"); docs/testing.md describes both.
//
// Each open of a node returns a real descriptor of its own (a timerfd, armed at the frame
// interval while the file streams), so waiting in poll, ppoll, select or epoll is genuine;
// readiness itself (POLLIN, POLLPRI, POLLERR) is computed here as the kernel does it.
// All calls are thread-safe and none holds the lock while it waits.
#pragma once

#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace fakecam {

//------------------------------------------------------------------------------------------
// The libc entry points past this library
//------------------------------------------------------------------------------------------
struct Real {
    int (*open)(const char*, int, ...);
    int (*openat)(int, const char*, int, ...);
    int (*close)(int);
    int (*dup)(int);
    int (*dup2)(int, int);
    int (*dup3)(int, int, int);
    int (*fcntl)(int, int, ...);
    int (*ioctl)(int, unsigned long, ...);
    ssize_t (*read)(int, void*, size_t);
    ssize_t (*write)(int, const void*, size_t);
    void* (*mmap)(void*, size_t, int, int, int, off_t);
    int (*munmap)(void*, size_t);
    int (*poll)(struct pollfd*, nfds_t, int);
    int (*ppoll)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
    int (*stat)(const char*, struct stat*);
    int (*lstat)(const char*, struct stat*);
    int (*fstat)(int, struct stat*);
    int (*fstatat)(int, const char*, struct stat*, int);
    int (*access)(const char*, int);
    long (*syscall)(long, ...);
    int (*epoll_ctl)(int, int, int, struct epoll_event*);
    int (*epoll_pwait)(int, struct epoll_event*, int, int, const sigset_t*);
};
const Real& real();

//------------------------------------------------------------------------------------------
// Paths and descriptors
//------------------------------------------------------------------------------------------
bool active();                                    // FAKECAM_DIR is set
bool isNodePath(const char* path);                // a plugged node's path
bool statNode(const char* path, struct stat* st); // false: not a plugged node
int openNode(const char* path, int flags);        // a new descriptor, or -1 with errno
// The sysfs entry tools read to learn a node's kind: /sys/dev/char/81:<minor>/uevent.
// A descriptor of a memory file holding its text, or -1 when path is no such entry.
int openSysEntry(const char* path);
bool isNodeFd(int fd);                    // fast; lock-free for small fds
bool statNodeFd(int fd, struct stat* st); // false: not one of ours
void noteDup(int oldFd, int newFd);       // newFd now names oldFd's open file
void noteClose(int fd);                   // before the real close; any fd

//------------------------------------------------------------------------------------------
// Calls on a node's descriptor (isNodeFd true)
//------------------------------------------------------------------------------------------
int nodeIoctl(int fd, unsigned long request, void* arg); // -1 with errno
void* nodeMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
void noteMunmap(void* addr, size_t length); // any mapping

//------------------------------------------------------------------------------------------
// Readiness
//------------------------------------------------------------------------------------------
// The poll events a node's descriptor reports now for the requested ones (POLLERR and
// POLLHUP always count); 0 when the caller has to wait. Moves due frames into buffers.
short nodeReadiness(int fd, short events);
// poll/ppoll over any descriptors, some of them ours; timeoutMs < 0 waits forever.
int pollWithNodes(struct pollfd* fds, nfds_t count, int timeoutMs, const sigset_t* mask);
// epoll: registrations of our descriptors, and a wait that reports them as the kernel does.
int epollControl(int epfd, int op, int fd, void* event); // struct epoll_event*
int epollWait(int epfd, void* events, int maxEvents, int timeoutMs, const sigset_t* mask);
bool epollHasNodes(int epfd);
void noteEpollClose(int epfd);

} // namespace fakecam
