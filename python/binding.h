// Pieces shared by the module's bindings: calling an engine under its lock, arrays in and
// out, and the binding functions of each class, vistel.Engine's one per block.
//
// Every engine call goes through withEngine (GIL held, for quick calls) or
// withEngineReleased (GIL released, for calls that work on whole frames). Both take the
// engine's lock, so threads never work on one engine at once and close() waits for a
// running update(); both raise RuntimeError once the engine is closed. wait_frame() takes
// the lock itself, in slices (engine_frames.cpp). Results are copied out of the engine
// under the lock and become Python objects after it is released.
// An Engine whose __init__ never ran (made by Engine.__new__) holds no engine: every method
// and attribute raises TypeError for it (the caster below), before any memory is read.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h> // in every file of the module, so all see the same casters

#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine_handle.h"
#include "vistel.h"

namespace py = pybind11;

// An injection source: taken as given and checked by injectionSource, so that a wrong
// argument gets a message naming what was expected. Signatures show it as numpy.ndarray.
struct SourceArgument {
    py::object object;
};

namespace pybind11::detail {
template <> struct type_caster<SourceArgument> {
    PYBIND11_TYPE_CASTER(SourceArgument, const_name("numpy.ndarray[numpy.uint8]"));
    bool load(handle src, bool)
    {
        value.object = reinterpret_borrow<object>(src);
        return true;
    }
    static handle cast(const SourceArgument& s, return_value_policy, handle)
    {
        return s.object.inc_ref();
    }
};
} // namespace pybind11::detail

namespace binding {
constexpr const char* kNotInitialised = "vistel.Engine.__init__() was not called";
// True when obj is a vistel.Engine (or a subclass) whose __init__ never ran.
bool uninitialisedEngine(py::handle obj);
} // namespace binding

namespace pybind11::detail {
// vistel.Engine as an argument (self included): pybind11 would hand an engine that was never
// made to the call as uninitialised memory; this refuses it first.
template <> class type_caster<EngineHandle> : public type_caster_base<EngineHandle> {
public:
    bool load(handle src, bool convert)
    {
        if (binding::uninitialisedEngine(src)) throw type_error(binding::kNotInitialised);
        return type_caster_base<EngineHandle>::load(src, convert);
    }
};
} // namespace pybind11::detail

namespace binding {

//------------------------------------------------------------------------------------------
// Calling the engine
//------------------------------------------------------------------------------------------
inline void requireOpen(const EngineHandle& e)
{
    if (!e.isOpen()) throw std::runtime_error("the vistel.Engine is closed");
}

// The engine's lock, taken with the GIL held. When another thread holds it (in an
// update()), the GIL is released while waiting for it.
inline std::unique_lock<std::mutex> lockHoldingGil(EngineHandle& e)
{
    std::unique_lock<std::mutex> lock = e.tryLock();
    if (!lock.owns_lock()) {
        py::gil_scoped_release released;
        lock = e.takeLock();
    }
    return lock;
}

// op(engine) under the engine's lock (lockHoldingGil), with the GIL held.
template <typename Op> auto withEngine(EngineHandle& e, Op op) -> decltype(op(e.engine()))
{
    const auto lock = lockHoldingGil(e);
    requireOpen(e);
    return op(e.engine());
}

// op(engine) under the engine's lock, with the GIL released: other Python threads run
// meanwhile. op must not touch Python objects.
template <typename Op> auto withEngineReleased(EngineHandle& e, Op op) -> decltype(op(e.engine()))
{
    py::gil_scoped_release released;
    const auto lock = e.takeLock();
    requireOpen(e);
    return op(e.engine());
}

//------------------------------------------------------------------------------------------
// Arrays out
//------------------------------------------------------------------------------------------
// A glob pixel or edge point with the index of its glob (0 = the first glob of the
// detection) in place of the engine's first/last marker. Registered as a NumPy dtype with
// the fields x, y and glob by the module.
struct GlobPoint {
    std::int32_t x, y, glob;
};

struct GlobList { // glob pixel list and edge point list, copied out together
    std::vector<GlobPixel> pixels;
    std::vector<EdgePoint> edges;
};

// A read-only view of one of the engine's images, (h, w, 3) when rgb, else (h, w). It
// holds the ImageStore, which owns the buffer once the engine has stopped.
py::array imageView(EngineHandle& e, unsigned char* ImageStore::*image, bool rgb);
std::vector<GlobPixel> copyPixels(Vistel& v);                         // the glob pixel list
std::vector<int> globOfRecords(const std::vector<GlobPixel>& pixels); // glob of each record
py::array pointArray(const std::vector<GlobPoint>& points);           // structured x, y, glob
py::array pixelArray(const std::vector<GlobPixel>& pixels);           // the list as points
py::array edgeArray(const GlobList& list);                            // edge points as points

// An int32 array of the given shape holding a copy of the records.
template <typename Record>
inline py::array_t<std::int32_t> intArray(
    const std::vector<Record>& records, std::vector<py::ssize_t> shape)
{
    static_assert(sizeof(Record) % sizeof(std::int32_t) == 0, "records are packed ints");
    py::array_t<std::int32_t> a(shape);
    if (!records.empty())
        std::memcpy(a.mutable_data(), records.data(), records.size() * sizeof(Record));
    return a;
}

//------------------------------------------------------------------------------------------
// Arrays in
//------------------------------------------------------------------------------------------
// The pixels of an injection source: a C-contiguous uint8 ndarray of shape
// (height, width, channels). Anything else raises TypeError or ValueError.
struct Source {
    py::array array; // holds the pixels while they are read
    int width, height;
};

// op names the method in the messages: "inject() expects ...".
Source injectionSource(const char* op, py::handle obj, int channels);

//------------------------------------------------------------------------------------------
// Classes of the module, one binding file each (vistel.Engine: one per block)
//------------------------------------------------------------------------------------------
void bindSnapshot(py::module_& m); // vistel.Snapshot (engine_globs.cpp)
void bindEngine(py::module_& m);   // vistel.Engine (engine_binding.cpp), with the blocks:

using EngineClass = py::class_<EngineHandle>;
void bindEngineLifeCycle(EngineClass& engine); // Engine(), close, with, size (engine_lifecycle.cpp)
void bindEngineFrames(EngineClass& engine);    // update, adapt, frames, waits (engine_frames.cpp)
void bindEngineTuning(EngineClass& engine);    // adaptivity, colour, densities (engine_tuning.cpp)
void bindEngineImages(EngineClass& engine); // camera, retina, difference, mask (engine_images.cpp)
void bindEngineGlobs(EngineClass& engine);  // boxes ... quads, snapshot() (engine_globs.cpp)
void bindEngineInjection(EngineClass& engine); // inject*, average (engine_injection.cpp)
void bindEngineSettings(EngineClass& engine);  // the settings dialog (engine_settings.cpp)

} // namespace binding
