// One engine as the Python module holds it: the engine, the lock that keeps its calls
// apart, and the ownership of the images that NumPy arrays look into.
//
// Images: camera, retina, difference and mask are the engine's own buffers. While the
// engine runs it owns them; close() hands them to the ImageStore before the engine stops,
// so an array taken before close() keeps reading valid memory for as long as it lives.
// Locking: every engine call runs with the lock held (takeLock()), so close() waits for an update()
// running on another thread and two threads never work on one engine at once. A long wait
// takes the lock in slices and ends once closeRequested() holds.
// Plain C++: nothing here knows of Python.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "vistel.h"

//------------------------------------------------------------------------------------------
// Images that outlive the engine
//------------------------------------------------------------------------------------------
struct ImageStore {
    unsigned char* camera = nullptr;     // RGB, h x w x 3
    unsigned char* retina = nullptr;     // RGB, h x w x 3
    unsigned char* difference = nullptr; // RGB, h x w x 3
    unsigned char* mask = nullptr;       // h x w, 255 selected
    bool owned = false;                  // true once the engine has stopped: freed here
    ~ImageStore();
};

//------------------------------------------------------------------------------------------
// The engine and its state
//------------------------------------------------------------------------------------------
class EngineHandle {
public:
    EngineHandle() = default;
    EngineHandle(const EngineHandle&) = delete;
    EngineHandle& operator=(const EngineHandle&) = delete;
    ~EngineHandle(); // closes an open engine

    // Starts the engine from source (VISTEL_SOURCE's texts; "": VISTEL_SOURCE, the stored
    // source, ...); false (and closed) when it could not have width x height pixels. With
    // backgroundFromFirstFrame, the first new frame that update() takes becomes the retina.
    bool open(int width, int height, const std::string& source, bool backgroundFromFirstFrame);
    void close(); // stops the engine once; later calls do nothing
    bool isOpen() const { return opened; }
    int startStatus() const { return status; } // what start() returned, 0 when frames flow
    int width() const { return imgWidth; }     // kept after close(), as the images are
    int height() const { return imgHeight; }

    // The engine's update(). While the first frame is awaited as the background, the
    // retina takes the whole step to the picture (its difference is black), and the
    // adaptivity set meanwhile stays as it was set.
    void update();

    Vistel& engine() { return v; } // only while open, with the lock held
    // The lock held by every engine call. A call blocked on it is counted meanwhile, so that
    // a wait in slices lets every such call in before it takes the lock again (a mutex
    // alone is not fair: the waiter would take it back at once, for ever).
    std::unique_lock<std::mutex> takeLock()
    {
        std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            ++callsWaiting;
            lock.lock();
            --callsWaiting;
        }
        return lock;
    }
    std::unique_lock<std::mutex> tryLock()
    {
        return std::unique_lock<std::mutex>(mutex, std::try_to_lock);
    }
    void letWaitingCallsIn() const
    {
        while (callsWaiting.load() > 0) std::this_thread::yield();
    }
    std::shared_ptr<ImageStore> images() const { return store; } // null before open()

    // Set, without the lock, by a close() about to take the lock: a wait in slices stops.
    void requestClose() { closing = true; }
    bool closeRequested() const { return closing; }

private:
    Vistel v;
    std::mutex mutex;
    std::shared_ptr<ImageStore> store;
    bool opened = false;
    bool backgroundPending = false; // the next new frame becomes the retina
    std::atomic<bool> closing{false};
    std::atomic<int> callsWaiting{0}; // calls blocked on the mutex
    int status = 0;
    int imgWidth = 0, imgHeight = 0;
};
