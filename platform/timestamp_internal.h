// Calendar arithmetic shared by the two backends' time conversions.
#pragma once
#include <cstdint>

#include "platform/timestamp.h"

namespace timecalc {

inline constexpr uint64_t kTicksPerSecond = 10000000;
inline constexpr int64_t kSecondsPerDay = 86400;

bool isLeapYear(int32_t year);
// Day of the year counted from 0 (1 March is 59, or 60 in a leap year).
int32_t dayOfYear(int32_t year, int32_t month, int32_t day);
// Days from 1601-01-01 to the date (proleptic Gregorian), and back.
int64_t daysFrom1601(int32_t year, int32_t month, int32_t day);
void dateFromDays1601(int64_t days, int32_t* year, int32_t* month, int32_t* day);
// SystemTimeToFileTime's range checks: month 1-12, day within the month,
// hour < 24, minute < 60, second < 60, year 1601-30827.
bool validFields(const TimeStamp& t);

}  // namespace timecalc
