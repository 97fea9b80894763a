/*
 * Checks Gregorian to lunar conversion and back, day numbers, solar terms and the Chinese calendar
 * texts. Two sources judge the results: ICU's Chinese calendar, compared over 1900 to 2100, and
 * fixed dates with known answers, many at borders where a rule changes. Ours and IcuChinese bring
 * both sides into one Lunar value, so that a single comparison covers year, month, day and leap
 * flag. Years before the common era are negative, with -1 directly before 1.
 */
#include "components/DxCnCalendar.h"

#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "components/DxCalendarUse.h"

namespace {

// The year is the Gregorian one in which the lunar year begins, so 2023-01-21 belongs to 2022. A
// leap month carries the number of the month it repeats and differs by the flag alone.
struct Lunar {
  int year, month, day;
  bool leap;
  bool operator==(const Lunar&) const = default;
};

// A failed conversion is reported with its date but does not stop the test; l starts zeroed so
// that the comparison after it still reads defined values.
Lunar Ours(int y, int m, int d) {
  Lunar l{};
  EXPECT_TRUE(SolarToLunar(y, m, d, l.year, l.month, l.day, l.leap)) << y << "-" << m << "-" << d;
  return l;
}

// ICU's Chinese calendar, read at noon of the Gregorian day.
class IcuChinese {
 public:
  IcuChinese() {
    UErrorCode status = U_ZERO_ERROR;
    // Both calendars take ownership of the zone they are given, so each gets its own clone of
    // ICU's shared GMT object.
    chinese_.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(),
                                                 icu::Locale("zh@calendar=chinese"), status));
    gregorian_ = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
    EXPECT_TRUE(U_SUCCESS(status));
  }
  Lunar At(int y, int m, int d) {
    UErrorCode status = U_ZERO_ERROR;
    // clear drops the fields left from the previous date, milliseconds included; noon then keeps
    // the moment half a day away from either midnight.
    gregorian_->clear();
    gregorian_->set(y, m - 1, d, 12, 0, 0);
    chinese_->setTime(gregorian_->getTime(status), status);
    // ICU counts months from 0 and its extended year runs 2637 ahead of the year used here, so
    // 4661 becomes 2024.
    Lunar l{chinese_->get(UCAL_EXTENDED_YEAR, status) - 2637, chinese_->get(UCAL_MONTH, status) + 1,
            chinese_->get(UCAL_DATE, status), chinese_->get(UCAL_IS_LEAP_MONTH, status) != 0};
    // ICU calls do nothing once status holds an error, so one check at the end covers the whole
    // chain.
    EXPECT_TRUE(U_SUCCESS(status));
    return l;
  }

 private:
  std::unique_ptr<icu::Calendar> chinese_;
  std::unique_ptr<icu::GregorianCalendar> gregorian_;
};

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

TEST(LunarConversion, AgreesWithIcuFrom1900To2100ButWhereIcuLeavesThePublishedCalendar) {
  // ICU's own astronomy puts these lunations' new moons (or leap months) on
  // the other side of midnight (or a month later) than the published
  // calendar; the program keeps the published one, e.g. 1987 闰六月 from
  // 1987-07-26, 2018 十月初一 on 2018-11-08, 春节 2027 on 2027-02-06.
  const std::set<std::tuple<int, int, int>> icuDepartures = {
      {1917, 3, 23}, {1922, 6, 25}, {1954, 2, 3},  {1955, 2, 22}, {1987, 7, 26}, {1999, 1, 17},
      {2012, 8, 17}, {2018, 11, 7}, {2027, 2, 6},  {2030, 2, 2},  {2070, 3, 12}};
  IcuChinese icu;
  std::set<std::tuple<int, int, int>> departures;
  bool inDeparture = false;
  for (int y = 1900; y <= 2100; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= CnDaysInMonth(y, m); ++d) {
        const bool differs = !(Ours(y, m, d) == icu.At(y, m, d));
        // Only the first day of a run of differing days is recorded, so 1987-07-26 stands for its
        // whole run. inDeparture lives outside the loops so that a run crossing a month or year
        // end is not entered twice.
        if (differs && !inDeparture) departures.insert({y, m, d});
        inDeparture = differs;
      }
  EXPECT_EQ(departures, icuDepartures);
}

