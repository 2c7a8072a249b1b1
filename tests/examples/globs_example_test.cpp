// The globs example as a user meets it: started in the X server on the still test pattern
// (the same picture on every frame), its boxes, centres and quadrilaterals looked at on the
// screen, the selection changed with a real key press, quit with Escape.
//
// What it draws is compared with what an engine of this process, set up as the example sets
// up its own, finds on that same picture: every box the engine found is drawn where it
// belongs, and nothing else is drawn in the box colour.
#include "capture/grabber_internal.h"
#include "vistel.h"
#include "xsession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int camw = 320, camh = 240; // the example's engine size
const char* const kStill = "VISTEL_SOURCE=pattern:still";

struct Selection {
    const char* name;
    int red, green, blue, threshold;
};
const Selection kWhite = {"white", 255, 255, 255, 150};  // the example's first selection
const Selection kOrange = {"orange", 255, 208, 98, 120}; // the next one (space)

struct Found {
    std::vector<GlobBox> boxes;
    std::vector<GlobCenter> centres;
};

// The globs of the still pattern for one selection, as the example's engine finds them.
Found engineFinds(const Selection& s)
{
    setenv("VISTEL_SOURCE", "pattern:still", 1);
    Vistel v;
    Found found;
    EXPECT_EQ(v.start(camw, camh), 0);
    v.findGlobs(1);
    v.minDensity(30);
    v.adaptivity(0.0f);
    std::memset(v.retinaImage(), 0, size_t(camw) * camh * 3);
    v.trackColor(s.red, s.green, s.blue, s.threshold);
    EXPECT_TRUE(xsession::waitUntil("a frame of the still pattern", [&](std::string* seen) {
        v.update();
        *seen = std::to_string(capture::framesCopied(v.grabber)) + " frames";
        return capture::framesCopied(v.grabber) >= 2;
    }));
    v.update();
    for (int g = 0; g < v.globCount(); g++) {
        found.boxes.push_back(v.globBoxes()[g]);
        found.centres.push_back(v.globCenters()[g]);
    }
    v.stop();
    return found;
}

bool boxColour(const unsigned char* p) { return p[0] < 100 && p[1] > 220 && p[2] < 130; }
bool quadColour(const unsigned char* p) { return p[0] > 220 && p[1] < 100 && p[2] > 220; }

// The globs as the example draws them in a window of w x h: boxes and centre crosses in
// one colour, quadrilaterals inside the boxes in another. tol: pixels of slack for line
// width and rounding.
struct Drawing {
    struct Rect {
        float x0, y0, x1, y1;
    };
    std::vector<Rect> boxes, crosses;
    static constexpr float tol = 3;

    Drawing(const Found& f, int w, int h)
    {
        // The picture keeps its 4:3 shape, centred in the window (bars beside or above it).
        const float scale = float(w) * camh < float(h) * camw ? float(w) / camw : float(h) / camh;
        const float x0 = (w - camw * scale) / 2, y0 = (h - camh * scale) / 2;
        auto X = [&](float x) { return x0 + x * scale; };
        auto Y = [&](float y) { return y0 + y * scale; };
        for (size_t g = 0; g < f.boxes.size(); g++) {
            const GlobBox& b = f.boxes[g];
            boxes.push_back({X(b.minX), Y(b.minY), X(b.maxX + 1), Y(b.maxY + 1)});
            const float cx = X(f.centres[g].x + 0.5f), cy = Y(f.centres[g].y + 0.5f);
            crosses.push_back({cx - 6, cy - 6, cx + 6, cy + 6});
        }
    }
    static bool near(float v, float a, float b) { return v >= a - tol && v <= b + tol; }
    static bool onOutline(const Rect& r, float x, float y)
    {
        const bool inX = near(x, r.x0, r.x1), inY = near(y, r.y0, r.y1);
        return (inX && (near(y, r.y0, r.y0) || near(y, r.y1, r.y1))) ||
            (inY && (near(x, r.x0, r.x0) || near(x, r.x1, r.x1)));
    }
    static bool onCross(const Rect& c, float x, float y)
    {
        const float cx = (c.x0 + c.x1) / 2, cy = (c.y0 + c.y1) / 2;
        return (near(x, c.x0, c.x1) && near(y, cy, cy)) || (near(y, c.y0, c.y1) && near(x, cx, cx));
    }
    // Where the box colour may be.
    bool boxPixel(float x, float y) const
    {
        for (size_t g = 0; g < boxes.size(); g++)
            if (onOutline(boxes[g], x, y) || onCross(crosses[g], x, y)) return true;
        return false;
    }
    // Where the quadrilateral colour may be.
    bool insideSomeBox(float x, float y) const
    {
        for (const Rect& r : boxes)
            if (near(x, r.x0, r.x1) && near(y, r.y0, r.y1)) return true;
        return false;
    }
};

