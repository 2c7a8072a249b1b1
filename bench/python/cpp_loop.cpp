// The C++ side of the Python benchmark: the loop that update_bench.py runs in Python,
// written against the engine's header and timed here, in the same process.
#include <pybind11/pybind11.h>

#include <chrono>

#include "vistel.h"

namespace py = pybind11;

namespace {

class CppLoop {
public:
    CppLoop(int width, int height, bool globs)
    {
        v.start(width, height);
        v.adaptivity(5.0f);
        v.findGlobs(globs ? 1 : 0);
    }
    ~CppLoop() { v.stop(); }
    CppLoop(const CppLoop&) = delete;
    CppLoop& operator=(const CppLoop&) = delete;

    // Seconds taken by `frames` rounds of update(), then reading the camera image and the
    // boxes (the first camera byte and every box coordinate, so that nothing is skipped).
    double run(long frames)
    {
        py::gil_scoped_release released;
        auto t0 = std::chrono::steady_clock::now();
        for (long i = 0; i < frames; ++i) {
            v.update();
            const unsigned char* camera = v.cameraImage();
            const GlobBox* boxes = v.globBoxes();
            long sum = camera[0];
            for (int g = 0, n = v.globCount(); g < n; ++g)
                sum += boxes[g].minX + boxes[g].minY + boxes[g].maxX + boxes[g].maxY;
            sink = sink + sum;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

private:
    Vistel v;
    volatile long sink = 0;
};

} // namespace

PYBIND11_MODULE(vistel_bench, m)
{
    m.doc() = "The C++ loop that the Python benchmark compares itself with.";
    py::class_<CppLoop>(m, "CppLoop")
        .def(py::init<int, int, bool>(), py::arg("width"), py::arg("height"), py::arg("globs"))
        .def("run", &CppLoop::run, py::arg("frames"),
            "Seconds for frames rounds of update() and reading the camera image and the boxes.");
}