TEST(LunarConversion, NewYearsAndLeapMonthsFollowIcuOutsideItsDepartures) {
  IcuChinese icu;
  for (int year = 1901; year <= 2100; ++year) {
    int y, m, d;
    ASSERT_TRUE(LunarToSolar(year, 1, 1, false, y, m, d)) << year;
    const bool icuDeparts = year == 1954 || year == 2027 || year == 2030;
    // The check compares two truth values, so it also fails when ICU agrees in a listed year. The
    // three years are those whose first day starts a departure listed above, such as 1954-02-03.
    EXPECT_EQ(icu.At(y, m, d) == (Lunar{year, 1, 1, false}), !icuDeparts) << year;
    EXPECT_EQ(Ours(y, m, d), (Lunar{year, 1, 1, false}));
    const int leap = CnLeapMonth(year);
    if (leap == 0) continue;
    ASSERT_TRUE(LunarToSolar(year, leap, 1, true, y, m, d)) << year;
    const bool icuLeapDeparts = year == 1917 || year == 1922 || year == 1987;
    EXPECT_EQ(icu.At(y, m, d) == (Lunar{year, leap, 1, true}), !icuLeapDeparts) << year;
  }
}

TEST(LunarConversion, TellingDates) {
  EXPECT_EQ(Ours(1900, 1, 31), (Lunar{1900, 1, 1, false}));
  EXPECT_EQ(Ours(1900, 1, 30), (Lunar{1899, 12, 30, false}));
  EXPECT_EQ(LunarFestivalName(12, 30, D(1900, 1, 30)), "除夕");
  EXPECT_EQ(Ours(2020, 5, 23), (Lunar{2020, 4, 1, true}));
  EXPECT_EQ(Ours(2023, 1, 21), (Lunar{2022, 12, 30, false}));
  EXPECT_EQ(Ours(2025, 4, 7), (Lunar{2025, 3, 10, false}));   // the published date
  EXPECT_EQ(Ours(1916, 2, 3), (Lunar{1916, 1, 1, false}));    // 春节 1916
  EXPECT_EQ(Ours(2057, 9, 28), (Lunar{2057, 8, 30, false}));
  EXPECT_EQ(Ours(1, 1, 1).year, -1);                           // 1 BC, no year 0
  int y, m, d;
  EXPECT_TRUE(LunarToSolar(2025, 6, 1, true, y, m, d));
  EXPECT_EQ(std::make_tuple(y, m, d), std::make_tuple(2025, 7, 25));
  EXPECT_FALSE(LunarToSolar(2025, 5, 1, true, y, m, d));  // 2025 doubles the sixth month only
}

TEST(LunarConversion, FailsOutsideItsYearsAndOnDaysThatNeverWere) {
  int ly, lm, ld;
  bool leap;
  EXPECT_FALSE(SolarToLunar(-850, 6, 1, ly, lm, ld, leap));
  EXPECT_FALSE(SolarToLunar(2101, 1, 1, ly, lm, ld, leap));
  EXPECT_FALSE(SolarToLunar(0, 6, 1, ly, lm, ld, leap));
  EXPECT_FALSE(SolarToLunar(1582, 10, 10, ly, lm, ld, leap));
  EXPECT_TRUE(SolarToLunar(-849, 6, 1, ly, lm, ld, leap));
  EXPECT_TRUE(SolarToLunar(2100, 12, 31, ly, lm, ld, leap));

  TDxCalendarInfo info;
  FillCalendarInfo(info, D(2024, 2, 10));
  // 2101 is past the last year, and the failed call leaves the fields checked below as the first
  // call set them.
  FillCalendarInfo(info, D(2101, 3, 1));
  EXPECT_EQ(info.LunarYear, 2024);
  EXPECT_EQ(info.LunarDayText, "初一");
}

TEST(DayNumbers, RunOnAcrossTheYearWithoutZeroAndTheCalendarChange) {
  EXPECT_EQ(CnDayNumber(1899, 12, 31), 693595);
  EXPECT_EQ(CnDayNumber(1, 1, 1) - CnDayNumber(-1, 12, 31), 1);
  EXPECT_EQ(CnDayNumber(-1, 1, 1) - CnDayNumber(-2, 1, 1), 365);
  EXPECT_EQ(CnDayNumber(1, 1, 1) - CnDayNumber(-1, 1, 1), 366);  // 1 BC is a Julian leap year
  EXPECT_EQ(CnDayNumber(1582, 10, 15) - CnDayNumber(1582, 10, 4), 1);
  for (int d = 5; d <= 14; ++d) EXPECT_EQ(CnDayNumber(1582, 10, d), 0);
  // 1500 is a leap year by the Julian rule of every fourth year, 1700 is not by the Gregorian rule
  // for centuries. With no year 0, -5 lies four years before -1, so both are leap.
  EXPECT_TRUE(CnIsLeapYear(1500));
  EXPECT_FALSE(CnIsLeapYear(1700));
  EXPECT_TRUE(CnIsLeapYear(-5));
  for (int n : {CnDayNumber(-849, 1, 1), CnDayNumber(-1, 12, 31), CnDayNumber(1, 1, 1),
                CnDayNumber(1582, 10, 4), CnDayNumber(1582, 10, 15), CnDayNumber(2100, 12, 31)}) {
    int y, m, d;
    CnDateOfDayNumber(n, y, m, d);
    EXPECT_EQ(CnDayNumber(y, m, d), n);
  }
}

