/*
 * Computes the lunar date, stem-branch names and feasts of a day from astronomical series and
 * constant tables. Day numbers are the common scale: LunarDayOf looks on it for the new moon
 * before a date, and LunarMonthOf needs that lunar day to count months from a fixed start, less
 * the leap months. LunarToSolar inverts this by bisection over day numbers, and SolarToLunar calls
 * it to find lunar new year and so settle the lunar year. Stem-branch years and months turn at
 * solar terms instead. The parsed era rows are the only state kept between calls.
 */
#include "components/DxCnCalendar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <vector>

namespace {

#include "components/data/LunarTables.inc"

constexpr std::array<const char*, 10> kStems = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸"};
constexpr std::array<const char*, 12> kBranches = {"子", "丑", "寅", "卯", "辰", "巳",
                                                   "午", "未", "申", "酉", "戌", "亥"};
constexpr std::array<const char*, 12> kAnimals = {"鼠", "牛", "虎", "兔", "龙", "蛇",
                                                  "马", "羊", "猴", "鸡", "狗", "猪"};
constexpr std::array<const char*, 12> kStarSigns = {"白羊", "金牛", "双子", "巨蟹", "狮子", "处女",
                                                    "天秤", "天蝎", "射手", "摩羯", "宝瓶", "双鱼"};
// Starts at 立春, while SolarTermDate counts from 小寒, so a term number becomes an index here by
// adding 22 modulo 24.
constexpr std::array<const char*, 24> kSolarTerms = {
    "立春", "雨水", "惊蛰", "春分", "清明", "谷雨", "立夏", "小满", "芒种", "夏至", "小暑", "大暑",
    "立秋", "处暑", "白露", "秋分", "寒露", "霜降", "立冬", "小雪", "大雪", "冬至", "小寒", "大寒"};
constexpr std::array<const char*, 10> kDayDigits = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};
// The first four are prefixes by tens digit; the last two serve the round days 20 and 30, which
// are written 二十 and 三十.
constexpr std::array<const char*, 6> kDayTens = {"初", "十", "廿", "卅", "二", "三"};
constexpr std::array<const char*, 12> kLunarMonthNames = {"正", "二", "三", "四", "五", "六",
                                                          "七", "八", "九", "十", "冬", "腊"};
// month x 100 + day on which each sign begins, from 宝瓶 on.
constexpr std::array<int, 12> kStarSignStarts = {120, 219, 321, 421, 521, 622, 723, 823, 923, 1023, 1123, 1222};

constexpr double kPi = 3.14159265358979323846;
constexpr double kSynodicMonth = 29.530588;
constexpr int kGregorianStart = 577736;  // day number of 1582-10-15

// Lunations whose new moon the mean-moon formula puts on the other side of
// midnight from the published calendar: the lunar day moves by one there.
struct DayCorrection {
  // Both ends are inclusive and compared within one Gregorian year, so a range cannot run over 31
  // December.
  int year, from, to, delta;  // from and to: month x 100 + day
};
constexpr DayCorrection kDayCorrections[] = {
    {1914, 1117, 1216, +1}, {1916, 203, 303, +1},    {1920, 1110, 1209, +1},
    {1924, 305, 403, +1},   {2018, 1107, 1206, -1}, {2057, 928, 1027, -1},
};

// Rounds down where integer division would round towards zero: -1 over 4 gives -1, which the leap
// days of years before 1 need.
int FloorDiv(int a, int b) { return static_cast<int>(std::floor(static_cast<double>(a) / b)); }
// Stays in 0..b-1 for a negative a too, so the result can index a table: Mod(-4, 60) is 56.
int Mod(int a, int b) { return ((a % b) + b) % b; }
double Frac(double x) { return x - std::trunc(x); }
int B(bool condition) { return condition ? 1 : 0; }

// Years counted with a year 0 (1 BC), so that year lengths follow on.
int AstronomicalYear(int year) { return year < 0 ? year + 1 : year; }
int HistoricalYear(int astronomical) { return astronomical <= 0 ? astronomical - 1 : astronomical; }
int PreviousYear(int year) { return year == 1 ? -1 : year - 1; }
int NextYear(int year) { return year == -1 ? 1 : year + 1; }

