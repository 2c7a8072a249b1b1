// The text and circles examples as a user meets them: started as programs in the X server,
// looked at on the screen, driven with real pointer events, quit with Escape.
#include "interaction.h"
#include "xsession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
    std::vector<unsigned char> rgb;
    int w, h;
    const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
    bool black(int x, int y) const { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2] < 30; }
    bool red(int x, int y) const
    {
        return at(x, y)[0] > 180 && at(x, y)[1] < 90 && at(x, y)[2] < 90;
    }
    // True when some pixel of the rectangle [x0, x1] x [y0, y1] passes test.
    template <typename Test> bool any(int x0, int y0, int x1, int y1, Test test) const
    {
        for (int y = std::max(0, y0); y <= std::min(h - 1, y1); y++) {
            for (int x = std::max(0, x0); x <= std::min(w - 1, x1); x++) {
                if (test(x, y)) return true;
            }
        }
        return false;
    }
    bool lit(int x0, int y0, int x1, int y1) const
    {
        return any(x0, y0, x1, y1, [&](int x, int y) { return !black(x, y); });
    }
};

Image shot(xsession::Window win)
{
    xsession::Geometry g = xsession::geometry(win);
    return Image{xsession::grab(win, g.width, g.height), g.width, g.height};
}

// Takes screenshots until one satisfies pred. Frames come at their own pace, so tests wait
// for what they expect instead of sleeping a fixed time.
template <typename Pred>
testing::AssertionResult waitForScreen(
    xsession::Window win, const char* awaited, Pred pred, Image* last = nullptr)
{
    return xsession::waitUntil(awaited, [&](std::string* seen) {
        Image img = shot(win);
        const bool ok = img.rgb.size() == size_t(img.w) * img.h * 3 && img.w > 0 && pred(img);
        *seen = ok ? "it"
                   : "a " + std::to_string(img.w) + "x" + std::to_string(img.h) +
                "-pixel window without it";
        if (last) *last = img;
        return ok;
    });
}

// The program's 640 x 480 window, moved where all of it is on the screen (at 0,0 on a
// screen no larger), or 0.
xsession::Window windowOnScreen(const xsession::Program& p)
{
    xsession::Window win = xsession::findWindow(p);
    if (!win) return 0;
    EXPECT_TRUE(xsession::waitGeometry(win, 640, 480, -1, -1));
    EXPECT_TRUE(xsession::moveOnScreen(win));
    return win;
}

// The program of one test: killed at the end if a failed assertion left it running.
struct Running {
    xsession::Program p;
    explicit Running(const char* path)
        : p(xsession::start({path}))
    {
    }
    ~Running() { xsession::kill(p); }
};

// The circles example's discs, from the same seed and the same draws as its setup.
struct Discs {
    float cx[7], cy[7], radius[7];
};
Discs circlesExampleDiscs()
{
    Discs d;
    std::srand(7);
    for (int i = 0; i < 7; i++) {
        d.radius[i] = 30 + 40 * randomFloat();
        d.cx[i] = 80 + i * 80.0f;
        d.cy[i] = 140 + 200 * randomFloat();
        randomFloat();
        randomFloat();
        randomFloat();
    }
    return d;
}

void quit(xsession::Program& p, xsession::Window win)
{
    EXPECT_TRUE(xsession::key(win, "Escape"));
    EXPECT_EQ(xsession::waitExit(p), 0) << xsession::log(p);
}

} // namespace

TEST(Examples, TextDrawsInkOnPaperWithMeasuredUnderlines)
{
    ASSERT_TRUE(xsession::haveDisplay());
    Running run(TEXT_EXAMPLE);
    xsession::Program& p = run.p;
    xsession::Window win = windowOnScreen(p);
    ASSERT_NE(win, 0u) << xsession::log(p);
    xsession::movePointer(win, 600, 420);
    Image img;
    // Wait for a frame with the paper and the title's underline.
    ASSERT_TRUE(waitForScreen(
        win, "the paper and the title's underline",
        [](const Image& i) {
            return i.w == 640 && i.h == 480 && i.at(4, 4)[0] > 230 &&
                i.any(30, 66, 30, 90, [&](int x, int y) { return i.red(x, y); });
        },
        &img));

    // Paper at the top-left, the dark band at the bottom.
    const unsigned char* paper = img.at(4, 4);
    EXPECT_GT(paper[0], 230);
    EXPECT_GT(paper[2], 200);
    EXPECT_TRUE(img.black(4, 470));
    // The title line: dark ink, and the red underline whose length is the reported width.
    int ink = 0, red = 0, redRight = 0;
    for (int y = 20; y < 90; y++) {
        for (int x = 0; x < 640; x++) {
            const unsigned char* c = img.at(x, y);
            if (c[0] < 80 && c[1] < 80 && c[2] < 80) ink++;
            if (img.red(x, y)) {
                red++;
                redRight = std::max(redRight, x);
            }
        }
    }
    EXPECT_GT(ink, 1000);
    EXPECT_GT(red, 300);
    // The underline ends where the title's last glyph ends ("s" of "fonts"), a few pixels on.
    int inkRight = 0;
    for (int y = 20; y < 80; y++) {
        for (int x = 0; x < 640; x++) {
            const unsigned char* c = img.at(x, y);
            if (c[0] < 80 && c[1] < 80 && c[2] < 80) inkRight = std::max(inkRight, x);
        }
    }
    EXPECT_NEAR(redRight, inkRight, 8);

    // A label follows the pointer: dark ink appears beside it, on an empty part of the paper.
    xsession::movePointer(win, 520, 240);
    EXPECT_TRUE(waitForScreen(win, "a label beside the pointer", [](const Image& i) {
        return i.any(530, 226, 580, 252, [&](int x, int y) { return i.at(x, y)[0] < 80; });
    }));
    quit(p, win);
}