TEST(LunarTables, TellingRows) {
  auto leapText = [](int from, int to) {
    std::string text;
    // One character per year: 0 for no leap month, a to c for 10 to 12. So 400206 reads as month 4
    // in 2020, 2 in 2023 and 6 in 2025.
    for (int y = from; y <= to; ++y) text += "0123456789abc"[CnLeapMonth(y)];
    return text;
  };
  EXPECT_EQ(leapText(-849, -845), "0c008");
  EXPECT_EQ(leapText(1900, 1904), "80050");
  EXPECT_EQ(leapText(2020, 2025), "400206");
  for (auto [year, count] : {std::pair{-1, 311}, {1, 311}, {2, 312}, {1900, 1011}, {2000, 1047}, {2100, 1084}})
    EXPECT_EQ(CnLeapCount(year), count) << year;
}

TEST(SolarTerms, DatesAndNames) {
  struct Case {
    int year, term, month, day;
  };
  // Terms run from 0 to 23 through the Gregorian year, two a month, so term 11 falls in month 11 /
  // 2 + 1 = 6.
  for (const Case& c : {Case{2024, 0, 1, 6}, {2024, 2, 2, 4}, {2024, 6, 4, 4}, {2024, 11, 6, 21},
                        {2024, 23, 12, 21}, {2000, 5, 3, 20}, {1900, 2, 2, 4}}) {
    int m, d, h, mi;
    ASSERT_TRUE(SolarTermDate(c.year, c.term, m, d, h, mi));
    EXPECT_EQ(std::make_pair(m, d), std::make_pair(c.month, c.day)) << c.year << " term " << c.term;
    EXPECT_TRUE(h >= 0 && h < 24 && mi >= 0 && mi < 60);
  }
  int m, d, h, mi;
  ASSERT_TRUE(SolarTermDate(2024, 0, m, d, h, mi));
  EXPECT_EQ(h, 4);  // 小寒 2024 came at 04:49 Beijing time
  EXPECT_FALSE(SolarTermDate(2024, 24, m, d, h, mi));
  EXPECT_FALSE(SolarTermDate(2024, -1, m, d, h, mi));
  EXPECT_EQ(SolarTermName(D(2024, 12, 21)), "冬至");
  EXPECT_EQ(SolarTermName(D(2024, 2, 4)), "立春");
  EXPECT_EQ(SolarTermName(D(2024, 1, 6)), "小寒");
  EXPECT_EQ(SolarTermName(D(2024, 2, 5)), "");
}

TEST(CalendarTexts, StemBranchZodiacAndStarSign) {
  EXPECT_EQ(GanZhiName(DayGanZhiIndex(2000, 1, 1)), "戊午");
  EXPECT_EQ(GanZhiName(DayGanZhiIndex(1582, 10, 15)), GanZhiName(DayGanZhiIndex(1582, 10, 4) + 1));
  EXPECT_EQ(GanZhiName(DayGanZhiIndex(1, 1, 1)), GanZhiName(DayGanZhiIndex(-1, 12, 31) + 1));
  EXPECT_EQ(GanZhiName(YearGanZhiIndex(2024, 3, 1)), "甲辰");
  EXPECT_EQ(GanZhiName(YearGanZhiIndex(2024, 2, 3)), "癸卯");  // before 立春
  EXPECT_EQ(GanZhiName(MonthGanZhiIndex(2024, 3, 1)), "丙寅");
  // The month changes at a solar term, not on the 1st: 小寒 fell on 2024-01-06, so 3 January still
  // has the stem and branch of the month before.
  EXPECT_EQ(GanZhiName(MonthGanZhiIndex(2024, 1, 20)), "乙丑");
  EXPECT_EQ(GanZhiName(MonthGanZhiIndex(2024, 1, 3)), "甲子");  // before 小寒
  EXPECT_EQ(GanZhiName(MonthGanZhiIndex(2024, 12, 10)), "丙子");
  EXPECT_EQ(ZodiacName(2024), "龙");
  EXPECT_EQ(ZodiacName(-1), "猴");
  struct Sign {
    int month, day;
    const char* name;
  };
  for (const Sign& s : {Sign{3, 20, "双鱼"}, {3, 21, "白羊"}, {1, 19, "摩羯"}, {1, 20, "宝瓶"},
                        {12, 21, "射手"}, {12, 22, "摩羯"}, {9, 23, "天秤"}})
    EXPECT_EQ(StarSignName(s.month, s.day), s.name) << s.month << "-" << s.day;
  struct DayText {
    int day;
    const char* text;
  };
  for (const DayText& t : {DayText{1, "初一"}, {10, "初十"}, {11, "十一"}, {20, "二十"}, {21, "廿一"}, {30, "三十"}})
    EXPECT_EQ(LunarDayText(t.day), t.text);
  EXPECT_EQ(LunarMonthText(11, false), "冬月");
  EXPECT_EQ(LunarMonthText(4, true), "闰四");
}

