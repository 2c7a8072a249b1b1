// Reading back what the host saves, with the same libraries a user's tools use: PNG through
// libpng, WebM decoded by GStreamer and probed by ffprobe, PDF rendered by pdftoppm.
#pragma once

#include <string>
#include <vector>

namespace media {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // top row first; empty when the file could not be read
    const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};
// An 8-bit RGB or RGBA PNG as RGB.
Picture readPng(const std::string& path);

struct Video {
    int frames = 0; // decoded frames
    int width = 0, height = 0;
    Picture first, last;     // the first and last decoded frames
    double lastSeconds = -1; // the time stamp of the last frame
    std::string error;       // empty when the whole file decoded
};
// Decodes a WebM file to its end (filesrc ! matroskademux ! vp8dec ! videoconvert ! appsink).
Video decodeWebm(const std::string& path);

// The frame rates that ffprobe reads from a video's first stream, as it prints them:
// "r_frame_rate=30/1 avg_frame_rate=30/1"; empty when ffprobe cannot read the file.
std::string frameRates(const std::string& path);

// Renders the first page of a PDF with pdftoppm at the given resolution.
Picture renderPdf(const std::string& path, int dpi);

// The files of a folder, sorted.
std::vector<std::string> listFolder(const std::string& folder);
// A new empty folder under TMPDIR, removed with everything in it by the destructor.
struct TempFolder {
    std::string path;
    TempFolder();
    ~TempFolder();
};

} // namespace media
