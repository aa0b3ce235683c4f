#include "unpack/huffman.h"

#include <cstring>

void DecodeTable::build(const uint8_t* lengths, uint32_t count) {
  if (count > uint32_t(kMaxSymbols)) count = kMaxSymbols;
  std::memset(symbols, 0, sizeof(symbols));
  uint32_t n[16] = {};
  for (uint32_t i = 0; i < count; i++) n[lengths[i] & 15]++;
  n[0] = 0;
  limit[0] = 0;
  start[0] = 0;
  uint32_t code = 0;
  for (int len = 1; len <= 15; len++) {
    code = 2 * (code + n[len]);
    uint32_t l = code << (15 - len);
    limit[len] = l < 65535 ? l : 65535;
    start[len] = start[len - 1] + n[len - 1];
  }
  uint32_t cursor[16];
  std::memcpy(cursor, start, sizeof(cursor));
  for (uint32_t s = 0; s < count; s++) {
    uint32_t len = lengths[s] & 15;
    if (len) symbols[cursor[len]++] = uint16_t(s);
  }
  size = count;

  // Entry q stands for the 16-bit values from q << kShift on. Its length is
  // the first whose limit lies beyond them; limits of lengths up to
  // kQuickBits are multiples of 2^(16 - kQuickBits), or capped at 65,535,
  // which acts as 65,536 for the even values decode compares. So the first
  // kQuickBits bits decide both the length and the symbol, and each code of
  // length len fills a run of 2^(kQuickBits - len) entries.
  constexpr uint32_t kShift = 16 - kQuickBits;
  constexpr uint32_t kEntries = 1u << kQuickBits;
  uint32_t q = 0;
  for (uint32_t len = 1; len <= uint32_t(kQuickBits); len++) {
    uint32_t end = (limit[len] + (1u << kShift) - 1) >> kShift;
    if (end > kEntries) end = kEntries;
    uint32_t run = 1u << (kQuickBits - len);
    while (q < end) {
      uint32_t b = q << kShift;
      uint16_t e = uint16_t(symbolAt(b, len) << 4 | len);
      uint32_t next = q + run - (((b - limit[len - 1]) >> kShift) & (run - 1));
      if (next > end) next = end;
      for (; q < next; q++) quick[q] = e;
    }
  }
  for (; q < kEntries; q++) quick[q] = 0;
}

uint32_t DecodeTable::decodeLong(uint32_t b, uint32_t& length) const {
  uint32_t len = kQuickBits + 1;
  while (len < 15 && b >= limit[len]) len++;
  length = len;
  return symbolAt(b, len);
}
