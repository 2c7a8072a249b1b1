// vistel.Engine's tuning: how the retina follows the picture, the colour test and the glob
// limits.
#include "binding.h"

namespace binding {

// The getters read the engine's fields and the setters go through its methods, both inside
// withEngine(), so a value is not read or changed in the middle of an update().
void bindEngineTuning(EngineClass& engine)
{
    // While the first frame is awaited as background, EngineHandle::update() sets the rate to 1
    // for one step and then restores it, all under the lock, so that 1 does not show here. With
    // rate 5, a retina value of 100 under a camera value of 200 moves by 100 / 5 to 120.
    engine.def_property(
        "adaptivity",
        [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.adaptRate; }); },
        [](EngineHandle& e, float rate) { withEngine(e, [&](Vistel& v) { v.adaptivity(rate); }); },
        "Divisor of the retina's step toward the camera image per update(): 1 copies the\n"
        "picture, 5 moves a fifth of the way, 0 (the start value) keeps the retina fixed.");
    // For (255, 208, 96) and tolerance 80, a difference of (240, 200, 100) is at distance 15 + 8 +
    // 4 = 27 and is selected. The comparison is strict, so tolerance 0 selects nothing, not even
    // the exact colour.
    engine.def(
        "track_color",
        [](EngineHandle& e, int red, int green, int blue, int tolerance) {
            withEngine(e, [&](Vistel& v) { v.trackColor(red, green, blue, tolerance); });
        },
        py::arg("red"), py::arg("green"), py::arg("blue"), py::arg("tolerance"),
        "Selects into the mask the pixels whose difference (red, green, blue) lies within\n"
        "tolerance of the colour: |dr - red| + |dg - green| + |db - blue| < tolerance.\n"
        "The low 8 bits of each channel count. Sets sensitivity to tolerance.\n\n"
        "It reads the difference image, not the camera picture: to find a colour in the\n"
        "picture, keep the retina black (adaptivity 0, no adapt(), no background=\"first\"),\n"
        "so that the difference is the picture. track_color(255, 208, 96, 80) then finds the\n"
        "test pattern's orange ball.");
    // The exact complement of track_color for the same arguments: with (0, 0, 0) and 30, a
    // difference of (10, 10, 10) sums to 30 and is selected, (10, 10, 9) is not.
    engine.def(
        "track_not_color",
        [](EngineHandle& e, int red, int green, int blue, int tolerance) {
            withEngine(e, [&](Vistel& v) { v.trackNotColor(red, green, blue, tolerance); });
        },
        py::arg("red"), py::arg("green"), py::arg("blue"), py::arg("tolerance"),
        "As track_color, but selects the pixels at tolerance or farther from the colour:\n"
        "track_not_color(0, 0, 0, t) selects what differs from the background by t or more.");
    // This is the same threshold that track_color sets, so whichever was written last counts. Here
    // it may have a fraction, while tolerance is an int.
    engine.def_property(
        "sensitivity",
        [](EngineHandle& e) {
            return withEngine(e, [](Vistel& v) { return v.sensitivityThreshold; });
        },
        [](EngineHandle& e, float t) { withEngine(e, [&](Vistel& v) { v.sensitivity(t); }); },
        "Colour distance threshold of the mask (10.0 at start; track_color sets it too).");
    // The engine keeps the switch as an int; getter and setter translate between 1 or 0 and a
    // Python bool.
    engine.def_property(
        "find_globs",
        [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.doGlobs == 1; }); },
        [](EngineHandle& e, bool on) {
            withEngine(e, [&](Vistel& v) { v.findGlobs(on ? 1 : 0); });
        },
        "Whether update() runs glob detection (True at start). While False, the glob\n"
        "results keep what the last detection found.");
    engine.def_property(
        "min_density",
        [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.minDensityPx; }); },
        [](EngineHandle& e, int px) { withEngine(e, [&](Vistel& v) { v.minDensity(px); }); },
        "Smallest pixel count of an accepted glob (100 at start). Smaller globs are erased\n"
        "from the mask.");
    // With min_density 100, a value of 500 accepts globs of 100 to 500 pixels, while 50 sets no
    // upper limit. Raising min_density to 500 later would also switch that limit off, so the two
    // should be changed together.
    engine.def_property(
        "max_density",
        [](EngineHandle& e) { return withEngine(e, [](Vistel& v) { return v.maxDensityPx; }); },
        [](EngineHandle& e, int px) { withEngine(e, [&](Vistel& v) { v.maxDensity(px); }); },
        "Largest pixel count of an accepted glob; applies only while greater than\n"
        "min_density (0 at start: no upper limit).");
}

} // namespace binding