// Compares a screenshot of the window with the drawing: true when every box is on the screen
// (most of its outline in the box colour; quadrilaterals and edge points are drawn over
// parts of it), quadrilaterals are drawn, and neither colour is anywhere else.
bool shows(const xsession::Shot& shot, const Drawing& d, std::string* seen)
{
    if (shot.width == 0) {
        *seen = "no screenshot (" + xsession::lastXError() + ")";
        return false;
    }
    int strayBox = 0, strayQuad = 0, quadPixels = 0;
    for (int y = shot.y; y < shot.y + shot.height; y++)
        for (int x = shot.x; x < shot.x + shot.width; x++) {
            const unsigned char* p = shot.at(x, y);
            const float fx = x + 0.5f, fy = y + 0.5f;
            if (boxColour(p) && !d.boxPixel(fx, fy)) strayBox++;
            if (quadColour(p)) {
                quadPixels++;
                if (!d.insideSomeBox(fx, fy)) strayQuad++;
            }
        }
    // Samples along each box's outline, every 3 pixels: one counts when the box colour is
    // within tol of it.
    auto hit = [&](float sx, float sy) {
        for (int y = int(sy - Drawing::tol); y <= int(sy + Drawing::tol); y++)
            for (int x = int(sx - Drawing::tol); x <= int(sx + Drawing::tol); x++)
                if (shot.contains(x, y) && boxColour(shot.at(x, y))) return true;
        return false;
    };
    int missing = 0;
    std::string missingBoxes;
    for (const Drawing::Rect& r : d.boxes) {
        int samples = 0, hits = 0;
        for (float x = r.x0; x <= r.x1; x += 3) {
            for (float y : {r.y0, r.y1}) {
                samples++;
                hits += hit(x, y);
            }
        }
        for (float y = r.y0; y <= r.y1; y += 3) {
            for (float x : {r.x0, r.x1}) {
                samples++;
                hits += hit(x, y);
            }
        }
        if (2 * hits < samples) {
            missing++;
            missingBoxes += " " + std::to_string(int(r.x0)) + "," + std::to_string(int(r.y0)) +
                "-" + std::to_string(int(r.x1)) + "," + std::to_string(int(r.y1)) + " (" +
                std::to_string(hits) + "/" + std::to_string(samples) + ")";
        }
    }
    *seen = std::to_string(d.boxes.size() - missing) + " of " + std::to_string(d.boxes.size()) +
        " boxes drawn" + (missing ? ", missing:" + missingBoxes : "") + "; " +
        std::to_string(strayBox) + " box-colour pixels elsewhere; " + std::to_string(quadPixels) +
        " quadrilateral pixels, " + std::to_string(strayQuad) + " outside the boxes";
    return missing == 0 && strayBox == 0 && quadPixels > 0 && strayQuad == 0;
}

testing::AssertionResult waitForDrawing(xsession::Window win, const Found& found, const char* what)
{
    return xsession::waitUntil(std::string("the globs of the ") + what + " selection on the screen",
        [&](std::string* seen) {
            const xsession::Geometry g = xsession::geometry(win);
            return shows(xsession::screenshot(win), Drawing(found, g.width, g.height), seen);
        });
}

TEST(GlobsExample, DrawsWhatTheEngineFindsAndFollowsTheSelectionKey)
{
    ASSERT_TRUE(xsession::haveDisplay());
    // White: the bright rings of the pattern, several globs. Orange: only the ball, one glob.
    const Found white = engineFinds(kWhite);
    const Found orange = engineFinds(kOrange);
    ASSERT_GE(white.boxes.size(), 2u);
    ASSERT_EQ(orange.boxes.size(), 1u);

    xsession::Program p = xsession::start({GLOBS_EXAMPLE}, {kStill});
    xsession::Window win = xsession::findWindow(p);
    ASSERT_NE(win, 0u) << xsession::log(p);
    // Full screen from the first frame, as the relief viewer.
    const xsession::Size screen = xsession::screenSize();
    ASSERT_TRUE(xsession::waitGeometry(win, screen.width, screen.height, -1, -1));

    EXPECT_TRUE(waitForDrawing(win, white, kWhite.name)) << xsession::log(p);

    // The 4:3 picture keeps its shape: on a wider screen black bars stand beside it (and on
    // a taller one above and below it); the status line sits on its dark band (0.08 grey).
    {
        const xsession::Shot shot = xsession::screenshot(win);
        ASSERT_EQ(shot.width, screen.width) << xsession::lastXError();
        ASSERT_EQ(shot.height, screen.height);
        auto at = [&](int x, int y) { return shot.at(x, y); };
        auto dark = [](const unsigned char* px) { return px[0] + px[1] + px[2] < 30; };
        const int pictureW = std::min(screen.width, screen.height * 4 / 3);
        const int pictureH = std::min(screen.height, screen.width * 3 / 4);
        const int barX = (screen.width - pictureW) / 2, barY = (screen.height - pictureH) / 2;
        int lit = 0, checked = 0;
        for (int y = 40; y < screen.height; y += 7)
            for (int x = 0; x < screen.width; x += 7) {
                // 4 pixels from the picture's edge, where lines and points drawn at its
                // border may reach.
                const bool inBar = x < barX - 4 || x > screen.width - barX + 3 || y < barY - 4 ||
                    y > screen.height - barY + 3;
                if (!inBar) continue;
                ++checked;
                lit += !dark(at(x, y));
            }
        EXPECT_EQ(lit, 0) << "of " << checked << " pixels in the bars beside the picture";
        for (int x = 2; x < 8; ++x) {
            const unsigned char* band = at(x, 3);
            EXPECT_NEAR(band[0], 20, 4);
            EXPECT_NEAR(band[1], 20, 4);
            EXPECT_NEAR(band[2], 20, 4);
        }
    }

    // Space selects orange: only the ball is left, one glob.
    ASSERT_TRUE(xsession::key(win, "space"));
    EXPECT_TRUE(waitForDrawing(win, orange, kOrange.name)) << xsession::log(p);

    EXPECT_TRUE(xsession::key(win, "Escape"));
    EXPECT_EQ(xsession::waitExit(p), 0) << xsession::log(p);
}

} // namespace
