/*
 * Pins down the conversions between calendar fields and TDateTime, a count of days from 1899-12-30
 * with the time of day as its fraction, and the number, rounding and clock helpers beside them.
 * Most tests run a table of inputs against written-out results, many compared exactly, so a change
 * in rounding shows. Time zone, numeric locale and clock belong to the whole process; the tests
 * that change them set them back at the end, since later tests depend on them.
 */
#include "compat/datetime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <array>

#include "tests/support/CommaLocale.h"

namespace {

struct DateCase {
  int y, m, d;
  double serial;
};

TEST(DateTime, EncodesAndDecodesCalendarDates) {
  // 1900-03-01 is day 61: January 1 is 2, and 31 + 28 days follow. A leap day wrongly given to
  // 1900 would make it 62. Dates before day 0 count down from -1.
  const DateCase cases[] = {
      {1899, 12, 30, 0},     {1900, 1, 1, 2},       {1900, 3, 1, 61},        {2000, 2, 29, 36585},
      {2024, 12, 31, 45657}, {1, 1, 1, -693593},    {9999, 12, 31, 2958465}, {1899, 12, 29, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    // A start value no case expects; with 0, a call that wrote nothing would pass for 1899-12-30.
    TDateTime t = -1e9;
    ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, t));
    EXPECT_EQ(t, c.serial);
    int y, m, d;
    DecodeDate(t, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

TEST(DateTime, RefusesInvalidDatesAndTimes) {
  // A refused call must leave its output alone, so 123 has to survive all the refusals below.
  TDateTime t = 123;
  EXPECT_FALSE(TryEncodeDate(2001, 2, 29, t));
  EXPECT_FALSE(TryEncodeDate(2000, 4, 31, t));
  EXPECT_FALSE(TryEncodeDate(2000, 13, 1, t));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, t));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, t));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, t));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, t));
  EXPECT_EQ(t, 123);
  // The variant without a result flag answers 0, which is also the valid date 1899-12-30; only
  // TryEncodeDate tells the two apart.
  EXPECT_EQ(EncodeDate(1900, 2, 29), 0);  // 1900 was not a leap year
  EXPECT_EQ(EncodeDateTime(2023, 2, 29, 12, 0, 0), 0);
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, t));
}

TEST(DateTime, TimeOfDayRoundsAsAWhole) {
  const TDateTime t = EncodeDateTime(2021, 7, 9, 23, 59, 58, 999);
  int h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ((std::array{h, n, s, ms}), (std::array{23, 59, 58, 999}));

  // Half a millisecond before midnight is midnight of the next day, never 24:00.
  const TDateTime almost = EncodeDate(2021, 7, 9) + (compat::kMsPerDay - 0.4) / compat::kMsPerDay;
  int y, m, d;
  // Date and time must carry together: 0.4 ms short of midnight rounds up to a full day, and a
  // carry in only one of them would be a day off.
  DecodeDate(almost, y, m, d);
  DecodeTime(almost, h, n, s, ms);
  EXPECT_EQ((std::array{y, m, d, h, n, s, ms}), (std::array{2021, 7, 10, 0, 0, 0, 0}));

  // Before 1899-12-30 the fraction still counts forward from midnight.
  DecodeDate(-1.25, y, m, d);
  // In -1.25 the whole part -1 names the day, and 0.25 of 24 hours is 6:00, although the number
  // lies below -1.
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ((std::array{y, m, d, h}), (std::array{1899, 12, 29, 6}));
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
}

TEST(DateTime, DayOfWeekAndSystemTime) {
  EXPECT_EQ(DayOfWeek(0), 7);                          // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 1)), 2);     // Monday
  // Serial -6, where a plain remainder by 7 would come out negative.
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 24)), 1);   // Sunday, before day 0
  const SYSTEMTIME st = DateTimeToSystemTime(EncodeDateTime(2024, 2, 29, 13, 14, 15, 16));
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wDayOfWeek, 4);  // Thursday, counted from Sunday = 0
  EXPECT_EQ(st.wMilliseconds, 16);
  EXPECT_EQ(SystemTimeToDateTime(st), EncodeDateTime(2024, 2, 29, 13, 14, 15, 16));
}

TEST(DateTime, UnixSecondsInLocalTime) {
  const char* old = std::getenv("TZ");
  // Copied, because the setenv below may invalidate the pointer getenv gave.
  const std::string saved = old ? old : "";
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  EXPECT_EQ(UnixToDateTime(0), EncodeDateTime(1970, 1, 1, 8, 0, 0));
  // 8:30 in Shanghai is 0:30 UTC, hence 1800 seconds past the UTC midnight at 1625788800.
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2021, 7, 9, 8, 30, 0)), 1625790600);
  // A variable that was not set is removed rather than left empty, as an empty TZ means UTC.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(DateTime, FormatTokens) {
  // Every field has a different value, month 7 and minute 5 among them, so a token taken for
  // another shows up.
  const TDateTime t = EncodeDateTime(2021, 7, 9, 8, 5, 3, 42);
  const std::pair<const char*, const char*> cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2021-07-09 08:05:03.042"},
      {"YYMMDDHHMMSS", "210709080503"},  // MM after HH is minutes
      {"hh:mm", "08:05"},
      {"yyyy-m-d h:n", "2021-7-9 8:5"},
      {"yyyy\"年\"mm'月'", "2021年07月"},
      {"[dd/mm] x", "[09/07] x"},
  };
  for (const auto& [format, expected] : cases) EXPECT_EQ(FormatDateTime(format, t), expected) << format;
}

