// Plain C interface over one global engine. Every function runs under one lock, so calls
// from several threads take turns; a wait lets the others in between its slices.
#include "vistel_c.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "vistel.h"
#include "vistel_c_internal.h"

namespace vistel_c {
Vistel* m = nullptr;
}
using vistel_c::m;

namespace {

constexpr int kWaitSliceMs = 20; // a wait gives the lock up at least this often

std::mutex engineLock;
std::atomic<int> callsWaiting{0};    // calls blocked on engineLock
unsigned long long engineSerial = 0; // counts the engines made, so a wait sees a replacement

// engineLock, counted in callsWaiting while the caller waits for it.
std::unique_lock<std::mutex> lockEngine()
{
    std::unique_lock<std::mutex> lock(engineLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        ++callsWaiting;
        lock.lock();
        --callsWaiting;
    }
    return lock;
}

void stopLocked()
{
    if (m == nullptr) return;
    m->stop();
    delete m;
    m = nullptr;
}

} // namespace

int vistel_start(int width, int height)
{
    const auto lock = lockEngine();
    // The old engine closes its camera and frees its buffers before the new one opens any.
    stopLocked();
    m = new Vistel;
    ++engineSerial;
    return m->start(width, height);
}

void vistel_stop(void)
{
    const auto lock = lockEngine();
    stopLocked();
}

void vistel_update(void)
{
    const auto lock = lockEngine();
    if (m != nullptr) m->update();
}

// The engine's wait in slices: between two, the calls waiting for the lock go first. A stop
// or a restart meanwhile ends the wait: no frame of this engine can come.
int vistel_waitFrame(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    auto lock = lockEngine();
    const unsigned long long serial = engineSerial;
    for (;;) {
        if (m == nullptr || engineSerial != serial) return -1;
        const long long left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = m->waitFrame(int(std::clamp<long long>(left, 0, kWaitSliceMs)));
        if (ready != 0 || left <= kWaitSliceMs) return ready;
        lock.unlock();
        while (callsWaiting.load() > 0) std::this_thread::yield();
        lock = lockEngine();
    }
}

const char* vistel_version(void)
{
    const auto lock = lockEngine();
    return m != nullptr ? m->version() : "";
}

int vistel_globCount(void)
{
    const auto lock = lockEngine();
    return m != nullptr ? m->globCount() : 0;
}

int vistel_frameIsNew(void)
{
    const auto lock = lockEngine();
    return m != nullptr ? m->frameIsNew() : 0;
}

long long vistel_frameNumber(void)
{
    const auto lock = lockEngine();
    return m != nullptr ? m->frameNumber() : 0;
}

double vistel_frameTime(void)
{
    const auto lock = lockEngine();
    return m != nullptr ? m->frameTime() : 0;
}

int vistel_sourceEnded(void)
{
    const auto lock = lockEngine();
    return m != nullptr ? m->sourceEnded() : 0;
}

double vistel_sourceDuration(void)
{
    const auto lock = lockEngine();
    return m != nullptr ? m->sourceDuration() : -1;
}

long long vistel_sourceFrameCount(void)
{
    const auto lock = lockEngine();
    return m != nullptr ? m->sourceFrameCount() : -1;
}
