#pragma once
// The Chinese calendar beside the Gregorian day: lunar date, stem-branch
// names, zodiac animal, star sign, solar terms, festivals and the historical
// era of a year. Pure computation over constant tables; texts are UTF-8.
//
// Dates are in the mixed historical calendar: Julian up to 1582-10-04,
// Gregorian from 1582-10-15, no year 0 (year -1 is 1 BC). The lunar
// conversions cover the Gregorian years -849 to 2100.
#include <string>

#include "compat/datetime.h"

constexpr int kLunarFirstYear = -849;
constexpr int kLunarLastYear = 2100;

// Day numbers: 1 January of year 1 (Gregorian reckoning) is 1; a Julian
// date counts on the same scale. The ten days dropped in 1582 give 0.
int CnDayNumber(int year, int month, int day);
void CnDateOfDayNumber(int dayNumber, int& year, int& month, int& day);
bool CnIsLeapYear(int year);
int CnDaysInMonth(int year, int month);
int CnDayOfYear(int year, int month, int day);

bool SolarToLunar(int year, int month, int day, int& lunarYear, int& lunarMonth, int& lunarDay, bool& leap);
bool SolarToLunarDate(TDateTime date, int& lunarYear, int& lunarMonth, int& lunarDay, bool& leap);
bool LunarToSolar(int lunarYear, int lunarMonth, int lunarDay, bool leap, int& year, int& month, int& day);

// term 0..23, 0 being the first term of the Gregorian year (小寒).
bool SolarTermDate(int year, int term, int& month, int& day, int& hour, int& minute);

std::string SolarTermName(TDateTime date);
std::string FestivalName(int dayOfMonth, TDateTime date);
std::string ObservanceName(int month, int day);
std::string LunarFestivalName(int lunarMonth, int lunarDay, TDateTime date);
std::string GetEraText(int year);

// Indices 0..59 into the sixty stem-branch names.
int YearGanZhiIndex(int year, int month, int day);
int MonthGanZhiIndex(int year, int month, int day);
int DayGanZhiIndex(int year, int month, int day);
std::string GanZhiName(int index);
std::string ZodiacName(int lunarYear);
std::string StarSignName(int month, int day);
std::string SolarTermText(int index);  // 0 = 立春
std::string LunarDayText(int lunarDay);
std::string LunarMonthText(int lunarMonth, bool leap);

// The tables: the month doubled in a lunar year (0: none) and the leap
// months counted before a year for the month arithmetic.
int CnLeapMonth(int year);
int CnLeapCount(int year);

// The two steps of the conversion, with the table values passed in, so that
// the tables can be rebuilt from a reference calendar (scripts/gen).
// LunarDayOf: the day in the lunar month (1..30) by the new-moon search.
int LunarDayOf(int year, int month, int day);
// The lunar month (1..12) of a date with lunar day lunarDay, given the leap
// months counted before the year and the leap months of the year and the
// year before (0: none); leap tells whether the date lies in a leap month.
int LunarMonthOf(int year, int month, int day, int lunarDay, int leapCount, int leapMonthBefore,
                 int leapMonthThis, bool& leap);
