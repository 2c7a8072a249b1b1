// GStreamer pieces that the grabber and the settings dialog's preview share: start-up, the
// test pattern, the source elements of each kind and the pad linking of a decoded file.
// Inside the capture layer only.
#pragma once

#include <gst/gst.h>

#include <string>

namespace capture {

//------------------------------------------------------------------------------------------
// Start-up and small element helpers
//------------------------------------------------------------------------------------------
void ensureGstreamer();                                       // gst_init once, from any thread
GstElement* addElement(GstElement* bin, const char* factory); // made and added; null: missing
void setCaps(GstElement* capsfilter, const char* caps);       // caps from their text form

//------------------------------------------------------------------------------------------
// Source elements (the first part of a pipeline, before scaling and conversion)
//------------------------------------------------------------------------------------------
// The test pattern as one bin: a gradient with slow ripples and a ball moving over them,
// made at a fixed 320 x 240 so that it looks the same at any surface size. "pattern:still"
// is its first frame, made once and repeated at the rate, so every frame is the same
// picture. Null, with GStreamer's reason, when a plugin is missing.
GstElement* newPatternSource(const std::string& pattern, int framesPerSecond, std::string* why);
GstElement* newCameraSource(const std::string& devicePath); // a v4l2src; null: plugin missing
// A uridecodebin that decodes the file's first video stream and links it to the sink pad
// of `next` once it appears (see linkFirstVideoPad).
GstElement* newFileDecoder(const std::string& uri, GstElement* next);

// "pad-added" handler of a decoding element: links the first video pad it offers to the
// sink pad of the element given as data. Runs on a streaming thread.
void linkFirstVideoPad(GstElement* decoder, GstPad* pad, void* next);

} // namespace capture
