// Vistel: the vision engine. One engine owns one camera, a frame size fixed at start,
// and every image and result buffer derived from the frames.
//
// Images: RGB images are w x h pixels of 3 bytes (red, green, blue), row-major, top row
// first, no gap between rows. The glob mask is w x h bytes, 255 selected, 0 not.
// Results are records of 32-bit ints, packed, so every result buffer also reads as a flat
// int array (the maxX of glob i is int 4 * i + 2 of globBoxes()).
// Ownership: the engine owns every buffer from start() to stop(); the pointers that the
// accessors hand out are overwritten in place by the next update() or glob operation.
// Calling order: start(), then update() and the other operations, then stop() once.
// The engine checks none of this.
// Memory: start() allocates every buffer at the size the worst frame needs, so update()
// allocates nothing, with glob detection on or off (the capture layer's GStreamer calls
// manage their own memory). globEdgePoints() and globQuads() allocate their scratch
// storage on each call and free it before they return.
// Threads: an engine takes no lock. The calls to one engine come from one thread at a time:
// one thread, or threads that keep their calls apart with a lock of their own (a waitFrame()
// on one thread and an update() or a read on another must not overlap). Two engines are
// independent: each may be used on a thread of its own while the other runs, start() and
// stop() included. settings() is the exception (GTK's one thread): see there. GStreamer
// decodes on threads of its own, but frames reach the engine's buffers only inside update()
// and waitFrame(), on the caller's thread.
//
// The colour test works on the difference image |camera - retina|, not on the camera
// picture: a pixel is selected by how far its difference lies from the tracked colour. Two
// recipes (start values otherwise):
//   Track a colour: keep the retina black (adaptivity(0), the start value, and no adapt()),
//   so that the difference is the camera picture; trackColor(255, 208, 96, 80) then finds
//   the test pattern's orange ball. With a moving retina the same call finds nothing.
//   Track what moves: take one frame as the background (waitFrame(), update(), adapt()),
//   let it follow the picture slowly (adaptivity(5)) and select what differs from it by 60
//   or more: trackNotColor(0, 0, 0, 60).
#pragma once

#include <cstdint>

#ifndef VISTEL_API
#define VISTEL_API __attribute__((visibility("default"))) // what the shared library exports
#endif

namespace capture {
class Grabber;
class VideoChannel;
class Surface;
struct ChannelSettings;
} // namespace capture
namespace vistel_core {
struct Workspace;
}

//------------------------------------------------------------------------------------------
// Result records
//------------------------------------------------------------------------------------------
// clang-format off
struct GlobPixel { int x, y, marker; };              // marker 1 first of a glob, 2 last, else 0;
                                                     // 3 (1 | 2) for a glob of one pixel
struct GlobBox { int minX, minY, maxX, maxY; };      // inclusive bounds of a glob's pixels
struct GlobCenter { int x, y; };                     // centre of the glob's box
struct EdgePoint { int marker, x, y; };              // marker 1 first of a glob, 2 last, else 0
struct GlobQuad { int x1, y1, x2, y2, x3, y3, x4, y4; };  // corners, largest angle first
// clang-format on

