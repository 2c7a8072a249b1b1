// Frames an emulated camera delivers: a moving test scene (colour bars under a grey ramp,
// with a white square) that scrolls left by 1/32 of its width per frame, as YUYV 4:2:2 or
// as baseline JPEG made with libjpeg-turbo. The scene repeats every kCycle frames, so each
// JPEG frame is encoded once per mode and then copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fakecam {

//------------------------------------------------------------------------------------------
// Frame maker
//------------------------------------------------------------------------------------------
class FrameMaker {
public:
    static constexpr int kCycle = 32; // distinct frames before the scene repeats

    // fourcc V4L2_PIX_FMT_YUYV or V4L2_PIX_FMT_MJPEG; the width is even.
    void setMode(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height);
    // Added to every luma value (brightness); clamped to -128..128.
    void setLumaOffset(int offset);
    // Writes frame `index` into out: the bytes written, 0 when they do not fit in capacity.
    std::size_t render(std::uint64_t index, std::uint8_t* out, std::size_t capacity);

private:
    void makeScene();
    void renderYuyv(std::uint64_t index, std::uint8_t* out) const;

    std::uint32_t fourcc_ = 0, width_ = 0, height_ = 0;
    int lumaOffset_ = 0;
    bool dirty_ = true;
    std::vector<std::uint8_t> scene_;              // YUYV, kCycle shifts apart
    std::vector<std::vector<std::uint8_t>> jpegs_; // encoded frames by index % kCycle
    std::vector<std::uint8_t> scratch_;            // one YUYV frame
};

//------------------------------------------------------------------------------------------
// JPEG helpers
//------------------------------------------------------------------------------------------
// Baseline JPEG of a YUYV picture; false when libjpeg failed.
bool encodeJpeg(const std::uint8_t* yuyv, std::uint32_t width, std::uint32_t height, int quality,
    std::vector<std::uint8_t>* out);

enum class Damage { Garbage, Truncated };
// Spoils a JPEG frame in place as a failing camera or cable would and returns its new
// length: Garbage keeps the start-of-image marker and fills the rest with noise (not
// decodable); Truncated keeps the first half and drops the end-of-image marker.
std::size_t damageJpeg(Damage how, std::uint8_t* data, std::size_t length);

} // namespace fakecam
