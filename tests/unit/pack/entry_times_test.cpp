// The dates of reproducible archives and what they do to an entry's times.
#include <gtest/gtest.h>

#include "pack/entry_times.h"

namespace {

// Parses build dates into file times, then applies one of them to entry stamps as the latest time
// a policy allows. File times count 100 ns ticks from 1601, so the expected value for a Unix
// second count is kUnixEpoch plus the seconds times kTicks. The second test builds on the parser:
// both its limit and its early time come from parsed text.
constexpr uint64_t kTicks = 10000000;
constexpr uint64_t kUnixEpoch = 116444736000000000ull;

TEST(BuildDate, FormsOfTheSameMomentAndRefusedOnes) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t seconds;
  };
  const Case cases[] = {
      {"1704067200", true, 1704067200},
      {"@1704067200", true, 1704067200},
      {"2024-01-01", true, 1704067200},
      {"2024-01-01T12:30:05", true, 1704067200 + 12 * 3600 + 30 * 60 + 5},
      {"2024-01-01 12:30:05", true, 1704067200 + 12 * 3600 + 30 * 60 + 5},
      {"2024-02-29", true, 1709164800},
      {"1980-01-01", true, 315532800},
      {"2023-02-29", false, 0},
      {"2024-13-01", false, 0},
      {"2024-01-01T24:00:00", false, 0},
      {"2024-01-01T12:30", false, 0},
      {"1979-12-31T23:59:59", false, 0},  // before DOS times
      {"2108-01-01", false, 0},           // after them
      {"315532799", false, 0},
      {"@", false, 0},
      {"", false, 0},
      {"@2024-01-01", false, 0},
      {"12e5", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FileTime t;
    ASSERT_EQ(parseBuildDate(c.text, t), c.ok);
    if (c.ok) {
      // For 2024-01-01 this is 116444736000000000 + 1704067200 * 10000000 = 133485408000000000
      // ticks, and unixSecondsOf must lead back to the same second count.
      EXPECT_EQ(t.ticks, kUnixEpoch + c.seconds * kTicks);
      EXPECT_EQ(unixSecondsOf(t), c.seconds);
    }
  }
}

TEST(EntryTimes, ClampedToTheDateAsUtcOthersLeftOut) {
  FileTime date;
  ASSERT_TRUE(parseBuildDate("2024-01-01T10:00:00", date));
  EntryTimePolicy policy;
  policy.latest = date;
  const TimeStamp dateUtc = utcStampOf(date);
  EXPECT_EQ(dateUtc.year, 2024);
  EXPECT_EQ(dateUtc.hour, 10);

  FileTime earlier;
  ASSERT_TRUE(parseBuildDate("2020-06-15T08:09:10", earlier));
  TimeStamp older, newer, created, accessed;
  older.fromFileTime(earlier);
  newer.fromFileTime(FileTime{date.ticks + 3600 * kTicks});
  created = newer;
  accessed = newer;
  applyTimePolicy(policy, older, created, accessed);
  EXPECT_EQ(older.year, 2020);
  EXPECT_EQ(older.hour, 8);  // UTC whatever the zone
  EXPECT_EQ(older.second, 10);
  EXPECT_FALSE(created.isSet());
  EXPECT_FALSE(accessed.isSet());
  TimeStamp unused1, unused2;
  // So far newer was only copied from, so it still holds 11:00, an hour past the limit, and must
  // come back as 10:00.
  applyTimePolicy(policy, newer, unused1, unused2);
  EXPECT_EQ(newer.year, 2024);
  EXPECT_EQ(newer.hour, 10);
  EXPECT_EQ(newer.minute, 0);

  policy.keepCreatedAndAccessed = true;
  TimeStamp m = older, c2, a2;
  // Seven seconds past the limit must be pulled back to 10:00:00, while the 2020 access time below
  // lies under the limit and keeps its year.
  c2.fromFileTime(FileTime{date.ticks + 7 * kTicks});
  a2.fromFileTime(earlier);
  applyTimePolicy(policy, m, c2, a2);
  EXPECT_EQ(c2.hour, 10);
  EXPECT_EQ(c2.second, 0);
  EXPECT_EQ(a2.year, 2020);

  // Without a date the times stay as found.
  TimeStamp plain = older, pc = older, pa = older;
  applyTimePolicy(EntryTimePolicy{}, plain, pc, pa);
  EXPECT_TRUE(pc.isSet());
  EXPECT_EQ(plain.hour, older.hour);
}

}  // namespace