TEST(Examples, CirclesFollowADrag)
{
    ASSERT_TRUE(xsession::haveDisplay());
    const Discs discs = circlesExampleDiscs();
    const float *cx = discs.cx, *cy = discs.cy, *radius = discs.radius;
    const int from_x = int(cx[3]), from_y = int(cy[3]);
    const int to_x = from_x + 120, to_y = from_y + 200;
    const int rim_x = int(cx[3] + radius[3] + 3), rim_y = from_y;

    Running run(CIRCLES_EXAMPLE);
    xsession::Program& p = run.p;
    xsession::Window win = windowOnScreen(p);
    ASSERT_NE(win, 0u) << xsession::log(p);
    xsession::movePointer(win, 5, 5);
    Image before;
    // Until its first swap the window may show what the screen held there before (an earlier
    // run's last frame, say): wait for the starting layout itself.
    ASSERT_TRUE(waitForScreen(
        win, "the starting layout",
        [&](const Image& i) { return !i.black(from_x, from_y) && i.black(to_x, to_y); }, &before));
    ASSERT_FALSE(before.lit(rim_x - 2, rim_y - 2, rim_x + 2, rim_y + 2));

    // Hovering lights the rim; a press is taken only once a frame has seen the pointer there.
    xsession::movePointer(win, from_x, from_y);
    ASSERT_TRUE(waitForScreen(win, "the hovered disc's rim lit",
        [&](const Image& i) { return i.lit(rim_x - 2, rim_y - 2, rim_x + 2, rim_y + 2); }));
    ASSERT_EQ(xsession::shell("xdotool mousedown 1"), 0);
    for (int i = 1; i <= 10; i++) {
        xsession::movePointer(
            win, from_x + (to_x - from_x) * i / 10, from_y + (to_y - from_y) * i / 10);
        usleep(30 * 1000);
    }
    // Release only after a frame has followed the last motion.
    EXPECT_TRUE(waitForScreen(
        win, "the disc at the drag's end", [&](const Image& i) { return !i.black(to_x, to_y); }));
    ASSERT_EQ(xsession::shell("xdotool mouseup 1"), 0);
    xsession::movePointer(win, 5, 5);
    Image after;
    EXPECT_TRUE(waitForScreen(
        win, "the dropped disc",
        [&](const Image& i) {
            int rim = to_x + int(radius[3]) + 3;
            return i.black(from_x, from_y) && !i.black(to_x, to_y) &&
                !i.lit(rim - 2, to_y - 2, rim + 2, to_y + 2);
        },
        &after))
        << "the disc left its place, stands at the drag's end and is no longer hovered";
    quit(p, win);
}

TEST(Examples, CirclesStayWholeInsideTheWindow)
{
    ASSERT_TRUE(xsession::haveDisplay());
    const Discs discs = circlesExampleDiscs();
    const float *cx = discs.cx, *cy = discs.cy, *radius = discs.radius;
    const int r = int(radius[0]);

    Running run(CIRCLES_EXAMPLE);
    xsession::Program& p = run.p;
    xsession::Window win = windowOnScreen(p);
    ASSERT_NE(win, 0u) << xsession::log(p);
    const xsession::Geometry g = xsession::geometry(win);
    // The rim is probed left of the first disc, where no other disc lies: dark until a frame
    // has seen the pointer over the disc, so the press below is taken.
    const int rimX = int(cx[0] - radius[0]) - 3, rimY = int(cy[0]);
    Image before;
    ASSERT_TRUE(waitForScreen(
        win, "the first disc", [&](const Image& i) { return !i.black(int(cx[0]), int(cy[0])); },
        &before));
    ASSERT_FALSE(before.lit(rimX - 1, rimY - 2, rimX + 1, rimY + 2));

    // Drag the first disc up and left, the pointer ending outside the window (on the screen).
    xsession::movePointer(win, int(cx[0]), int(cy[0]));
    ASSERT_TRUE(waitForScreen(win, "the first disc's rim lit by the hovering pointer",
        [&](const Image& i) { return i.lit(rimX - 1, rimY - 2, rimX + 1, rimY + 2); }));
    ASSERT_EQ(xsession::shell("xdotool mousedown 1"), 0);
    const int endX = std::max(0, g.x - 60), endY = std::max(0, g.y - 60); // screen coordinates
    for (int k = 1; k <= 10; k++) {
        const int sx = g.x + int(cx[0]) + (endX - g.x - int(cx[0])) * k / 10;
        const int sy = g.y + int(cy[0]) + (endY - g.y - int(cy[0])) * k / 10;
        xsession::shell("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy));
        usleep(30 * 1000);
    }
    // The disc stops whole in the corner: centre (r, r), its edge on the window's edges. A disc
    // that stopped where the pointer did would stand with its centre on the edge.
    EXPECT_TRUE(
        waitForScreen(win, "the disc standing whole in the top-left corner", [&](const Image& i) {
            return !i.black(r, 2 * r - 5) && !i.black(2 * r - 5, r) && !i.black(r, 1) &&
                !i.black(1, r) && i.black(r, 2 * r + 8) && i.black(int(cx[0]), int(cy[0]));
        }));
    ASSERT_EQ(xsession::shell("xdotool mouseup 1"), 0);
    quit(p, win);
}
