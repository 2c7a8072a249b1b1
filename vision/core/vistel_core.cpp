// The camera-free core of the engine: start's values and buffers, stop's release, the
// frame step of update, and the setters and accessors.
#include "vistel_core.h"

#include <cstring>
#include <ctime>
#include <new>

#include "vistel_pipeline.h"
#include "workspace.h"

// Gives the engine its buffers, runs one frame at a time and holds the settings and results in
// between. allocate must run before frames are processed or results read, and release frees what
// it obtained. process picks the input picture, passes it with the buffers and settings to
// runFrame, and then runs ProcessGlobIDs when detection is on. Setters only store values, which
// take effect at a later process call. The image and glob accessors hand out the engine's own
// buffers, not copies, so their pointers must not be used after release.
Vistel::Vistel() {}
Vistel::~Vistel() {}

namespace vistel_core {

//------------------------------------------------------------------------------------------
// Life cycle
//------------------------------------------------------------------------------------------
namespace {

// Pixel counts above this (8192 x 8192) are refused, so that every int index into every
// buffer (up to 8 ints per pixel record, 4 bytes per surface pixel) fits an int.
constexpr long long kMaxPixels = 1LL << 26;

// Refused memory gives null instead of an exception, so allocateBuffers can request everything and
// test the pointers together. The int arrays start with undefined contents and must be written
// before they are read.
template <typename T> T* allocateArray(std::size_t n) { return new (std::nothrow) T[n]; }

// Images start black, so that no pixel operation reads bytes that were never written.
unsigned char* allocateImage(std::size_t n) { return new (std::nothrow) unsigned char[n](); }

void freeBuffers(Vistel& v)
{
    delete[] v.globsImg;
    delete[] v.cameraImg;
    delete[] v.retinaImg;
    delete[] v.differenceImg;
    delete[] v.hijackImg;
    delete[] v.globIds;
    delete[] v.fillStackX;
    delete[] v.fillStackY;
    delete[] v.globMemberX;
    delete[] v.globMemberY;
    delete[] v.globBoxesBuf;
    delete[] v.globCentersBuf;
    delete[] v.globPixelsBuf;
    delete[] v.edgePointsBuf;
    delete[] v.globQuadsBuf;
    if (v.workspace) {
        delete[] v.workspace->blackRow;
        delete[] v.workspace->rowTouched;
        delete[] v.workspace->scanBits;
        delete[] v.workspace->grid;
    }
    delete v.workspace;
}

bool allocateBuffers(Vistel& v, int width, std::size_t n)
{
    v.globsImg = allocateImage(n + kMaskSlack);
    v.cameraImg = allocateImage(3 * n);
    v.retinaImg = allocateImage(3 * n);
    v.differenceImg = allocateImage(3 * n);
    v.hijackImg = allocateImage(3 * n);
    // The id map starts at 0, so that a fill run before any detection pass reads no
    // undefined ids.
    v.globIds = new (std::nothrow) int[n]();
    // The detection's fill writes a slot before it knows whether it takes the pixel (one
    // past the last member) and keeps an entry below its stack.
    v.fillStackX = allocateArray<int>(n + 1);
    v.fillStackY = allocateArray<int>(n);
    v.globMemberX = allocateArray<int>(n + 1);
    v.globMemberY = allocateArray<int>(n);
    v.globBoxesBuf = allocateArray<GlobBox>(n);
    v.globCentersBuf = allocateArray<GlobCenter>(n);
    v.edgePointsBuf = allocateArray<EdgePoint>(n);
    v.globQuadsBuf = allocateArray<GlobQuad>(n);
    v.globPixelsBuf = allocateArray<GlobPixel>(n);
    v.workspace = new (std::nothrow) Workspace;
    const std::size_t rows = width > 0 ? n / std::size_t(width) : 0;
    if (v.workspace) {
        v.workspace->blackRow = allocateImage(n ? surfaceStride(width) : 0);
        v.workspace->rowTouched = allocateArray<int>(rows);
        // Zeros: the words around the rows of bits are never written.
        v.workspace->scanBits = new (std::nothrow)
            std::uint64_t[(rows + 2) * ((std::size_t(width > 0 ? width : 0) + 63) / 64 + 2)]();
        // Zeros: the grid's frame and slack are never written.
        v.workspace->grid = allocateImage(gridBytes(width, int(rows)));
    }
    return v.globsImg && v.cameraImg && v.retinaImg && v.differenceImg && v.hijackImg &&
        v.globIds && v.fillStackX && v.fillStackY && v.globMemberX && v.globMemberY &&
        v.globBoxesBuf && v.globCentersBuf && v.edgePointsBuf && v.globQuadsBuf &&
        v.globPixelsBuf && v.workspace && v.workspace->blackRow && v.workspace->rowTouched &&
        v.workspace->scanBits && v.workspace->grid;
}

} // namespace

void allocate(Vistel& v, int width, int height)
{
    // A size of no pixels, too many pixels or memory that cannot be had gives a 0 x 0
    // engine: every operation then works on empty images.
    bool usable = width > 0 && height > 0 && (long long)width * height <= kMaxPixels;
    v.grabber = nullptr;
    v.videoChannel = nullptr;
    v.gworld = nullptr;
    v.imgWidth = usable ? width : 0;
    v.imgHeight = usable ? height : 0;
    v.doGlobs = 1;
    v.globMemberCount = 0;
    v.minDensityPx = 100;
    v.maxDensityPx = 0;
    v.globTotal = 0;

    // Cleared before the buffers are requested, so that no workspace pointer from before is
    // mistaken for a new one.
    v.workspace = nullptr;
    std::size_t n = std::size_t(v.imgWidth) * std::size_t(v.imgHeight);
    // On failure the partial set is freed first, then zero-length buffers are requested. The size
    // must drop to 0 as well, because process and adapt take their extents from it.
    if (!allocateBuffers(v, v.imgWidth, n)) {
        freeBuffers(v);
        v.imgWidth = v.imgHeight = 0;
        allocateBuffers(v, 0, 0);
    }
    v.edgePointTotal = 0;

    v.globPixelTotal = 0;
    v.trackRed = v.trackGreen = v.trackBlue = 0;
    v.sensitivityThreshold = 10.0f;
    v.trackInverted = 0;
    v.adaptRate = 0.0f;
    v.hijackPending = 0;
    if (v.workspace) {
        v.workspace->stepRate = 0.0f;
        v.workspace->stepTableBuilt = false;
        v.workspace->frameNew = false;
        v.workspace->frameCount = 0;
        v.workspace->frameTime = 0;
        v.workspace->injectTime = 0;
        resetDetection(*v.workspace); // the first detection pass clears the whole id map
    }
}

void release(Vistel& v) { freeBuffers(v); }

//------------------------------------------------------------------------------------------
// One frame
//------------------------------------------------------------------------------------------
std::size_t surfaceStride(int width) { return (std::size_t(width) + 4) * 4; }

// The monotonic clock does not jump when the wall clock is set, so the difference of two results
// is elapsed time. The result is in seconds: 2 s and 500000000 ns give 2.5.
double monotonicNow()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void process(Vistel& v, const unsigned char* surface, SurfaceFrame taken)
{
    const std::size_t w = std::size_t(v.imgWidth), h = std::size_t(v.imgHeight);
    Workspace& work = *v.workspace;
    vistel_pipeline::Frame frame;
    frame.width = w;
    frame.height = h;
    frame.surfaceStride = surfaceStride(v.imgWidth);
    // An injected picture outranks the surface and always counts as new. A surface counts only
    // when taken.fresh is set, so processing the same picture twice leaves frameCount as it was.
    // With neither, the frame is not new and its time is 0.
    work.frameNew = v.hijackPending != 0 || (surface && taken.fresh);
    work.frameTime = v.hijackPending != 0 ? work.injectTime : surface ? taken.captureTime : 0;
    if (work.frameNew) ++work.frameCount;
    if (v.hijackPending != 0) {
        // Cleared so that an injected picture serves one frame only. This must come after the
        // lines above, which still read the flag to settle newness and time.
        v.hijackPending = 0;
        frame.surface = nullptr;
        frame.injected = v.hijackImg;
    } else if (surface) {
        frame.surface = surface;
        frame.injected = nullptr;
    } else {
        // No surface: every row reads the same row of zeros.
        frame.surface = work.blackRow;
        // blackRow holds a single row, so any other stride would read past its end from the second
        // line on.
        frame.surfaceStride = 0;
        frame.injected = nullptr;
    }
    frame.camera = v.cameraImg;
    frame.retina = v.retinaImg;
    frame.difference = v.differenceImg;
    frame.mask = v.globsImg;

    frame.steps = nullptr;
    if (v.adaptRate != 0.0f) {
        // The table is rebuilt only when the rate has changed. Comparing bytes instead of values
        // keeps a NaN rate, which never equals itself, from forcing a rebuild on every frame.
        // stepTableBuilt covers the first use, when stepRate does not yet describe a table.
        if (!work.stepTableBuilt ||
            std::memcmp(&work.stepRate, &v.adaptRate, sizeof v.adaptRate) != 0) {
            vistel_pipeline::buildStepTable(work.stepTable, v.adaptRate);
            work.stepRate = v.adaptRate;
            work.stepTableBuilt = true;
        }
        frame.steps = &work.stepTable;
    }
    // Only the low 8 bits count, so values out of range wrap instead of being clamped: 300 becomes
    // 44 and -1 becomes 255.
    frame.trackRed = (unsigned char)(v.trackRed & 255);
    frame.trackGreen = (unsigned char)(v.trackGreen & 255);
    frame.trackBlue = (unsigned char)(v.trackBlue & 255);
    frame.limit = vistel_pipeline::hitLimit(v.sensitivityThreshold);
    frame.inverted = v.trackInverted != 0 ? 1 : 0;
    // A 0 x 0 engine skips the pixel work, but the frame counters above and the detection below
    // still run.
    if (w > 0 && h > 0) vistel_pipeline::runFrame(frame);

    // Only the value 1 turns detection on; findGlobs stores whatever number it is given. It runs
    // last, once runFrame has been given globsImg as its mask.
    if (v.doGlobs == 1) v.ProcessGlobIDs();
}

} // namespace vistel_core

