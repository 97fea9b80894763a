/*
 * Works out sizes, positions and colours of the note windows from plain numbers, without touching
 * a window. The functions keep no state: a caller holds the slide offset or fade counter and
 * passes it in at each tick. BalloonLayout gives the window in screen coordinates and the parts
 * inside it relative to the window.
 */
#include "libs/notewnd/NoteGeometry.h"

#include <algorithm>

#include "compat/datetime.h"

namespace notewnd {

Box ToastWorkArea(const Box& monitorWork) {
  return {monitorWork.left, monitorWork.top - 1, monitorWork.right, monitorWork.bottom + 1};
}

int ToastHeight(int captionHeight, int textHeight) { return captionHeight + textHeight + 36; }

Pt ToastFadePos(const Box& work, int width, int height, int fixedX, int fixedY) {
  // A fixed position of 0, 0 stands for none and selects the corner.
  if (fixedX != 0 || fixedY != 0) return {fixedX, fixedY};
  return {work.right - width - 2, work.bottom - height - 2};
}

Pt ToastSlidePos(const Box& work, int width, int offset) {
  return {work.right - width, work.bottom - offset};
}

int SlideUpTick(int offset, int height, bool& up) {
  offset += kSlideStep;
  // The last step may overshoot the height; the offset is not cut back.
  up = offset >= height;
  return offset;
}

int SlideDownTick(int offset, bool& gone) {
  offset -= kSlideStep;
  gone = offset <= 1;
  return offset;
}

Rgb BodyRowColour(int y, int height) {
  // The doubled height stops the gradient halfway, and the minimum of 1 avoids a zero divisor. At
  // height 100, row 50 gives red 255 - 64 = 191 and green 255 - 32 = 223.
  const int span = 2 * std::max(height, 1);
  return {255 - ::MulDiv(255, y, span), 255 - ::MulDiv(128, y, span), 255};
}

int FadeAlpha(int counter, int full) { return counter < kFadeTicks ? counter * 63 : full; }

BalloonShape BalloonLayout(int textW, int textH, int iconW, int iconH, bool tailUp, Pt point,
                           int screenWidth) {
  BalloonShape s;
  const bool hasIcon = iconW > 0;
  s.width = textW + 8 + 24 + (hasIcon ? iconW + 5 : 0);
  s.bodyHeight = std::max(textH + 26, iconH);
  const int W = s.width, Hb = s.bodyHeight;
  const int windowH = Hb + 25;
  Pt origin;
  if (tailUp) {
    s.body = {0, 13, W, Hb + 13};
    s.tail = {Pt{12, 13}, Pt{12, 1}, Pt{24, 13}};
    origin = {point.x - 12, point.y};
  } else {
    s.body = {0, 0, W, Hb};
    // Flips the tail when the body would pass the right edge: W 200 at x 1800 on a 1920 screen
    // would end at 1988, so the window starts at 1612 instead.
    s.tailRight = point.x + W - 12 > screenWidth;
    if (s.tailRight)
      s.tail = {Pt{W - 12, Hb - 13}, Pt{W - 12, Hb + 12}, Pt{W - 37, Hb - 13}};
    else
      s.tail = {Pt{12, Hb - 13}, Pt{12, Hb + 12}, Pt{37, Hb - 13}};
    // The tail's tip lies at Hb + 12 in a window Hb + 25 high, so adding 13 puts it on the point.
    origin = {s.tailRight ? point.x - W + 12 : point.x - 12, point.y - windowH + 13};
  }
  s.window = {origin.x, origin.y, origin.x + W, origin.y + windowH};
  const int down = tailUp ? 13 : 0;
  s.text = {12 + (hasIcon ? iconW + 5 : 0), 13 + down, W, windowH + down};
  s.icon = {12, tailUp ? 25 : 11};
  s.close = {W - 17, tailUp ? 15 : 2};
  return s;
}

int StripTextLeft(int iconW) { return 4 + (iconW > 0 ? iconW + 5 : 0); }

BubbleBody BubbleSize(int textW, int textH, int iconW, int iconH) {
  const bool hasIcon = iconW > 0;
  return {textW + 8 + 8 + (hasIcon ? iconW + 7 : 0), std::max(textH + 8, iconH)};
}

int BubbleTop(int parentH, int h) {
  const int y = 4 * (parentH - h) / 5;
  // With fewer than 40 pixels left below y, the top goes 44 above the parent's bottom: parent 100
  // and h 20 give y 64, so the answer is 56.
  return parentH < y + 40 ? parentH - 44 : y;
}

int BubbleLeft(int parentW, int w) { return std::max(0, (parentW - w) / 2); }

}  // namespace notewnd
