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

  // Limits of lengths up to kQuickBits are multiples of 2^(16 - kQuickBits)
  // (or capped, which acts as 65,536 for the even values decode compares), so
  // the first kQuickBits bits decide both the length and the symbol.
  uint32_t len = 1;
  for (uint32_t q = 0; q < (1u << kQuickBits); q++) {
    uint32_t b = q << (16 - kQuickBits);
    while (len <= uint32_t(kQuickBits) && b >= limit[len]) len++;
    quick[q] = len <= uint32_t(kQuickBits) ? uint16_t(symbolAt(b, len) << 4 | len) : 0;
  }
}

uint32_t DecodeTable::decodeLong(uint32_t b, uint32_t& length) const {
  uint32_t len = kQuickBits + 1;
  while (len < 15 && b >= limit[len]) len++;
  length = len;
  return symbolAt(b, len);
}
