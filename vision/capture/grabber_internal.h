// Calls inside the capture layer that the settings dialog uses on the engine's grabber,
// and the pieces of the grabber that tests reach directly.
#pragma once

#include <cstdint>

#include "capture.h"
#include "settings.h"

struct _GstElement;
struct _GstPad;

namespace capture {

void suspendGrabber(Grabber* grabber);  // pipeline to NULL: the device is free for another user
Status resumeGrabber(Grabber* grabber); // frames flow again, with the current settings
const ChannelSettings& currentSettings(Grabber* grabber); // source in use and its controls

//------------------------------------------------------------------------------------------
// Shared by the layer's files
//------------------------------------------------------------------------------------------
void ensureGstreamer(); // gst_init once, on first use, from any thread
// "pad-added" handler of a decoding element: links the first video pad it offers to the
// sink pad of the element given as data. Runs on a streaming thread.
void linkFirstVideoPad(_GstElement* decoder, _GstPad* pad, void* next);

//------------------------------------------------------------------------------------------
// Frames
//------------------------------------------------------------------------------------------
std::uint64_t framesCopied(Grabber* grabber); // frames idle/startPreview drew so far
// Posts an error on the running pipeline's bus, as an unplugged camera's v4l2src does.
void simulateSourceError(Grabber* grabber, const char* why);
// Copies an ARGB picture (rows srcStride bytes apart) into the surface's rows, clipped to
// the smaller of the two sizes; the rest of the surface is left alone.
void copyToSurface(
    const unsigned char* src, int srcStride, int srcWidth, int srcHeight, Surface* surface);

} // namespace capture
