// vistel.Engine's injection (a picture in place of the next camera frame) and region
// averaging of the difference image.
#include <tuple>

#include "binding.h"

namespace binding {

namespace {

// One path for the three injection methods: hijack is the pointer to the Vistel member that knows
// the pixel layout, and channels (3 or 4) must match what that member reads per pixel.
template <typename Hijack>
void inject(EngineHandle& e, const char* op, const SourceArgument& arg, int channels, Hijack hijack)
{
    // The argument is turned into a Source before the engine is entered, so an exception from here
    // leaves the engine untouched. s stays in scope until the engine call has returned, and so
    // does the array behind pixels.
    Source s = injectionSource(op, arg.object, channels);
    // The hijack methods take a non-const pointer, hence the cast. It holds only as long as they
    // do not write, since the pixels belong to the caller's array.
    auto* pixels = static_cast<unsigned char*>(const_cast<void*>(s.array.data()));
    withEngine(e, [&](Vistel& v) { (v.*hijack)(s.width, s.height, pixels); });
}

} // namespace

void bindEngineInjection(EngineClass& engine)
{
    engine.def(
        "inject",
        [](EngineHandle& e, const SourceArgument& rgb) {
            inject(e, "inject", rgb, 3, &Vistel::hijackRGB);
        },
        py::arg("rgb"),
        "Gives the next update() this picture instead of a camera frame: a C-contiguous\n"
        "uint8 array (h, w, 3) of red, green, blue, top row first. Its top-left pixel lands on\n"
        "the engine's; pixels it does not cover are black. The picture is copied.");
    engine.def(
        "inject_argb",
        [](EngineHandle& e, const SourceArgument& argb) {
            inject(e, "inject_argb", argb, 4, &Vistel::hijackARGB);
        },
        py::arg("argb"), "As inject, from a uint8 array (h, w, 4) of alpha, red, green, blue.");
    engine.def(
        "inject_bgra_bottom_up",
        [](EngineHandle& e, const SourceArgument& bgra) {
            inject(e, "inject_bgra_bottom_up", bgra, 4, &Vistel::hijackARGBInvert);
        },
        py::arg("bgra"),
        "As inject, from a uint8 array (h, w, 4) of blue, green, red, alpha whose first row\n"
        "is the picture's bottom (as OpenGL reads pixels back): engine row y takes array row\n"
        "height - 1 - y; rows the array does not have are black.");
    engine.def(
        "average",
        [](EngineHandle& e, int x1, int y1, int x2, int y2) {
            // Both upper bounds are exclusive: (10, 10, 12, 13) covers 2 columns by 3 rows, 6
            // pixels, and x1 == x2 covers none. out starts uninitialised and gets its values from
            // v.average() alone; they are copied into the tuple before it goes out of scope.
            return withEngine(e, [&](Vistel& v) {
                unsigned char out[3];
                v.average(x1, y1, x2, y2, out);
                return std::make_tuple(int(out[0]), int(out[1]), int(out[2]));
            });
        },
        py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"),
        "Mean (red, green, blue) of the difference image over columns x1 <= x < x2 and rows\n"
        "y1 <= y < y2, clipped to the image; (0, 0, 0) when empty.");
}

} // namespace binding
