// The surface the grabber draws into (its calls are in capture.h). Inside the capture
// layer only.
#pragma once

#include "capture.h"

namespace capture {

class Surface {
public:
    int width = 0, height = 0;
    unsigned char* pixels = nullptr; // rows (width + 4) * 4 bytes apart; null: no pixels
};

// Copies an ARGB picture (rows srcStride bytes apart) into the surface's rows, clipped to
// the smaller of the two sizes; the rest of the surface is left alone.
void copyToSurface(
    const unsigned char* src, int srcStride, int srcWidth, int srcHeight, Surface* surface);

} // namespace capture
