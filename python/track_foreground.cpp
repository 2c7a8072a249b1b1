// vistel.Foreground: the foreground stage of vistel-track on RGB frames given as arrays.
#include <memory>
#include <string>
#include <vector>

#include "track_binding.h"

namespace binding {

namespace {

// Gives Python a foreground stage paired with one mask buffer that lives as long as the object.
// The constructor checks the size and the settings and fixes both; apply checks its arrays against
// that size, has the stage write into the buffer and returns a copy. What the background has
// learnt carries over from one call to the next until reset.
const char* kForegroundDoc = R"(A background learnt per pixel, and the foreground of each frame.

Foreground(width, height, model="gauss", history=300, threshold=16.0, shadows=False).
model: "gauss" (one Gaussian per pixel, the fastest, for a fixed camera), "mog2" (OpenCV's
mixture of Gaussians, for backgrounds that alternate) or "knn" (OpenCV's nearest
neighbours). The background learns at 1/history and adapts to slowly changing light.
apply(frame, hold=None) takes an RGB frame (uint8, shape (height, width, 3), such as an
Engine's camera view) and returns the mask (uint8, (height, width), 255 foreground); pixels
where hold (uint8, (height, width)) is non-zero do not learn from it.)";

// Keeps the stage with its output buffer: mask has one byte per pixel of the size given at
// construction, and each apply hands it to the stage again.
struct PyForeground {
    std::unique_ptr<Foreground> fg;
    std::vector<uint8_t> mask;
};

} // namespace

void bindForeground(py::module_& m)
{
    py::class_<PyForeground>(m, "Foreground", kForegroundDoc)
        .def(py::init([](int width, int height, const std::string& model, int history,
                          float threshold, bool shadows) {
            // Must come before the allocations: it limits both sides to 1 to 8192, so a bad size
            // raises before the buffer is sized from it.
            checkFrameSize(width, height);
            auto f = std::make_unique<PyForeground>();
            f->fg.reset(new Foreground(
                foregroundSettings(model, history, threshold, shadows), width, height));
            // The cast makes the product a size_t; 640 x 480 gives 307200 bytes.
            f->mask.resize(size_t(width) * height);
            return f;
        }),
            py::arg("width"), py::arg("height"), py::arg("model") = "gauss",
            py::arg("history") = 300, py::arg("threshold") = 16.0f, py::arg("shadows") = false)
        .def(
            "apply",
            [](PyForeground& f, const py::object& frame, const py::object& hold) {
                const int w = f.fg->width(), h = f.fg->height();
                const auto rgb = frameArgument(frame, w, h, 3, "frame");
                // Declared outside the if so that a given hold array stays alive until apply has
                // read it; with None it is left empty and a null pointer is passed instead.
                py::array_t<uint8_t, py::array::c_style> held;
                if (!hold.is_none()) held = frameArgument(hold, w, h, 1, "hold");
                f.fg->apply(rgb.data(), hold.is_none() ? nullptr : held.data(), f.mask.data());
                return maskArray(f.mask.data(), w, h);
            },
            py::arg("frame"), py::arg("hold") = py::none(),
            "The frame's mask (255 foreground); the background learns it, except where hold "
            "is non-zero.")
        .def(
            "reset", [](PyForeground& f) { f.fg->reset(); }, "Forgets the background.")
        .def_property_readonly(
            "model",
            [](const PyForeground& f) {
                return std::string(backgroundModelName(f.fg->settings().model));
            },
            "The background model's name.")
        .def_property_readonly(
            "frames", [](const PyForeground& f) { return f.fg->frames(); }, "Frames applied.");
}

} // namespace binding
