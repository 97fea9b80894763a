/*
 * Converts between day-count times, calendar fields, Unix seconds and text, and supplies the
 * current time through a replaceable clock. A time is a double: whole days since 1899-12-30 plus
 * the fraction of a day. Decoding goes through Split, which rounds to whole milliseconds, and
 * encoding checks the fields before Combine joins date and time. Now and GetTickCount ask the
 * installed clock, so replacing it changes both for the whole process. Number formatting, parsing
 * and rounding helpers follow at the end.
 */
#include "compat/datetime.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "compat/strutil.h"

namespace compat {

namespace {

// Unix seconds plus ms as local time; 0 when the time cannot be converted.
// A leap second counts as :59.
TDateTime LocalToDateTime(std::time_t secs, int ms) {
  std::tm tm{};
  if (!localtime_r(&secs, &tm)) return 0;
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec > 59 ? 59 : tm.tm_sec, ms);
}

class SystemClock : public Clock {
 public:
  TDateTime Now() override {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    int milli = static_cast<int>(ms % 1000);
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 ms
    // gives second 0 and -1, corrected to second -1 and 999.
    if (milli < 0) {
      milli += 1000;
      --secs;
    }
    return LocalToDateTime(secs, milli);
  }
  std::uint64_t SteadyMs() override {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
};

SystemClock& TheSystemClock() {
  static SystemClock clock;
  return clock;
}

// Null means the system clock. Only the pointer is kept, so an installed clock must outlive its
// use.
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

void SetClock(Clock* clock) { g_clock.store(clock); }

Clock& CurrentClock() {
  Clock* c = g_clock.load();
  return c ? *c : TheSystemClock();
}

ManualClock::ManualClock(TDateTime start, std::uint64_t steady) : now_(start), steady_(steady) {}
TDateTime ManualClock::Now() { return now_.load(); }
std::uint64_t ManualClock::SteadyMs() { return steady_.load(); }
void ManualClock::Advance(std::uint64_t ms) {
  steady_.fetch_add(ms);
  TDateTime cur = now_.load();
  // A failed exchange reloads cur, so the step is added again to the newer value and no concurrent
  // change is lost. Advancing by 43200000 ms adds 0.5.
  while (!now_.compare_exchange_weak(cur, cur + static_cast<double>(ms) / kMsPerDay)) {
  }
}
// Moves the wall time only; the steady count stays, as it does when a real system's time is
// changed.
void ManualClock::Set(TDateTime now) { now_.store(now); }

// Remembers the clock it replaces, so nested scopes must end in reverse order to restore the right
// one.
ScopedClock::ScopedClock(Clock& c) : previous_(g_clock.exchange(&c)) {}
ScopedClock::~ScopedClock() { g_clock.store(previous_); }

}  // namespace compat

using compat::kMsPerDay;

namespace {

constexpr std::int64_t kMsPerDayInt = 86400000;
// Days from 0001-01-01 (proleptic Gregorian) to 1899-12-30.
constexpr std::int64_t kDeltaTo1899 = 693593;

// Days since 0001-01-01 for a valid date (day 0 = 0001-01-01).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // The year is counted from March, which puts the leap day last: 2024-02-29 becomes day 365 of
  // year 2023, and 2024-03-01 day 0 of 2024.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days. The two last constants together take off 306, the days
  // from March 1 to January 1, so 0001-01-01 gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + 719162;  // 1970 -> 0001 base
}

void CivilFromDays(std::int64_t days, int& y, int& m, int& d) {
  std::int64_t z = days - 719162 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The terms take out the leap days before dividing by 365. The last one matters on the final day
  // of an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Splits a TDateTime into its day number and milliseconds of the day, rounding
// to the millisecond as a whole so that 23:59:59.9996 becomes the next midnight
// rather than an hour 24. Before 1899-12-30 the fraction still counts forward
// from midnight (-1.25 is 1899-12-29 06:00), as the original stores such values.
void Split(TDateTime t, std::int64_t& day, std::int64_t& msOfDay) {
  // NaN and infinity have no integer value to round to; they read as 1899-12-30 00:00.
  if (!std::isfinite(t)) {
    day = 0;
    msOfDay = 0;
    return;
  }
  if (t >= 0) {
    const std::int64_t total = std::llround(t * kMsPerDay);
    day = total / kMsPerDayInt;
    msOfDay = total % kMsPerDayInt;
    return;
  }
  const double whole = std::trunc(t);
  day = static_cast<std::int64_t>(whole);
  msOfDay = std::llround(std::fabs(t - whole) * kMsPerDay);
  // Rounding can fill the whole day, so the carry goes to the next date, as in the branch above.
  if (msOfDay >= kMsPerDayInt) {
    msOfDay -= kMsPerDayInt;
    day += 1;
  }
}

// The inverse of Split: before day 0 the time is subtracted, so day -1 at 06:00 is -1 - 0.25 =
// -1.25.
TDateTime Combine(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

}  // namespace

// The cast keeps the low 32 bits, so the count wraps to 0 about every 49.7 days; intervals need
// unsigned subtraction.
DWORD GetTickCount() { return static_cast<DWORD>(compat::CurrentClock().SteadyMs()); }

TDateTime Now() { return compat::CurrentClock().Now(); }

TDateTime Date() {
  std::int64_t day, ms;
  Split(Now(), day, ms);
  return static_cast<TDateTime>(day);
}

void GetLocalTime(SYSTEMTIME* st) {
  if (st) *st = DateTimeToSystemTime(Now());
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // On failure out keeps its old value. The month is tested before DaysInMonth is called.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  // 1900-01-01 is day 693595 from 0001-01-01, so it encodes as 2.
  out = static_cast<TDateTime>(DaysFromCivil(year, month, day) - kDeltaTo1899);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int ms, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
    return false;
  // The largest sum, 86399999 ms, fits an int, and the result stays below 1.
  out = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + ms) / kMsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime t = 0;
  // 0 is also the valid date 1899-12-30; callers that must tell a bad date from it need
  // TryEncodeDate.
  return TryEncodeDate(year, month, day, t) ? t : 0;
}

TDateTime EncodeTime(int hour, int minute, int second, int ms) {
  TDateTime t = 0;
  return TryEncodeTime(hour, minute, second, ms, t) ? t : 0;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  TDateTime d = 0, t = 0;
  // One bad field voids the whole value: a valid date with hour 24 gives 0, not the bare date.
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, minute, second, ms, t)) return 0;
  return Combine(d, t);
}

