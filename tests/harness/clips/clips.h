// Video files that tests make: lossless (raw RGB in AVI), so that every pixel a test drew
// comes back from the decoder as it was drawn.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace clips {

// Frame n (from 1) as width x height RGB pixels, top row first.
using Picture = std::function<std::vector<unsigned char>(long n)>;

// Writes `frames` frames at `fps` frames per second to path. False, with the reason in
// *why, when it could not be written.
bool writeClip(const std::string& path, int width, int height, int fps, long frames,
    const Picture& picture, std::string* why);
// The same through a GStreamer encoder ("jpegenc quality=90": MJPEG in AVI, a tenth of the
// size but not lossless).
bool writeClip(const std::string& path, int width, int height, int fps, long frames,
    const Picture& picture, std::string* why, const std::string& encoder);

// Clips whose frames tell their number: frame n (1 to 33) is all of grey level
// 20 + 7 (n - 1), steps wide enough to survive a colour conversion.
std::vector<unsigned char> numberedPicture(int width, int height, long n);
long frameOfLevel(int level); // the frame number a grey level tells, 0 for none

} // namespace clips
