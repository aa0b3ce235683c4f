// Time conversions through the system's local-time rules.
#include "platform/timestamp.h"
#include "platform/timestamp_internal.h"
#include "platform/win32/win_sys.h"

// Converts between UTC ticks, local ticks and calendar fields by passing each value to the Win32
// time calls as a FILETIME. When the system refuses a value, the free converters return their
// input unchanged, while a TimeStamp ends up cleared or gives an empty FileTime. fromFileTime
// stores the ticks below the whole second in remainder, and toFileTime adds them back while the
// value is still in local time.
FileTime currentFileTime() {
  FILETIME f;
  GetSystemTimeAsFileTime(&f);
  return win::fromFiletime(f);
}

FileTime utcToLocal(FileTime utc) {
  FILETIME in = win::toFiletime(utc), out;
  if (!FileTimeToLocalFileTime(&in, &out)) return utc;
  return win::fromFiletime(out);
}

FileTime localToUtc(FileTime local) {
  FILETIME in = win::toFiletime(local), out;
  if (!LocalFileTimeToFileTime(&in, &out)) return local;
  return win::fromFiletime(out);
}

void TimeStamp::fromFileTime(FileTime time) {
  // FileTimeToSystemTime refuses such times; the local bias must not wrap
  // them into the valid range first.
  if (time.ticks > 0x7FFFFFFFFFFFFFFFull) {
    clear();
    return;
  }
  FILETIME utc = win::toFiletime(time), local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) {
    clear();
    return;
  }
  year = st.wYear;
  month = st.wMonth;
  day = st.wDay;
  hour = st.wHour;
  minute = st.wMinute;
  second = st.wSecond;
  weekday = st.wDayOfWeek;
  yearDay = timecalc::dayOfYear(year, month, day);
  st.wMilliseconds = 0;
  FILETIME whole;
  if (!SystemTimeToFileTime(&st, &whole)) whole = local;
  // The low halves are enough: less than a second is at most 9,999,999 ticks, and unsigned
  // wraparound absorbs a carry into the high half, as 5 - 0xFFFFFFFE gives 7.
  remainder = int32_t(local.dwLowDateTime - whole.dwLowDateTime);
}

FileTime TimeStamp::toFileTime() const {
  // Fields outside their ranges would wrap in the 16-bit SYSTEMTIME fields.
  if (!timecalc::validFields(*this)) return FileTime{};
  SYSTEMTIME st = {};
  st.wYear = WORD(year);
  st.wMonth = WORD(month);
  st.wDay = WORD(day);
  st.wHour = WORD(hour);
  st.wMinute = WORD(minute);
  st.wSecond = WORD(second);
  FILETIME f;
  if (!SystemTimeToFileTime(&st, &f)) return FileTime{};
  FileTime local = win::fromFiletime(f);
  local.ticks += uint64_t(int64_t(remainder));
  FILETIME in = win::toFiletime(local), out;
  if (!LocalFileTimeToFileTime(&in, &out)) return FileTime{};
  return win::fromFiletime(out);
}
