/*
 * Exercises the calendar from its plain helper functions up to mouse input and painted pixels.
 * Most tests set a date and then read the cells laid out for that month: row 0 holds the headers,
 * rows 1 to 6 the days, and a free cell has Day -1. Input tests aim at rectangles the control
 * itself reports, and take "today" from a manual clock. Paint tests read single pixels or compare
 * whole renderings, and the last test writes pictures to disk.
 */
#include "components/QyCalendar.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <cmath>

#include "compat/encoding.h"
#include "tests/support/QtApp.h"

namespace {

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

QPoint CenterOf(const QRect& r) { return r.center(); }

// A point inside a day cell that no text covers.
QPoint BlankPointOf(const TDateCell& cell) { return QPoint(cell.Rect.x() + 3, cell.Rect.bottom() - 3); }

TEST(QyCalendarCells, TextsKeepTheirByteCapacityOnWholeCharacters) {
  struct Case {
    const char* text;
    std::size_t capacity;
    const char* kept;
  };
  for (const Case& c : {Case{"闰十一", 4, "闰十"}, {"a闰十", 4, "a闰"}, {"1234567", 6, "123456"},
                        {"[清]德宗 爱新觉罗载湉 光绪26年", 255, "[清]德宗 爱新觉罗载湉 光绪26年"},
                        {"双子", 10, "双子"}, {"x双子座", 6, "x双子"}}) {
    // The capacity counts GB18030 bytes, not UTF-8 bytes: these Chinese characters take two each
    // and ASCII takes one. For "a闰十" and 4, "a闰" needs 3 bytes and the next character would make
    // 5, so it is dropped whole instead of being cut in half.
    const std::string kept = CellText(c.text, c.capacity);
    EXPECT_EQ(kept, c.kept) << c.text;
    EXPECT_TRUE(compat::IsValidUtf8(kept));
    EXPECT_LE(compat::Utf8ToGb18030(kept).size(), c.capacity);
  }
}

TEST(QyCalendarGeometry, BandsArrowsAndCells) {
  // The grid gets what the title and bottom bands leave: 300 - 45 - 30 = 225 high, from y = 45.
  // Two pixels stay free on either side, so it is 313 - 4 = 309 wide.
  const TQyCalendarGeometry g = CalendarGeometry(313, 300, 45, 30);
  EXPECT_EQ(g.Grid, QRect(2, 45, 309, 225));
  EXPECT_EQ(g.PrevYear, QRect(5, 10, 24, 24));
  EXPECT_EQ(g.PrevMonth, QRect(30, 10, 12, 24));
  // The right arrows mirror the left ones: PrevMonth ends at 30 + 12 = 42, so NextMonth starts at
  // 313 - 42 = 271.
  EXPECT_EQ(g.NextMonth, QRect(271, 10, 12, 24));
  EXPECT_EQ(g.NextYear, QRect(284, 10, 24, 24));
  EXPECT_EQ(g.TodayBtn, QRect(5, 275, 40, 19));
  // Rows of (225 - 20) / 6 = 34, the last reaching the grid bottom; columns
  // of 309 / 7 = 44, the last reaching the client width - 2.
  EXPECT_EQ(CellRect(g.Grid, 20, 313, 0, 0), QRect(2, 45, 44, 20));
  // Row 0 is the 20-pixel header, so row 1 starts at 45 + 20 = 65; column 1 starts at 2 + 44 = 46.
  EXPECT_EQ(CellRect(g.Grid, 20, 313, 1, 1), QRect(46, 65, 44, 34));
  // The last cell takes the remainders of both divisions: from 2 + 6 x 44 = 266 to 311 is 45 wide,
  // and from 65 + 5 x 34 = 235 to 270 is 35 high.
  EXPECT_EQ(CellRect(g.Grid, 20, 313, 6, 6), QRect(266, 235, 45, 35));
}

TEST(QyCalendarLayout, MonthsStartingOnSundayAndOnSaturday) {
  struct Case {
    int year, month;
    std::vector<std::tuple<int, int, int>> cells;  // row, column, day
  };
  // January 2023 starts on a Sunday, October 2022 on a Saturday (31 days,
  // six rows; the last row's columns 5 and 6 stay free).
  const Case cases[] = {
      {2023, 1, {{1, 0, 1}, {1, 6, 7}, {5, 2, 31}, {5, 3, -1}, {6, 0, -1}}},
      {2022, 10, {{1, 5, -1}, {1, 6, 1}, {2, 0, 2}, {6, 0, 30}, {6, 1, 31}, {6, 2, -1}, {6, 5, -1}, {6, 6, -1}}},
  };
  TQyCalendar calendar;
  for (const Case& c : cases) {
    calendar.SetDate(D(c.year, c.month, 1));
    for (auto [row, column, day] : c.cells)
      EXPECT_EQ(calendar.Cell(row, column).Day, day) << c.year << "-" << c.month << " " << row << "," << column;
  }
  for (int column = 0; column < 7; ++column) {
    // A header cell reuses Day for its column number, 0 to 6, so code that reads Day as a date has
    // to look at IsHeader first.
    EXPECT_TRUE(calendar.Cell(0, column).IsHeader);
    EXPECT_EQ(calendar.Cell(0, column).Day, column);
  }
  // Every day for the six-row month's extremes: 31 days from a Saturday.
  for (int column = 0; column < 7; ++column) EXPECT_EQ(CellDay(6, column, 7, 31), column < 2 ? 30 + column : -1);
}

TEST(QyCalendarLayout, DayCellsCarryTheirLunarTexts) {
  TQyCalendar calendar;
  calendar.SetDate(D(2023, 1, 22));
  // The month starts in column 0, so the Sundays are 1, 8, 15 and 22, and the 22nd falls in row 4.
  const TDateCell& newYear = calendar.Cell(4, 0);
  EXPECT_EQ(newYear.Day, 22);
  EXPECT_TRUE(newYear.Selected);
  // Addresses are compared: SelectedCell points at the calendar's own cell, not at a copy.
  EXPECT_EQ(calendar.SelectedCell(), &newYear);
  EXPECT_EQ(newYear.CnFestival, "春节");
  EXPECT_EQ(newYear.CnMonth, "正月");
  EXPECT_EQ(newYear.CnDay, "初一");
  EXPECT_EQ(newYear.CnYear, "2023");
  EXPECT_EQ(newYear.GzYear, "壬寅");  // before 立春 (2023-02-04)
  // The animal has already changed at the lunar new year, while GzYear above still waits for the
  // solar term. The two must not be derived from one year boundary.
  EXPECT_EQ(newYear.Animal, "兔");
  EXPECT_EQ(newYear.Constellation, "宝瓶");
  EXPECT_EQ(calendar.Cell(3, 6).CnFestival, "除夕");
  EXPECT_EQ(calendar.Cell(1, 0).Festival, "元旦节");
  EXPECT_EQ(calendar.Cell(1, 4).SolarTerm, "小寒");  // 2023-01-05
  // The shared information ends on the month's last day.
  EXPECT_EQ(calendar.Info().Date, D(2023, 1, 31));
}

TEST(QyCalendarDate, SameMonthSelectsAnotherMonthRebuilds) {
  TQyCalendar calendar;
  calendar.SetDate(D(2024, 3, 10));
  int changes = 0;
  calendar.OnChange = [&](QObject*) { ++changes; };
  // Taken after the first SetDate, so the checks below count only the layouts that follow.
  const int layouts = calendar.LayoutCount();

  // A day in the month already shown moves the selection and reports the change, but the cells
  // aren't built again.
  calendar.SetDate(D(2024, 3, 20));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(calendar.LayoutCount(), layouts);
  EXPECT_EQ(calendar.SelectedCell()->Day, 20);
  int selected = 0;
  for (int r = 1; r <= 6; ++r)
    for (int c = 0; c < 7; ++c) selected += calendar.Cell(r, c).Selected;
  // Exactly one cell is selected, which also proves that the 10th lost its mark when the 20th got
  // it.
  EXPECT_EQ(selected, 1);

  // Setting the date that is already set isn't reported as a change.
  calendar.SetDate(D(2024, 3, 20));
  EXPECT_EQ(changes, 1);

  calendar.SetDate(D(2024, 4, 2));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(calendar.LayoutCount(), layouts + 1);
}

TEST(QyCalendarInput, ArrowsTodayButtonDayClicksAndKeys) {
  // Noon rather than midnight: the today button's check at the end compares with the full clock
  // value, so the time of day has to come along with the date.
  compat::ManualClock clock(D(2024, 6, 15) + 0.5);
  compat::ScopedClock useClock(clock);
  TQyCalendar calendar;
  calendar.show();
  calendar.SetDate(D(2024, 3, 31));
  int todays = 0;
  calendar.OnTodayBtnClick = [&](QObject*) { ++todays; };

  // Pressed on an arrow, let go elsewhere: the date still moves.
  QTest::mousePress(&calendar, Qt::LeftButton, {}, CenterOf(calendar.Geometry().PrevMonth));
  QTest::mouseRelease(&calendar, Qt::LeftButton, {}, QPoint(150, 150));
  // A month step keeps the day only if the target month has it: March 31 becomes February 29 in
  // the leap year 2024, and the year step below cuts that to February 28 in 2025.
  EXPECT_EQ(calendar.Date(), D(2024, 2, 29));
  QTest::mouseClick(&calendar, Qt::LeftButton, {}, CenterOf(calendar.Geometry().NextYear));
  EXPECT_EQ(calendar.Date(), D(2025, 2, 28));

  int changes = 0;
  // Hooked up only now, so the arrow moves above don't count.
  calendar.OnChange = [&](QObject*) { ++changes; };
  // February 2025 starts on a Saturday: row 1 holds just the 1st, row 2 the 2nd to the 8th, and
  // row 3 starts with the 9th. The reference is used again after the click, which selects within
  // the same month.
  const TDateCell& tenth = calendar.Cell(3, 1);  // 2025-02-10, a Monday
  ASSERT_EQ(tenth.Day, 10);
  QTest::mouseMove(&calendar, CenterOf(tenth.Rect));
  QTest::mouseClick(&calendar, Qt::LeftButton, {}, CenterOf(tenth.Rect));
  EXPECT_EQ(calendar.Date(), D(2025, 2, 10));
  EXPECT_EQ(changes, 1);

  bool doubleClicked = false;
  calendar.OnDblClick = [&](QObject*, const TDateCell& cell, const TCustomDefInfoList& list) {
    // The list is empty because this test defines no custom information for any day.
    doubleClicked = cell.Day == 10 && list.empty();
  };
  QTest::mouseDClick(&calendar, Qt::LeftButton, {}, CenterOf(tenth.Rect));
  EXPECT_TRUE(doubleClicked);

  struct Key {
    Qt::Key key;
    TDateTime date;
  };
  // Each key goes on from the date the last one left: 10 - 1 = 9, 9 + 7 = 16, 16 - 7 = 9, 9 + 1 =
  // 10.
  for (const Key& k : {Key{Qt::Key_Left, D(2025, 2, 9)}, {Qt::Key_Down, D(2025, 2, 16)},
                       {Qt::Key_Up, D(2025, 2, 9)}, {Qt::Key_Right, D(2025, 2, 10)}}) {
    QTest::keyClick(&calendar, k.key);
    EXPECT_EQ(calendar.Date(), k.date);
  }

  QTest::mouseClick(&calendar, Qt::LeftButton, {}, CenterOf(calendar.Geometry().TodayBtn));
  EXPECT_EQ(calendar.Date(), clock.Now());
  EXPECT_EQ(todays, 1);
}

// A second click that follows fast comes as a double click; it is a click
// all the same on the arrows and the today button.
TEST(QyCalendarInput, FastSecondClicksOnArrowsAndTodayCount) {
  compat::ManualClock clock(D(2024, 6, 15) + 0.5);
  compat::ScopedClock useClock(clock);
  TQyCalendar calendar;
  calendar.show();
  // Press, release, double click, release: the double click takes the place of the second press,
  // and the last release ends it.
  const auto twice = [&](const QRect& target) {
    QTest::mouseClick(&calendar, Qt::LeftButton, {}, CenterOf(target));
    QTest::mouseDClick(&calendar, Qt::LeftButton, {}, CenterOf(target));
    QTest::mouseRelease(&calendar, Qt::LeftButton, {}, CenterOf(target));
  };
  // Each date is two steps from 2024-01-10, not one. Two months back also crosses the year, into
  // November 2023.
  const struct {
    QRect target;
    TDateTime date;
  } arrows[] = {{calendar.Geometry().NextMonth, D(2024, 3, 10)},
                {calendar.Geometry().PrevMonth, D(2023, 11, 10)},
                {calendar.Geometry().NextYear, D(2026, 1, 10)},
                {calendar.Geometry().PrevYear, D(2022, 1, 10)}};
  for (const auto& a : arrows) {
    // Back to the same start each time, so a case doesn't depend on the arrow tried before it.
    calendar.SetDate(D(2024, 1, 10));
    twice(a.target);
    EXPECT_EQ(calendar.Date(), a.date);
  }
  int todays = 0;
  calendar.OnTodayBtnClick = [&](QObject*) { ++todays; };
  twice(calendar.Geometry().TodayBtn);
  EXPECT_EQ(todays, 2);
  EXPECT_EQ(calendar.Date(), clock.Now());
}

TEST(QyCalendarPaint, MarkedDaysSelectionAndBackNumbers) {
  TQyCalendar calendar;
  calendar.SetDate(D(2024, 2, 10));
  const TDateCell& marked = calendar.Cell(3, 2);  // 2024-02-13
  ASSERT_EQ(marked.Day, 13);
  const TDateCell& plain = calendar.Cell(3, 3);
  // Marked days are kept as text holding the whole day number of the date; trunc drops any time of
  // day.
  calendar.UserDate() << QString::number(static_cast<qint64>(std::trunc(marked.Date)));
  calendar.SetColorUserDate(0x00FF00);  // clLime, as the player tool marks recordings
  QImage image = calendar.Render().toImage();
  EXPECT_EQ(image.pixelColor(BlankPointOf(marked)), QColor(0, 255, 0));
  EXPECT_NE(image.pixelColor(BlankPointOf(plain)), QColor(0, 255, 0));
  // One pixel inside the left edge lies on the cell's frame: red for a marked day here, blue for
  // the selected one below.
  EXPECT_EQ(image.pixelColor(marked.Rect.x() + 1, marked.Rect.y() + 5), QColor(255, 0, 0));  // framed red
  const TDateCell& selected = *calendar.SelectedCell();
  EXPECT_EQ(image.pixelColor(selected.Rect.x() + 1, selected.Rect.y() + 5), QColor(0, 0, 255));

  // The date and marks stay the same from here on, so a difference can come only from the
  // background numbers. The last comparison shows that switching them back restores the picture
  // exactly.
  const QImage withNumbers = calendar.Render().toImage();
  calendar.SetShowBackYearMonth(false);
  EXPECT_NE(calendar.Render().toImage(), withNumbers);
  calendar.SetShowBackYearMonth(true);
  EXPECT_EQ(calendar.Render().toImage(), withNumbers);
}

TEST(QyCalendarPaint, WeekDrawHookSeesHeadersAndDaysAndMaySuppressThem) {
  TQyCalendar calendar;
  calendar.SetDate(D(2024, 2, 10));
  calendar.SetShowBackYearMonth(false);
  int headers = 0, days = 0;
  // The hook gets draw by reference, and setting it to false keeps the control from painting that
  // cell's content itself.
  calendar.OnDrawWeek = [&](QObject*, const TDateCell& cell, bool& draw) {
    (cell.IsHeader ? headers : days)++;
    draw = false;
  };
  const QImage suppressed = calendar.Render().toImage();
  EXPECT_EQ(headers, 7);
  // February 2024 has 29 days; the free cells of the grid don't reach the hook. The count holds
  // for a single Render, since each one calls the hook again.
  EXPECT_EQ(days, 29);
  calendar.OnDrawWeek = nullptr;
  EXPECT_NE(calendar.Render().toImage(), suppressed);
}

TEST(QyCalendarScreenshot, WritesTheMonthForPeopleToLookAt) {
  TQyCalendar calendar;
  calendar.resize(330, 300);
  calendar.SetShowCnTitleDate(true);
  calendar.SetDate(D(2024, 2, 10));
  calendar.UserDate() << QString::number(static_cast<qint64>(D(2024, 2, 5)))
                      << QString::number(static_cast<qint64>(D(2024, 2, 21)));
  calendar.SetColorUserDate(0x00FF00);
  // mkpath makes missing parent folders too and succeeds if the folder is there; save doesn't
  // create folders.
  QDir().mkpath(SCREENSHOT_DIR);
  EXPECT_TRUE(calendar.Render().save(QStringLiteral(SCREENSHOT_DIR "/QyCalendar.png")));
  EXPECT_TRUE(calendar.DateCellHint()->Render(*calendar.SelectedCell()).save(
      QStringLiteral(SCREENSHOT_DIR "/QyCalendar_hint.png")));
  // The same calendar goes on with its date, marks and title setting, so the second picture
  // differs only by the language and the colours set here.
  calendar.SetIsChinese(false);
  calendar.SetTitleColor(0xEBCE87);  // sky blue, as the player tool's search panel
  calendar.SetWeekColor(0xEBCE87);
  calendar.SetBottomColor(0xEBCE87);
  calendar.SetWeekendColor(0xFF00FF);
  EXPECT_TRUE(calendar.Render().save(QStringLiteral(SCREENSHOT_DIR "/QyCalendar_english.png")));
}

}  // namespace

// The tests above create widgets without asking for the application themselves, so it has to exist
// before the first one runs.
int main(int argc, char** argv) { return testsupport::RunTestsWithWidgetApp(argc, argv); }
