// vistel.Engine's life cycle: making an engine (size, source, background), closing it, the
// `with` block, its text, and the size and version it has.
#include <string>

#include "binding.h"

namespace binding {

// True for an engine object whose C++ part was never built, as after Engine.__new__(Engine) or a
// subclass __init__ that does not call the base one. False means either a complete engine or an
// object of another type.
bool uninitialisedEngine(py::handle obj)
{
    const py::detail::type_info* info = py::detail::get_type_info(typeid(EngineHandle));
    // This test must come before the cast below: only an object of the bound type, or of a
    // subclass, has pybind11's instance layout.
    if (!info || !PyObject_TypeCheck(obj.ptr(), info->type)) return false;
    auto* instance = reinterpret_cast<py::detail::instance*>(obj.ptr());
    const py::detail::value_and_holder held = instance->get_value_and_holder(info, false);
    return !held || !held.holder_constructed();
}

namespace {

std::string sizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// The first test leaves only positive sizes for the second. There the product is formed in 64
// bits, because 65536 x 65536 would not fit a 32-bit int. The limit 1 << 26 is 67108864 pixels, so
// 16384 x 4096 just passes, while 16384 x 4097 fails on the area and 20000 x 10 on the side.
void checkSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        throw py::value_error("Engine(width, height) needs a positive width and height, got " +
            sizeText(width, height));
    // The engine holds at most 8192 x 8192 pixels; the capture surface at most 16384
    // pixels on a side (wider engines would read a surface that is not there).
    if ((long long)width * height > (1LL << 26) || width > 16384 || height > 16384)
        throw py::value_error("Engine(width, height) takes at most 8192 x 8192 pixels and 16384 "
                              "on a side, got " +
            sizeText(width, height));
}

// The source text of Engine(source=...): "" for None, else a str or os.PathLike as text.
std::string sourceText(const py::object& source)
{
    // The empty text stands for None alone: an empty str from the caller is refused further down,
    // so open() can take "" as "no source named".
    if (source.is_none()) return "";
    const std::string got = py::str(py::type::of(source));
    if (!py::isinstance<py::str>(source) && !py::hasattr(source, "__fspath__"))
        throw py::type_error("Engine(source=...) takes a str or an os.PathLike, got " + got);
    // os.fspath() returns a str unchanged and asks any other object for its path, so
    // pathlib.Path("clip.mp4") becomes "clip.mp4". A path object may also answer with bytes, which
    // the next test refuses.
    py::object path = py::module_::import("os").attr("fspath")(source);
    if (!py::isinstance<py::str>(path))
        throw py::type_error("Engine(source=...) takes a path as str, got " +
            std::string(py::str(py::type::of(path))));
    const std::string text = path.cast<std::string>();
    if (text.empty())
        throw py::value_error("Engine(source=...) needs a source, got \"\" (None leaves the "
                              "choice to VISTEL_SOURCE, the stored source or the first camera)");
    // open() passes the text on as a C string, which ends at the first NUL: "a\0b" would arrive as
    // "a" and name another source than the caller gave.
    if (text.find('\0') != std::string::npos)
        throw py::value_error("Engine(source=...) got a text with a NUL character");
    return text;
}

// Engine(background=...): None keeps the retina black at start, "first" takes the first
// frame as the background.
bool firstFrameBackground(const py::object& background)
{
    if (background.is_none()) return false;
    const std::string expected =
        "Engine(background=...) takes None (the retina starts black) or \"first\" (the first "
        "frame becomes the retina), got ";
    // The type is tested before the value, so 5 gives a TypeError and "last" a ValueError. Without
    // this test b"first" would be accepted, as pybind11 also converts bytes to std::string.
    if (!py::isinstance<py::str>(background))
        throw py::type_error(expected + std::string(py::str(py::type::of(background))));
    if (background.cast<std::string>() != "first")
        throw py::value_error(expected + std::string(py::repr(background)));
    return true;
}

// Every Python argument is checked and turned into a plain C++ value first; from then on no Python
// object is needed, which is what allows the GIL to be released. A bad argument therefore raises
// before any engine exists.
std::unique_ptr<EngineHandle> makeEngine(
    int width, int height, const py::object& source, const py::object& background)
{
    checkSize(width, height);
    const std::string text = sourceText(source);
    const bool first = firstFrameBackground(background);
    auto handle = std::make_unique<EngineHandle>();
    bool opened;
    {
        // The inner block ends the release: the GIL is held again before the throw below and
        // before pybind11 wraps the result, also when open() itself throws.
        py::gil_scoped_release released; // bringing a camera up waits for its first frame
        opened = handle->open(width, height, text, first);
    }
    // pybind11 turns std::bad_alloc into MemoryError. The handle is destroyed on the way out; its
    // close() returns at once, since a failed open() has already stopped the engine.
    if (!opened) throw std::bad_alloc();
    return handle;
}

// A waiter in wait_frame() sees the request and lets go of the lock within one slice.
void closeEngine(EngineHandle& e)
{
    // The flag is atomic and needs no lock, so it can reach a waiter while this thread is still
    // queuing for the lock. Nothing resets it, which suits a handle that is not opened again after
    // closing.
    e.requestClose();
    // The lock needs a name: it has to last until e.close() has returned. On a second call
    // e.close() finds the engine closed and does nothing.
    const auto lock = lockHoldingGil(e);
    e.close();
}

std::string engineText(py::handle self)
{
    // This comes before the cast because an object without its C++ part would yield a reference to
    // an EngineHandle that was never constructed.
    if (uninitialisedEngine(self)) return "<vistel.Engine, not initialised>";
    // The size comes from the handle, which keeps it after close(), so a closed engine still reads
    // as, say, "<vistel.Engine 640x480, closed>".
    auto& e = self.cast<EngineHandle&>();
    return "<vistel.Engine " + std::to_string(e.width()) + "x" + std::to_string(e.height()) +
        (e.isOpen() ? "" : ", closed") + ">";
}

} // namespace

