// The tracker's foreground stage: a statistical background per pixel, learnt from the
// frames, and per frame the mask of the pixels that do not fit it.
//
// Frames are RGB, width x height pixels of three bytes, top row first, rows packed (the
// engine's camera image). Masks are width x height bytes: 255 foreground, 0 background.
// A hold mask (same layout) names pixels whose background must not learn from this frame
// (kHeld): the tracker holds the places of its live tracks, so that a person who stands
// still stays foreground instead of fading into the background; and pixels to absorb into
// the background fast (kAbsorbed, the single Gaussian only): the place of something that
// stood still too long, or of a ghost (what the first frame showed and has left since).
//
// Models:
//   Gauss  one Gaussian per pixel (a mean per channel, one variance), this module's own:
//          the cheapest, and enough for a fixed camera whose background does not flicker.
//   Mog2   OpenCV's mixture of Gaussians (BackgroundSubtractorMOG2): several colours per
//          pixel, for backgrounds that alternate (leaves, screens, water).
//   Knn    OpenCV's nearest-neighbour model (BackgroundSubtractorKNN): kept samples per
//          pixel, the most robust to odd noise and the slowest.
// Every model learns at rate 1 / history once it has seen history frames, faster before
// (the first frame is the whole background), and adapts to light that changes slowly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

//------------------------------------------------------------------------------------------
// Settings
//------------------------------------------------------------------------------------------
enum class BackgroundModel { Gauss, Mog2, Knn };

const uint8_t kLearn = 0, kHeld = 1, kAbsorbed = 2; // hold mask values

struct ForegroundSettings {
    BackgroundModel model = BackgroundModel::Gauss;
    int history = 300;       // frames; the learning rate is 1 / history
    float threshold = 16.0f; // Gauss, Mog2: squared distance over variance (colour summed);
                             // Knn: squared distance in grey levels is 25 x this
    bool shadows = false;    // leave out pixels that are the background darkened
};

// "gauss", "mog2", "knn". False for another name.
bool parseBackgroundModel(const std::string& name, BackgroundModel& model);
const char* backgroundModelName(BackgroundModel model);

//------------------------------------------------------------------------------------------
// The stage
//------------------------------------------------------------------------------------------
class Foreground {
public:
    // A picture of width x height pixels (both at least 1).
    Foreground(const ForegroundSettings& settings, int width, int height);
    ~Foreground();
    Foreground(const Foreground&) = delete;
    Foreground& operator=(const Foreground&) = delete;

    // One frame: writes its mask and learns it, except where hold is kHeld, fast where it is
    // kAbsorbed (hold may be null: learn everywhere).
    void apply(const uint8_t* rgb, const uint8_t* hold, uint8_t* mask);
    void reset(); // forgets the background; the next frame starts it again
    // Other settings from the next frame on. The learnt background is kept when the model
    // stays the same (its threshold, learning rate and shadows change), and started again
    // for another model.
    void setSettings(const ForegroundSettings& settings);

    int width() const { return width_; }
    int height() const { return height_; }
    const ForegroundSettings& settings() const { return settings_; }
    long frames() const { return frames_; } // frames applied since the start or reset

    // The single Gaussian runs eight pixels at a time where the processor has AVX2 (on by
    // default), with the same results bit for bit as the plain loop; off for the plain loop.
    void setVectorised(bool on);
    bool vectorised() const { return vectorised_; }
    // The single Gaussian's model (that model only): 3 x width x height means (RGB per pixel), width x height
    // variances.
    const float* gaussMeans() const;
    const float* gaussVariances() const;
    // The last frame's sums over the background that learns (not held, not foreground), of
    // the frame's channels and of the means before they learnt it, which the held means
    // follow; zeros before the second frame.
    void gaussLightSums(double seen[3], double known[3]) const;

private:
    // apply() per kind of model; rate is the frame's learning rate.
    void applyGauss(const uint8_t* rgb, const uint8_t* hold, uint8_t* mask, float rate);
    void applySubtractor(const uint8_t* rgb, const uint8_t* hold, uint8_t* mask, float rate);

    struct Model;
    ForegroundSettings settings_;
    int width_, height_;
    long frames_ = 0;
    bool vectorised_;
    std::unique_ptr<Model> model_;
};