void DecodeDate(TDateTime t, int& year, int& month, int& day) {
  std::int64_t d, ms;
  Split(t, d, ms);
  CivilFromDays(d + kDeltaTo1899, year, month, day);
}

void DecodeTime(TDateTime t, int& hour, int& minute, int& second, int& ms) {
  std::int64_t d, total;
  Split(t, d, total);
  ms = static_cast<int>(total % 1000);
  total /= 1000;
  second = static_cast<int>(total % 60);
  total /= 60;
  minute = static_cast<int>(total % 60);
  hour = static_cast<int>(total / 60);
}

int DayOfWeek(TDateTime t) {
  std::int64_t d, ms;
  Split(t, d, ms);
  // 1899-12-30 was a Saturday (7).
  std::int64_t w = (d + 6) % 7;
  // The remainder of a negative number is negative in C++: day -8 gives -2, corrected to 5, and so
  // the result 6, a Friday.
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

SYSTEMTIME DateTimeToSystemTime(TDateTime t) {
  int y, mo, d, h, mi, s, ms;
  // Both decoders round through Split, so a time just short of midnight moves date and hour
  // together.
  DecodeDate(t, y, mo, d);
  DecodeTime(t, h, mi, s, ms);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  // SYSTEMTIME counts Sunday as 0, DayOfWeek as 1.
  st.wDayOfWeek = static_cast<WORD>(DayOfWeek(t) - 1);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

TDateTime SystemTimeToDateTime(const SYSTEMTIME& st) {
  return EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

TDateTime UnixToDateTime(std::int64_t seconds) {
  return compat::LocalToDateTime(static_cast<std::time_t>(seconds), 0);
}

std::int64_t DateTimeToUnix(TDateTime t) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(t, y, mo, d);
  DecodeTime(t, h, mi, s, ms);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // -1 lets the library decide whether summer time applies. Milliseconds are dropped, and mktime
  // answers -1 for a time it cannot represent.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

namespace {

void AppendNumber(std::string& out, int value, int digits) {
  char buf[16];
  // The digits are a minimum width: a longer number is written in full, so a single "z" gives 7 or
  // 123.
  int n = std::snprintf(buf, sizeof buf, "%0*d", digits, value);
  out.append(buf, n > 0 ? n : 0);
}

std::size_t RunLength(const std::string& f, std::size_t at) {
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[at])));
  std::size_t n = 0;
  while (at + n < f.size() && std::tolower(static_cast<unsigned char>(f[at + n])) == c) ++n;
  // At least 1 for a valid position, which keeps the loop in FormatDateTime moving.
  return n;
}

}  // namespace

