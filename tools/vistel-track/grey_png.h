// Grey PNG images for vistel-track's ignore mask: read from a file or from memory, written to
// memory. A mask is width x height bytes, top row first, rows packed: 255 where the picture
// is ignored, 0 where it is tracked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads a PNG of exactly width x height pixels (any colour type; colours are taken by their
// brightness) as a mask: a pixel of 128 or brighter is ignored. False, with the reason, for
// a file that is not such a PNG; out is then untouched.
bool readMaskPng(
    const std::string& path, int width, int height, std::vector<uint8_t>& out, std::string& why);
bool readMaskPngBytes(const void* bytes, size_t size, int width, int height,
    std::vector<uint8_t>& out, std::string& why);

// The mask as an 8-bit grey PNG (0 and 255). Empty when it could not be made.
std::string maskPng(const std::vector<uint8_t>& mask, int width, int height);
