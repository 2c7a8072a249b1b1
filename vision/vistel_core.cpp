// Life cycle, per-frame pipeline, setters and accessors of the engine.
#include <cstring>
#include <new>

#include "capture/capture.h"
#include "vistel.h"
#include "vistel_pipeline.h"

// Carries the engine from memory and camera set-up, through one pipeline run per update, to
// release. start sizes every buffer from the accepted width and height and resets the settings;
// update then gathers those settings and buffer pointers into one Frame, runs the pixel pipeline
// on it and hands the resulting mask to glob detection. Setters only store values, so they act at
// the next update. The constructor and destructor do nothing: buffers live from start to stop, and
// each start needs its own stop.
Vistel::Vistel() {}
Vistel::~Vistel() {}

//------------------------------------------------------------------------------------------
// Life cycle
//------------------------------------------------------------------------------------------

// Pixel counts above this (8192 x 8192) are refused, so that every int index into every
// buffer (up to 8 ints per pixel record, 4 bytes per surface pixel) fits an int.
static constexpr long long kMaxPixels = 1LL << 26;

// A failed allocation gives null instead of throwing, which allocateBuffers tests for. The ints
// are left uninitialised, so the id map holds garbage until its first full clear.
template <typename T> static T* allocate(std::size_t n) { return new (std::nothrow) T[n]; }

// Images start black, so that no pixel operation reads bytes that were never written.
static unsigned char* allocateImage(std::size_t n) { return new (std::nothrow) unsigned char[n](); }

// Copes with a half-finished allocation, because deleting null does nothing. The pointers are not
// reset, so call it once per allocateBuffers.
static void freeBuffers(Vistel& v)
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
    delete v.stepTable;
}

// Tries every allocation before testing any, so after a failure each pointer is either valid or
// null. The glob arrays hold n entries because a one-pixel glob is the smallest possible and a
// pixel joins at most one glob.
static bool allocateBuffers(Vistel& v, std::size_t n)
{
    v.globsImg = allocateImage(n);
    v.cameraImg = allocateImage(3 * n);
    v.retinaImg = allocateImage(3 * n);
    v.differenceImg = allocateImage(3 * n);
    v.hijackImg = allocateImage(3 * n);
    v.globIds = allocate<int>(n);
    v.fillStackX = allocate<int>(n);
    v.fillStackY = allocate<int>(n);
    v.globMemberX = allocate<int>(n);
    v.globMemberY = allocate<int>(n);
    v.globBoxesBuf = allocate<GlobBox>(n);
    v.globCentersBuf = allocate<GlobCenter>(n);
    v.edgePointsBuf = allocate<EdgePoint>(n);
    v.globQuadsBuf = allocate<GlobQuad>(n);
    v.globPixelsBuf = allocate<GlobPixel>(n);
    v.stepTable = new (std::nothrow) vistel_pipeline::StepTable;
    return v.globsImg && v.cameraImg && v.retinaImg && v.differenceImg && v.hijackImg &&
        v.globIds && v.fillStackX && v.fillStackY && v.globMemberX && v.globMemberY &&
        v.globBoxesBuf && v.globCentersBuf && v.edgePointsBuf && v.globQuadsBuf &&
        v.globPixelsBuf && v.stepTable;
}

int Vistel::start(int width, int height)
{
    // A size of no pixels, too many pixels or memory that cannot be had gives a 0 x 0
    // engine: every operation then works on empty images.
    bool usable = width > 0 && height > 0 && (long long)width * height <= kMaxPixels;
    imgWidth = usable ? width : 0;
    imgHeight = usable ? height : 0;
    doGlobs = 1;
    globMemberCount = 0;
    minDensityPx = 100;
    // The upper limit counts only when it is above the lower one, so 0 means no upper limit.
    maxDensityPx = 0;
    globTotal = 0;
    resetGlobWorkspace(); // the first detection pass clears the whole id map

    std::size_t n = std::size_t(imgWidth) * std::size_t(imgHeight);
    // Frees whatever was obtained, then allocates again with n = 0, so that stop has fresh
    // pointers to delete.
    if (!allocateBuffers(*this, n)) {
        freeBuffers(*this);
        imgWidth = imgHeight = 0;
        n = 0;
        allocateBuffers(*this, 0);
    }
    edgePointTotal = 0;

    globPixelTotal = 0;
    trackRed = trackGreen = trackBlue = 0;
    sensitivityThreshold = 10.0f;
    trackInverted = 0;
    adaptRate = 0.0f;
    hijackPending = 0;
    stepRate = 0.0f;
    // The step table is newly allocated, so it must be built again even if the rate is the same as
    // before.
    stepTableBuilt = 0;

    grabber = capture::openGrabber();
    gworld = capture::newSurface(imgWidth, imgHeight);
    capture::setSurface(grabber, gworld);
    videoChannel = capture::newVideoChannel(grabber);
    if (capture::setFrameRate(videoChannel, 30) != 0) capture::beep();
    capture::setChannelBounds(videoChannel, imgWidth, imgHeight);

    capture::ChannelSettings* stored = nullptr;
    GetSettingsPreference(&stored);
    // Stored settings go on after the frame rate and bounds but before the preview starts.
    if (stored) {
        capture::setChannelSettings(grabber, videoChannel, *stored);
        capture::disposeSettings(stored);
    }
    return capture::startPreview(grabber);
}