// Reads the format as runs of one letter, case ignored: "yyyymmddhhnnss" turns 5 March 2016,
// 14:07:09 into "20160305140709".
std::string FormatDateTime(const std::string& format, TDateTime t) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(t, y, mo, d);
  DecodeTime(t, h, mi, s, ms);
  std::string out;
  bool afterHour = false;  // an "m" token after an "h" token means minutes
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    if (format[i] == '"' || format[i] == '\'') {
      const std::size_t close = format.find(format[i], i + 1);
      // Quoted text is copied without its quotes and not read as tokens; an unclosed quote runs to
      // the end of the format.
      const std::size_t end = close == std::string::npos ? format.size() : close;
      out.append(format, i + 1, end - i - 1);
      i = end == format.size() ? end : end + 1;
      continue;
    }
    std::size_t n = RunLength(format, i);
    switch (c) {
      case 'y':
        if (n >= 3) {
          AppendNumber(out, y, 4);
        } else {
          AppendNumber(out, y % 100, 2);
        }
        afterHour = false;
        break;
      case 'm':
        // Only two letters are used up, and the rest starts a new token: "mmm" in March gives "03"
        // and then "3".
        if (n > 2) n = 2;
        // Other characters, such as a colon, leave afterHour set, so "hh:mm" gives minutes; any
        // other token clears it, so a later "mm" is the month again.
        AppendNumber(out, afterHour ? mi : mo, n);
        afterHour = false;
        break;
      case 'd':
        if (n > 2) n = 2;
        AppendNumber(out, d, n);
        afterHour = false;
        break;
      case 'h':
        if (n > 2) n = 2;
        AppendNumber(out, h, n);
        afterHour = true;
        break;
      case 'n':
        if (n > 2) n = 2;
        AppendNumber(out, mi, n);
        afterHour = false;
        break;
      case 's':
        if (n > 2) n = 2;
        AppendNumber(out, s, n);
        afterHour = false;
        break;
      case 'z':
        if (n >= 3) {
          n = 3;
          AppendNumber(out, ms, 3);
        } else {
          n = 1;
          AppendNumber(out, ms, 1);
        }
        afterHour = false;
        break;
      default:
        out.append(format, i, n);
        break;
    }
    i += n;
  }
  return out;
}

std::string FloatToText(double v) {
  char buf[64];
  // Writes the shortest text that reads back as the same double, with a point whatever the locale.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string FloatToTextDigits(double v, int digits) {
  char buf[64];
  if (digits < 1) digits = 1;
  if (digits > 17) digits = 17;
  // Digits are significant ones, and large values turn to an exponent: 1234.5 with 3 digits gives
  // "1.23e+03".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

bool TextToFloat(const std::string& text, double& out) {
  const std::string t = compat::Trim(text);
  // from_chars does not take a leading plus, so it is skipped here.
  const std::size_t b = !t.empty() && t[0] == '+' ? 1 : 0;
  if (b == t.size()) return false;
  double v = 0;
  const char* end = t.data() + t.size();
  auto r = std::from_chars(t.data() + b, end, v);
  // The whole trimmed text must be a number: "12x" fails and leaves out unchanged.
  if (r.ec != std::errc() || r.ptr != end) return false;
  out = v;
  return true;
}

std::int64_t BankersRound(double v) {
  if (std::isnan(v)) return 0;
  // The limit is 2 to the 63rd, the first value above the 64-bit range; casting it would be
  // undefined.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  const double fl = std::floor(v);
  const double diff = v - fl;
  std::int64_t r = static_cast<std::int64_t>(fl);
  // A half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5, with floor -3, gives -2.
  if (diff > 0.5 || (diff == 0.5 && (r % 2 != 0))) ++r;
  return r;
}

int MulDiv(int a, int b, int c) {
  // -1 stands for a zero divisor or a result outside int, but can also be a true quotient.
  if (c == 0) return -1;
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  const bool negative = (p < 0) != (c < 0);
  const std::uint64_t up = p < 0 ? static_cast<std::uint64_t>(-p) : static_cast<std::uint64_t>(p);
  const std::uint64_t uc = c < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(c)) : static_cast<std::uint64_t>(c);
  // Works on magnitudes, so halves round away from zero: -5 * 1 / 2 becomes (5 + 1) / 2 = 3,
  // returned as -3.
  const std::uint64_t q = (up + uc / 2) / uc;
  if (negative) {
    // The negative side reaches one further, since -2147483648 fits an int.
    if (q > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + 1) return -1;
    return static_cast<int>(-static_cast<std::int64_t>(q));
  }
  if (q > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return -1;
  return static_cast<int>(q);
}
