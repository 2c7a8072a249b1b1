// Generated scenes with ground truth, for measuring a tracker: people seen from above on a
// textured floor, under sensor noise and a light that brightens slowly, lighter and darker
// than the floor, some pausing, some crossing, all entering and leaving at the picture's
// edges; or two equal discs that meet head-on, merge and part.
//
// Frames are RGB, width x height, three bytes per pixel, top row first, rows packed. Frame
// n counts from 0; every frame is made from the settings alone (the same settings give
// the same pictures). Positions are in pixels: column x, row y, pixel (x, y) centred on
// (x, y). A true object is listed in a frame while its centre lies inside the picture.
#pragma once

#include <cstdint>
#include <vector>

//------------------------------------------------------------------------------------------
// Settings and records
//------------------------------------------------------------------------------------------
enum class SceneKind {
    Walkers, // walkers of every sort described above
    HeadOn,  // two equal discs on one line meeting head-on, merged for 2 r / speed frames
    Pause,   // one walker crossing the picture who stands still for pauseSeconds midway
};

struct SceneSettings {
    SceneKind kind = SceneKind::Walkers;
    int width = 320, height = 240;
    int frames = 240;
    double fps = 30.0;
    unsigned seed = 1;
    int walkers = 8;           // Walkers: how many
    float noise = 4.0f;        // sensor noise, standard deviation in grey levels
    float brighten = 0.2f;     // the light grows by this share from the first to the last frame
    float texture = 1.0f;      // floor texture strength, 0 for a plain floor
    float pauseSeconds = 1.0f; // Walkers: two walkers pause this long; Pause: the pause
};

struct TrueObject { // one object in one frame
    int id;         // from 1, the same all through the scene
    float x, y;     // centre, pixels
};

//------------------------------------------------------------------------------------------
// The scene
//------------------------------------------------------------------------------------------
class Scene {
public:
    explicit Scene(const SceneSettings& settings);

    int frames() const { return settings_.frames; }
    int width() const { return settings_.width; }
    int height() const { return settings_.height; }
    double fps() const { return settings_.fps; }
    const SceneSettings& settings() const { return settings_; }
    int objectCount() const { return int(actors_.size()); }
    float objectSize() const; // an object's smaller extent, pixels (for the match radius)

    void render(int n, std::vector<uint8_t>& rgb) const;       // frame n's picture
    void truth(int n, std::vector<TrueObject>& objects) const; // frame n's objects

private:
    struct Actor {
        float x0, y0, x1, y1; // enters at (x0, y0), leaves at (x1, y1)
        float speed;          // pixels per frame
        int start;            // frame it starts at (x0, y0)
        float pauseAt;        // share of the way where it stands still, < 0 for never
        int pauseFrames;
        bool disc; // a disc of radius halfWidth, else a walker
        float halfWidth, halfHeight;
        uint8_t upper[3], lower[3]; // colours: shirt and trousers (a disc: upper)
    };
    bool position(const Actor& a, int n, float& x, float& y) const;
    void addWalkers();

    SceneSettings settings_;
    std::vector<Actor> actors_;
    std::vector<uint8_t> floor_; // the floor's picture at the first frame's light
};
