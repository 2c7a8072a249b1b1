// PNG files of the window (libpng), written whole under partPath(path) and then renamed.
#pragma once

#include <string>

// Writes an 8-bit RGB PNG of width x height pixels from RGBA bytes (4 per pixel, rows
// packed) whose first row is the picture's bottom row, as glReadPixels gives them; alpha is
// dropped. False with *error set, and no file left behind, on failure.
bool writePngFromBottomUpRgba(
    const std::string& path, const unsigned char* rgba, int width, int height, std::string* error);
