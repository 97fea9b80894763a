/*
 * Computes rectangles and hit zones from plain integers: the places of the windows in a split, the
 * video area inside one window, the zone under a mouse position, and the flow of tools into rows.
 * ArrangeSplit sizes its result through SplitWindowCount, which relies on IsListedSplit, and then
 * hands it to the one helper that fills that layout. Nothing is kept between calls, so the
 * functions can be called in any order.
 */
#include "live/PreviewGeometry.h"

#include <algorithm>
#include <cmath>

namespace live {

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Using floor makes this hold below
// zero too, so -2.5 gives -2.
int RoundEven(double x) {
  const double down = std::floor(x);
  const double diff = x - down;
  if (diff < 0.5) return static_cast<int>(down);
  if (diff > 0.5) return static_cast<int>(down) + 1;
  const int d = static_cast<int>(down);
  return d % 2 == 0 ? d : d + 1;
}

namespace {

// Splits that are not squares. A value added here also needs its own case in ArrangeSplit: left to
// SplitSquare, 7 would get a side of 2 and rows beyond the bottom of the frame.
constexpr int kSpecialSplits[] = {2, 5, 6, 8, 10, 12, 13, 17, 22, 28, 33, 43};

int SquareSide(int splitter) { return static_cast<int>(std::sqrt(static_cast<double>(splitter))); }

// Cells of an n x n grid with a 1-pixel gap between neighbours.
struct Grid {
  int c;
  int r;
  // Rounding can leave the grid slightly short of or past the edge: for n = 4, U = 1000 gives c =
  // 249 and ends at 999, while U = 1002 gives c = 250 and ends at 1003.
  Grid(int n, int U, int V)
      : c(RoundEven(static_cast<double>(U - (n - 1)) / n)),
        r(RoundEven(static_cast<double>(V - (n - 1)) / n)) {}
  WindowRect Cell(int column, int row, int a = 1, int b = 1) const {
    // A span of several cells also covers the gaps between them: three cells of 249 are 749 wide.
    return {column * (c + 1), row * (r + 1), a * c + a - 1, b * r + b - 1};
  }
};

void Split2(std::vector<WindowRect>& w, int U, int V) {
  const int ww = RoundEven((U - 3) / 2.0);
  const int hh = RoundEven((V - 3) / 2.0);
  const int top = (V - hh) / 2;
  w[0] = {1, top, ww, hh};
  // The extra pixel of width takes this window exactly to the right edge: for U = 1000, ww is 498
  // and it runs from 501 to 1000.
  w[1] = {U - ww - 1, top, ww + 1, hh};
}

void Split5(std::vector<WindowRect>& w, int U, int V) {
  const Grid g(4, U, V);
  w[0] = {0, 0, 3 * g.c + 2, V};
  for (int i = 1; i <= 4; ++i) w[i] = g.Cell(3, i - 1);
}

void Split6(std::vector<WindowRect>& w, int U, int V) {
  const Grid g(3, U, V);
  w[0] = g.Cell(0, 0, 2, 2);
  w[1] = g.Cell(2, 0);
  w[2] = g.Cell(2, 1);
  for (int i = 3; i <= 5; ++i) w[i] = g.Cell(i - 3, 2);
}

void Split8(std::vector<WindowRect>& w, int U, int V) {
  const Grid g(4, U, V);
  w[0] = g.Cell(0, 0, 3, 3);
  for (int i = 1; i <= 3; ++i) w[i] = g.Cell(3, i - 1);
  for (int i = 4; i <= 7; ++i) w[i] = g.Cell(i - 4, 3);
}

void Split10(std::vector<WindowRect>& w, int U, int V) {
  const Grid g(4, U, V);
  w[0] = g.Cell(0, 0, 2, 2);
  w[1] = g.Cell(2, 0, 2, 2);
  for (int i = 2; i <= 9; ++i) w[i] = g.Cell((i - 2) % 4, 2 + (i - 2) / 4);
}

void Split13(std::vector<WindowRect>& w, int U, int V) {
  const Grid g(4, U, V);
  w[0] = g.Cell(0, 0, 2, 2);
  w[1] = g.Cell(2, 0);
  w[2] = g.Cell(3, 0);
  w[3] = g.Cell(2, 1);
  w[4] = g.Cell(3, 1);
  for (int i = 5; i <= 12; ++i) w[i] = g.Cell((i - 5) % 4, 2 + (i - 5) / 4);
}

void Split17(std::vector<WindowRect>& w, int U, int V) {
  const Grid g(5, U, V);
  w[0] = g.Cell(1, 1, 3, 3);
  for (int i = 1; i <= 5; ++i) w[i] = g.Cell(i - 1, 0);
  for (int row = 1; row <= 3; ++row) {
    // Numbers alternate between the right and left edge on the way down.
    w[4 + 2 * row] = g.Cell(4, row);  // 6, 8, 10
    w[5 + 2 * row] = g.Cell(0, row);  // 7, 9, 11
  }
  for (int i = 12; i <= 16; ++i) w[i] = g.Cell(i - 12, 4);
}

void Split22(std::vector<WindowRect>& w, int U, int V) {
  const Grid g(5, U, V);
  w[0] = g.Cell(0, 0, 2, 2);
  for (int i = 1; i <= 3; ++i) w[i] = g.Cell(i + 1, 0);
  for (int i = 4; i <= 6; ++i) w[i] = g.Cell(i - 2, 1);
  for (int i = 7; i <= 21; ++i) w[i] = g.Cell((i - 7) % 5, 2 + (i - 7) / 5);
}

void Split28(std::vector<WindowRect>& w, int U, int V) {
  const Grid g(6, U, V);
  const int c = g.c, r = g.r;
  const int lastColumnWidth = U - 5 * c - 6;
  w[0] = g.Cell(0, 0, 3, 3);
  for (int i = 1; i <= 9; ++i) {
    const int column = 3 + (i - 1) % 3;
    w[i] = g.Cell(column, (i - 1) / 3);
    if (column == 5) w[i].Width = lastColumnWidth;
  }
  // The lower three rows are laid from the bottom edge up.
  const int tops[3] = {V - 3 * r - 4, V - 2 * r - 3, V - r - 2};
  for (int i = 10; i <= 27; ++i) {
    const int row = (i - 10) / 6, column = (i - 10) % 6;
    w[i] = {column * (c + 1), tops[row], column == 5 ? lastColumnWidth : c, row == 2 ? r + 2 : r};
  }
}

void Split33(std::vector<WindowRect>& w, int U, int V) {
  const Grid g(6, U, V);
  const int c = g.c, r = g.r;
  w[0] = {0, 0, 2 * c, 2 * r};
  for (int i = 1; i <= 8; ++i) {
    const int k = (i - 1) % 4;
    // The fourth column takes the width that rounding left over, ending at U - 1.
    w[i] = {2 * c + 1 + k * (c + 1), i <= 4 ? 1 : r + 1, k == 3 ? U - 5 * c - 5 : c, r};
  }
  const int tops[4] = {V - 4 * r - 6, V - 3 * r - 5, V - 2 * r - 4, V - r - 3};
  for (int i = 9; i <= 32; ++i) {
    const int row = (i - 9) / 6, k = (i - 9) % 6;
    w[i] = {k * (c + 1) - 1, tops[row], k == 5 ? U - 5 * c - 6 : c, row == 3 ? r + 3 : r};
  }
}

void Split43(std::vector<WindowRect>& w, int U, int V) {
  const Grid g(7, U, V);
  const int c = g.c, r = g.r;
  w[0] = g.Cell(0, 0, 2, 2);
  for (int i = 1; i <= 6; ++i) w[i] = {(2 + (i - 1) % 3) * (c + 1), i <= 3 ? 1 : r + 1, c, r};
  // The second large window spans the last two columns and takes up their rounding remainder.
  w[7] = {5 * c + 5, 0, U - 5 * c - 6, 2 * r + 1};
  for (int z = 8; z <= 42; ++z) {
    const int column = (z - 8) % 7;
    w[z] = {column * (c + 1), ((z - 8) / 7) * (r + 1) + 2 * r + 2, column == 6 ? U - 6 * c - 6 : c,
            z >= 36 ? V - 6 * r - 6 : r};
  }
}

void SplitSquare(std::vector<WindowRect>& w, int splitter, int U, int V) {
  const int W = SquareSide(splitter);
  const int ww = RoundEven(static_cast<double>(U - W + 1) / W);
  const int hh = RoundEven(static_cast<double>(V - W + 1) / W);
  for (int z = 0; z < splitter; ++z) {
    const int column = z % W, row = z / W;
    w[z] = {column * (ww + 1), row * (hh + 1), ww, hh};
    // The last column and row absorb the rounding, so the grid fills the frame exactly: U = 1000
    // with three columns gives widths 333, 333 and 332.
    if ((z + 1) % W == 0) w[z].Width = U - column * (ww + 1);
    if (row == W - 1) w[z].Height = V - (W - 1) * (hh + 1);
  }
}

}  // namespace

bool IsListedSplit(int splitter) {
  for (int s : kSpecialSplits)
    if (s == splitter) return true;
  // Must precede the square test: 0 would pass as its own square, and the root of a negative
  // number has no valid int conversion.
  if (splitter < 1 || splitter > 81) return false;
  const int side = SquareSide(splitter);
  return side * side == splitter;
}

int SplitWindowCount(int splitter) {
  if (!IsListedSplit(splitter)) return 0;
  // Split 12 uses the 13-window layout, so the vector must hold 13 entries.
  return splitter == 12 ? 13 : splitter;
}

bool HasBigWindow(int splitter) {
  switch (splitter) {
    case 5: case 6: case 8: case 13: case 17: case 22: case 28: case 33:
      return true;
    // 10 and 43 end up here: each has two enlarged windows, not a single big one.
    default:
      return false;
  }
}

std::vector<WindowRect> ArrangeSplit(int splitter, int U, int V) {
  // The helpers write fixed indices without checking, so this count must match the layout chosen
  // below. An unlisted split has a count of 0 and returns an empty vector.
  std::vector<WindowRect> w(static_cast<std::size_t>(SplitWindowCount(splitter)));
  switch (splitter) {
    case 2: Split2(w, U, V); break;
    case 5: Split5(w, U, V); break;
    case 6: Split6(w, U, V); break;
    case 8: Split8(w, U, V); break;
    case 10: Split10(w, U, V); break;
    case 12: case 13: Split13(w, U, V); break;
    case 17: Split17(w, U, V); break;
    case 22: Split22(w, U, V); break;
    case 28: Split28(w, U, V); break;
    case 33: Split33(w, U, V); break;
    case 43: Split43(w, U, V); break;
    default:
      if (!w.empty()) SplitSquare(w, splitter, U, V);
      break;
  }
  return w;
}

WindowRect VideoPanelRect(int CW, int CH, int barH, TPanelSize size, TPictureMode mode) {
  // Fixed size, centred in the whole window without regard to the bar; in a window smaller than
  // this the offsets turn negative.
  if (size == TPanelSize::psD1) return {(CW - 704) / 2, (CH - 576) / 2, 704, 576};
  if (mode == TPictureMode::pmNormal) return {1, barH + 1, CW - 2, CH - barH - 2};
  // Exact ratios: a picture on the border of 4:3 must not flip by rounding.
  const int rw = mode == TPictureMode::pm4X3 ? 4 : 16;
  const int rh = mode == TPictureMode::pm4X3 ? 3 : 9;
  int w = CW, h = CH - barH;
  // Cross-multiplying compares the ratios in integers. With CW = 400, CH = 320 and barH = 20 the
  // area is 400 x 300: 4:3 matches and changes nothing, while 16:9 reduces h to 225.
  if (w * rh > rw * h)
    w = RoundEven(static_cast<double>(rw) * h / rh);
  else if (h * rw > rh * w)
    h = RoundEven(static_cast<double>(rh) * w / rw);
  // Adding barH before halving centres the picture in the area below the bar.
  return {(CW - w) / 2 + 1, (CH + barH - h) / 2 + 1, w - 2, h - 3};
}

int PTZZoneAt(int x, int y, int W, int H, int PW) {
  const int cx = W / 2, cy = H / 2;
  struct Zone {
    int l, t, r, b;
  };
  // Entries are edges, with right and bottom exclusive. Results 1 to 8 follow the order of
  // TPenPosition, with 0 for no zone.
  const Zone zones[8] = {
      {0, 6, 40, H - 12},                 {PW - 72, 6, PW - 32, H - 12},
      {6, 0, W - 12, 40},                 {6, H - 72, W - 12, H - 32},
      {cx - 50, cy - 60, cx + 50, cy},    {cx - 50, cy, cx + 50, cy + 60},
      {cx - 50, cy - 20, cx, cy + 20},    {cx, cy - 20, cx + 50, cy + 20},
  };
  int zone = 0;
  for (int i = 0; i < 8; ++i) {
    const Zone& z = zones[i];
    // No early exit, because zones overlap and the last match wins. With W, H and PW all 400, (10,
    // 10) lies in zones 1 and 3 and gives 3; (200, 200) lies in 6 and 8 and gives 8.
    if (x >= z.l && x < z.r && y >= z.t && y < z.b) zone = i + 1;
  }
  return zone;
}

std::vector<WindowRect> WrapTools(const std::vector<WindowRect>& sizes, int maxWidth, int margin, int spacing) {
  std::vector<WindowRect> places;
  int x = margin, y = margin, rowHeight = 0;
  for (const WindowRect& tool : sizes) {
    // The first test keeps a tool wider than the row in place at the row's start, so no empty row
    // is made. With maxWidth 100, margin 4, spacing 2 and tools 40 wide, two fit and the third
    // wraps.
    if (x > margin && x + tool.Width + margin > maxWidth) {
      x = margin;
      y += rowHeight + spacing;
      rowHeight = 0;
    }
    places.push_back({x, y, tool.Width, tool.Height});
    x += tool.Width + spacing;
    rowHeight = std::max(rowHeight, tool.Height);
  }
  return places;
}

}  // namespace live