// Makes the current camera picture the retina at once, whatever the adaptivity rate. Both buffers
// hold 3 bytes per pixel, so 640 x 480 copies 921600 bytes. The difference image is not recomputed
// here.
void Vistel::adapt()
{
    std::memcpy(retinaImg, cameraImg, 3 * std::size_t(imgWidth) * std::size_t(imgHeight));
}

//------------------------------------------------------------------------------------------
// Setters
//------------------------------------------------------------------------------------------
void Vistel::findGlobs(int enable) { doGlobs = enable; }
void Vistel::sensitivity(float threshold) { sensitivityThreshold = threshold; }
void Vistel::minDensity(int pixels) { minDensityPx = pixels; }
void Vistel::maxDensity(int pixels) { maxDensityPx = pixels; }
// The tolerance goes into the same field that sensitivity sets, so the later of the two calls
// decides the threshold.
void Vistel::trackColor(int red, int green, int blue, int tolerance)
{
    trackRed = red;
    trackGreen = green;
    trackBlue = blue;
    trackInverted = 0;
    sensitivityThreshold = float(tolerance);
}
void Vistel::trackNotColor(int red, int green, int blue, int tolerance)
{
    // trackColor clears trackInverted, so the flag must be set after this call, not before.
    trackColor(red, green, blue, tolerance);
    trackInverted = 1;
}
// At 0, process passes no step table to the pipeline; a different rate has its table built on the
// next frame.
void Vistel::adaptivity(float rate) { adaptRate = rate; }

