#pragma once
// Dates and times as the system stores them: TDateTime is days since
// 1899-12-30 as a double, in local time; the fraction is the time of day.
// Millisecond ticks wrap at 32 bits like the original's tick counter.
// Both clocks can be replaced in tests so that timed rules run without sleeping.
#include <atomic>
#include <cstdint>
#include <string>

#include "compat/wintypes.h"

using TDateTime = double;

namespace compat {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMsPerDay = 86400000.0;

// Source of the current time. The default reads the system clocks.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TDateTime Now() = 0;          // local wall-clock time
  virtual std::uint64_t SteadyMs() = 0; // monotonic milliseconds
};

// Installs a clock for the whole process (nullptr restores the system clock).
// The caller keeps ownership and must outlive its use.
void SetClock(Clock* clock);
Clock& CurrentClock();

// A clock for tests: time moves only when Advance is called (both the wall
// clock and the steady clock move by ms). Safe to read from any thread.
class ManualClock : public Clock {
 public:
  explicit ManualClock(TDateTime start = 45000.5, std::uint64_t steady = 1000);
  TDateTime Now() override;
  std::uint64_t SteadyMs() override;
  void Advance(std::uint64_t ms);
  void Set(TDateTime now);

 private:
  std::atomic<TDateTime> now_;
  std::atomic<std::uint64_t> steady_;
};

// Sets the clock for a scope; restores the previous one after.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& c);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace compat

// 32-bit wrapping milliseconds on the steady clock.
DWORD GetTickCount();
TDateTime Now();
TDateTime Date();  // today at midnight
void GetLocalTime(SYSTEMTIME* st);

// Calendar arithmetic. Encode* answer false on an invalid date or time.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int ms, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);       // 0 when invalid
TDateTime EncodeTime(int hour, int minute, int second, int ms);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms = 0);
void DecodeDate(TDateTime t, int& year, int& month, int& day);
void DecodeTime(TDateTime t, int& hour, int& minute, int& second, int& ms);
int DayOfWeek(TDateTime t);  // 1 = Sunday .. 7 = Saturday
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
SYSTEMTIME DateTimeToSystemTime(TDateTime t);
TDateTime SystemTimeToDateTime(const SYSTEMTIME& st);

// Local-time conversion to and from Unix seconds.
TDateTime UnixToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnix(TDateTime t);

// Format with the tokens yyyy yy mm dd hh nn ss zzz (any case), everything
// else copied. "mm" right after "hh" means minutes, as in the original.
std::string FormatDateTime(const std::string& format, TDateTime t);

// Number text with "." whatever the locale; FloatToText gives the shortest
// text that reads back to the same double.
std::string FloatToText(double v);
// At most digits significant digits (trailing zeros dropped), "." whatever the
// locale: 0.1234567 with 6 gives "0.123457". printf's %g and std::to_string
// follow the process locale, which Qt sets from the user's environment.
std::string FloatToTextDigits(double v, int digits);
bool TextToFloat(const std::string& text, double& out);

// Round half to even, as the original's Round did.
std::int64_t BankersRound(double v);
// a * b / c with a 64-bit intermediate, rounded half away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);
