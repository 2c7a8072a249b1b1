// One engine as the Python module holds it: the engine, the lock that keeps its calls
// apart, and the ownership of the images that NumPy arrays look into.
//
// Images: camera, retina, difference and mask are the engine's own buffers. While the
// engine runs it owns them; close() hands them to the ImageStore before the engine stops,
// so an array taken before close() keeps reading valid memory for as long as it lives.
// Locking: every engine call runs with lock() held, so close() waits for an update()
// running on another thread and two threads never work on one engine at once.
// Plain C++: nothing here knows of Python.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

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

    bool open(int width, int height); // starts the engine; false (and closed) when it
                                      // could not have width x height pixels
    void close();                     // stops the engine once; later calls do nothing
    bool isOpen() const { return opened; }
    int startStatus() const { return status; } // what start() returned, 0 when frames flow
    int width() const { return imgWidth; }     // kept after close(), as the images are
    int height() const { return imgHeight; }

    Vistel& engine() { return v; }       // only while open, with lock() held
    std::mutex& lock() { return mutex; } // held by every engine call
    std::shared_ptr<ImageStore> images() const { return store; } // null before open()

private:
    Vistel v;
    std::mutex mutex;
    std::shared_ptr<ImageStore> store;
    bool opened = false;
    int status = 0;
    int imgWidth = 0, imgHeight = 0;
};
