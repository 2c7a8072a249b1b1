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
};

Image shot(xsession::Window win) {
  xsession::Geometry g = xsession::geometry(win);
  return Image{xsession::grab(win, g.width, g.height), g.width, g.height};
}

void quit(xsession::Program& p, xsession::Window win) {
  EXPECT_TRUE(xsession::key(win, "Escape"));
  EXPECT_EQ(xsession::waitExit(p, 5000), 0) << xsession::log(p);
}

}  // namespace

TEST(Examples, TextDrawsInkOnPaperWithMeasuredUnderlines) {
  ASSERT_TRUE(xsession::haveDisplay());
  xsession::Program p = xsession::start({TEXT_EXAMPLE});
  xsession::Window win = xsession::findWindow(p, 10000);
  ASSERT_NE(win, 0u) << xsession::log(p);
  ASSERT_TRUE(xsession::waitGeometry(win, 640, 480, -1, -1, 5000));
  xsession::movePointer(win, 600, 420);
  usleep(500 * 1000);
  Image img = shot(win);
  ASSERT_EQ(img.rgb.size(), size_t(640) * 480 * 3);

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
      if (c[0] > 180 && c[1] < 90 && c[2] < 90) {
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
  quit(p, win);
}

TEST(Examples, CirclesFollowADrag) {
  ASSERT_TRUE(xsession::haveDisplay());
  // The example's discs, from the same seed and the same draws as its setup.
  std::srand(7);
  float cx[7], cy[7];
  for (int i = 0; i < 7; i++) {
    randomFloat();
    cx[i] = 80 + i * 80.0f;
    cy[i] = 140 + 200 * randomFloat();
    randomFloat();
    randomFloat();
    randomFloat();
  }
  const int from_x = int(cx[3]), from_y = int(cy[3]);
  const int to_x = from_x + 120, to_y = from_y + 200;

  xsession::Program p = xsession::start({CIRCLES_EXAMPLE});
  xsession::Window win = xsession::findWindow(p, 10000);
  ASSERT_NE(win, 0u) << xsession::log(p);
  ASSERT_TRUE(xsession::waitGeometry(win, 640, 480, -1, -1, 5000));
  xsession::movePointer(win, 5, 5);
  usleep(300 * 1000);
  Image before = shot(win);
  ASSERT_FALSE(before.black(from_x, from_y));
  ASSERT_TRUE(before.black(to_x, to_y));

  xsession::movePointer(win, from_x, from_y);
  usleep(200 * 1000);
  ASSERT_EQ(xsession::shell("xdotool mousedown 1"), 0);
  usleep(200 * 1000);
  for (int i = 1; i <= 10; i++) {
    xsession::movePointer(win, from_x + (to_x - from_x) * i / 10, from_y + (to_y - from_y) * i / 10);
    usleep(50 * 1000);
  }
  ASSERT_EQ(xsession::shell("xdotool mouseup 1"), 0);
  xsession::movePointer(win, 5, 5);
  usleep(300 * 1000);
  Image after = shot(win);
  EXPECT_TRUE(after.black(from_x, from_y)) << "the disc left its place";
  EXPECT_FALSE(after.black(to_x, to_y)) << "and stands under the pointer's end point";
  quit(p, win);
}