class VISTEL_API Vistel {
public:
    //--------------------------------------------------------------------------------------
    // Fields, in declaration order; start() gives every one its value
    //--------------------------------------------------------------------------------------
    capture::Grabber* grabber;           // the open grabber
    capture::VideoChannel* videoChannel; // its video channel
    capture::Surface* gworld;            // ARGB surface the grabber draws into
    int imgWidth;                        // frame width in pixels
    int imgHeight;                       // frame height in pixels
    int doGlobs;                         // update() runs glob detection only while exactly 1
    unsigned char* globsImg;             // glob mask, w*h bytes
    unsigned char* cameraImg;            // RGB image of the latest frame
    unsigned char* retinaImg;            // RGB image, the adaptive background
    unsigned char* differenceImg;        // RGB image, |camera - retina| per channel
    unsigned char* hijackImg;            // RGB image injected by the hijack operations
    int* globIds;                        // glob number of each pixel, 0 = none
    int* fillStackX;                     // the fill's work stack, y and x of a pixel packed
                                         // into one int
    int* fillStackY;                     // index y * w + x of each pixel of the last
                                         // detection's glob pixel list, while they are few:
                                         // the next detection clears their ids
    int* globMemberX;                    // x of each pixel taken into the glob being filled;
                                         // during a detection, y and x packed into one int
    int* globMemberY;                    // y of each pixel taken into the glob being filled
                                         // (not written during a detection)
    int globMemberCount;                 // pixels taken into the glob being filled
    int minDensityPx;                    // smallest pixel count of an accepted glob
    int maxDensityPx;                    // largest, while greater than minDensityPx
    GlobBox* globBoxesBuf;               // one box per glob
    GlobQuad* globQuadsBuf;              // one quadrilateral per glob
    int globTotal;                       // globs found by the last detection
    GlobPixel* globPixelsBuf;            // pixel list of all accepted globs
    GlobCenter* globCentersBuf;          // one centre per glob
    EdgePoint* edgePointsBuf;            // the edge point list
    int edgePointTotal;                  // records written by the last globEdgePoints()
    int globPixelTotal;                  // records written by the last detection
    int trackRed;                        // tracked colour (low 8 bits used)
    int trackGreen;
    int trackBlue;
    int trackInverted;          // 0 = select near the colour, else away from it
    float sensitivityThreshold; // colour distance threshold
    float adaptRate;            // divisor of the retina step; 0 = retina fixed
    int hijackPending;          // 1 = the next update() takes hijackImg

    //--------------------------------------------------------------------------------------
    // Life cycle and the per-frame pipeline
    //--------------------------------------------------------------------------------------
    Vistel();                         // does nothing; start() sets every field
    ~Vistel();                        // does nothing; stop() releases
    int start(int width, int height); // allocates, brings the camera up; 0 when frames flow
                                      // The five images start black. Width or height <= 0,
                                      // more than 8192 x 8192 pixels, or memory refused:
                                      // a 0 x 0 engine (imgWidth = imgHeight = 0), the
                                      // camera still comes up, and start returns -50
    // As start(width, height), from source in place of VISTEL_SOURCE, in the same texts
    // ("pattern", "/dev/video2", "every-frame:clip.mp4", ...); null or "": as start(w, h).
    int start(int width, int height, const char* source);
    void stop(); // closes the camera, frees every buffer
    // Grab, convert, retina, difference, mask, globs; on the caller's thread, overlapping no
    // other call to this engine (another engine's may run meanwhile)
    void update();
    void adapt(); // retina = camera image

    //--------------------------------------------------------------------------------------
    // Frames: what the last update() took. update() takes the newest frame of its source,
    // which may be the frame it took before; an injected frame is always a new one.
    //--------------------------------------------------------------------------------------
    int frameIsNew();             // 1 when the last update() took a frame no update had taken,
                                  // 0 when it took the same frame again (or there was none)
    long long frameNumber();      // new frames taken since start: 1 after the first
    double frameTime();           // capture time of the camera image, seconds on CLOCK_MONOTONIC:
                                  // the frame's timestamp; an injected frame: when injected;
                                  // a file played frame by frame: its place in the file from
                                  // the moment the first frame came (it can run ahead of the
                                  // clock); 0 before the first frame
    int waitFrame(int timeoutMs); // sleeps until the next update() takes a new frame: 1
                                  // ready (at once if one already is), 0 none within
                                  // timeoutMs, -1 none can come (an every-frame file's end).
                                  // Sleeps on the caller's thread, which this engine's
                                  // other calls must wait for: no update() meanwhile

    //--------------------------------------------------------------------------------------
    // Sources with an end. "every-frame:" before a video file (VISTEL_SOURCE=every-frame:
    // clip.mp4) delivers each of its frames exactly once, in order, as fast as update()
    // takes them, and ends at the file's last frame ("every-frame,loop:" starts it again).
    // Without it a file plays in a loop in real time, as a camera would show it.
    //--------------------------------------------------------------------------------------
    int sourceEnded();            // 1 once update() took an every-frame file's last frame
    double sourceDuration();      // a video file's length in seconds; -1 unknown or live
    long long sourceFrameCount(); // an every-frame file's frame count; -1 unknown
    // (duration and frame count, once known, are kept after the file has ended)

