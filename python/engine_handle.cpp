// Life cycle of one engine held by the Python module, and the hand-over of its images.
#include "engine_handle.h"

ImageStore::~ImageStore()
{
    if (!owned) return;
    delete[] camera;
    delete[] retina;
    delete[] difference;
    delete[] mask;
}

EngineHandle::~EngineHandle() { close(); }

bool EngineHandle::open(
    int width, int height, const std::string& source, bool backgroundFromFirstFrame)
{
    status = v.start(width, height, source.c_str());
    // The engine gives itself 0 x 0 pixels when it cannot have the size asked for.
    if (v.width() != width || v.height() != height) {
        v.stop();
        return false;
    }
    imgWidth = width;
    imgHeight = height;
    store = std::make_shared<ImageStore>();
    store->camera = v.cameraImage();
    store->retina = v.retinaImage();
    store->difference = v.differenceImage();
    store->mask = v.globsImage();
    backgroundPending = backgroundFromFirstFrame;
    opened = true;
    return true;
}

void EngineHandle::update()
{
    if (!backgroundPending) {
        v.update();
        return;
    }
    // A rate of 1 moves the retina all the way: it becomes the picture before the
    // difference is formed.
    const float rate = v.adaptRate;
    v.adaptivity(1.0f);
    v.update();
    v.adaptivity(rate);
    if (v.frameIsNew() == 1) backgroundPending = false;
}

void EngineHandle::close()
{
    if (!opened) return;
    opened = false;
    // stop() frees every buffer with delete[]; the images handed out leave the engine
    // first (delete[] of a null pointer does nothing) and are freed with the last array.
    v.cameraImg = nullptr;
    v.retinaImg = nullptr;
    v.differenceImg = nullptr;
    v.globsImg = nullptr;
    store->owned = true;
    v.stop();
}