//------------------------------------------------------------------------------------------
// Accessors
//------------------------------------------------------------------------------------------
unsigned char* Vistel::globsImage() { return globsImg; }
unsigned char* Vistel::cameraImage() { return cameraImg; }
// The same buffer as cameraImage, so a change made through one pointer shows through the other.
unsigned char* Vistel::image() { return cameraImg; }
unsigned char* Vistel::retinaImage() { return retinaImg; }
unsigned char* Vistel::differenceImage() { return differenceImg; }
GlobBox* Vistel::globBoxes() { return globBoxesBuf; }
int Vistel::globCount() { return globTotal; }
GlobCenter* Vistel::globCenters() { return globCentersBuf; }
GlobPixel* Vistel::globPixels() { return globPixelsBuf; }
int Vistel::globPixelsCount() { return globPixelTotal; }
int Vistel::width() { return imgWidth; }
int Vistel::height() { return imgHeight; }
const char* Vistel::version() { return "BETA 2.0"; }
// Describes the latest process call, and gives 0 before the first one. It reads the workspace, so
// allocate must have run.
int Vistel::frameIsNew() { return workspace->frameNew ? 1 : 0; }
// Counts new frames, not process calls: three calls of which one repeats an old surface add 2.
long long Vistel::frameNumber() { return workspace->frameCount; }
// The capture time of a surface, or the injection time of an injected picture. It is also set for
// a repeated surface, so frameIsNew is what tells the two apart.
double Vistel::frameTime() { return workspace->frameTime; }