// Day number of 1 January of an astronomical year.
int YearStart(int astronomical) {
  // Counts whole years before this one. 1582 takes the Julian branch because it began under that
  // calendar; its ten missing days are taken off in CnDayNumber, not here.
  const int y = astronomical - 1;
  if (astronomical <= 1582) return y * 365 + FloorDiv(y, 4) - 2 + 1;
  return y * 365 + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) + 1;
}

bool IsDroppedDay(int year, int month, int day) { return year == 1582 && month == 10 && day >= 5 && day <= 14; }

bool IsValidDate(int year, int month, int day) {
  return year != 0 && month >= 1 && month <= 12 && day >= 1 && day <= CnDaysInMonth(year, month) &&
         !IsDroppedDay(year, month, day);
}

// Reads one character per year: digits stand for themselves, a to c for months 10 to 12. The size
// less one keeps the string's terminator out of range.
int LeapMonthAt(int year) {
  const int index = year - kLunarFirstYear;
  if (index < 0 || index >= static_cast<int>(sizeof(kLeapMonths) - 1)) return 0;
  const char c = kLeapMonths[index];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'c') return c - 'a' + 10;
  return 0;  // an unknown mark reads as -1, and a negative leap month as none
}

int LeapCountAt(int year) {
  // This table has no place for year 0, unlike the indexing of kLeapMonths: year -1 reads entry
  // 848 and year 1 reads entry 849.
  const int index = year < 0 ? year - kLunarFirstYear : year - kLunarFirstYear - 1;
  if (index < 0 || index >= static_cast<int>(std::size(kLeapCounts))) return 0;
  return kLeapCounts[index];
}

// The solar term x (1 = 小寒 .. 24 = 冬至, 25 = next year's 小寒) as a day
// of the year (1 = 1 January), the fraction being the Beijing time of day.
double SolarTermDayOfYear(int year, int x) {
  // The series needs years without a gap, hence the astronomical year. Terms lie 15.218427 days
  // apart on average and the sines shift each from its mean place; taking off YearStart turns the
  // running count into a day of the year that compares directly with CnDayOfYear.
  const double y = AstronomicalYear(year);
  const double e = 0.0003 * y - 0.372781384 - 0.2617913325 * x;
  const double m = y - 100;
  return (365.2423112 - 6.4e-14 * m * m - 3.047e-8 * m) * y + 15.218427 * x + 1721050.71301 +
         (1.945 * std::sin(e) - 0.01206 * std::sin(2 * e)) * (1.048994 - 2.583e-5 * y) -
         0.0018 * std::sin(2.313908653 * y - 0.439822951 - 3.0443 * x) - (YearStart(static_cast<int>(y)) - 1) -
         1721425;
}

// 1-based day of the year on which solar term x falls.
int SolarTermDay(int year, int x) { return static_cast<int>(std::floor(SolarTermDayOfYear(year, x))); }

// Finds the one index whose remainder by 10 is stem and by 12 is branch. Both must be even or both
// odd, as no other pairs occur: stem 0 with branch 10 gives -50, which wraps to 10.
int GanZhiOf(int stem, int branch) { return Mod(6 * stem - 5 * branch, 60); }

// The default comparison follows the order of the fields, so a leap month sorts after the plain
// month of the same number. LunarToSolar's bisection depends on this order.
struct LunarKey {
  int year, month, leap, day;
  auto operator<=>(const LunarKey&) const = default;
};

// The lunar month and day of a date without deciding its lunar year.
bool LunarMonthAndDay(int year, int month, int day, int& lunarMonth, int& lunarDay, bool& leap) {
  if (year < kLunarFirstYear || year > kLunarLastYear || !IsValidDate(year, month, day)) return false;
  // The lunar day comes first because LunarMonthOf subtracts it to get back to the start of the
  // month.
  lunarDay = LunarDayOf(year, month, day);
  lunarMonth = LunarMonthOf(year, month, day, lunarDay, LeapCountAt(year), LeapMonthAt(PreviousYear(year)),
                            LeapMonthAt(year), leap);
  return true;
}

// The lunar year of a lunar month lying in a Gregorian month is the one that
// puts the two closest together: lunar twelfth month in January belongs to
// the year before.
int LunarYearNear(int year, int month, int lunarMonth) {
  if (month <= 6 && lunarMonth > month + 6) return PreviousYear(year);
  // The opposite case: lunar month 1 met in December has 1 + 6 < 12 and counts to the next year.
  if (month > 6 && lunarMonth + 6 < month) return NextYear(year);
  return year;
}

