// Helpers of the fuzz targets: the fuzzer's bytes read as a sequence of values, a check that
// stops the run with a message, and a private scratch folder.
//
// Input: each call takes the next bytes of the input; once it runs out every value is 0, so
// every input, even an empty one, is a valid sequence. Values that matter near their limits
// (sizes, rectangles, thresholds) come mostly from small ranges, sometimes from the ends
// of their type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

//------------------------------------------------------------------------------------------
// Checks: a failed one prints what was expected and aborts, which libFuzzer reports as a
// finding and saves the input
//------------------------------------------------------------------------------------------
#define FUZZ_CHECK(condition, ...)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "check failed at %s:%d: %s\n  ", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fprintf(stderr, "\n");                                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

//------------------------------------------------------------------------------------------
// The input as values
//------------------------------------------------------------------------------------------
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : p_(data)
        , left_(size)
    {
    }
    std::size_t left() const { return left_; }

    std::uint8_t byte()
    {
        if (left_ == 0) return 0;
        --left_;
        return *p_++;
    }
    std::uint16_t u16() { return std::uint16_t(byte() | (byte() << 8)); }
    std::uint32_t u32() { return std::uint32_t(u16()) | (std::uint32_t(u16()) << 16); }
    int int32() { return static_cast<int>(u32()); }
    bool flag() { return byte() & 1; }
    float rawFloat() // any bit pattern: NaN, infinities, denormals
    {
        std::uint32_t b = u32();
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    }
    double rawDouble()
    {
        std::uint64_t b = std::uint64_t(u32()) | (std::uint64_t(u32()) << 32);
        double d;
        std::memcpy(&d, &b, sizeof d);
        return d;
    }
    std::vector<std::uint8_t> bytes(std::size_t n)
    {
        std::vector<std::uint8_t> out;
        while (n-- > 0 && left_ > 0) out.push_back(byte());
        return out;
    }
    std::vector<std::uint8_t> rest() { return bytes(left_); }

    // lo .. hi (hi - lo below 2^32)
    long long inRange(long long lo, long long hi)
    {
        const unsigned long long span = static_cast<unsigned long long>(hi - lo) + 1;
        return lo + static_cast<long long>(u32() % span);
    }
    // Mostly lo .. hi; one time in eight an edge of int: 0, -1, the extremes, their
    // neighbours, or any int.
    int intNear(int lo, int hi)
    {
        const std::uint8_t pick = byte();
        if (pick >= 32) return static_cast<int>(inRange(lo, hi));
        constexpr int kMax = std::numeric_limits<int>::max(),
                      kMin = std::numeric_limits<int>::min();
        const int edges[] = {0, -1, 1, kMax, kMin, kMax - 1, kMin + 1, 1 << 16, -(1 << 16), 1 << 30,
            100000, 16385, 8193, -2, 2, 3};
        return pick < 16 ? edges[pick] : int32();
    }
    // An engine size for targets about something else: mostly 1 .. hi a side, sometimes a
    // size the engine refuses (a 0 x 0 engine); never a large allocation.
    void engineSize(int hi, int& w, int& h)
    {
        const std::uint8_t pick = byte();
        const int refused[][2] = {{0, 5}, {-1, 3}, {7, 0}, {std::numeric_limits<int>::min(), 2},
            {8193, 8193}, {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}};
        if (pick < 12) {
            w = refused[pick % 6][0];
            h = refused[pick % 6][1];
            return;
        }
        w = static_cast<int>(inRange(1, hi));
        h = static_cast<int>(inRange(1, hi));
    }
    // Mostly lo .. hi in steps of 1/8; sometimes any float at all.
    float floatNear(float lo, float hi)
    {
        const std::uint8_t pick = byte();
        if (pick < 24) return rawFloat();
        if (pick < 32) {
            const float edges[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                1e-30f, -1e30f, 2147483648.0f};
            return edges[pick % 8];
        }
        const long long steps = static_cast<long long>((hi - lo) * 8);
        return lo + static_cast<float>(inRange(0, steps)) / 8.0f;
    }

private:
    const std::uint8_t* p_;
    std::size_t left_;
};

//------------------------------------------------------------------------------------------
// Scratch folder of this fuzzing process, removed at exit: under /dev/shm where there is one
// (files written on every run stay off the disk), else under TMPDIR
//------------------------------------------------------------------------------------------
inline const std::string& scratchDir()
{
    static const std::string dir = [] {
        struct stat st;
        const char* tmp = std::getenv("TMPDIR");
        std::string base =
            stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0
            ? "/dev/shm"
            : (tmp && *tmp ? tmp : "/tmp");
        std::string pattern = base + "/vistel-fuzz.XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        static std::string removed;
        removed = pattern;
        std::atexit([] {
            std::string cmd = "rm -rf '" + removed + "'";
            if (std::system(cmd.c_str()) != 0) {}
        });
        return pattern;
    }();
    return dir;
}

// Writes bytes to path (created or truncated).
inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "cannot write %s", path.c_str());
    if (!bytes.empty())
        FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(),
            "short write to %s", path.c_str());
    std::fclose(f);
}

} // namespace fuzz
