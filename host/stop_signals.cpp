/*
 * Defers SIGINT and SIGTERM: the handler notes the signal and wakes the loop through a pipe, and
 * the loop takes it with takeStopSignal and hands it to passOnStopSignal. The pipe is made at the
 * first catch and kept for later ones.
 */
#include "stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

const int stopSignals[] = {SIGINT, SIGTERM};

struct Catcher {
    bool catching = false;
    struct sigaction former[2]; // the handling of stopSignals before catching began
    int wakeRead = -1, wakeWrite = -1;
};
Catcher catcher;
volatile sig_atomic_t noted = 0;

int indexOf(int signal) { return signal == SIGINT ? 0 : 1; }

void restoreFormer(int signal) { sigaction(signal, &catcher.former[indexOf(signal)], nullptr); }

void onStopSignal(int signal)
{
    if (noted) {
        // The signal is blocked while its own handler runs, so the raised one arrives under the
        // former handling once this returns.
        restoreFormer(signal);
        raise(signal);
        return;
    }
    noted = signal;
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    if (catcher.wakeWrite >= 0) (void)!write(catcher.wakeWrite, &byte, 1);
    errno = saved;
}

} // namespace

void catchStopSignals()
{
    if (catcher.catching) return;
    if (catcher.wakeRead < 0) {
        int fds[2];
        // Non-blocking, so a full pipe cannot stall the handler and the emptying loop in
        // takeStopSignal ends.
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            catcher.wakeRead = fds[0];
            catcher.wakeWrite = fds[1];
        }
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : stopSignals) {
        struct sigaction& former = catcher.former[indexOf(signal)];
        sigaction(signal, nullptr, &former);
        // A program started with the signal ignored (a background job, nohup) keeps it so.
        if (!(former.sa_flags & SA_SIGINFO) && former.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    catcher.catching = true;
}

void releaseStopSignals()
{
    if (!catcher.catching) return;
    for (const int signal : stopSignals) restoreFormer(signal);
    catcher.catching = false;
}

int stopSignalWakeFd() { return catcher.wakeRead; }

int takeStopSignal()
{
    const int signal = noted;
    if (!signal) return 0;
    char bytes[16];
    // Emptied before noted is cleared; in the other order, the byte of a newly noted signal could
    // be lost.
    while (catcher.wakeRead >= 0 && read(catcher.wakeRead, bytes, sizeof bytes) > 0) {}
    noted = 0;
    return signal;
}

void passOnStopSignal(int signal)
{
    // Released first, or raise would run onStopSignal again.
    releaseStopSignals();
    raise(signal);
}