// Takes the year from LunarYearNear rather than from SolarToLunar, which itself calls LunarToSolar
// and would recurse back here. Fails outside the years of the tables.
bool KeyOfDayNumber(int dayNumber, LunarKey& key) {
  int y, m, d, lm, ld;
  bool leap;
  CnDateOfDayNumber(dayNumber, y, m, d);
  if (!LunarMonthAndDay(y, m, d, lm, ld, leap)) return false;
  key = {LunarYearNear(y, m, lm), lm, leap ? 1 : 0, ld};
  return true;
}

struct EraRow {
  int start = 0;
  std::string dynasty, title, personalName, era;
};

std::vector<EraRow> ParseEraRows() {
  std::vector<EraRow> rows;
  for (const char* line : kEraRows) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    // getline yields no field after a final comma, so a row whose seventh field is empty counts as
    // short and is skipped too.
    if (fields.size() < 7) continue;
    rows.push_back({std::stoi(fields[0]), fields[3], fields[4], fields[5], fields[6]});
  }
  return rows;
}

}  // namespace

int CnLeapMonth(int year) { return LeapMonthAt(year); }
int CnLeapCount(int year) { return LeapCountAt(year); }

bool CnIsLeapYear(int year) {
  const int y = AstronomicalYear(year);
  // 1582 and earlier follow the Julian rule of every fourth year. Years before 1 are tested by
  // astronomical number, so -1 and -5 are leap years.
  if (year <= 1582) return Mod(y, 4) == 0;
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// October 1582 keeps its 31 days here; the day number functions make up for the dropped ones.
int CnDaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && CnIsLeapYear(year) ? 29 : kLengths[month - 1];
}

// Adds up month lengths without checking the date. 15 October 1582 therefore gives 288, with the
// dropped days still counted.
int CnDayOfYear(int year, int month, int day) {
  int days = day;
  for (int m = 1; m < month; ++m) days += CnDaysInMonth(year, m);
  return days;
}

int CnDayNumber(int year, int month, int day) {
  if (year == 0 || IsDroppedDay(year, month, day)) return 0;
  int n = YearStart(AstronomicalYear(year)) + CnDayOfYear(year, month, day) - 1;
  // Closes the gap of 1582: 15 October is 577459 + 288 - 1 - 10 = 577736, directly after 577735
  // for 4 October.
  if (year == 1582 && month >= 10 && (month > 10 || day >= 15)) n -= 10;
  return n;
}

void CnDateOfDayNumber(int dayNumber, int& year, int& month, int& day) {
  // Only an estimate, since the mean Gregorian year does not fit Julian dates; the two loops below
  // move it to the year that really holds the day.
  int y = static_cast<int>(std::floor((dayNumber - 1) / 365.2425)) + 1;
  while (YearStart(y) > dayNumber) --y;
  while (YearStart(y + 1) <= dayNumber) ++y;
  year = HistoricalYear(y);
  int offset = dayNumber - YearStart(y);
  // Puts back the ten days CnDayNumber took off, so that the month loop can use full month
  // lengths.
  if (year == 1582 && dayNumber >= kGregorianStart) offset += 10;
  month = 1;
  while (offset >= CnDaysInMonth(year, month)) offset -= CnDaysInMonth(year, month++);
  day = offset + 1;
}