void Vistel::stop()
{
    // The channel goes while its grabber is still open, and the surface only after the grabber
    // that was given it is closed.
    capture::disposeVideoChannel(grabber, videoChannel);
    capture::closeGrabber(grabber);
    capture::disposeSurface(gworld);
    freeBuffers(*this);
}

//------------------------------------------------------------------------------------------
// Per-frame pipeline
//------------------------------------------------------------------------------------------
void Vistel::update()
{
    const std::size_t w = std::size_t(imgWidth), h = std::size_t(imgHeight);
    vistel_pipeline::Frame frame;
    frame.width = w;
    frame.height = h;
    if (hijackPending == 0) {
        capture::idle(grabber);
        frame.surface = capture::surfacePixels(gworld);
        frame.injected = nullptr;
    } else {
        // Cleared here so that one injected image serves exactly one update.
        hijackPending = 0;
        frame.surface = nullptr;
        frame.injected = hijackImg;
    }
    // Bytes per surface row, counting four extra pixels: a width of 640 gives 644 * 4 = 2576.
    frame.surfaceStride = (w + 4) * 4;
    frame.camera = cameraImg;
    frame.retina = retinaImg;
    frame.difference = differenceImg;
    frame.mask = globsImg;

    frame.steps = nullptr;
    if (adaptRate != 0.0f) {
        // Comparing the bits rather than the values keeps a NaN rate, which never equals itself,
        // from rebuilding the table on every frame.
        if (!stepTableBuilt || std::memcmp(&stepRate, &adaptRate, sizeof adaptRate) != 0) {
            vistel_pipeline::buildStepTable(*stepTable, adaptRate);
            stepRate = adaptRate;
            stepTableBuilt = 1;
        }
        frame.steps = stepTable;
    }
    // Only the low eight bits count: 256 becomes 0 and -1 becomes 255.
    frame.trackRed = (unsigned char)(trackRed & 255);
    frame.trackGreen = (unsigned char)(trackGreen & 255);
    frame.trackBlue = (unsigned char)(trackBlue & 255);
    frame.limit = vistel_pipeline::hitLimit(sensitivityThreshold);
    frame.inverted = trackInverted != 0 ? 1 : 0;
    if (w > 0 && h > 0) vistel_pipeline::runFrame(frame);

    // Any value but 1 skips detection, and the globs of the last pass then stay in place.
    if (doGlobs == 1) ProcessGlobIDs();
}

void Vistel::adapt()
{
    std::memcpy(retinaImg, cameraImg, 3 * std::size_t(imgWidth) * std::size_t(imgHeight));
}

//------------------------------------------------------------------------------------------
// Setters
//------------------------------------------------------------------------------------------
void Vistel::findGlobs(int enable) { doGlobs = enable; }
void Vistel::sensitivity(float threshold) { sensitivityThreshold = threshold; }
// A glob of exactly this many pixels is kept; smaller ones are erased from the mask.
void Vistel::minDensity(int pixels) { minDensityPx = pixels; }
void Vistel::maxDensity(int pixels) { maxDensityPx = pixels; }
void Vistel::trackColor(int red, int green, int blue, int tolerance)
{
    trackRed = red;
    trackGreen = green;
    trackBlue = blue;
    trackInverted = 0;
    sensitivityThreshold = float(tolerance);
}
// The inversion is set last because trackColor clears it.
void Vistel::trackNotColor(int red, int green, int blue, int tolerance)
{
    trackColor(red, green, blue, tolerance);
    trackInverted = 1;
}
void Vistel::adaptivity(float rate) { adaptRate = rate; }

//------------------------------------------------------------------------------------------
// Accessors
//------------------------------------------------------------------------------------------
unsigned char* Vistel::globsImage() { return globsImg; }
unsigned char* Vistel::cameraImage() { return cameraImg; }
unsigned char* Vistel::image() { return cameraImg; }
unsigned char* Vistel::retinaImage() { return retinaImg; }
unsigned char* Vistel::differenceImage() { return differenceImg; }
GlobBox* Vistel::globBoxes() { return globBoxesBuf; }
int Vistel::globCount() { return globTotal; }
GlobCenter* Vistel::globCenters() { return globCentersBuf; }
// Detection also uses this list to clear old ids; if a caller changes its coordinates, the hash
// check falls back to a full clear.
GlobPixel* Vistel::globPixels() { return globPixelsBuf; }
int Vistel::globPixelsCount() { return globPixelTotal; }
// Gives 0 after start refused the size or ran out of memory, not the width asked for.
int Vistel::width() { return imgWidth; }
int Vistel::height() { return imgHeight; }
const char* Vistel::version() { return "BETA 2.0"; }
