// Time conversions on Linux. The local-time bias is the one in force now,
// applied to every time, as the Windows conversions do (they ignore whether
// daylight saving applied at the converted time).
#include <time.h>

#include "platform/posix/posix_sys.h"
#include "platform/timestamp.h"
#include "platform/timestamp_internal.h"

namespace {

constexpr uint64_t kTicksPerDay = uint64_t(timecalc::kSecondsPerDay) * timecalc::kTicksPerSecond;
// FileTimeToSystemTime refuses times from 2^63 ticks on.
constexpr uint64_t kMaxTicks = 0x7FFFFFFFFFFFFFFFull;

int64_t currentBiasTicks() {
  time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) return 0;
  return int64_t(local.tm_gmtoff) * int64_t(timecalc::kTicksPerSecond);
}

}  // namespace

FileTime currentFileTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return posix::fileTimeOf(ts);
}

FileTime utcToLocal(FileTime utc) {
  FileTime t;
  t.ticks = utc.ticks + uint64_t(currentBiasTicks());
  return t;
}

FileTime localToUtc(FileTime local) {
  FileTime t;
  t.ticks = local.ticks - uint64_t(currentBiasTicks());
  return t;
}

void TimeStamp::fromFileTime(FileTime time) {
  FileTime local = utcToLocal(time);
  if (time.ticks > kMaxTicks || local.ticks > kMaxTicks) {
    clear();
    return;
  }
  uint64_t days = local.ticks / kTicksPerDay;
  uint64_t inDay = local.ticks % kTicksPerDay;
  timecalc::dateFromDays1601(int64_t(days), &year, &month, &day);
  uint64_t seconds = inDay / timecalc::kTicksPerSecond;
  hour = int32_t(seconds / 3600);
  minute = int32_t(seconds / 60 % 60);
  second = int32_t(seconds % 60);
  remainder = int32_t(inDay % timecalc::kTicksPerSecond);
  weekday = int32_t((days + 1) % 7);  // 1601-01-01 was a Monday
  yearDay = timecalc::dayOfYear(year, month, day);
}

FileTime TimeStamp::toFileTime() const {
  if (!timecalc::validFields(*this)) return FileTime{};
  int64_t days = timecalc::daysFrom1601(year, month, day);
  uint64_t ticks = uint64_t(days) * kTicksPerDay +
                   uint64_t(hour * 3600 + minute * 60 + second) * timecalc::kTicksPerSecond;
  ticks += uint64_t(int64_t(remainder));
  return localToUtc(FileTime{ticks});
}