int LunarDayOf(int year, int month, int day) {
  const int dayNumber = CnDayNumber(year, month, day);
  if (dayNumber == 0) return 0;
  const double y = AstronomicalYear(year);
  // Whole lunations from 1900 to about the start of the year. The loop then tries the new moons
  // from one before to thirteen after, enough to cover every day of the year.
  const double k = std::floor((y - 1900) * 12.3685);
  const double t = (y - 1899.5) / 100;
  const double t2 = t * t, t3 = t2 * t;
  int lunarDay = 0;
  // Integer steps are new moons (the full moons between them only ever
  // served eclipse reports).
  for (int n = -1; n <= 13; ++n) {
    const double sunAnomaly = 6.269645043 + 2 * kPi * Frac(0.08084821133 * k) + 0.507984293 * n -
                              5.811946409e-7 * t2 - 6.056292504e-8 * t3;
    const double moonAnomaly = 5.3411490794 + 2 * kPi * Frac(0.07171366128 * k) + 6.733775530 * n +
                               1.872843007e-4 * t2 + 2.157226955e-7 * t3;
    const double latitude = 0.3716922988 + 2 * kPi * Frac(0.08519585128 * k) + 6.818486628 * n -
                            2.884680188e-5 * t2 - 4.171336912e-8 * t3;
    // The moment of new moon number k + n on the day number scale: an even step of 29.530588680
    // days plus sine terms for the uneven motion of sun and moon. Its floor is the first day of
    // the lunar month.
    const double phase = 693595 + 29.530588680 * (k + n) + 0.75933 - 0.0002172 * t2 - 0.000000155 * t3 -
                         0.000837 * t + 1.0 / 3 + 0.5 + (0.1734 - 0.000393 * t) * std::sin(sunAnomaly) +
                         0.0021 * std::sin(2 * sunAnomaly) - 0.4068 * std::sin(moonAnomaly) +
                         0.0161 * std::sin(2 * moonAnomaly) + 0.0104 * std::sin(2 * latitude) -
                         0.0074 * std::sin(sunAnomaly - moonAnomaly) - 0.0051 * std::sin(sunAnomaly + moonAnomaly);
    const int age = dayNumber - static_cast<int>(std::floor(phase));
    // A later new moon overwrites an earlier one. After a month of 29 days the next first day has
    // age 29 by the old moon and 0 by the new one, and must come out as day 1.
    if (age >= 0 && age <= 29) lunarDay = age + 1;
  }
  for (const DayCorrection& c : kDayCorrections) {
    if (year != c.year || month * 100 + day < c.from || month * 100 + day > c.to) continue;
    // Steps one day with wrapping at the ends: 30 moves on to 1, and 1 moves back to 30, as when
    // 2018-11-07 comes out as day 1.
    lunarDay = c.delta > 0 ? lunarDay % 30 + 1 : (lunarDay == 1 ? 30 : lunarDay - 1);
  }
  return lunarDay;
}

int LunarMonthOf(int year, int month, int day, int lunarDay, int leapCount, int leapMonthBefore, int leapMonthThis,
                 bool& leap) {
  const int y = year;
  // Subtracting the lunar day leads back to the start of the month, so the quotient lies near a
  // whole number and rounding absorbs the uneven month lengths. The two year tests together add 1
  // for 238 to 240 only.
  const int lunation =
      static_cast<int>(BankersRound((CnDayNumber(year, month, day) - CnDayNumber(-849, 1, 21) - lunarDay) /
                                    kSynodicMonth)) +
      B(y <= 240) - B(y < 238) - leapCount;
  // Months named from another starting point in the eras that used one.
  const int v = Mod(lunation + B(y < 24) - B(y < 9) + B(y < -254) + 2 * B(y < -255) - B(y >= -721) - 2, 12) + 1;
  // In a year with a leap month, v runs one behind until that month is past, and next is then the
  // right name. With leap month 4, v 3 means month 4, v 4 the leap month 4, and v 5 month 5.
  const int next = v % 12 + 1;
  leap = false;
  // A lunar day greater than the January day means that the month began in the old year, so last
  // year's leap month may still be running.
  if (v == leapMonthBefore && month == 1 && lunarDay > day) {
    leap = true;
    return v;
  }
  const int w = leapMonthThis;
  if (v == w) {
    // A match this early is taken as last year's month of that number, still ahead of this year's
    // leap month: with w 11, a January v of 11 gives 12.
    if ((month == 1 || month == 2) && w != 12) return next;
    leap = true;
    return v;
  }
  // The second test catches the first months of the year, where v still carries a high number from
  // last year: January with v 11 and w 4 gives 12.
  if (v < w || (month < v && w > 0)) return next;
  return v;
}

