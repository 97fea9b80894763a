#pragma once
// Where the notice windows go and how big they are, as plain arithmetic the
// windows call on every show and tests check without a window. Rectangles
// are as the screen reports them: right and bottom lie just past the area.
#include <array>

namespace notewnd {

struct Pt {
  int x = 0, y = 0;
  friend bool operator==(const Pt&, const Pt&) = default;
};
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const Box&, const Box&) = default;
};
struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// ---- toast ----
constexpr int kToastWidth = 250;
constexpr int kToastHeight = 120;
constexpr int kSlideStep = 5;  // pixels per 10 ms tick, up and down

// The monitor's work area as the toast uses it: one pixel higher at top and
// bottom, so the corner position lies one pixel above the task bar.
Box ToastWorkArea(const Box& monitorWork);
// Height for a message text of textHeight pixels below the caption bar.
int ToastHeight(int captionHeight, int textHeight);
// Fading toast: at the fixed position when either coordinate is set, else
// in the bottom-right corner of the work area.
Pt ToastFadePos(const Box& work, int width, int height, int fixedX, int fixedY);
// Sliding toast: offset pixels risen out of the work area's bottom edge.
Pt ToastSlidePos(const Box& work, int width, int offset);
// One tick of the rise: the new offset, and whether it is fully up.
int SlideUpTick(int offset, int height, bool& up);
// One tick of the sinking: the new offset, and whether it is gone.
int SlideDownTick(int offset, bool& gone);

// ---- the gradient of toast and balloon bodies ----
// Row y of a body H pixels high: white at the top, deepening to light blue
// two bodies down.
Rgb BodyRowColour(int y, int height);

// ---- fade in of balloon, strip and bubble ----
constexpr int kFadeTicks = 5;
// Alpha after counter ticks: counter x 63 below 5, then full (255 for strip
// and bubble, 252 for the balloon, which keeps its last step).
int FadeAlpha(int counter, int full);

// ---- balloon ----
struct BalloonShape {
  int width = 0;       // W
  int bodyHeight = 0;  // Hb
  Box window;          // screen position and size: W x (Hb + 25)
  Box body;            // rounded body, window coordinates
  std::array<Pt, 3> tail{};
  bool tailRight = false;  // flipped because the screen's right edge is near
  Pt icon;                 // icon's top-left
  Box text;                // text rectangle
  Pt close;                // close button's top-left
};
constexpr int kBalloonCornerW = 12, kBalloonCornerH = 13;
// Layout of a balloon whose text measures textW x textH, with an icon of
// iconW x iconH (0 x 0 = none), its tail tip at point, on a primary screen
// screenWidth pixels wide.
BalloonShape BalloonLayout(int textW, int textH, int iconW, int iconH, bool tailUp, Pt point,
                           int screenWidth);

// ---- message strip ----
constexpr int kStripHeight = 20;
int StripTextLeft(int iconW);

// ---- message bubble ----
constexpr int kBubbleWindowHeight = 40;
struct BubbleBody {
  int width = 0, height = 0;  // W and H; the rounded body is W x (H + 8)
  friend bool operator==(const BubbleBody&, const BubbleBody&) = default;
};
BubbleBody BubbleSize(int textW, int textH, int iconW, int iconH);
// Top of a bubble of height h in a parent parentH pixels high: four fifths
// down the free space, or 44 above the bottom in a low parent.
int BubbleTop(int parentH, int h);
// Left of a bubble of width w centred in the parent; never negative.
int BubbleLeft(int parentW, int w);

}  // namespace notewnd
