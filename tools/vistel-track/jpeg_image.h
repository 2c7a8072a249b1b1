// Pictures for the live page as JPEG (libjpeg-turbo).
#pragma once

#include <cstdint>
#include <string>

// A width x height picture of 1 (grey) or 3 (RGB) bytes per pixel, top row first, rows
// packed, as JPEG of the given quality (1 to 100). Empty when it could not be made.
std::string encodeJpeg(const uint8_t* pixels, int width, int height, int channels, int quality);
