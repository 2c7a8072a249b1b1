// Frames: the test scene, its YUYV and JPEG forms, and spoilt JPEG frames.
#include "frames.h"

#include <linux/videodev2.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace fakecam {

namespace {

std::uint8_t clampByte(int v) { return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// BT.601 studio-range YCbCr of an RGB colour.
void toYuv(int r, int g, int b, int* y, int* u, int* v)
{
    *y = (66 * r + 129 * g + 25 * b + 128) / 256 + 16;
    *u = (-38 * r - 74 * g + 112 * b + 128) / 256 + 128;
    *v = (112 * r - 94 * g - 18 * b + 128) / 256 + 128;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

} // namespace

void FrameMaker::setMode(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height)
{
    if (fourcc == fourcc_ && width == width_ && height == height_) return;
    fourcc_ = fourcc;
    width_ = width & ~1u;
    height_ = height;
    dirty_ = true;
}

void FrameMaker::setLumaOffset(int offset)
{
    offset = offset < -128 ? -128 : (offset > 128 ? 128 : offset);
    if (offset == lumaOffset_) return;
    lumaOffset_ = offset;
    dirty_ = true;
}

void FrameMaker::makeScene()
{
    static const int kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
        {235, 16, 235}, {235, 16, 16}, {16, 16, 235}, {16, 16, 16}};
    const std::uint32_t w = width_, h = height_;
    scene_.assign(size_t(w) * h * 2, 0);
    for (std::uint32_t y = 0; y < h; y++) {
        std::uint8_t* row = &scene_[size_t(y) * w * 2];
        for (std::uint32_t x = 0; x < w; x += 2) {
            int r, g, b;
            if (y < h * 2 / 3) {
                const int* bar = kBars[(x * 8) / w];
                r = bar[0], g = bar[1], b = bar[2];
            } else {
                r = g = b = int(16 + (219 * x) / w); // grey ramp
            }
            // A white square in the first eighth of the width, a third of the way down.
            std::uint32_t side = h / 5;
            if (x < w / 8 && x >= w / 8 - side && y >= h / 3 && y < h / 3 + side) r = g = b = 255;
            int Y, U, V;
            toYuv(r, g, b, &Y, &U, &V);
            Y = clampByte(Y + lumaOffset_);
            row[x * 2 + 0] = std::uint8_t(Y);
            row[x * 2 + 1] = std::uint8_t(U);
            row[x * 2 + 2] = std::uint8_t(Y);
            row[x * 2 + 3] = std::uint8_t(V);
        }
    }
    jpegs_.assign(kCycle, {});
    dirty_ = false;
}

void FrameMaker::renderYuyv(std::uint64_t index, std::uint8_t* out) const
{
    const size_t rowBytes = size_t(width_) * 2;
    size_t shift = size_t((index % kCycle) * (width_ / kCycle)) & ~size_t(1);
    size_t shiftBytes = shift * 2;
    for (std::uint32_t y = 0; y < height_; y++) {
        const std::uint8_t* src = &scene_[y * rowBytes];
        std::uint8_t* dst = out + y * rowBytes;
        std::memcpy(dst, src + shiftBytes, rowBytes - shiftBytes);
        std::memcpy(dst + rowBytes - shiftBytes, src, shiftBytes);
    }
}

std::size_t FrameMaker::render(std::uint64_t index, std::uint8_t* out, std::size_t capacity)
{
    if (!width_ || !height_) return 0;
    if (dirty_) makeScene();
    const size_t frameBytes = size_t(width_) * height_ * 2;
    if (fourcc_ == V4L2_PIX_FMT_YUYV) {
        if (capacity < frameBytes) return 0;
        renderYuyv(index, out);
        return frameBytes;
    }
    std::vector<std::uint8_t>& jpeg = jpegs_[index % kCycle];
    if (jpeg.empty()) {
        scratch_.resize(frameBytes);
        renderYuyv(index, scratch_.data());
        if (!encodeJpeg(scratch_.data(), width_, height_, 80, &jpeg)) return 0;
    }
    if (jpeg.size() > capacity) return 0;
    std::memcpy(out, jpeg.data(), jpeg.size());
    return jpeg.size();
}

bool encodeJpeg(const std::uint8_t* yuyv, std::uint32_t width, std::uint32_t height, int quality,
    std::vector<std::uint8_t>* out)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    std::vector<std::uint8_t> line(size_t(width) * 3);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(mem);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        const std::uint8_t* src = yuyv + size_t(cinfo.next_scanline) * width * 2;
        for (std::uint32_t x = 0; x < width; x += 2) {
            const std::uint8_t* p = src + x * 2;
            std::uint8_t* d = &line[x * 3];
            d[0] = p[0], d[1] = p[1], d[2] = p[3];
            d[3] = p[2], d[4] = p[1], d[5] = p[3];
        }
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    out->assign(mem, mem + memSize);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return true;
}

std::size_t damageJpeg(Damage how, std::uint8_t* data, std::size_t length)
{
    if (length < 4) return length;
    if (how == Damage::Truncated) return length / 2;
    std::uint32_t seed = 0x2545f491u;
    for (size_t i = 2; i < length; i++) {
        seed = seed * 1664525u + 1013904223u;
        data[i] = std::uint8_t(seed >> 24);
    }
    return length;
}

} // namespace fakecam
