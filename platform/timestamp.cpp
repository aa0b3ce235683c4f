/*
 * Packs and unpacks DOS date-times by shifting bit fields, and converts between calendar dates and
 * a running day number with 1601-01-01 as day 0. Both directions go through years that start in
 * March, which puts the leap day last.
 */
#include "platform/timestamp.h"

#include "platform/timestamp_internal.h"

// The bit fields are taken unchecked, so a month of 15 or a second of 62 can come out. 0x5A210000
// gives 2025-01-01 00:00:00.
void TimeStamp::fromDos(uint32_t dosTime) {
  second = int32_t(dosTime & 31) * 2;
  minute = int32_t((dosTime >> 5) & 63);
  hour = int32_t((dosTime >> 11) & 31);
  day = int32_t((dosTime >> 16) & 31);
  month = int32_t((dosTime >> 21) & 15);
  year = int32_t(dosTime >> 25) + 1980;
  remainder = 0;
}

// Seconds are halved, so 59 comes back as 58. The year field holds 1980 to 2107, and the fields
// are not range-checked.
uint32_t TimeStamp::toDos() const {
  return uint32_t(second / 2) | uint32_t(minute) << 5 | uint32_t(hour) << 11 | uint32_t(day) << 16 |
         uint32_t(month) << 21 | uint32_t(year - 1980) << 25;
}

namespace timecalc {

bool isLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t dayOfYear(int32_t year, int32_t month, int32_t day) {
  static const int32_t kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // Clamped so that a bad month cannot index outside the table.
  int32_t m = month < 1 ? 1 : month > 12 ? 12 : month;
  int32_t result = day - 1 + kBefore[m - 1];
  if (month > 2 && isLeapYear(year)) ++result;
  return result;
}

// Days from 1970-01-01 of a civil date (the usual era-based formula).
static int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  // Rounds down for negative years too; one era is 400 years or 146,097 days.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Comes to 134,774 days.
static const int64_t kDays1601To1970 = -daysFromCivil(1601, 1, 1);

int64_t daysFrom1601(int32_t year, int32_t month, int32_t day) {
  return daysFromCivil(year, month, day) + kDays1601To1970;
}

void dateFromDays1601(int64_t days, int32_t* year, int32_t* month, int32_t* day) {
  // Moves day 0 to 1 March of year 0, where an era starts.
  int64_t z = days - kDays1601To1970 + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp + (mp < 10 ? 3 : -9);
  *year = int32_t(y + (m <= 2));
  *month = int32_t(m);
  *day = int32_t(d);
}

bool validFields(const TimeStamp& t) {
  static const int32_t kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12) return false;
  int32_t length = kLength[t.month - 1] + (t.month == 2 && isLeapYear(t.year) ? 1 : 0);
  return t.day >= 1 && t.day <= length && t.hour >= 0 && t.hour < 24 && t.minute >= 0 &&
         t.minute < 60 && t.second >= 0 && t.second < 60;
}

}  // namespace timecalc
