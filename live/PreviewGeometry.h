#pragma once
// The pixel rules of the preview grid and its bars, as plain functions of
// sizes: where each window of a split lies, where the video panel lies in a
// window, which mouse PTZ zone a point is in, where the state bar's buttons
// go. The widgets only apply what these answer.
#include <vector>

namespace live {

struct WindowRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const WindowRect&) const = default;
};

// x rounded to the nearest integer, halves to the even one.
int RoundEven(double x);

// The splits the grid offers: the special arrangements and the square ones
// up to 9 x 9. Any other value would stack windows below the frame.
bool IsListedSplit(int splitter);
// Windows a split lays out (12 lays out 13).
int SplitWindowCount(int splitter);
// Splits with one big window at position 0, whose double-click exchanges a
// small window with the big one instead of zooming it.
bool HasBigWindow(int splitter);

// Bounds of the windows at positions 0..SplitWindowCount-1 on a frame of
// U x V client pixels; empty for a split that is not listed.
std::vector<WindowRect> ArrangeSplit(int splitter, int U, int V);

enum class TPictureMode { pmNormal, pm4X3, pm16X9 };
enum class TPanelSize { psDefault, psFit, psD1 };

// The video panel inside a window of CW x CH client pixels whose state bar
// takes barH pixels at the top (0 when hidden).
WindowRect VideoPanelRect(int CW, int CH, int barH, TPanelSize size, TPictureMode mode);

// The mouse PTZ zone (0..8) of a point of a window W x H whose video panel is
// PW wide; 0 outside every zone.
int PTZZoneAt(int x, int y, int W, int H, int PW);

// Left of the a-th visible state-bar button (a from 1) on a bar barWidth wide.
inline int BarButtonLeft(int barWidth, int buttonWidth, int a) { return barWidth - (buttonWidth + 2) * a; }

// Whether a state-bar label w pixels wide shows its text as a hint.
inline bool LabelShowsHint(int labelWidth, int textLength) { return labelWidth < 9 * textLength; }

// Where tools of the given sizes (Width and Height; Left and Top unused) go
// in a floating tool bar at most maxWidth wide: in order, left to right from
// the margin, spacing apart; a tool that would pass the right edge starts
// the next row, below the tallest tool of its row.
std::vector<WindowRect> WrapTools(const std::vector<WindowRect>& sizes, int maxWidth, int margin, int spacing);

}  // namespace live