    //--------------------------------------------------------------------------------------
    // Camera settings and their persistence (key "sgVideoSettings")
    //--------------------------------------------------------------------------------------
    void settings(); // modal settings dialog, then stores the result. GTK works on one
                     // thread: call it from one thread only, the same for every call and
                     // every engine (a sketch's GLUT thread), while no other thread starts
                     // an engine (start() reads what it stores)
    std::int16_t SaveSettingsPreference(capture::ChannelSettings* settings); // -50: no object
    std::int16_t GetSettingsPreference(capture::ChannelSettings** out);      // -50: no value

    //--------------------------------------------------------------------------------------
    // Setters
    //--------------------------------------------------------------------------------------
    void findGlobs(int enable);        // doGlobs = enable
    void sensitivity(float threshold); // sensitivityThreshold = threshold
    void minDensity(int pixels);       // minDensityPx = pixels
    void maxDensity(int pixels);       // maxDensityPx = pixels
    // The colour is compared with the difference image's pixels (see the recipes above).
    void trackColor(int red, int green, int blue, int tolerance);    // select near the colour
    void trackNotColor(int red, int green, int blue, int tolerance); // select away from it
    void adaptivity(float rate);                                     // adaptRate = rate
    // Retina step per byte: trunc(float(camera - retina) / adaptRate), added modulo 256.
    // 0.0 and -0.0 leave the retina alone; a NaN or infinite quotient (NaN rate, tiny rate)
    // steps 0; a finite quotient beyond int range steps its truncated value modulo 256.

    //--------------------------------------------------------------------------------------
    // Accessors (engine-owned, overwritten by the next update or glob operation)
    //--------------------------------------------------------------------------------------
    unsigned char* globsImage();      // the glob mask
    unsigned char* cameraImage();     // RGB image of the latest frame
    unsigned char* image();           // the same buffer as cameraImage()
    unsigned char* retinaImage();     // the adaptive background
    unsigned char* differenceImage(); // |camera - retina|
    GlobBox* globBoxes();
    int globCount();
    GlobCenter* globCenters();
    GlobPixel* globPixels();
    int globPixelsCount();
    int width();           // imgWidth
    int height();          // imgHeight
    const char* version(); // "BETA 2.0"

    //--------------------------------------------------------------------------------------
    // Frame injection and region averaging
    //--------------------------------------------------------------------------------------
    void hijackRGB(int srcWidth, int srcHeight, unsigned char* rgb);         // R,G,B top-down
    void hijackARGB(int srcWidth, int srcHeight, unsigned char* argb);       // A,R,G,B top-down
    void hijackARGBInvert(int srcWidth, int srcHeight, unsigned char* bgra); // B,G,R,A bottom-up
    // Injection: the source's top-left pixel lands on the engine's; uncovered pixels are
    // black, and a negative size injects black. hijackARGBInvert: engine row y takes source
    // row h - 1 - y; where that row does not exist (a source lower than the engine) the
    // row is black, so a lower source fills the bottom rows and nothing outside the
    // srcWidth x srcHeight source is read.
    void average(int x1, int y1, int x2, int y2, unsigned char* out); // mean difference
        // of [x1, x2) x [y1, y2), clamped; empty: 0, 0, 0

    //--------------------------------------------------------------------------------------
    // Glob detection (the last step of update() while doGlobs is 1)
    //--------------------------------------------------------------------------------------
    int isEdge(int x, int y); // 1 on the border or next to a different mask value
    void stackFriendlyRecursiveGlobFind(int x, int y, int id); // outline fill from a seed
    void ProcessGlobIDs();                                     // one detection pass over the mask

    //--------------------------------------------------------------------------------------
    // Glob shape analysis (on demand, from the last detection). Each call allocates its
    // scratch storage (room for one entry per record of the glob pixel list) and frees it
    // before it returns; the results stay in the engine's buffers.
    //--------------------------------------------------------------------------------------
    int globEdgePoints(int step);      // samples boundary points; returns their count
    EdgePoint* globEdgePointsResult(); // the edge point list
    float getTriangleArea(float x1, float y1, float x2, float y2, float x3, float y3);
    GlobQuad* globQuads(float minDist, float maxDist); // best-fit quadrilateral per glob;
        // no area above 0: all four corners at the centre

    //--------------------------------------------------------------------------------------
    // Working state that is not part of the engine's contract (retina step table, what the
    // last detection pass left for the next one); made by start(), freed by stop()
    //--------------------------------------------------------------------------------------
    vistel_core::Workspace* workspace;
};