TEST(DateTime, FloatTextRoundTripsWithDot) {
  // 0.1 and 1.0 / 3.0 have no exact binary form; they come back equal only if the text carries
  // enough digits, up to 17.
  const double values[] = {0.0, 45000.5, 0.1, 1.0 / 3.0, -2.5e-7, 1e21, 44927.999999988425, 123456789.125};
  for (double v : values) {
    const std::string text = FloatToText(v);
    EXPECT_EQ(text.find(','), std::string::npos) << text;
    double back = 0;
    ASSERT_TRUE(TextToFloat(text, back)) << text;
    EXPECT_EQ(back, v) << text;
  }
  EXPECT_EQ(FloatToText(45000.5), "45000.5");
  // Six significant digits, not six decimals: 1234567 becomes 1.23457e+06 and no longer reads back
  // as itself.
  const std::pair<double, const char*> six[] = {
      {0.1234567, "0.123457"}, {45000.5, "45000.5"}, {1234567.0, "1.23457e+06"}, {2.0, "2"}, {-0.5, "-0.5"}};
  for (const auto& [value, text] : six) EXPECT_EQ(FloatToTextDigits(value, 6), text) << value;
  double v = 0;
  EXPECT_TRUE(TextToFloat(" +1.5 ", v));
  EXPECT_EQ(v, 1.5);
  EXPECT_FALSE(TextToFloat("1,5", v));
  EXPECT_FALSE(TextToFloat("1.5x", v));
  EXPECT_FALSE(TextToFloat("", v));
}

TEST(DateTime, FloatTextIgnoresCommaLocale) {
  if (!testsupport::UseCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma";
  // Without a decimal comma really in force, the checks below would prove nothing.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  EXPECT_EQ(FloatToText(2.5), "2.5");
  EXPECT_EQ(FloatToTextDigits(2.25, 6), "2.25");
  double v = 0;
  EXPECT_TRUE(TextToFloat("0.25", v));
  EXPECT_EQ(v, 0.25);
  std::setlocale(LC_NUMERIC, "C");
}

TEST(DateTime, BankersRoundAndMulDiv) {
  // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. A value too large for the
  // result is held at INT64_MAX.
  const std::pair<double, std::int64_t> rounds[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},       {3.5, 4},  {-0.5, 0},
                                                    {-1.5, -2}, {-2.5, -2}, {2.4999, 2},    {2.6, 3},  {-2.6, -3},
                                                    {1e300, INT64_MAX}};
  for (const auto& [v, r] : rounds) EXPECT_EQ(BankersRound(v), r) << v;

  struct M {
    int a, b, c, r;
  };
  // Unlike BankersRound, halves go away from zero: 10 * 3 / 4 is 7.5 and gives 8. A zero divisor
  // or a result outside int gives -1, the same answer as the genuine -1 * 1 / 2. The product
  // itself may exceed int, as INT_MAX squared does.
  const M muls[] = {{10, 3, 4, 8},    {-10, 3, 4, -8},  {10, -3, -4, 8}, {1, 1, 2, 1},
                    {-1, 1, 2, -1},   {5, 5, 0, -1},    {INT_MAX, 2, 1, -1},
                    {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, 1, 1, INT_MIN}, {100000, 100000, 3, -1}};
  for (const auto& m : muls) EXPECT_EQ(MulDiv(m.a, m.b, m.c), m.r) << m.a << "*" << m.b << "/" << m.c;
}

TEST(DateTime, ManualClockDrivesTicksAndNow) {
  compat::ManualClock clock(EncodeDateTime(2021, 7, 9, 23, 59, 59), 0xFFFFFFFFull - 5);
  compat::ScopedClock scoped(clock);
  const DWORD before = GetTickCount();
  EXPECT_EQ(before, 0xFFFFFFFFu - 5);
  // 0xFFFFFFFA + 10 is 0x100000004, of which the 32-bit tick count keeps 4.
  clock.Advance(10);
  EXPECT_EQ(GetTickCount(), 4u);
  EXPECT_EQ(static_cast<DWORD>(GetTickCount() - before), 10u);  // elapsed survives the wrap
  // Together 1010 ms have passed since 23:59:59, which makes it 00:00:00.010 on the next day.
  clock.Advance(1000);
  EXPECT_EQ(Date(), EncodeDate(2021, 7, 10));
  SYSTEMTIME st;
  GetLocalTime(&st);
  EXPECT_EQ(st.wSecond, 0);
  EXPECT_EQ(st.wMilliseconds, 10);
}

TEST(DateTime, ScopedClockRestoresTheSystemClock) {
  const TDateTime before = Now();
  {
    // Declared ahead of the ScopedClock, the clock is destroyed after it and so outlives its use.
    // It stands still between calls to Advance, which allows the exact comparison.
    compat::ManualClock clock(100.0);
    compat::ScopedClock scoped(clock);
    EXPECT_EQ(Now(), 100.0);
  }
  EXPECT_GE(Now(), before);
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

}  // namespace
