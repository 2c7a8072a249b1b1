/*
 * Converts between PNG data and mask bytes with libpng's simplified interface, in memory.
 * readMaskPng() loads the file and passes it to readMaskPngBytes(), which checks the signature and
 * header and leaves size, grey conversion and threshold to finishRead(). Each level may add its
 * own context to the reason in why. maskPng() goes the other way.
 */
#include "grey_png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace {

// Finishes a read whose header has been read: the size checked, then the pixels as grey.
bool finishRead(png_image& image, int width, int height, std::vector<uint8_t>& out,
    std::string& why, const std::string& what)
{
    // Checked before the pixel buffer is allocated, so an image of another size costs no memory
    // for its pixels.
    if (int(image.width) != width || int(image.height) != height) {
        why = what + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
            ", the picture " + std::to_string(width) + "x" + std::to_string(height);
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
    // A background for images with alpha: transparent counts as not ignored.
    png_color black{0, 0, 0};
    if (!png_image_finish_read(&image, &black, grey.data(), 0, nullptr)) {
        why = what + " is not a readable PNG (" + image.message + ")";
        png_image_free(&image);
        return false;
    }
    // Makes the mask strictly two-valued: 127 becomes 0, 128 becomes 255.
    for (uint8_t& v : grey) v = v >= 128 ? 255 : 0;
    // The last step, after everything that can fail, so a failed read leaves the caller's mask as
    // it was.
    out.swap(grey);
    return true;
}

} // namespace

bool readMaskPng(
    const std::string& path, int width, int height, std::vector<uint8_t>& out, std::string& why)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Read whole (capped), so that a file that grows while it is read changes nothing.
    const size_t kMost = 64u << 20;
    std::string bytes;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        bytes.append(buffer, n);
        // Leaves the loop at most one buffer past the cap; the excess is what tells the check
        // below that the file is too large.
        if (bytes.size() > kMost) break;
    }
    // fread returns 0 for an error as well as at the end of the file. Only ferror tells them
    // apart, and it must be asked before fclose.
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        why = "cannot read " + path;
        return false;
    }
    if (bytes.size() > kMost) {
        why = path + " is larger than 64 MB";
        return false;
    }
    if (!readMaskPngBytes(bytes.data(), bytes.size(), width, height, out, why)) {
        why = path + ": " + why;
        return false;
    }
    return true;
}

bool readMaskPngBytes(const void* bytes, size_t size, int width, int height,
    std::vector<uint8_t>& out, std::string& why)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // The length test comes first because the signature comparison reads 8 bytes.
    if (size < 8 || png_sig_cmp(static_cast<png_const_bytep>(bytes), 0, 8) != 0) {
        why = "not a PNG file";
        return false;
    }
    if (!png_image_begin_read_from_memory(&image, bytes, size)) {
        why = std::string("not a readable PNG (") + image.message + ")";
        png_image_free(&image);
        return false;
    }
    return finishRead(image, width, height, out, why, "the mask");
}

std::string maskPng(const std::vector<uint8_t>& mask, int width, int height)
{
    // libpng gets no length for the pixels, so a mask shorter than width * height would be read
    // past its end.
    if (width <= 0 || height <= 0 || mask.size() != size_t(width) * size_t(height)) return {};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // The first call only measures. It is a macro that takes the addresses of image and size
    // itself; the second call then writes into a buffer of that size.
    if (!png_image_write_get_memory_size(image, size, 0, mask.data(), 0, nullptr)) return {};
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, &png[0], &size, 0, mask.data(), 0, nullptr)) return {};
    png.resize(size);
    return png;
}