TEST(CalendarTexts, Festivals) {
  struct Case {
    TDateTime date;
    const char* festival;
  };
  // Moving feasts are tried on the right weekday of a wrong week too: 5 May 2024 is the first
  // Sunday and 12 May the second; 21 November is the third Thursday and 28 November the fourth.
  for (const Case& c : {Case{D(2024, 12, 25), "圣诞节"}, {D(2024, 5, 12), "母亲节"}, {D(2024, 5, 5), ""},
                        {D(2024, 6, 16), "父亲节"}, {D(2024, 11, 28), "感恩节"}, {D(2024, 11, 21), ""},
                        {D(2024, 10, 6), "老人节"}, {D(2024, 1, 1), "元旦节"}}) {
    int y, m, d;
    DecodeDate(c.date, y, m, d);
    EXPECT_EQ(FestivalName(d, c.date), c.festival) << m << "-" << d;
  }
  EXPECT_EQ(ObservanceName(12, 24), "平安夜");
  EXPECT_EQ(ObservanceName(3, 12), "植树节");
  EXPECT_EQ(ObservanceName(1, 1), "");
  EXPECT_EQ(LunarFestivalName(1, 1, D(2024, 2, 10)), "春节");
  EXPECT_EQ(LunarFestivalName(8, 15, D(2024, 9, 17)), "中秋节");
  EXPECT_EQ(LunarFestivalName(12, 29, D(2025, 1, 28)), "除夕");  // a short twelfth month
  // The lunar year 2024 began on 10 February, so this twelfth month had a 30th and its 29th is not
  // the eve. The date argument tells the two cases apart.
  EXPECT_EQ(LunarFestivalName(12, 29, D(2024, 2, 8)), "");
}

TEST(CalendarTexts, EraOfTheYear) {
  EXPECT_EQ(GetEraText(1900), "[清]德宗 爱新觉罗载湉 光绪26年");
  EXPECT_EQ(GetEraText(1911), "[近、现代]中华民国  民国元年");
  EXPECT_EQ(GetEraText(1909), "[清] 爱新觉罗溥仪 宣统元年");
  EXPECT_EQ(GetEraText(1948), "[近、现代]中华民国  民国38年");
  EXPECT_EQ(GetEraText(1368), "[明]太祖 朱元璋 洪武元年");
  // An era's first year counts as 1 and is written 元年, so 咸平, begun in 998, gives 1000 - 998 + 1 =
  // 3.
  EXPECT_EQ(GetEraText(1000), "[北宋]真宗 赵恒 咸平3年");
  EXPECT_EQ(GetEraText(1279), "[元]世祖 忽必烈 至元16年");
  EXPECT_EQ(GetEraText(959), "");  // before the first row
  EXPECT_EQ(GetEraText(1949), "");
  EXPECT_EQ(GetEraText(2024), "");
}

TEST(CalendarInfo, FillsEveryTextOfADay) {
  TDxCalendarInfo info;
  FillCalendarInfo(info, D(2024, 2, 10));
  EXPECT_EQ(info.LunarYear, 2024);
  EXPECT_EQ(info.LunarMonth, 1);
  EXPECT_EQ(info.LunarYearText, "2024");
  EXPECT_EQ(info.LunarMonthText, "正月");
  EXPECT_EQ(info.LunarDayText, "初一");
  EXPECT_EQ(info.YearGanZhi, "甲辰");
  EXPECT_EQ(info.MonthGanZhi, "丙寅");
  EXPECT_EQ(info.DayGanZhi, "甲辰");
  EXPECT_EQ(info.ZodiacText, "龙");
  EXPECT_EQ(info.ConstellationText, "宝瓶");
  EXPECT_EQ(info.LunarFestivalText, "春节");
  EXPECT_EQ(info.FestivalText, "");
  EXPECT_EQ(info.EraText, "");
}

TEST(CalendarInfo, LeapMonthCarriesNoFeastOfTheMonthItRepeats) {
  TDxCalendarInfo info;
  FillCalendarInfo(info, D(2009, 5, 28));  // 端午节
  EXPECT_EQ(info.LunarFestivalText, "端午节");
  // The same info is filled again, so the festival text of the first date must be cleared, not
  // just left unset.
  FillCalendarInfo(info, D(2009, 6, 27));  // 闰五月初五
  EXPECT_EQ(info.LunarMonthText, "闰五");
  EXPECT_EQ(info.LunarDayText, "初五");
  EXPECT_EQ(info.LunarFestivalText, "");
}

}  // namespace
