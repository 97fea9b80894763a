#pragma once
// What the month calendar shows about its current date besides the
// Gregorian day, gathered in one object.
#include <string>

#include "compat/datetime.h"

class TDxCalendarInfo {
 public:
  int LunarYear = 0;
  int LunarMonth = 0;
  TDateTime Date = 0;
  std::string SolarTermText;
  std::string FestivalText;
  std::string LunarMonthText;
  std::string DayGanZhi;
  std::string YearGanZhi;
  std::string MonthGanZhi;
  std::string LunarFestivalText;
  std::string LunarYearText;
  std::string LunarDayText;
  std::string ZodiacText;
  std::string ConstellationText;
  std::string EraText;
  std::string ObservanceText;
};

// Fills info for date. A date outside the lunar tables leaves info as it was
// but for Date.
void FillCalendarInfo(TDxCalendarInfo& info, TDateTime date);
