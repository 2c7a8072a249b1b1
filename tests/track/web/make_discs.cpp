// make-discs PATH WIDTH HEIGHT FPS FRAMES: a video file (MJPEG in AVI) of three white discs
// moving on a grey floor, and PATH.json with where each disc is in every frame, for the
// tests and the benchmark of vistel-track's live page. Every path repeats within the clip's
// length or stays inside its own part of the picture; the first frames show the floor alone,
// so that the background is learnt without the discs.
//
//   disc 1: circles in the top-left quarter
//   disc 2: goes to and fro along the bottom
//   disc 3: circles in the top-right quarter
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "clips.h"

namespace {

const int kEmptyFrames = 12;
const double kPi = 3.14159265358979;

struct Disc {
    double x, y, r;
};

// The discs of frame n (from 1), in pixels; none in the first frames.
std::vector<Disc> discs(int w, int h, long n)
{
    if (n <= kEmptyFrames) return {};
    const double t = double(n - kEmptyFrames), r = 0.05 * h;
    const double a = 2 * kPi * t / 120, c = 2 * kPi * t / 90;
    const double phase = std::fmod(t / 150.0, 1.0), tri = phase < 0.5 ? 2 * phase : 2 - 2 * phase;
    return {
        {0.25 * w + 0.11 * w * std::cos(a), 0.29 * h + 0.15 * h * std::sin(a), r},
        {0.12 * w + 0.76 * w * tri, 0.75 * h, r},
        {0.75 * w + 0.12 * w * std::sin(c), 0.30 * h + 0.10 * h * std::cos(c), r},
    };
}

std::vector<unsigned char> picture(int w, int h, long n)
{
    std::vector<unsigned char> rgb(size_t(w) * h * 3, 70);
    for (const Disc& d : discs(w, h, n)) {
        const int y0 = std::max(0, int(d.y - d.r - 1)), y1 = std::min(h - 1, int(d.y + d.r + 1));
        const int x0 = std::max(0, int(d.x - d.r - 1)), x1 = std::min(w - 1, int(d.x + d.r + 1));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if ((x + 0.5 - d.x) * (x + 0.5 - d.x) + (y + 0.5 - d.y) * (y + 0.5 - d.y) <=
                    d.r * d.r) {
                    unsigned char* p = &rgb[3 * (size_t(y) * w + x)];
                    p[0] = p[1] = p[2] = 230;
                }
    }
    return rgb;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: make-discs PATH WIDTH HEIGHT FPS FRAMES\n");
        return 2;
    }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), fps = std::atoi(argv[4]);
    const long frames = std::atol(argv[5]);
    if (w < 64 || h < 64 || fps < 1 || frames < 1) {
        std::fprintf(stderr, "make-discs: sizes from 64, a rate and frames from 1\n");
        return 2;
    }
    std::string why;
    if (!clips::writeClip(
            argv[1], w, h, fps, frames, [&](long n) { return picture(w, h, n); }, &why,
            "jpegenc quality=92")) {
        std::fprintf(stderr, "make-discs: %s\n", why.c_str());
        return 1;
    }
    std::ofstream truth(std::string(argv[1]) + ".json");
    truth << "{\"width\":" << w << ",\"height\":" << h << ",\"fps\":" << fps << ",\"frames\":[";
    for (long n = 1; n <= frames; ++n) {
        truth << (n > 1 ? "," : "") << "[";
        const std::vector<Disc> d = discs(w, h, n);
        for (size_t i = 0; i < d.size(); ++i)
            truth << (i ? "," : "") << "[" << d[i].x << "," << d[i].y << "," << d[i].r << "]";
        truth << "]";
    }
    truth << "]}\n";
    return truth ? 0 : 1;
}
