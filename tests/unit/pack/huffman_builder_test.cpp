// Length-limited code lengths and canonical codes, checked against the
// decoder's own table.
#include "pack/huffman_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pack/bit_writer.h"
#include "unpack/bit_reader.h"
#include "unpack/huffman.h"

namespace {

double kraftSum(const std::vector<uint8_t>& lengths) {
  double s = 0;
  for (uint8_t l : lengths) {
    if (l) s += 1.0 / double(1u << l);
  }
  return s;
}

// Unlimited Huffman cost by repeated merging, for comparison.
uint64_t huffmanCost(std::vector<uint64_t> w) {
  uint64_t cost = 0;
  while (w.size() > 1) {
    std::sort(w.begin(), w.end());
    uint64_t m = w[0] + w[1];
    cost += m;
    w.erase(w.begin(), w.begin() + 2);
    w.push_back(m);
  }
  return cost;
}

TEST(HuffmanBuilder, EdgeAlphabets) {
  std::vector<uint32_t> f(20, 0);
  std::vector<uint8_t> len(20, 9);
  ASSERT_TRUE(huff::buildLengths(f.data(), 20, 15, len.data()));
  EXPECT_EQ(len, std::vector<uint8_t>(20, 0));  // nothing used, nothing coded
  f[7] = 5;
  ASSERT_TRUE(huff::buildLengths(f.data(), 20, 15, len.data()));
  EXPECT_EQ(len[7], 1);  // a lone symbol still takes one bit
  EXPECT_EQ(kraftSum(len), 0.5);
  f[3] = 1;
  ASSERT_TRUE(huff::buildLengths(f.data(), 20, 15, len.data()));
  EXPECT_EQ(len[3], 1);
  EXPECT_EQ(len[7], 1);
  // More used symbols than the length limit allows codes for.
  std::vector<uint32_t> many(20, 1);
  EXPECT_FALSE(huff::buildLengths(many.data(), 20, 4, len.data()));
}

TEST(HuffmanBuilder, LimitHoldsAndStaysComplete) {
  // Fibonacci weights want a code as deep as the alphabet is long.
  std::vector<uint32_t> f(40);
  f[0] = f[1] = 1;
  for (int i = 2; i < 40; i++) f[i] = f[i - 1] + f[i - 2];
  for (int limit : {15, 12, 7}) {
    std::vector<uint8_t> len(40);
    ASSERT_TRUE(huff::buildLengths(f.data(), 40, limit, len.data()));
    for (uint8_t l : len) {
      EXPECT_GE(l, 1);
      EXPECT_LE(l, limit);
    }
    EXPECT_DOUBLE_EQ(kraftSum(len), 1.0) << limit;
    // More frequent symbols never get longer codes.
    for (int i = 1; i < 40; i++) EXPECT_LE(len[i], len[i - 1]);
  }
}

TEST(HuffmanBuilder, OptimalWhenTheLimitIsNotReached) {
  std::mt19937 rng(3);
  for (int round = 0; round < 20; round++) {
    int n = 2 + int(rng() % 298);
    std::vector<uint32_t> f(n);
    std::vector<uint64_t> used;
    for (auto& x : f) {
      // Weights within a factor of ten keep the unlimited code well under 15 bits.
      x = rng() % 4 ? rng() % 900 + 100 : 0;
      if (x) used.push_back(x);
    }
    if (used.size() < 2) continue;
    std::vector<uint8_t> len(n);
    ASSERT_TRUE(huff::buildLengths(f.data(), n, 15, len.data()));
    EXPECT_EQ(huff::codedBits(f.data(), len.data(), n), huffmanCost(used));
  }
}

TEST(HuffmanBuilder, CanonicalCodesDecodeWithTheDecoderTable) {
  std::mt19937 rng(9);
  for (int round = 0; round < 10; round++) {
    const int n = 299;
    std::vector<uint32_t> f(n);
    for (auto& x : f) x = rng() % 3 ? (rng() % 2 ? rng() % 50000 : rng() % 5) + 1 : 0;
    std::vector<uint8_t> len(n);
    ASSERT_TRUE(huff::buildLengths(f.data(), n, 15, len.data()));
    std::vector<uint16_t> codes(n);
    huff::assignCodes(len.data(), n, codes.data());
    DecodeTable table;
    table.build(len.data(), n);
    std::vector<int> message;
    BitWriter w;
    for (int k = 0; k < 3000; k++) {
      int s = int(rng() % n);
      if (!len[s]) continue;
      message.push_back(s);
      w.putBits(codes[s], len[s]);
    }
    std::vector<uint8_t> bytes = w.finish();
    BitReader r;
    r.loadBytes(bytes.data(), int(bytes.size()));
    for (int s : message) ASSERT_EQ(int(table.decode(r)), s);
  }
}

TEST(BitWriter, NumbersReadBackAtEveryFormBoundary) {
  const uint32_t values[] = {0, 15, 16, 255, 256, 65535, 65536, 0x12345678, 0xFFFFFEFF, 0xFFFFFF00, 0xFFFFFFFF};
  BitWriter w;
  w.putBits(1, 3);  // not byte-aligned
  for (uint32_t v : values) w.putNumber(v);
  std::vector<uint8_t> bytes = w.finish();
  BitReader r;
  r.loadBytes(bytes.data(), int(bytes.size()));
  r.skip(3);
  uint64_t bits = 3;
  for (uint32_t v : values) {
    EXPECT_EQ(r.readNumber(), v);
    bits += uint64_t(BitWriter::numberBits(v));
    EXPECT_EQ(uint64_t(r.bytePos) * 8 + uint64_t(r.bitPos), bits) << v;
  }
}

}  // namespace