void bindEngineLifeCycle(EngineClass& engine)
{
    //--------------------------------------------------------------------------------------
    // Life cycle
    //--------------------------------------------------------------------------------------
    engine.def(py::init(&makeEngine), py::arg("width"), py::arg("height"),
        py::arg("source") = py::none(), py::arg("background") = py::none(),
        "Starts an engine of width x height pixels and brings its camera up.\n\n"
        "source names the picture source in the texts of VISTEL_SOURCE: \"pattern\" (the\n"
        "built-in test pattern), \"pattern:still\", a device path such as \"/dev/video2\", a\n"
        "video file or URI played in a loop in real time, or \"every-frame:clip.mp4\" for\n"
        "each of a file's frames once, in order (\"every-frame,loop:\" starts it again); a\n"
        "str or an os.PathLike. A source named here, as one named by VISTEL_SOURCE, is the\n"
        "only one tried. None: VISTEL_SOURCE, else the stored source, the first camera, the\n"
        "pattern.\n\n"
        "background=\"first\" makes the first new frame that update() takes the background\n"
        "(retina): that update's difference is black, and later frames differ from it.\n"
        "None: the retina starts black, so the difference is the camera picture until the\n"
        "retina moves (adaptivity) or adapt() is called.\n\n"
        "start_status tells whether frames flow (a source that cannot start gives black\n"
        "frames). Raises ValueError for a size that is not positive or too large, an empty\n"
        "source or another background text, TypeError for a source or background of another\n"
        "type, MemoryError when the buffers cannot be had.");
    engine.def("close", closeEngine,
        "Stops the engine: closes the camera and frees its buffers. A wait_frame() on\n"
        "another thread ends, returning False; an update() there is waited for. Arrays\n"
        "already read stay valid. Calling it again does nothing.");
    // Asks the handle directly and not through withEngine(), since this property has to answer for
    // a closed engine too.
    engine.def_property_readonly(
        "closed", [](EngineHandle& e) { return !e.isOpen(); }, "True after close().");
    // pybind11 finds the Python object that already wraps this handle and returns it, so the name
    // after "as" is the same engine and not a second owner.
    engine.def(
        "__enter__",
        [](EngineHandle& e) -> EngineHandle& {
            requireOpen(e);
            return e;
        },
        py::return_value_policy::reference_internal, "Returns the engine itself.");
    // The exception details passed by Python are ignored and the result is None, so an exception
    // raised inside the with block goes on to the caller after the engine has closed.
    engine.def(
        "__exit__", [](EngineHandle& e, py::args) { closeEngine(e); }, "Closes the engine.");
    engine.def("__repr__", engineText);
    // The status is kept in the handle, so the Vistel argument goes unused; withEngine() puts this
    // property under the same rules as the other engine calls.
    engine.def_property_readonly(
        "start_status",
        [](EngineHandle& e) { return withEngine(e, [&](Vistel&) { return e.startStatus(); }); },
        "What starting the camera returned: 0 when frames flow, negative when no source\n"
        "started (the engine then runs on black frames, or injected ones).");

    //--------------------------------------------------------------------------------------
    // Size and version
    //--------------------------------------------------------------------------------------
    engine.def_property_readonly(
        "width", [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.width(); }); },
        "Frame width in pixels.");
    engine.def_property_readonly(
        "height",
        [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.height(); }); },
        "Frame height in pixels.");
    engine.def_property_readonly(
        "version",
        [](EngineHandle& e) {
            // The text is copied into a std::string within the engine call, so the result does not
            // depend on the engine's memory afterwards.
            return withEngine(e, [](Vistel& v) { return std::string(v.version()); });
        },
        "The engine's version text, \"BETA 2.0\".");
}

} // namespace binding
