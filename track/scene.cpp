/*
 * Sets up a synthetic scene once, then draws or lists any frame of it on request. The constructor
 * corrects the settings, paints the floor and creates the actors; render and truth both take an
 * actor's centre from position(), which works from the actor and the frame number alone, so
 * picture and truth agree and frames can be asked for in any order. Floor grain, walkers and each
 * frame's noise use random streams of their own, so drawing from one does not shift another.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>

namespace {

// A small fast generator (xorshift), seeded through a mix of the seed and a stream number.
class Random {
public:
    Random(unsigned seed, unsigned stream)
    {
        uint64_t z =
            (uint64_t(seed) << 32) ^ (stream * 0x9E3779B97F4A7C15ull) ^ 0xD1B54A32D192ED03ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        // Setting the lowest bit keeps the state from being 0, which xorshift could not leave.
        state_ = (z ^ (z >> 31)) | 1;
    }
    uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return uint32_t(state_ >> 32);
    }
    // The 24 bits kept fit a float exactly, so the fraction runs from 0 to just under 1.
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(next() >> 8) / 16777216.0f; }
    // About normal, mean 0 and deviation 1 (a sum of four uniforms).
    float normal()
    {
        // Four uniforms have mean 2 and variance 4/12, so subtracting 2 and multiplying by the
        // square root of 3 gives deviation 1. Values stay within about 3.46 of 0.
        const float s =
            float(next() >> 16) + float(next() >> 16) + float(next() >> 16) + float(next() >> 16);
        return (s / 65536.0f - 2.0f) * 1.7320508f;
    }

private:
    uint64_t state_;
};

uint8_t clampByte(float v) { return uint8_t(std::lround(std::min(255.0f, std::max(0.0f, v)))); }

const float kWalkerHalfWidth = 8.0f, kWalkerHalfHeight = 18.0f;
const float kDiscRadius = 13.0f;

} // namespace

Scene::Scene(const SceneSettings& settings)
    : settings_(settings)
{
    settings_.width = std::max(16, settings_.width);
    settings_.height = std::max(16, settings_.height);
    settings_.frames = std::max(1, settings_.frames);
    // The negated test also catches NaN.
    if (!(settings_.fps > 0)) settings_.fps = 30.0;
    const int w = settings_.width, h = settings_.height;

    // The floor: tiles of slightly different tone, a slow swell and a fixed grain.
    floor_.resize(size_t(w) * h * 3);
    Random grain(settings_.seed, 1);
    const float base[3] = {118, 112, 100};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Tile numbers 0 to 4 become tones from -12 to 12 below: the tile at x = 40, y = 0 has
            // 7 % 5 = 2 and adds 0.
            const int tile = ((x / 40) * 7 + (y / 40) * 13) % 5;
            const float swell = 10.0f * std::sin(x * 0.05f) * std::cos(y * 0.07f);
            const float t =
                settings_.texture * ((tile - 2) * 6.0f + swell + grain.uniform(-10, 10));
            for (int c = 0; c < 3; ++c)
                floor_[3 * (size_t(y) * w + x) + c] = clampByte(base[c] + t);
        }

    const float mid = h * 0.5f;
    switch (settings_.kind) {
    case SceneKind::Walkers: addWalkers(); break;
    case SceneKind::HeadOn: {
        // Each disc moves one pixel a frame; they overlap while nearer than 2 r.
        const float r = kDiscRadius, travel = float(settings_.frames - 1);
        // The path is as long as the scene: 241 frames in a picture 320 wide run from 40 to 280,
        // and the discs coincide at 160 in frame 120.
        const float left = w * 0.5f - travel * 0.5f, right = w * 0.5f + travel * 0.5f;
        Actor a{left, mid, right, mid, 1.0f, 0, -1.0f, 0, true, r, r, {210, 210, 210}, {}};
        Actor b{right, mid, left, mid, 1.0f, 0, -1.0f, 0, true, r, r, {210, 210, 210}, {}};
        actors_ = {a, b};
        break;
    }
    case SceneKind::Pause: {
        const int pause = int(std::lround(settings_.pauseSeconds * settings_.fps));
        Actor a{-kWalkerHalfWidth * 2, mid, w + kWalkerHalfWidth * 2, mid, 2.0f, 0, 0.5f, pause,
            false, kWalkerHalfWidth, kWalkerHalfHeight, {215, 205, 190}, {60, 60, 80}};
        actors_ = {a};
        break;
    }
    }
}

// Walkers: half of them in pairs walking at each other along nearly one line (they meet in
// the middle), the others from one edge to another; lighter and darker ones, one whose
// trousers are nearly the floor's colour; two pause midway.
void Scene::addWalkers()
{
    const int w = settings_.width, h = settings_.height, n = std::max(0, settings_.walkers);
    // All draws below share this stream, so adding, removing or reordering one changes the walkers
    // that a seed gives.
    Random rnd(settings_.seed, 2);
    const float out = kWalkerHalfHeight + 2.0f; // just outside the picture
    const int pause = int(std::lround(settings_.pauseSeconds * settings_.fps));
    const int latest = std::max(1, settings_.frames / 3);
    for (int i = 0; i < n; ++i) {
        Actor a{};
        a.halfWidth = kWalkerHalfWidth;
        a.halfHeight = kWalkerHalfHeight;
        a.pauseAt = -1.0f;
        a.speed = rnd.uniform(1.5f, 2.5f);
        // True for i = 0, 4, 8 and so on while a partner remains; the pair uses up two indexes.
        // Eight walkers become a pair, two singles, a pair and two singles.
        if (i % 4 < 2 && i + 1 < n && i % 2 == 0) {
            // A pair meeting head-on, nearly on one line.
            const float y = rnd.uniform(0.2f * h, 0.8f * h);
            a.x0 = -out;
            a.x1 = w + out;
            a.y0 = a.y1 = y;
            a.start = int(rnd.uniform(0, float(latest)));
            // The copy shares speed and start frame, so without a pause the two meet halfway.
            Actor b = a;
            b.x0 = w + out;
            b.x1 = -out;
            b.y0 = b.y1 = y + rnd.uniform(-6, 6);
            actors_.push_back(a);
            actors_.push_back(b);
            ++i;
        } else {
            // From one edge to another.
            const int from = int(rnd.next() % 4);
            // Adding 1 to 3 modulo 4 cannot lead back to the same edge: from 3 with a draw of 1
            // gives 1.
            const int to = (from + 1 + int(rnd.next() % 3)) % 4;
            // Edges 0 to 3 are left, right, top and bottom; u places the point along the edge,
            // away from the corners.
            const auto edgePoint = [&](int edge, float& x, float& y) {
                const float u = rnd.uniform(0.15f, 0.85f);
                x = edge == 0 ? -out : edge == 1 ? w + out : u * w;
                y = edge == 2 ? -out : edge == 3 ? h + out : u * h;
            };
            edgePoint(from, a.x0, a.y0);
            edgePoint(to, a.x1, a.y1);
            a.start = int(rnd.uniform(0, float(latest)));
            actors_.push_back(a);
        }
    }
    for (size_t i = 0; i < actors_.size(); ++i) {
        Actor& a = actors_[i];
        const bool lighter = i % 2 == 0;
        for (int c = 0; c < 3; ++c) {
            a.upper[c] = lighter ? uint8_t(rnd.uniform(190, 235)) : uint8_t(rnd.uniform(25, 60));
            a.lower[c] = lighter ? uint8_t(rnd.uniform(150, 185)) : uint8_t(rnd.uniform(55, 80));
        }
        if (i == 3) // trousers barely darker than the floor: the walker shows in pieces
            for (int c = 0; c < 3; ++c) a.lower[c] = uint8_t(a.upper[c] > 128 ? 150 : 88);
        // With two or more walkers, actor 1 is actor 0's partner; it stops short of the middle
        // while actor 0 keeps coming.
        if (i == 1 || i == 4) {
            a.pauseAt = 0.45f;
            a.pauseFrames = pause;
        }
    }
}

float Scene::objectSize() const
{
    return settings_.kind == SceneKind::HeadOn ? 2 * kDiscRadius : 2 * kWalkerHalfWidth;
}

// Works out the way covered since the start frame instead of stepping from frame to frame. On
// false, before the start or past the end, x and y are not set.
bool Scene::position(const Actor& a, int n, float& x, float& y) const
{
    const int t = n - a.start;
    if (t < 0) return false;
    const float length = std::hypot(a.x1 - a.x0, a.y1 - a.y0);
    float d = a.speed * t;
    if (a.pauseAt >= 0.0f) {
        const float stop = a.pauseAt * length;
        // The walker holds at stop until the way without the paused frames catches up. With speed
        // 2, stop 176 and a pause of 30, it arrives at t = 88, still stands at t = 118 and is at
        // 178 at t = 119.
        if (d > stop) d = std::max(stop, a.speed * (t - a.pauseFrames));
    }
    if (d > length) return false;
    // Start and end may coincide; the test avoids dividing 0 by 0.
    const float s = length > 0 ? d / length : 0.0f;
    x = a.x0 + (a.x1 - a.x0) * s;
    y = a.y0 + (a.y1 - a.y0) * s;
    return true;
}

void Scene::truth(int n, std::vector<TrueObject>& objects) const
{
    objects.clear();
    for (size_t i = 0; i < actors_.size(); ++i) {
        float x, y;
        if (!position(actors_[i], n, x, y)) continue;
        // render still draws an actor whose centre is outside but whose edge reaches in, so a
        // picture can show more than this list holds.
        if (x < 0 || y < 0 || x > settings_.width - 1 || y > settings_.height - 1) continue;
        // The id comes from the place in actors_, so it does not depend on who else is present.
        objects.push_back({int(i) + 1, x, y});
    }
}

void Scene::render(int n, std::vector<uint8_t>& rgb) const
{
    const int w = settings_.width, h = settings_.height;
    rgb = floor_;
    // Actors are painted in list order, so a later one covers an earlier one where they overlap.
    for (const Actor& a : actors_) {
        float cx, cy;
        if (!position(a, n, cx, cy)) continue;
        // A walker's outline sways a little with its steps.
        const float sway = a.disc ? 0.0f : 1.0f * std::sin(n * 0.5f + a.x0);
        // The sway of at most one pixel takes a walker's half width from 7 to 9; x0 shifts its
        // phase.
        const float hw = a.halfWidth + sway, hh = a.halfHeight;
        // Clipping to the picture leaves an empty range, and so no drawing, for an actor wholly
        // outside.
        const int x0 = std::max(0, int(std::floor(cx - hw))),
                  x1 = std::min(w - 1, int(std::ceil(cx + hw)));
        const int y0 = std::max(0, int(std::floor(cy - hh))),
                  y1 = std::min(h - 1, int(std::ceil(cy + hh)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Scaled by the half extents, the outline becomes a unit circle, so one test
                // serves discs and walkers.
                const float dx = (x - cx) / hw, dy = (y - cy) / hh;
                if (dx * dx + dy * dy > 1.0f) continue;
                const uint8_t* c = a.disc || y < cy ? a.upper : a.lower;
                std::copy(c, c + 3, &rgb[3 * (size_t(y) * w + x)]);
            }
    }
    // The gain reaches 1 + brighten in the last frame; the lower bound of 1 avoids dividing by
    // zero in a one-frame scene.
    const float gain =
        1.0f + settings_.brighten * float(n) / float(std::max(1, settings_.frames - 1));
    // A stream per frame makes its noise independent of which frames were drawn before; the offset
    // of 1000 keeps clear of streams 1 and 2.
    Random noise(settings_.seed, 1000u + unsigned(n));
    const float sigma = settings_.noise;
    // Noise is added after the gain, so it does not grow with the light, and each colour byte gets
    // its own draw.
    for (uint8_t& v : rgb) v = clampByte(v * gain + (sigma > 0 ? sigma * noise.normal() : 0.0f));
}