bool SolarToLunar(int year, int month, int day, int& lunarYear, int& lunarMonth, int& lunarDay, bool& leap) {
  // Results go to locals first, so the caller's variables stay untouched on failure.
  int lm, ld;
  bool isLeap;
  if (!LunarMonthAndDay(year, month, day, lm, ld, isLeap)) return false;
  int newYearY, newYearM, newYearD;
  // The Gregorian year stands unless the date falls before that year's lunar new year, or when no
  // new year's day can be found.
  int ly = year;
  if (LunarToSolar(year, 1, 1, false, newYearY, newYearM, newYearD) &&
      CnDayNumber(year, month, day) < CnDayNumber(newYearY, newYearM, newYearD))
    ly = PreviousYear(year);
  lunarYear = ly;
  lunarMonth = lm;
  lunarDay = ld;
  leap = isLeap;
  return true;
}

bool SolarToLunarDate(TDateTime date, int& lunarYear, int& lunarMonth, int& lunarDay, bool& leap) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  return SolarToLunar(y, m, d, lunarYear, lunarMonth, lunarDay, leap);
}

bool LunarToSolar(int lunarYear, int lunarMonth, int lunarDay, bool leap, int& year, int& month, int& day) {
  if (lunarYear < kLunarFirstYear || lunarYear > kLunarLastYear || lunarYear == 0) return false;
  if (lunarMonth < 1 || lunarMonth > 12 || lunarDay < 1 || lunarDay > 30) return false;
  // A leap month is accepted only if the table doubles exactly that month in that year.
  if (leap && LeapMonthAt(lunarYear) != lunarMonth) return false;
  const LunarKey target{lunarYear, lunarMonth, leap ? 1 : 0, lunarDay};
  // The first day at or after the target, by bisection over the days from
  // 1 January of the lunar year to the end of the next (kept in range).
  int low = CnDayNumber(lunarYear, 1, 1);
  // Capped because days past the last table year have no key. A date of lunar 2100 that falls in
  // 2101 is therefore not found.
  int high = CnDayNumber(std::min(NextYear(lunarYear), kLunarLastYear), 12, 31);
  LunarKey key{};
  for (int step = 0; step < 100 && low < high; ++step) {
    const int middle = low + (high - low) / 2;
    if (!KeyOfDayNumber(middle, key)) return false;
    if (key < target)
      low = middle + 1;
    else
      high = middle;
  }
  // The key is computed again because the last one probed may belong to another day. Day 30 of a
  // month with 29 days ends on the first of the next month and fails the comparison here.
  if (!KeyOfDayNumber(low, key) || !(key == target)) return false;
  CnDateOfDayNumber(low, year, month, day);
  return true;
}

bool SolarTermDate(int year, int term, int& month, int& day, int& hour, int& minute) {
  if (term < 0 || term > 23) return false;
  const double when = SolarTermDayOfYear(year, term + 1);
  int offset = static_cast<int>(std::floor(when)) - 1;
  int minutes = static_cast<int>(std::lround((when - std::floor(when)) * 24 * 60));
  // Rounding can reach 24:00, which would belong to the next day; it is held at 23:59 so that day
  // and time agree.
  if (minutes >= 24 * 60) minutes = 24 * 60 - 1;
  month = 1;
  while (month < 12 && offset >= CnDaysInMonth(year, month)) offset -= CnDaysInMonth(year, month++);
  day = offset + 1;
  hour = minutes / 60;
  minute = minutes % 60;
  return true;
}

std::string SolarTermText(int index) { return kSolarTerms[Mod(index, 24)]; }

std::string SolarTermName(TDateTime date) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  // Tries the two terms numbered for this month, 0 and 1 for January, and compares month and day
  // with the computed date. The text index is the term number plus 22, wrapped in SolarTermText.
  for (int i = 0; i < 2; ++i) {
    int tm, td, h, mi;
    if (SolarTermDate(y, 2 * m - 2 + i, tm, td, h, mi) && tm == m && td == d)
      return SolarTermText(2 * m + 20 + i);
  }
  return {};
}

