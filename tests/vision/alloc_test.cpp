// update() allocates nothing, with and without an injected frame: every global operator
// new of this program is counted while an update runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "vistel.h"

namespace {
// True only while update() runs, so allocations by the test framework, the image vector and the
// setup calls stay out of the count.
bool counting = false;
long allocations = 0;

void* allocate(std::size_t size)
{
    if (counting) ++allocations;
    // A request for 0 bytes asks malloc for 1, because malloc(0) may return null, which would end
    // here in abort although memory is left.
    if (void* p = std::malloc(size ? size : 1)) return p;
    std::abort();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
// Every replaced new gets its memory from malloc, so each delete form has to hand it back with
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

long allocationsDuring(Vistel& v, bool inject, const std::vector<unsigned char>& img)
{
    // Injecting comes before the count starts, so only what update() does with the frame is
    // measured.
    if (inject) v.hijackRGB(v.width(), v.height(), const_cast<unsigned char*>(img.data()));
    allocations = 0;
    counting = true;
    v.update();
    counting = false;
    return allocations;
}

TEST(Allocation, UpdateAllocatesNothing)
{
    setenv("VISTEL_SOURCE", "pattern", 1);
    Vistel v;
    v.start(64, 48);
    // Three bytes for each pixel of the 64 x 48 engine, 9216 in all.
    std::vector<unsigned char> img(64 * 48 * 3, 40);
    struct Case {
        const char* what;
        float rate;
        int globs;
        bool inject;
    };
    const Case cases[] = {
        {"camera, retina fixed", 0.0f, 0, false},
        {"camera, adapting", 5.0f, 0, false},
        {"injected, adapting", 5.0f, 0, true},
        {"rate changed", 3.0f, 0, true},
        {"table rate", 0.3f, 0, false},
        {"globs on, camera", 5.0f, 1, false},
        {"globs on, injected", 5.0f, 1, true},
    };
    // One engine runs through all cases, so each starts from the state the last one left.
    for (const Case& c : cases) {
        v.adaptivity(c.rate);
        v.findGlobs(c.globs);
        // There is no warm-up: the first of the three updates directly follows the changed
        // settings, so a buffer allocated lazily there fails the case.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(allocationsDuring(v, c.inject, img), 0) << c.what;
    }
    v.stop();
}

} // namespace
