// Canonical Huffman table of one alphabet, built from code lengths 0..15.
//
// Decoding follows the per-length limits exactly (including incomplete and
// over-full codes: an index outside the alphabet yields symbols[0]); a quick
// table over the first kQuickBits bits short-cuts every code of that length
// or shorter and gives the same symbol and length as the limit search.
#pragma once
#include <cstdint>

#include "unpack/bit_reader.h"

class DecodeTable {
 public:
  static constexpr int kMaxSymbols = 299;
  static constexpr int kQuickBits = 10;

  // lengths: count bytes (count <= kMaxSymbols), one per symbol.
  void build(const uint8_t* lengths, uint32_t count);

  uint32_t decode(BitReader& reader) const {
    uint32_t bit = uint32_t(reader.bitPos);
    uint32_t s = decodeAt(reader.buffer, reader.bytePos, bit);
    reader.bitPos = int32_t(bit);
    return s;
  }

  // Over a cursor held outside a reader.
  uint32_t decodeAt(const uint8_t* buffer, int32_t& bytePos, uint32_t& bitPos) const {
    uint32_t len;
    uint32_t s = decodeTop(BitReader::peek16At(buffer, bytePos, bitPos), len);
    bitPos += len;
    bytePos += int32_t(bitPos >> 3);
    bitPos &= 7;
    return s;
  }

  // The symbol whose code begins the 16 bits of v (first bit most
  // significant), and in length the bits it takes; nothing is consumed.
  uint32_t decodeTop(uint32_t v, uint32_t& length) const {
    uint32_t e = quick[v >> (16 - kQuickBits)];
    length = e & 15;
    uint32_t s = e >> 4;
    if (!length) [[unlikely]]
      s = decodeLong(v & 0xFFFE, length);
    return s;
  }

  uint32_t size = 0;
  uint32_t limit[16] = {};
  uint32_t start[16] = {};
  uint16_t symbols[kMaxSymbols] = {};
  // symbol << 4 | length, or 0 when the code is longer than kQuickBits.
  uint16_t quick[1 << kQuickBits] = {};

 private:
  uint32_t decodeLong(uint32_t b, uint32_t& length) const;
  uint32_t symbolAt(uint32_t b, uint32_t length) const {
    uint32_t index = start[length] + ((b - limit[length - 1]) >> (16 - length));
    return index >= size ? symbols[0] : symbols[index];
  }
};
