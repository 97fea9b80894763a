/*
 * Gathers the calendar texts of one date: the lunar conversion runs first, its results feed the
 * lunar names and the zodiac animal, and the Gregorian date feeds the others.
 */
#include "components/DxCalendarUse.h"

#include "components/DxCnCalendar.h"

void FillCalendarInfo(TDxCalendarInfo& info, TDateTime date) {
  info.Date = date;
  int ly, lm, ld;
  bool leap;
  if (!SolarToLunarDate(date, ly, lm, ld, leap)) return;
  int y, m, d;
  DecodeDate(date, y, m, d);
  info.LunarYear = ly;
  info.LunarMonth = lm;
  info.LunarYearText = std::to_string(ly);
  // Turns at 立春, while LunarYear and ZodiacText turn at lunar new year, so between those two days
  // they can name different years.
  info.YearGanZhi = GanZhiName(YearGanZhiIndex(y, m, d));
  info.ZodiacText = ZodiacName(ly);
  info.EraText = GetEraText(y);
  info.LunarMonthText = LunarMonthText(lm, leap);
  info.MonthGanZhi = GanZhiName(MonthGanZhiIndex(y, m, d));
  info.LunarDayText = LunarDayText(ld);
  info.DayGanZhi = GanZhiName(DayGanZhiIndex(y, m, d));
  info.ConstellationText = StarSignName(m, d);
  info.FestivalText = FestivalName(d, date);
  info.ObservanceText = ObservanceName(m, d);
  // A leap month repeats the number of the month before it, not its feasts.
  info.LunarFestivalText = leap ? std::string() : LunarFestivalName(lm, ld, date);
  info.SolarTermText = SolarTermName(date);
}
