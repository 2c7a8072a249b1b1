// make-clip PATH WIDTH HEIGHT FPS FRAMES: writes a clip whose frames tell their number
// (clips.h), for tests outside C++.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "clips.h"

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: make-clip PATH WIDTH HEIGHT FPS FRAMES\n");
        return 2;
    }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), fps = std::atoi(argv[4]);
    const long frames = std::atol(argv[5]);
    if (w < 16 || h < 16 || fps < 1 || frames < 1 || frames > 33) {
        std::fprintf(stderr, "make-clip: sizes from 16, a rate from 1, 1 to 33 frames\n");
        return 2;
    }
    std::string why;
    if (!clips::writeClip(
            argv[1], w, h, fps, frames, [&](long n) { return clips::numberedPicture(w, h, n); },
            &why)) {
        std::fprintf(stderr, "make-clip: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
