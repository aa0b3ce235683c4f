/*
 * Checks the conversions of a calendar time to and from packed DOS times and 100-nanosecond file
 * times. DOS values are compared field by field with known bit patterns. File times pass through
 * the machine's local zone, so most of those tests convert there and back, or compare differences,
 * instead of expecting fixed tick counts. The last cases cover the unset state, which is also the
 * result of a file time that cannot be converted.
 */
#include <gtest/gtest.h>

#include "platform/timestamp.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
// 2008-12-31 00:00:00 UTC.
constexpr uint64_t k20081231 = 128751552000000000ull;

TimeStamp stamp(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int rem = 0) {
  TimeStamp t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.remainder = rem;
  return t;
}

TEST(TimeStampDos, KnownValueBothWays) {
  TimeStamp t;
  t.weekday = 5;
  t.yearDay = 77;
  // The high word 0x399F is 28 << 9 | 12 << 5 | 31: year 1980 + 28, month 12, day 31. The low word
  // holds the time, here midnight.
  t.fromDos(0x399F0000u);
  EXPECT_EQ(t.year, 2008);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.remainder, 0);
  EXPECT_EQ(t.weekday, 5);  // left as it was
  EXPECT_EQ(t.yearDay, 77);
  EXPECT_EQ(t.toDos(), 0x399F0000u);
}

TEST(TimeStampDos, TwoSecondUnitsAndAllFields) {
  // 2023-07-14 13:45:58
  uint32_t dos = (43u << 25) | (7u << 21) | (14u << 16) | (13u << 11) | (45u << 5) | 29u;
  TimeStamp t;
  t.fromDos(dos);
  EXPECT_EQ(t.second, 58);
  EXPECT_EQ(t.minute, 45);
  EXPECT_EQ(t.hour, 13);
  t.second += 1;  // the extended time's extra second
  EXPECT_EQ(t.second, 59);
  EXPECT_EQ(t.toDos(), dos);  // 59 / 2 is 29 again
}

TEST(TimeStampFileTime, KnownUtcInstantThroughTheLocalZone) {
  FileTime utc{k20081231};
  TimeStamp t;
  t.fromFileTime(utc);
  FileTime local = utcToLocal(utc);
  int64_t bias = int64_t(local.ticks - utc.ticks) / int64_t(kTicksPerSecond);
  // The calendar fields are local, so the literal values hold only where the zone's offset is zero
  // at that instant; the round trip below must hold in any zone.
  if (bias == 0) {
    EXPECT_EQ(t.year, 2008);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.weekday, 3);  // a Wednesday
    EXPECT_EQ(t.yearDay, 365);
  }
  EXPECT_EQ(t.toFileTime(), utc);
}

TEST(TimeStampFileTime, RemainderIsTheSubSecondPart) {
  TimeStamp whole = stamp(2010, 6, 1, 12, 0, 0, 0);
  TimeStamp half = stamp(2010, 6, 1, 12, 0, 0, 5000000);
  // The remainder counts 100-nanosecond ticks, 10,000,000 to the second, so 5,000,000 is half a
  // second.
  EXPECT_EQ(half.toFileTime().ticks - whole.toFileTime().ticks, 5000000u);
  TimeStamp back;
  back.fromFileTime(half.toFileTime());
  EXPECT_EQ(back.remainder, 5000000);
  EXPECT_EQ(back.second, 0);
  EXPECT_EQ(back.hour, 12);
}

TEST(TimeStampFileTime, RoundTripsOverTheCalendar) {
  // File times count from 1601-01-01 UTC. Starting a day later keeps the first case above zero in
  // zones east of Greenwich.
  const TimeStamp cases[] = {
      stamp(1601, 1, 2), stamp(1980, 1, 1), stamp(2000, 2, 29, 23, 59, 59, 9999999), stamp(2038, 1, 19, 3, 14, 8),
      stamp(2100, 3, 1), stamp(9999, 12, 31, 23, 59, 58),
  };
  for (const TimeStamp& t : cases) {
    TimeStamp back;
    back.fromFileTime(t.toFileTime());
    EXPECT_EQ(back.year, t.year);
    EXPECT_EQ(back.month, t.month);
    EXPECT_EQ(back.day, t.day);
    EXPECT_EQ(back.hour, t.hour);
    EXPECT_EQ(back.minute, t.minute);
    EXPECT_EQ(back.second, t.second);
    EXPECT_EQ(back.remainder, t.remainder);
  }
}

TEST(TimeStampFileTime, YearDayOfTheFirstOfMarch) {
  struct {
    int year, yearDay;
  } cases[] = {{2007, 59}, {2008, 60}, {2000, 60}, {1900, 59}};
  // Days count from zero: 31 + 28 = 59 in a common year and 60 in a leap year. 1900 is not a leap
  // year, 2000 is.
  for (const auto& c : cases) {
    TimeStamp t;
    t.fromFileTime(stamp(c.year, 3, 1, 12).toFileTime());
    EXPECT_EQ(t.yearDay, c.yearDay) << c.year;
  }
  TimeStamp jan1;
  jan1.fromFileTime(stamp(2024, 1, 1, 12).toFileTime());
  EXPECT_EQ(jan1.yearDay, 0);
  EXPECT_EQ(jan1.weekday, 1);  // a Monday
}

TEST(TimeStampFileTime, FieldsOutOfRangeGiveZero) {
  EXPECT_EQ(stamp(2008, 13, 1).toFileTime().ticks, 0u);
  EXPECT_EQ(stamp(2007, 2, 29).toFileTime().ticks, 0u);
  EXPECT_EQ(stamp(1500, 1, 1).toFileTime().ticks, 0u);
  EXPECT_EQ(stamp(2008, 1, 1, 24).toFileTime().ticks, 0u);
  // 70000 does not fit in 16 bits; cut to them it would become 4464, a valid year.
  EXPECT_EQ(stamp(70000, 1, 1).toFileTime().ticks, 0u);
}

TEST(TimeStampFileTime, TimesBeyondTheSystemRangeAreUnset) {
  // Starts from a set time, so the conversion has to clear it and not merely leave it alone.
  TimeStamp t = stamp(2000, 1, 1);
  t.fromFileTime(FileTime{0x8000000000000000ull});
  EXPECT_FALSE(t.isSet());
  t = stamp(2000, 1, 1);
  t.fromFileTime(FileTime{0xFFFFFFFFFFFFFFF0ull});
  EXPECT_FALSE(t.isSet());
}

TEST(TimeStamp, UnsetMeansYearZero) {
  TimeStamp t = stamp(2000, 1, 1);
  EXPECT_TRUE(t.isSet());
  t.clear();
  EXPECT_FALSE(t.isSet());
  EXPECT_FALSE(TimeStamp{}.isSet());
}

TEST(TimeStamp, CurrentTimeIsAfter2020) {
  // The limit is 2020-01-01 00:00:00 UTC in ticks.
  EXPECT_GT(currentFileTime().ticks, 132223104000000000ull);
}

}  // namespace