std::string FestivalName(int dayOfMonth, TDateTime date) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  const int weekday = DayOfWeek(date);  // 1 = Sunday
  // Days 1 to 7 are week 1 and 8 to 14 week 2, so the second Sunday of May is the Sunday in week
  // 2. dayOfMonth must be the day of date, as month and weekday come from date.
  const int week = (dayOfMonth - 1) / 7 + 1;
  auto nth = [&](int month, int n, int wd) { return m == month && week == n && weekday == wd; };
  auto on = [&](int month, int day) { return m == month && dayOfMonth == day; };
  struct Rule {
    bool matches;
    const char* text;
  };
  const Rule rules[] = {
      {on(1, 1), "元旦节"},   {on(2, 14), "情人节"},   {on(3, 8), "妇女节"},    {on(4, 1), "愚人节"},
      {on(5, 1), "劳动节"},   {on(5, 4), "青年节"},    {nth(5, 2, 1), "母亲节"}, {on(6, 1), "儿童节"},
      {nth(6, 3, 1), "父亲节"}, {on(7, 1), "建党节"}, {on(8, 1), "建军节"},    {on(9, 10), "教师节"},
      {on(10, 1), "国庆节"},  {on(10, 6), "老人节"},   {on(10, 31), "万圣节"},  {on(11, 8), "记者日"},
      {nth(11, 4, 5), "感恩节"}, {on(12, 25), "圣诞节"},
  };
  std::string text;
  // The last match would win, but no two rules can meet on one day, so their order does not
  // matter.
  for (const Rule& rule : rules)
    if (rule.matches) text = rule.text;
  return text;
}

std::string ObservanceName(int month, int day) {
  struct Day {
    int monthDay;
    const char* text;
  };
  static constexpr Day kDays[] = {
      {202, "湿地日"},  {210, "气象节"},  {303, "爱耳日"},  {312, "植树节"},  {314, "警察日"},  {315, "消费节"},
      {321, "森林日"},  {322, "水日"},    {323, "气象日"},  {407, "卫生日"},  {422, "地球日"},  {508, "红十字"},
      {512, "护士节"},  {515, "家庭日"},  {517, "电信日"},  {518, "博物馆"},  {519, "助残日"},  {523, "牛奶日"},
      {531, "无烟日"},  {605, "环境日"},  {606, "爱眼日"},  {623, "体育日"},  {625, "土地日"},  {626, "反毒品"},
      {711, "人口日"},  {908, "扫盲日"},  {917, "和平日"},  {920, "爱牙日"},  {922, "聋人节"},  {927, "旅游日"},
      {1004, "动物日"}, {1006, "老人节"}, {1007, "住房日"}, {1009, "邮政日"}, {1015, "盲人节"}, {1016, "粮食日"},
      {1108, "记者日"}, {1109, "消防日"}, {1117, "大学生"}, {1209, "足球日"}, {1224, "平安夜"},
  };
  for (const Day& d : kDays)
    if (d.monthDay == month * 100 + day) return d.text;
  return {};
}

std::string LunarFestivalName(int lunarMonth, int lunarDay, TDateTime date) {
  struct Day {
    int monthDay;
    const char* text;
  };
  static constexpr Day kDays[] = {{101, "春节"},   {115, "元宵节"}, {505, "端午节"}, {707, "七夕节"},
                                  {815, "中秋节"}, {909, "重阳节"}, {1208, "腊八节"}};
  for (const Day& d : kDays)
    if (d.monthDay == lunarMonth * 100 + lunarDay) return d.text;
  // The twelfth month may end on day 29 or 30, so the eve is recognised by the next day being the
  // first of month 1. This is the only use of date.
  if (lunarMonth == 12) {
    int ly, lm, ld;
    bool leap;
    if (SolarToLunarDate(date + 1, ly, lm, ld, leap) && lm == 1 && ld == 1 && !leap) return "除夕";
  }
  return {};
}

std::string GetEraText(int year) {
  // Parsed on the first call and shared by later ones.
  static const std::vector<EraRow> rows = ParseEraRows();
  if (year < -2069 || year >= 1949) return {};
  // The last row only closes the one before it.
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    // Takes the first row that starts in or before year and whose follower starts after it.
    if (rows[i].start > year || rows[i + 1].start <= year) continue;
    const EraRow& r = rows[i];
    // The first year of an era is written 元 instead of 1: a row starting in 1736 gives 元年 for 1736
    // and 5年 for 1740.
    const std::string number = year == r.start ? "元" : std::to_string(year - r.start + 1);
    return "[" + r.dynasty + "]" + r.title + " " + r.personalName + " " + r.era + number + "年";
  }
  return {};
}

