// The globs example as a user meets it: started in the X server on the test pattern, its
// boxes and quadrilaterals looked at on the screen, the selection changed with a real key
// press, quit with Escape.
#include "xsession.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
