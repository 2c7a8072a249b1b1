// vistel.Engine's images: read-only views of the engine's buffers, rewritten by every
// update().
#include <cstdint>
#include <vector>

#include "binding.h"

namespace binding {

// Each property hands imageView() a pointer to the ImageStore member to show, so the four getters
// share one path and differ only in buffer and shape. The last argument is true for the three RGB
// images and false for the mask, which has one byte per pixel.
void bindEngineImages(EngineClass& engine)
{
    engine.def_property_readonly(
        "camera", [](EngineHandle& e) { return imageView(e, &ImageStore::camera, true); },
        "RGB image of the latest frame, uint8 array (height, width, 3), top row first.\n"
        "A read-only view of the engine's buffer: update() rewrites it in place (a copy\n"
        "that stays: snapshot(images=True)).");
    engine.def_property_readonly(
        "retina", [](EngineHandle& e) { return imageView(e, &ImageStore::retina, true); },
        "The adaptive background, uint8 array (height, width, 3); a read-only view.");
    engine.def_property_readonly(
        "difference", [](EngineHandle& e) { return imageView(e, &ImageStore::difference, true); },
        "|camera - retina| per channel, uint8 array (height, width, 3); a read-only view.\n"
        "The colour test of the mask reads it.");
    engine.def_property_readonly(
        "mask", [](EngineHandle& e) { return imageView(e, &ImageStore::mask, false); },
        "The glob mask, uint8 array (height, width): 255 selected, 0 not; globs that failed\n"
        "the density limits are erased. A read-only view.");
    engine.def(
        "_buffers",
        [](EngineHandle& e) {
            // All four addresses are read in one engine call, so they describe the same state of
            // the engine. They leave it as plain integers, which need no Python object while the
            // engine is in use.
            auto at = withEngine(e, [](Vistel& v) {
                return std::vector<std::uintptr_t>{std::uintptr_t(v.cameraImage()),
                    std::uintptr_t(v.retinaImage()), std::uintptr_t(v.differenceImage()),
                    std::uintptr_t(v.globsImage())};
            });
            py::dict d;
            // The indices follow the order in which the vector above was filled; a change to one
            // needs the same change to the other.
            d["camera"] = at[0];
            d["retina"] = at[1];
            d["difference"] = at[2];
            d["mask"] = at[3];
            return d;
        },
        "Addresses of the engine's image buffers, as the engine hands them out (for tests).");
}

} // namespace binding
