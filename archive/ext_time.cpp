/*
 * Converts the extended times of a header between their packed record and TimeStamp values. Both
 * directions share one layout: a 16-bit word with four bits per time, the first time in the top
 * nibble, then the data of the times present. In a nibble, 8 marks presence, 4 an added second,
 * and the low two bits count the remainder bytes.
 */
#include "archive/ext_time.h"

#include "archive/header_buffer.h"
#include "archive/records.h"

void readExtTime(HeaderBuffer& buffer, EntryHeader& entry) {
  const uint32_t word = buffer.getWord();
  TimeStamp* targets[4] = {&entry.mtime, &entry.ctime, &entry.atime, &entry.arctime};
  for (int i = 0; i < 4; ++i) {
    const uint32_t field = (word >> ((3 - i) * 4)) & 0xF;
    if ((field & 8) == 0) continue;
    const uint32_t dos = i == 0 ? entry.dosTime : buffer.getDword();
    TimeStamp time;
    time.fromDos(dos);
    time.remainder = 0;
    if (field & 4) time.second += 1;
    const int n = static_cast<int>(field & 3);
    uint32_t remainder = 0;
    // The stored bytes are the top ones of the 24-bit value, lowest first: two bytes land at
    // shifts 8 and 16, a single one at 16.
    for (int j = 0; j < n; ++j) remainder |= static_cast<uint32_t>(buffer.getByte()) << (8 * (j + 3 - n));
    time.remainder = static_cast<int32_t>(remainder);
    *targets[i] = time;
  }
}

ExtTimeValue extTimeFrom(const TimeStamp& time, int precision) {
  ExtTimeValue v;
  if (!time.isSet()) return v;
  if (precision < 0) precision = 0;
  if (precision > 3) precision = 3;
  v.present = true;
  v.dosTime = time.toDos();
  v.addSecond = (time.second & 1) != 0;
  // Precision 1 keeps the mask 0xFF0000 and precision 0 keeps nothing, so the value holds just
  // what a reader will get back.
  const uint32_t keep = (0xFFFFFFu << (8 * (3 - precision))) & 0xFFFFFFu;
  v.remainder = static_cast<uint32_t>(time.remainder) & keep;
  v.precision = precision;
  return v;
}

int encodeExtTime(const ExtTimeValue times[4], uint8_t* out) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    if (!times[i].present) continue;
    const uint32_t field = 8u | (times[i].addSecond ? 4u : 0u) | (static_cast<uint32_t>(times[i].precision) & 3u);
    word |= field << ((3 - i) * 4);
  }
  // out needs room for up to 26 bytes: 2 for the word, 3 for the first time and 7 for each of the
  // other three.
  int size = 0;
  out[size++] = static_cast<uint8_t>(word);
  out[size++] = static_cast<uint8_t>(word >> 8);
  for (int i = 0; i < 4; ++i) {
    if (!times[i].present) continue;
    if (i > 0)
      for (int b = 0; b < 4; ++b) out[size++] = static_cast<uint8_t>(times[i].dosTime >> (8 * b));
    const int n = times[i].precision & 3;
    for (int j = 0; j < n; ++j) out[size++] = static_cast<uint8_t>(times[i].remainder >> (8 * (j + 3 - n)));
  }
  return size;
}