int YearGanZhiIndex(int year, int month, int day) {
  int y = year;
  // Term 3 is 立春; days before it still belong to the previous stem-branch year.
  if (CnDayOfYear(year, month, day) < SolarTermDay(year, 3)) y = PreviousYear(y);
  // The shift differs by one because there is no year 0: -1 gives 56 and 1 gives 57. Year 2024
  // gives 40, 甲辰.
  return y <= 0 ? Mod(y - 3, 60) : Mod(y - 4, 60);
}

int MonthGanZhiIndex(int year, int month, int day) {
  const int b = CnDayOfYear(year, month, day);
  int solarMonth = 1;
  if (b < SolarTermDay(year, 3)) {
    // Before 立春 the months of the old year run on: the eleventh until 小寒, the twelfth after it.
    solarMonth = b < SolarTermDay(year, 1) ? 11 : 12;
  } else {
    for (int i = 1; i <= 12; ++i)
      if (b >= SolarTermDay(year, 2 * i + 1)) solarMonth = i;
  }
  // Uses the stem-branch year, already set back before 立春, so months 11 and 12 there count from
  // the old year's stem. For 2024-03-15 the year stem 0 gives first stem 2; the second month then
  // has stem 3 and branch 3, which is 丁卯.
  const int yearStem = YearGanZhiIndex(year, month, day) % 10;
  const int firstStem = (yearStem % 5 * 2 + 2) % 10;
  return GanZhiOf((firstStem + (solarMonth - 1)) % 10, (solarMonth + 1) % 12);
}

int DayGanZhiIndex(int year, int month, int day) {
  const int y = year;
  const int doy = CnDayOfYear(year, month, day);
  long long count;
  if (y < 0) {
    // Division towards zero by -4 counts leap days backwards, so that the last day of year -1
    // gives 0 and the first day of year 1 gives 1.
    count = 365LL * y + doy + (3 - y) / -4;
  } else {
    count = 365LL * (y - 1) + doy + (y - 1) / 4;
    const bool gregorian = y > 1582 || (y == 1582 && (month > 10 || (month == 10 && day >= 15)));
    // Ten days are dropped through 1700; from 1701 the skipped century leap days add to that,
    // giving 11 in 1701 and 13 in 2001. The missing leap day of 1700 itself is already covered by
    // CnDayOfYear.
    if (gregorian && y <= 1700)
      count -= 10;
    else if (gregorian)
      count -= (y - 1701) / 100 - (y - 1601) / 400 + 11;
  }
  return static_cast<int>(((count + 12) % 60 + 60) % 60);
}

std::string GanZhiName(int index) {
  const int i = Mod(index, 60);
  // Stem and branch advance together and repeat after 60: index 54 takes stem 4 and branch 6, 戊午.
  return std::string(kStems[i % 10]) + kBranches[i % 12];
}

std::string ZodiacName(int lunarYear) {
  return kAnimals[lunarYear <= 0 ? Mod(lunarYear - 3, 12) : Mod(lunarYear - 4, 12)];
}

std::string StarSignName(int month, int day) {
  const int q = month * 100 + day;
  int sign = 9;  // 摩羯 before 120 and from 1222
  // The starts ascend, so the last one not after the date wins. They begin at 宝瓶, place 10 in
  // kStarSigns: 321 matches i = 2, and (2 + 10) % 12 is 0, 白羊.
  for (int i = 0; i < 12; ++i)
    if (q >= kStarSignStarts[i]) sign = (i + 10) % 12;
  return kStarSigns[sign];
}

std::string LunarDayText(int lunarDay) {
  if (lunarDay < 1 || lunarDay > 30) return {};
  const int tens = lunarDay / 10, digit = lunarDay % 10;
  // Round days take other prefixes: 10 becomes 初十, 20 二十 and 30 三十, while 21 goes on to 廿一.
  if (digit == 0) return std::string(kDayTens[tens == 1 ? 0 : tens + 2]) + kDayDigits[9];
  return std::string(kDayTens[tens]) + kDayDigits[digit - 1];
}

std::string LunarMonthText(int lunarMonth, bool leap) {
  if (lunarMonth < 1 || lunarMonth > 12) return {};
  // A leap month gets the mark in front and no 月 behind: 闰四 beside 四月.
  return leap ? std::string("闰") + kLunarMonthNames[lunarMonth - 1]
              : std::string(kLunarMonthNames[lunarMonth - 1]) + "月";
}
