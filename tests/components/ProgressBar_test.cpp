/*
 * Checks the progress bar's arithmetic (filled width and percent text) and then the colours it
 * paints, column by column.
 */
#include "components/ProgressBar.h"

#include <gtest/gtest.h>

#include <QImage>

#include "tests/support/QtApp.h"

namespace {

TEST(ShapeProgress, FractionWrapsAtMaxPlusOneAndPercentIsRounded) {
  testsupport::WidgetApp();
  TShapeProgress bar;
  bar.resize(200, 10);
  // A maximum of 0 is raised to 1, so position / maximum never has a zero divisor here.
  bar.SetMax(0);
  EXPECT_EQ(bar.Max(), 1);

  struct Case { int max, position, filled; const char* percent; };
  const Case cases[] = {
      {10, 5, 100, "50%"},   // half the width
      {10, 11, 0, "0%"},     // wraps at Max + 1: an empty strip
      {10, 10, 200, "100%"},
      {3, 1, 67, "33%"},     // 66.67 px rounds up
      {8, 1, 25, "12%"},     // 12.5 rounds half to even
  };
  for (const Case& c : cases) {
    bar.SetMax(c.max);
    bar.SetPosition(c.position);
    EXPECT_EQ(bar.FilledWidth(), c.filled) << c.max << "/" << c.position;
    EXPECT_EQ(bar.PercentText(), c.percent) << c.max << "/" << c.position;
  }
}

TEST(ShapeProgress, PaintsTheRampFromWhiteOnTheBackColour) {
  testsupport::WidgetApp();
  TShapeProgress bar;
  bar.resize(100, 4);
  // The colour is written 0xBBGGRR: 0xF2CFB0 is painted as red B0, green CF, blue F2, as the check
  // at column 50 shows.
  bar.BackColor = 0xF2CFB0;  // the timed box's strip
  bar.FadeRed = 100;
  bar.SetMax(10);
  // 5 of 10 fills columns 0 to 49 of 100, so column 50 is the first one in the back colour.
  bar.SetPosition(5);
  const QImage img = bar.grab().toImage();
  EXPECT_EQ(img.pixelColor(0, 1), QColor(255, 255, 255));
  // Column 49: 255 - MulDiv(49, fade, 100), rounded.
  EXPECT_EQ(img.pixelColor(49, 1), QColor(255 - 49, 255 - 125, 255));
  EXPECT_EQ(img.pixelColor(50, 1), QColor(0xB0, 0xCF, 0xF2));
}

}  // namespace
