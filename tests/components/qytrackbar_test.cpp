/*
 * Checks a track bar: how positions snap and stay in range, how clicks, held clicks, drags and
 * keys move it, and which ticks and labels it produces. The fixture's bar takes the mouse position
 * from a field the test sets, and its change callbacks are counted. Tests of the held click
 * install a manual clock, advance it and poll the repeat timer by hand, so they don't wait in real
 * time. Expected values rest on the defaults: range 0 to 10, increment 1, page size 2.
 */
#include "components/qytrackbar.h"

#include <gtest/gtest.h>

#include <QTest>

#include "compat/datetime.h"
#include "tests/support/QtApp.h"

namespace {

// A bar whose mouse position the test sets.
class Bar : public TQyTrackBar {
 public:
  QPoint cursor;

 protected:
  QPoint CursorPos() const override { return cursor; }
};

class TrackBar : public ::testing::Test {
 protected:
  TrackBar() {
    bar_.OnChange = [this](TQyTrackBar*) { ++changes_; };
  }
  QApplication& app_ = testsupport::WidgetApp();
  Bar bar_;
  int changes_ = 0;
};

TEST_F(TrackBar, PositionSnapsToTheIncrementAndStaysInRange) {
  // The position is rounded to the nearest step: 1.3 at increment 0.5 is 2.6 steps, so 3 steps,
  // 1.5.
  struct Case { double increment, from, to, stored; int changes; };
  const Case cases[] = {
      {1, 0, 3.4, 3, 1},
      {1, 0, 0.4, 0, 0},   // less than half a step: nothing, no OnChange
      {1, 0, 25, 10, 1},   // beyond Max stores Max
      {1, 5, -3, 0, 1},
      {0.5, 0, 1.3, 1.5, 1},
      {0, 0, 2.2, 2, 1},   // Increment 0 is 1
  };
  for (const Case& c : cases) {
    bar_.SetIncrement(c.increment);
    bar_.SetPosition(c.from);
    // Reset here so that moving to the starting value isn't counted.
    changes_ = 0;
    bar_.SetPosition(c.to);
    EXPECT_DOUBLE_EQ(bar_.Position(), c.stored) << c.from << " -> " << c.to;
    EXPECT_EQ(changes_, c.changes) << c.from << " -> " << c.to;
  }
  // The last case set 0, and the getter reports the 1 used in its place.
  EXPECT_EQ(bar_.Increment(), 1.0);
  bar_.TrackSelected = true;
  bar_.SetPosition(7);
  EXPECT_EQ(bar_.TrackSelectEnd(), 7);
}

TEST_F(TrackBar, AMaximumBelowTheMinimumRaisesAtTheNextPositionChange) {
  // The setter takes the bad limit without complaint; the range is checked when a position is set.
  bar_.SetMax(-5);
  EXPECT_EQ(bar_.Max(), -5);
  try {
    bar_.SetPosition(1);
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "TQyTrackBar property out of range");
  }
  // Keys and clicks swallow it: the bar just doesn't move.
  QTest::keyClick(&bar_, Qt::Key_Right);
  EXPECT_EQ(bar_.Position(), 0);
}

TEST_F(TrackBar, ClickOnTheGrooveJumpsThereCountingFromMin) {
  bar_.resize(110, 45);  // a 90-pixel groove from x = 10
  ASSERT_EQ(bar_.GrooveLength(), 90);
  const int y = bar_.GrooveRect().center().y();
  struct Case { double min, max; int x; double position; };
  const Case cases[] = {{0, 100, 50, 50}, {1, 100, 50, 50}, {1, 100, 100, 100}};
  for (const Case& c : cases) {
    bar_.SetMin(c.min);
    bar_.SetMax(c.max);
    // Puts the thumb back at the start, so the click hits the groove and not the thumb.
    bar_.SetPosition(c.min);
    QTest::mousePress(&bar_, Qt::LeftButton, {}, QPoint(c.x, y));
    QTest::mouseRelease(&bar_, Qt::LeftButton, {}, QPoint(c.x, y));
    EXPECT_EQ(bar_.Position(), c.position) << c.min << " at " << c.x;
  }
}

TEST_F(TrackBar, HeldClickRepeatsAfter400ThenEvery100MsUntilTheThumbArrives) {
  compat::ManualClock clock;
  compat::ScopedClock use(clock);
  bar_.SetOrientation(TQyTrackBarOrientation::trfcVertical);
  bar_.resize(45, 120);
  const QRect g = bar_.GrooveRect();
  // Held on the groove at value 6.
  bar_.cursor = QPoint(g.center().x(), g.top() + bar_.ValueToPixel(6));
  QTest::mousePress(&bar_, Qt::LeftButton, {}, bar_.cursor);
  EXPECT_EQ(bar_.Position(), 1);  // the click's own step
  TfcTrackRepeatTimer* timer = bar_.RepeatTimer();
  ASSERT_NE(timer, nullptr);
  // Moves the manual clock on and polls once, so a step happens just when its time has come: none
  // at 399 ms, one at 400, then one per further 100.
  const auto after = [&](int ms) {
    clock.Advance(ms);
    timer->Poll();
    return bar_.Position();
  };
  EXPECT_EQ(after(399), 1);
  EXPECT_EQ(after(1), 2);
  EXPECT_EQ(after(99), 2);
  EXPECT_EQ(after(1), 3);
  EXPECT_EQ(after(100), 4);
  EXPECT_EQ(after(100), 5);
  // The thumb now covers the cursor: the repeat ends there.
  for (int i = 0; i < 5; ++i) after(100);
  EXPECT_FALSE(timer->Enabled());
  EXPECT_GE(bar_.Position(), 5);
  EXPECT_LE(bar_.Position(), 6);
  QTest::mouseRelease(&bar_, Qt::LeftButton, {}, bar_.cursor);
}

