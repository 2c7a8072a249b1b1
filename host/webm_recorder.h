// Recording the window to a WebM file: frames go through GStreamer
// (appsrc ! videorate ! videoconvert ! vp8enc ! webmmux ! filesink) into partPath(path),
// which is renamed to path when the recording ends. No GStreamer type appears here.
//
// The video has a constant frame rate, written in its header: each frame added is shown
// from its time on, repeated while no new one comes; of frames added faster than the rate,
// the one nearest each video frame's time is kept. So the video lasts as long as the
// recording and plays at its speed however unevenly the frames came.
//
// Threads: call everything from the host's thread. GStreamer encodes on threads of its own;
// addFrame blocks while the encoder is a few frames behind, so memory stays bounded and a
// recording slows the frame loop to the encoder's pace rather than dropping frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class WebmRecorder {
public:
    WebmRecorder();
    ~WebmRecorder(); // abandons a recording still running and removes its part file

    // Starts a recording of width x height frames at framesPerSecond (above 0, up to 1000);
    // false with *error set (nothing is left behind) when GStreamer or one of its elements
    // is missing or the file cannot be made.
    bool start(
        const std::string& path, int width, int height, double framesPerSecond, std::string* error);
    bool recording() const;
    int width() const;
    int height() const;
    int frames() const;              // frames added so far
    const std::string& path() const; // the final path of the recording; empty when idle
    // Adds one frame: RGBA bytes, rows packed, bottom row first (as glReadPixels gives them),
    // shown from timeNs after the recording's start (monotonic, increasing). False with
    // *error set when the pipeline has failed; the recording is then abandoned.
    bool addFrame(const unsigned char* rgba, std::int64_t timeNs, std::string* error);
    // Ends the stream, waits for the file to be complete and renames it; false with *error
    // set (and no file) when that fails. *videoFrames, when given, gets the frames in the
    // file.
    bool finish(std::string* error, int* videoFrames = nullptr);

private:
    struct Pipeline;
    std::unique_ptr<Pipeline> p;
    void abandon();
};
