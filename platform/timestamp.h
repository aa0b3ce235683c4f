// File times: the broken-down local TimeStamp that carries every time through
// the engine, the DOS date-time form of archive headers, and FileTime, the
// system's UTC time value (100-ns ticks since 1601-01-01).
#pragma once
#include <cstdint>

// UTC, 100-nanosecond units since 1601-01-01 00:00:00.
struct FileTime {
  uint64_t ticks = 0;
  bool operator==(const FileTime&) const = default;
};

// Broken-down local time; year 0 means unset.
struct TimeStamp {
  int32_t year = 0;
  int32_t month = 0;      // 1..12
  int32_t day = 0;        // 1..31
  int32_t hour = 0;       // 0..23
  int32_t minute = 0;     // 0..59
  int32_t second = 0;     // 0..59
  int32_t remainder = 0;  // fraction of the second, 100-ns units (0..9,999,999)
  int32_t weekday = 0;    // 0 = Sunday; filled only by fromFileTime
  int32_t yearDay = 0;    // from 0; filled only by fromFileTime

  void clear() { year = 0; }
  bool isSet() const { return year != 0; }

  // Fills year..remainder (remainder 0); weekday and yearDay stay as they were.
  void fromDos(uint32_t dosTime);
  uint32_t toDos() const;
  // Local time of a UTC file time; fills all nine fields.
  void fromFileTime(FileTime time);
  // The UTC file time of this local time. A stamp the system cannot convert
  // (fields out of range) gives FileTime 0.
  FileTime toFileTime() const;
};

// The current time as a UTC file time.
FileTime currentFileTime();

// Local <-> UTC through the system's zone rules, as FileTimeToLocalFileTime /
// LocalFileTimeToFileTime do. Exposed for the conversions above and for tests.
FileTime utcToLocal(FileTime utc);
FileTime localToUtc(FileTime local);
