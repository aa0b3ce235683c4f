/*
 * Builds DecodeTable objects from code length lists and checks what decoding 16-bit values gives,
 * both the symbol and the bits used up. The fixed cases compare with hand-worked answers for
 * empty, tiny and complete codes. The random case compares decode, run through a BitReader, with a
 * plain search over the same table's limits, so a wrong limit shared by both would show only in
 * the fixed cases.
 */
#include "unpack/huffman.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/lz_stream_builder.h"

namespace {

// The plain limit search, for checking the quick table against it.
struct PlainDecode {
  uint32_t symbol;
  int bits;
};
PlainDecode plainDecode(const DecodeTable& t, uint32_t v16) {
  // Codes have at most 15 bits, so the lowest of the 16 cannot matter.
  uint32_t b = v16 & 0xFFFE;
  uint32_t len = 1;
  while (len < 15 && b >= t.limit[len]) len++;
  // With lengths 3,0,2,3,2,0,3 and 0xA000, len is 3 and limit[2] is 0x8000: 0x2000 >> 13 = 1, plus
  // start[3] = 2, gives index 3, symbol 3.
  uint32_t index = t.start[len] + ((b - t.limit[len - 1]) >> (16 - len));
  if (index >= t.size) index = 0;
  return {t.symbols[index], int(len)};
}

DecodeTable build(const std::vector<uint8_t>& lens) {
  DecodeTable t;
  t.build(lens.data(), uint32_t(lens.size()));
  return t;
}

struct Decoded {
  uint32_t symbol;
  int bits;
};
Decoded decode16(const DecodeTable& t, uint32_t v16) {
  // High byte first, as the reader takes bits from the top; the zeros are padding.
  uint8_t bytes[4] = {uint8_t(v16 >> 8), uint8_t(v16), 0, 0};
  BitReader r;
  r.loadBytes(bytes, 4);
  uint32_t s = t.decode(r);
  return {s, r.bytePos * 8 + r.bitPos};
}

TEST(DecodeTable, EmptyTableTakesFifteenBitsAndGivesZero) {
  DecodeTable t = build(std::vector<uint8_t>(20, 0));
  for (uint32_t v : {0u, 0x1234u, 0xFFFFu}) {
    Decoded d = decode16(t, v);
    EXPECT_EQ(d.symbol, 0u);
    EXPECT_EQ(d.bits, 15);
  }
  // With every limit 0 no value is below one, so the search runs on to 15 bits.
  for (int l = 0; l < 16; l++) EXPECT_EQ(t.limit[l], 0u);
}

TEST(DecodeTable, TwoOneBitCodes) {
  std::vector<uint8_t> lens(10, 0);
  lens[3] = lens[7] = 1;
  DecodeTable t = build(lens);
  EXPECT_EQ(decode16(t, 0x0000).symbol, 3u);
  EXPECT_EQ(decode16(t, 0x7FFF).symbol, 3u);
  EXPECT_EQ(decode16(t, 0x8000).symbol, 7u);
  EXPECT_EQ(decode16(t, 0x8000).bits, 1);
}

TEST(DecodeTable, CompleteCodeEndingAtFourteenBits) {
  // Lengths 1, 2, ..., 13, 14, 14: complete; the last limit is capped.
  std::vector<uint8_t> lens;
  for (int l = 1; l <= 14; l++) lens.push_back(uint8_t(l));
  lens.push_back(14);
  DecodeTable t = build(lens);
  EXPECT_EQ(t.limit[14], 65535u);
  for (uint32_t tail : {0u, 1u, 2u, 3u}) {
    // The last code is fourteen ones, 0xFFFC; the two tail bits lie beyond it.
    Decoded d = decode16(t, 0xFFFC | tail);
    EXPECT_EQ(d.symbol, 14u);
    EXPECT_EQ(d.bits, 14);
  }
  Decoded d = decode16(t, 0xFFF8);
  EXPECT_EQ(d.symbol, 13u);
}

TEST(DecodeTable, SymbolsSortedByLengthThenValue) {
  std::vector<uint8_t> lens = {3, 0, 2, 3, 2, 0, 3};
  DecodeTable t = build(lens);
  const uint16_t want[] = {2, 4, 0, 3, 6};
  for (int i = 0; i < 5; i++) EXPECT_EQ(t.symbols[i], want[i]);
  EXPECT_EQ(t.symbols[5], 0);
}

TEST(DecodeTable, QuickTableAgreesWithTheLimitSearch) {
  // Random length sets, complete, incomplete and over-full, for every
  // alphabet size the decoder uses.
  uint32_t seed = 12345;
  auto rnd = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, so they are dropped.
    return seed >> 8;
  };
  for (uint32_t size : {20u, 299u, 60u, 17u, 28u}) {
    for (int round = 0; round < 60; round++) {
      std::vector<uint8_t> lens(size);
      uint32_t maxLen = 1 + rnd() % 15;
      // A small maxLen overfills the code: at 1, only two codes fit, whatever the alphabet size.
      for (auto& l : lens) l = uint8_t(rnd() % 4 == 0 ? 0 : 1 + rnd() % maxLen);
      DecodeTable t = build(lens);
      for (uint32_t v = 0; v < 65536; v += 1 + rnd() % 61) {
        Decoded d = decode16(t, v);
        PlainDecode p = plainDecode(t, v);
        ASSERT_EQ(d.symbol, p.symbol) << size << " " << v;
        ASSERT_EQ(d.bits, p.bits) << size << " " << v;
      }
    }
  }
}

}  // namespace
