#include <gtest/gtest.h>

#include "libs/notewnd/NoteGeometry.h"

using namespace notewnd;

namespace {

TEST(ToastGeometry, FadingToastSitsInTheCornerOrWhereItWasFixed) {
  const Box work = ToastWorkArea({0, 0, 1920, 1040});  // task bar below 1040
  EXPECT_EQ(work, (Box{0, -1, 1920, 1041}));
  const int height = ToastHeight(18, 12);
  EXPECT_EQ(height, 18 + 12 + 36);
  const Pt corner = ToastFadePos(work, kToastWidth, height, 0, 0);
  EXPECT_EQ(corner.x + kToastWidth, 1920 - 2);  // 2 pixels left of the right edge
  EXPECT_EQ(corner.y + height, 1040 - 1);       // 1 pixel above the bottom edge
  EXPECT_EQ(ToastFadePos(work, 300, 68, 100, 200), (Pt{100, 200}));
  EXPECT_EQ(ToastFadePos(work, 300, 68, 0, 200), (Pt{0, 200}));  // either coordinate fixes it
}

TEST(ToastGeometry, SlidingTakesTwentyFourTicksEachWayForA120PixelToast) {
  const Box work{0, 0, 1920, 1080};
  int offset = 0, ticks = 0;
  bool up = false;
  while (!up) {
    offset = SlideUpTick(offset, 120, up);
    ++ticks;
  }
  EXPECT_EQ(ticks, 24);
  EXPECT_EQ(ToastSlidePos(work, 250, offset), (Pt{1670, 960}));
  ticks = 0;
  bool gone = false;
  while (!gone) {
    offset = SlideDownTick(offset, gone);
    ++ticks;
  }
  EXPECT_EQ(ticks, 24);
  // A height that is not a multiple of the step still ends fully risen.
  offset = 0;
  ticks = 0;
  up = false;
  while (!up) {
    offset = SlideUpTick(offset, 66, up);
    ++ticks;
  }
  EXPECT_EQ(ticks, 14);
  EXPECT_GE(offset, 66);
}

TEST(BodyColours, GradientRunsFromWhiteTowardsLightBlueAndFadeStepsBy63) {
  EXPECT_EQ(BodyRowColour(0, 100), (Rgb{255, 255, 255}));
  EXPECT_EQ(BodyRowColour(100, 100), (Rgb{127, 191, 255}));  // 127.5 rounds away from zero
  EXPECT_EQ(BodyRowColour(199, 100), (Rgb{1, 128, 255}));
  const int balloon[] = {0, 63, 126, 189, 252, 252};
  const int strip[] = {0, 63, 126, 189, 252, 255};
  for (int counter = 0; counter <= 5; ++counter) {
    EXPECT_EQ(FadeAlpha(counter, 252), balloon[counter]) << counter;
    EXPECT_EQ(FadeAlpha(counter, 255), strip[counter]) << counter;
  }
}

TEST(BalloonGeometry, TailFlipsOnlyNearTheRightEdgeOfTheScreen) {
  struct Case {
    const char* name;
    int textW, iconW;
    bool tailUp;
    Pt point;
    bool tailRight;
    Pt origin;
  };
  // Text 168 wide without icon: W = 168 + 8 + 24 = 200; text 16 high: Hb = 42.
  const Case cases[] = {
      {"tail down, room on the right", 168, 0, false, {500, 500}, false, {488, 500 - 67 + 13}},
      {"tail down at the right edge", 168, 0, false, {1900, 500}, true, {1900 - 200 + 12, 446}},
      {"exactly at the edge stays left", 168, 0, false, {1732, 500}, false, {1720, 446}},
      {"tail up never flips", 168, 0, true, {1900, 500}, false, {1888, 500}},
      {"an icon widens the body", 147, 16, false, {1900, 500}, true, {1712, 446}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BalloonShape s = BalloonLayout(c.textW, 16, c.iconW, c.iconW, c.tailUp, c.point, 1920);
    EXPECT_EQ(s.width, 200);
    EXPECT_EQ(s.bodyHeight, 42);
    EXPECT_EQ(s.tailRight, c.tailRight);
    EXPECT_EQ((Pt{s.window.left, s.window.top}), c.origin);
    EXPECT_EQ(s.window.Height(), 42 + 25);
    // The tail's tip is where the balloon points (one row in when it points up).
    const Pt tip{s.window.left + s.tail[1].x, s.window.top + s.tail[1].y};
    EXPECT_EQ(tip, (Pt{c.point.x, c.point.y + (c.tailUp ? 1 : 0)}));
  }
}

TEST(BalloonGeometry, TailUpMovesBodyTextIconAndCloseButtonDown) {
  const BalloonShape down = BalloonLayout(100, 16, 16, 16, false, {500, 500}, 1920);
  const BalloonShape up = BalloonLayout(100, 16, 16, 16, true, {500, 500}, 1920);
  EXPECT_EQ(down.body, (Box{0, 0, 153, 42}));
  EXPECT_EQ(up.body, (Box{0, 13, 153, 55}));
  EXPECT_EQ(down.text.left, 12 + 16 + 5);
  EXPECT_EQ(up.text.top - down.text.top, 13);
  EXPECT_EQ(down.icon, (Pt{12, 11}));
  EXPECT_EQ(up.icon, (Pt{12, 25}));
  EXPECT_EQ(down.close, (Pt{153 - 17, 2}));
  EXPECT_EQ(up.close, (Pt{153 - 17, 15}));
  // A tall icon and a short text: the body is at least as high as the icon.
  EXPECT_EQ(BalloonLayout(10, 2, 16, 40, false, {0, 0}, 1920).bodyHeight, 40);
}

TEST(BubbleGeometry, SizeAndPlaceInTheParent) {
  EXPECT_EQ(BubbleSize(100, 16, 0, 0), (BubbleBody{116, 24}));
  EXPECT_EQ(BubbleSize(100, 16, 16, 16), (BubbleBody{139, 24}));
  EXPECT_EQ(BubbleSize(100, 4, 16, 16), (BubbleBody{139, 16}));
  EXPECT_EQ(BubbleTop(100, 16), 56);   // low parent: 44 above its bottom
  EXPECT_EQ(BubbleTop(400, 16), 307);  // four fifths down the free space
  EXPECT_EQ(BubbleTop(400, 40), 288);
  EXPECT_EQ(BubbleLeft(400, 116), 142);
  EXPECT_EQ(BubbleLeft(100, 139), 0);  // never left of the parent
  EXPECT_EQ(StripTextLeft(0), 4);
  EXPECT_EQ(StripTextLeft(16), 25);
}

}  // namespace
