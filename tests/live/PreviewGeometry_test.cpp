// The grid's pixel rules, checked against values worked out by hand from the
// layout formulas on a 1000 x 800 frame.
#include "live/PreviewGeometry.h"

#include <gtest/gtest.h>

namespace {

using live::ArrangeSplit;
using live::WindowRect;

struct Placed {
  int split;
  int window;
  WindowRect rect;
};

// n x n cells on 1000 x 800: n=3 c 333 r 266; n=4 c 249 r 199; n=5 c 199
// r 159; n=6 c 166 r 132; n=7 c 142 r 113.
const Placed kPlaced[] = {
    {2, 0, {1, 201, 498, 398}},      {2, 1, {501, 201, 499, 398}},
    {5, 0, {0, 0, 749, 800}},        {5, 1, {750, 0, 249, 199}},       {5, 4, {750, 600, 249, 199}},
    {6, 0, {0, 0, 667, 533}},        {6, 2, {668, 267, 333, 266}},     {6, 5, {668, 534, 333, 266}},
    {8, 0, {0, 0, 749, 599}},        {8, 3, {750, 400, 249, 199}},     {8, 7, {750, 600, 249, 199}},
    {10, 1, {500, 0, 499, 399}},     {10, 2, {0, 400, 249, 199}},      {10, 9, {750, 600, 249, 199}},
    {12, 12, {750, 600, 249, 199}},  {13, 4, {750, 200, 249, 199}},    {13, 5, {0, 400, 249, 199}},
    {17, 0, {200, 160, 599, 479}},   {17, 6, {800, 160, 199, 159}},    {17, 11, {0, 480, 199, 159}},
    {17, 16, {800, 640, 199, 159}},
    {22, 3, {800, 0, 199, 159}},     {22, 6, {800, 160, 199, 159}},    {22, 21, {800, 640, 199, 159}},
    {28, 0, {0, 0, 500, 398}},       {28, 3, {835, 0, 164, 132}},      {28, 9, {835, 266, 164, 132}},
    {28, 10, {0, 400, 166, 132}},    {28, 16, {0, 533, 166, 132}},     {28, 27, {835, 666, 164, 134}},
    {33, 0, {0, 0, 332, 264}},       {33, 1, {333, 1, 166, 132}},      {33, 4, {834, 1, 165, 132}},
    {33, 5, {333, 133, 166, 132}},   {33, 9, {-1, 266, 166, 132}},     {33, 14, {834, 266, 164, 132}},
    {33, 32, {834, 665, 164, 135}},
    {43, 0, {0, 0, 285, 227}},       {43, 1, {286, 1, 142, 113}},      {43, 6, {572, 114, 142, 113}},
    {43, 7, {715, 0, 284, 227}},     {43, 8, {0, 228, 142, 113}},      {43, 42, {858, 684, 142, 116}},
    {9, 0, {0, 0, 333, 266}},        {9, 2, {668, 0, 332, 266}},       {9, 8, {668, 534, 332, 266}},
    {16, 3, {750, 0, 250, 199}},     {16, 15, {750, 600, 250, 200}},   {1, 0, {0, 0, 1000, 800}},
};

TEST(SplitGeometry, EveryArrangementPlacesItsWindowsByTheFormulas) {
  for (const Placed& p : kPlaced) {
    const std::vector<WindowRect> w = ArrangeSplit(p.split, 1000, 800);
    ASSERT_LT(p.window, static_cast<int>(w.size())) << "split " << p.split;
    const WindowRect& r = w[static_cast<std::size_t>(p.window)];
    EXPECT_EQ(r, p.rect) << "split " << p.split << " window " << p.window << ": got " << r.Left << ","
                         << r.Top << " " << r.Width << "x" << r.Height;
  }
}

TEST(SplitGeometry, RowsOfTheLowerBlockOfSplit43EndAtTheRightEdge) {
  const std::vector<WindowRect> w = ArrangeSplit(43, 1000, 800);
  for (int z : {14, 21, 28, 35, 42}) EXPECT_EQ(w[z].Left + w[z].Width, 1000) << z;
}

TEST(SplitGeometry, OnlyTheListedSplitsAreOffered) {
  // 12 lays out 13 windows; a split that is neither special nor square would
  // stack rows below the frame and is not offered at all.
  const struct {
    int split;
    int windows;
  } cases[] = {{1, 1}, {2, 2}, {3, 0}, {4, 4}, {7, 0}, {12, 13}, {13, 13}, {20, 0},
               {43, 43}, {64, 64}, {81, 81}, {0, 0}, {82, 0}, {100, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(live::IsListedSplit(c.split), c.windows > 0) << c.split;
    EXPECT_EQ(static_cast<int>(ArrangeSplit(c.split, 1000, 800).size()), c.windows) << c.split;
  }
  // every window of every offered split starts on the frame
  for (int s = 1; s <= 81; ++s)
    for (const WindowRect& r : ArrangeSplit(s, 1000, 800)) {
      EXPECT_LT(r.Top, 800) << s;
      EXPECT_LT(r.Left, 1000) << s;
    }
}

TEST(SplitGeometry, RoundingGoesToTheEvenNeighbourOnHalves) {
  EXPECT_EQ(live::RoundEven(0.5), 0);
  EXPECT_EQ(live::RoundEven(1.5), 2);
  EXPECT_EQ(live::RoundEven(2.5), 2);
  EXPECT_EQ(live::RoundEven(132.5), 132);
  EXPECT_EQ(live::RoundEven(165.83), 166);
}

TEST(PTZZones, LaterZonesWinWhereTheyOverlap) {
  // A 400 x 400 window whose video panel is 398 wide: cx = cy = 200.
  const struct {
    int x, y, zone;
  } cases[] = {
      {200, 190, 8},  // in zone 5 and in zone 8, which is tested later
      {199, 170, 5},  {199, 200, 7}, {200, 210, 8}, {200, 240, 6},
      {10, 100, 1},   {330, 100, 2}, {100, 10, 3},  {100, 340, 4},
      {0, 5, 0},      {40, 100, 0},  // the right edge lies outside
      {120, 120, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(live::PTZZoneAt(c.x, c.y, 400, 400, 398), c.zone) << c.x << "," << c.y;
}

TEST(VideoPanel, PictureModesKeepTheirAspectInsideTheWindow) {
  using live::TPanelSize;
  using live::TPictureMode;
  const struct {
    int cw, ch, bar;
    TPanelSize size;
    TPictureMode mode;
    WindowRect r;
  } cases[] = {
      {333, 266, 18, TPanelSize::psDefault, TPictureMode::pmNormal, {1, 19, 331, 246}},
      {333, 266, 0, TPanelSize::psFit, TPictureMode::pmNormal, {1, 1, 331, 264}},
      {400, 218, 18, TPanelSize::psDefault, TPictureMode::pm4X3, {67, 19, 265, 197}},
      {300, 418, 18, TPanelSize::psDefault, TPictureMode::pm4X3, {1, 106, 298, 222}},
      {400, 318, 18, TPanelSize::psDefault, TPictureMode::pm16X9, {1, 56, 398, 222}},
      {800, 700, 18, TPanelSize::psD1, TPictureMode::pm4X3, {48, 62, 704, 576}},
  };
  for (const auto& c : cases) {
    const WindowRect r = live::VideoPanelRect(c.cw, c.ch, c.bar, c.size, c.mode);
    EXPECT_EQ(r, c.r) << c.cw << "x" << c.ch << ": got " << r.Left << "," << r.Top << " " << r.Width << "x"
                      << r.Height;
  }
}

}  // namespace
