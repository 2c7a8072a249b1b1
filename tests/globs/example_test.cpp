// The globs example as a user meets it: started in the X server on the test pattern, its
// boxes and quadrilaterals looked at on the screen, the selection changed with a real key
// press, quit with Escape.
#include "xsession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Counts {
    int boxes = 0; // pixels in the box colour
    int quads = 0; // pixels in the quadrilateral colour
};

Counts look(xsession::Window win)
{
    const xsession::Geometry g = xsession::geometry(win);
    const std::vector<unsigned char> rgb = xsession::grab(win, g.width, g.height);
    Counts c;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const int r = rgb[i], gr = rgb[i + 1], b = rgb[i + 2];
        if (r < 100 && gr > 220 && b < 130) ++c.boxes;
        if (r > 220 && gr < 100 && b > 220) ++c.quads;
    }
    return c;
}

// Looks at the screen until pred holds; false after timeoutMs.
template <typename Pred> bool waitFor(xsession::Window win, Pred pred, int timeoutMs, Counts* last)
{
    for (int waited = 0;; waited += 100) {
        *last = look(win);
        if (pred(*last)) return true;
        if (waited >= timeoutMs) return false;
        usleep(100 * 1000);
    }
}

TEST(GlobsExample, DrawsBoxesAndQuadsAndFollowsTheSelectionKey)
{
    ASSERT_TRUE(xsession::haveDisplay());
    xsession::Program p = xsession::start({GLOBS_EXAMPLE}, {"VISTEL_SOURCE=pattern"});
    xsession::Window win = xsession::findWindow(p, 10000);
    ASSERT_NE(win, 0u) << xsession::log(p);
    // Full screen from the first frame, as the relief viewer.
    const xsession::Size screen = xsession::screenSize();
    ASSERT_TRUE(xsession::waitGeometry(win, screen.width, screen.height, -1, -1, 5000));

    // White first: the bright rings of the test pattern, several globs with their boxes
    // and quadrilaterals.
    Counts rings;
    ASSERT_TRUE(waitFor(
        win, [](const Counts& c) { return c.boxes > 1000 && c.quads > 300; }, 10000, &rings))
        << "boxes " << rings.boxes << " quads " << rings.quads << "\n"
        << xsession::log(p);

    // The 4:3 picture keeps its shape: on a wider screen black bars stand beside it (and on
    // a taller one above and below it); the status line sits on its dark band (0.08 grey).
    {
        const std::vector<unsigned char> rgb = xsession::grab(win, screen.width, screen.height);
        auto at = [&](int x, int y) { return &rgb[(size_t(y) * screen.width + x) * 3]; };
        auto dark = [](const unsigned char* p) { return p[0] + p[1] + p[2] < 30; };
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

    // Space selects orange: only the ball is left, one small glob.
    ASSERT_TRUE(xsession::key(win, "space"));
    Counts ball;
    EXPECT_TRUE(waitFor(
        win,
        [&](const Counts& c) { return c.boxes > 100 && c.quads > 50 && 3 * c.boxes < rings.boxes; },
        10000, &ball))
        << "rings " << rings.boxes << " ball " << ball.boxes << " quads " << ball.quads;

    EXPECT_TRUE(xsession::key(win, "Escape"));
    EXPECT_EQ(xsession::waitExit(p, 5000), 0) << xsession::log(p);
}

} // namespace