TEST_F(TrackBar, LeavingTheBarAcrossTheAxisStopsTheRepeat) {
  compat::ManualClock clock;
  compat::ScopedClock use(clock);
  bar_.SetMax(100);
  bar_.SetInverted(true);  // no jump: the click steps
  const QRect g = bar_.GrooveRect();
  bar_.cursor = QPoint(g.right() - 2, g.center().y());
  QTest::mousePress(&bar_, Qt::LeftButton, {}, bar_.cursor);
  const double stepped = bar_.Position();
  // Below a horizontal bar. The poll at 400 ms would have been the first repeat; it finds the
  // cursor outside and switches the timer off instead.
  bar_.cursor.setY(bar_.height() + 5);
  clock.Advance(400);
  bar_.RepeatTimer()->Poll();
  EXPECT_FALSE(bar_.RepeatTimer()->Enabled());
  EXPECT_EQ(bar_.Position(), stepped);
}

TEST_F(TrackBar, DraggingTheThumbFollowsTheMouseAfterAWobble) {
  bar_.resize(110, 45);
  // 90 units on a 90-pixel groove, so the move from x 5 to 35 gives 30.
  bar_.SetMax(90);
  int ended = 0;
  bar_.Thumb()->OnEndDrag = [&](QWidget*) { ++ended; };
  QWidget* thumb = bar_.Thumb();
  QTest::mousePress(thumb, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(thumb, QPoint(7, 6));  // within the wobble
  EXPECT_EQ(bar_.Position(), 0);
  QTest::mouseMove(thumb, QPoint(35, 5));
  EXPECT_EQ(bar_.Position(), 30);  // one unit per pixel
  QTest::mouseRelease(thumb, Qt::LeftButton, {}, QPoint(35, 5));
  EXPECT_EQ(ended, 1);
}

TEST_F(TrackBar, KeysStepByIncrementAndPageSize) {
  // From 5, a key moves by 1 and a page key by 2; inverting turns the direction round, so Right
  // gives 4 instead of 6.
  struct Case { bool inverted; Qt::Key key; double position; };
  const Case cases[] = {
      {false, Qt::Key_Right, 6}, {false, Qt::Key_Up, 4},     {false, Qt::Key_PageDown, 7},
      {false, Qt::Key_PageUp, 3}, {true, Qt::Key_Right, 4},  {true, Qt::Key_PageUp, 7},
  };
  for (const Case& c : cases) {
    bar_.SetInverted(c.inverted);
    bar_.SetPosition(5);
    QTest::keyClick(&bar_, c.key);
    EXPECT_EQ(bar_.Position(), c.position) << c.key << (c.inverted ? " inverted" : "");
  }
  bar_.SetPosition(5);
  bar_.ReadOnly = true;
  QTest::keyClick(&bar_, Qt::Key_Right);
  EXPECT_EQ(bar_.Position(), 5);
}

TEST_F(TrackBar, TicksByStyleAndFrequency) {
  bar_.SetFrequency(3);
  EXPECT_EQ(bar_.TickValues(), (std::vector<double>{0, 3, 6, 9}));
  bar_.SetTickStyle(TfcTickStyle::tsfcManual);
  // The manual style keeps the first and last automatic tick; the last is 9, the highest multiple
  // of 3 in range, not Max.
  EXPECT_EQ(bar_.TickValues(), (std::vector<double>{0, 9}));
  bar_.SetTickStyle(TfcTickStyle::tsfcNone);
  EXPECT_TRUE(bar_.TickValues().empty());
  // A frequency of 0 never reaches Max: no ticks, and painting returns.
  bar_.SetTickStyle(TfcTickStyle::tsfcAuto);
  bar_.SetFrequency(0);
  EXPECT_TRUE(bar_.TickValues().empty());
  // grab() paints at once, so an endless tick loop would hang the test here.
  bar_.grab();
}

TEST_F(TrackBar, AGrooveSqueezedToNothingMapsEverythingToItsStart) {
  // Too narrow for any groove: the length is zero or less and can't serve as a divisor, so both
  // conversions give 0 and painting must still return.
  bar_.resize(12, 45);
  ASSERT_LE(bar_.GrooveLength(), 0);
  EXPECT_EQ(bar_.ValueToPixel(5), 0);
  EXPECT_EQ(bar_.PixelToValue(3), 0);
  bar_.SetPosition(4);
  bar_.grab();
}

TEST_F(TrackBar, OrientationExchangesWidthAndHeight) {
  bar_.resize(150, 45);
  bar_.SetOrientation(TQyTrackBarOrientation::trfcVertical);
  EXPECT_EQ(bar_.size(), QSize(45, 150));
}

TEST(FormatFloat, TickLabelFormats) {
  struct Case { const char* format; double value; const char* text; };
  // '0' forces a digit, '#' drops a trailing zero, and a comma groups thousands. The percent sign
  // is plain text: 50 stays 50 and isn't multiplied by 100.
  const Case cases[] = {
      {"", 2.5, "2.5"},        {"0", 3, "3"},           {"0.00", 1.5, "1.50"},
      {"0.##", 1.5, "1.5"},    {"0.##", 2, "2"},        {"#,##0", 12345, "12,345"},
      {"0%", 50, "50%"},       {"0.0 s", -1.24, "-1.2 s"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.text) << c.format;
}

}  // namespace
