/*
 * Converts between file-time ticks, broken-down UTC stamps, build-date text and Unix seconds.
 * parseBuildDate turns text into a tick count; applyTimePolicy takes such a moment as its upper
 * limit and rewrites an entry's stamps through utcStampOf, which splits ticks by plain division,
 * so no time zone enters. The functions share no state and need no order of calls.
 */
#include "pack/entry_times.h"

#include <cstring>

#include "platform/timestamp_internal.h"

namespace {

constexpr uint64_t kTicksPerDay = uint64_t(timecalc::kSecondsPerDay) * timecalc::kTicksPerSecond;
// 1970-01-01 in file-time ticks.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

// Reads exactly count digits and moves p past them. The terminating zero is no digit, so a short
// string fails without a read beyond its end; on failure value holds a partial number.
bool digits(const char*& p, int count, int32_t& value) {
  value = 0;
  for (int i = 0; i < count; ++i, ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  return true;
}

// Moves p on even when the character differs, so a caller must stop parsing after false.
bool literal(const char*& p, char c) { return *p++ == c; }

}  // namespace

TimeStamp utcStampOf(FileTime time) {
  TimeStamp t;
  const uint64_t days = time.ticks / kTicksPerDay;
  const uint64_t inDay = time.ticks % kTicksPerDay;
  timecalc::dateFromDays1601(int64_t(days), &t.year, &t.month, &t.day);
  const uint64_t seconds = inDay / timecalc::kTicksPerSecond;
  t.hour = int32_t(seconds / 3600);
  t.minute = int32_t(seconds / 60 % 60);
  t.second = int32_t(seconds % 60);
  t.remainder = int32_t(inDay % timecalc::kTicksPerSecond);
  t.weekday = int32_t((days + 1) % 7);  // 1601-01-01 was a Monday
  t.yearDay = timecalc::dayOfYear(t.year, t.month, t.day);
  return t;
}

void applyTimePolicy(const EntryTimePolicy& policy, TimeStamp& modified, TimeStamp& created, TimeStamp& accessed) {
  if (!policy.latest) return;
  auto reproducible = [&](TimeStamp& t) {
    if (!t.isSet()) return;
    FileTime utc = t.toFileTime();
    // A stamp whose conversion gives 0 takes the given moment too, like one that lies after it.
    if (utc.ticks == 0 || utc.ticks > policy.latest->ticks) utc = *policy.latest;
    t = utcStampOf(utc);
  };
  reproducible(modified);
  if (policy.keepCreatedAndAccessed) {
    reproducible(created);
    reproducible(accessed);
  } else {
    created.clear();
    accessed.clear();
  }
}

bool parseBuildDate(const char* text, FileTime& time) {
  const char* p = text;
  if (*p == '@') ++p;
  const size_t length = std::strlen(p);
  uint64_t seconds = 0;
  if (length > 0 && std::strspn(p, "0123456789") == length) {
    // At most eleven digits keep the tick count computed below within 64 bits.
    if (length > 11) return false;
    for (; *p; ++p) seconds = seconds * 10 + uint64_t(*p - '0');
  } else {
    if (text[0] == '@') return false;
    TimeStamp t;
    if (!digits(p, 4, t.year) || !literal(p, '-') || !digits(p, 2, t.month) || !literal(p, '-') ||
        !digits(p, 2, t.day))
      return false;
    if (*p) {
      if ((*p != 'T' && *p != ' ') || !(++p, digits(p, 2, t.hour)) || !literal(p, ':') ||
          !digits(p, 2, t.minute) || !literal(p, ':') || !digits(p, 2, t.second) || *p)
        return false;
    }
    // Rejecting years before 1970 here keeps days from being negative when it is cast to unsigned.
    if (!timecalc::validFields(t) || t.year < 1970) return false;
    const int64_t days = timecalc::daysFrom1601(t.year, t.month, t.day) - timecalc::daysFrom1601(1970, 1, 1);
    seconds = uint64_t(days) * uint64_t(timecalc::kSecondsPerDay) + uint64_t(t.hour * 3600 + t.minute * 60 + t.second);
  }
  time.ticks = kUnixEpochTicks + seconds * timecalc::kTicksPerSecond;
  // Checks both text forms: "@0" parses but is 1970, so it returns false with time already
  // written.
  const int32_t year = utcStampOf(time).year;
  return year >= 1980 && year <= 2107;
}

uint32_t unixSecondsOf(FileTime time) {
  if (time.ticks <= kUnixEpochTicks) return 0;
  const uint64_t seconds = (time.ticks - kUnixEpochTicks) / timecalc::kTicksPerSecond;
  return seconds > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(seconds);
}
