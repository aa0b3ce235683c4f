// The extended time record of file headers (flag ExtTime): up to four times
// with an optional extra second and up to 24 bits of 100-ns remainder.
#pragma once
#include <cstdint>

#include "platform/timestamp.h"

class HeaderBuffer;
struct EntryHeader;

// Reads the record at the buffer's parse position into the entry's times;
// the modification time starts from entry.dosTime.
void readExtTime(HeaderBuffer& buffer, EntryHeader& entry);

// Writer side: one time as it will be stored.
struct ExtTimeValue {
  bool present = false;
  uint32_t dosTime = 0;    // ignored for the modification time (the header's dosTime is used)
  bool addSecond = false;  // the odd second that the 2-second DOS time cannot hold
  uint32_t remainder = 0;  // 100-ns units, 0 .. 9,999,999
  int precision = 3;       // extra bytes stored, 0..3 (the top bytes of the 24-bit remainder)
};

// Splits a TimeStamp into the DOS time, the extra second and the remainder.
ExtTimeValue extTimeFrom(const TimeStamp& time, int precision);

// Appends the encoded record (flag word, then the present times in the
// order modification, creation, access, archive) to out; returns its size.
int encodeExtTime(const ExtTimeValue times[4], uint8_t* out);
