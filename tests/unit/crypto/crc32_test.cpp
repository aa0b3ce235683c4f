/*
 * Checks the running CRC-32 update, both implementations behind it and the one-call form against
 * fixed values and a bitwise reference. crc32Update takes and returns the raw register, so its
 * callers seed it with all ones and complement the end result, while crc32Of does both itself.
 * Since the raw register is the whole state, split and chunked updates must end on the same value
 * as a single one.
 */
#include "crypto/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/cpu_features.h"
#include "crypto/crc32_internal.h"

namespace {

// Bit-at-a-time reference straight from the reflected polynomial.
uint32_t referenceCrc(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    // The bit shifted out decides whether the polynomial is folded in: 2 becomes 1, and 1 becomes
    // 0xEDB88320.
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

std::vector<uint8_t> pseudoRandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    // Unsigned wrap-around is intended. The top byte is taken because the low bits of such a
    // generator repeat quickly; seed 0 gives 0x3C first.
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return v;
}

TEST(Crc32, CheckValueOfTheNineDigits) {
  EXPECT_EQ(~crc32Update(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32Of("123456789", 9), 0xCBF43926u);
}

TEST(Crc32, SplitUpdatesGiveTheSameValue) {
  const char* digits = "123456789";
  // Equal or extreme split points make empty pieces, which must not disturb the register.
  for (size_t a = 0; a <= 9; a++) {
    for (size_t b = a; b <= 9; b++) {
      uint32_t crc = crc32Update(0xFFFFFFFFu, digits, a);
      crc = crc32Update(crc, digits + a, b - a);
      crc = crc32Update(crc, digits + b, 9 - b);
      EXPECT_EQ(~crc, 0xCBF43926u) << "split at " << a << " and " << b;
    }
  }
}

TEST(Crc32, ZeroBytesLeaveTheRunningValue) {
  EXPECT_EQ(crc32Update(0x12345678u, nullptr, 0), 0x12345678u);
  EXPECT_EQ(crc32Update(0u, "x", 0), 0u);
}

// Every length and start alignment around the 8-byte steps and the 64-byte
// folding threshold, against the bitwise reference, for both paths.
TEST(Crc32, BothPathsMatchTheReferenceAtEveryAlignment) {
  std::vector<uint8_t> data = pseudoRandomBytes(4096 + 16, 7);
  const bool carryless = cpuFeatures().carrylessMultiply;
  for (size_t offset = 0; offset < 16; offset++) {
    for (size_t length = 0; length < 300; length++) {
      const uint8_t* p = data.data() + offset;
      // A different register for each length shows that the incoming value is folded in; length 0
      // starts from 0.
      uint32_t start = uint32_t(length * 2654435761u);
      uint32_t expected = referenceCrc(start, p, length);
      ASSERT_EQ(crypto_detail::crc32UpdateSliced(start, p, length), expected)
          << "offset " << offset << " length " << length;
      if (carryless) {
        ASSERT_EQ(crypto_detail::crc32UpdateCarryless(start, p, length), expected)
            << "offset " << offset << " length " << length;
      }
      ASSERT_EQ(crc32Update(start, p, length), expected);
    }
  }
}

TEST(Crc32, LongBuffersAndChunkedUpdates) {
  std::vector<uint8_t> data = pseudoRandomBytes(200003, 99);
  uint32_t expected = referenceCrc(0xFFFFFFFFu, data.data(), data.size());
  EXPECT_EQ(crc32Update(0xFFFFFFFFu, data.data(), data.size()), expected);
  // Every size but 1 leaves a short last piece: 3125 chunks of 64 leave 3 bytes.
  for (size_t chunk : {1u, 7u, 63u, 64u, 65u, 1000u, 65536u}) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t pos = 0; pos < data.size(); pos += chunk)
      crc = crc32Update(crc, data.data() + pos, std::min(chunk, data.size() - pos));
    EXPECT_EQ(crc, expected) << "chunk " << chunk;
  }
}

TEST(Crc32, HeaderChecksumIsTheLowHalfOfTheComplement) {
  // Callers shorten the complemented value; all-zero and all-one inputs
  // pin down both the table's start and the complement.
  uint8_t zeros[32] = {};
  uint8_t ones[32];
  std::memset(ones, 0xFF, sizeof ones);
  EXPECT_EQ(crc32Of(zeros, sizeof zeros), 0x190A55ADu);
  EXPECT_EQ(crc32Of(ones, sizeof ones), 0xFF6CAB0Bu);
  EXPECT_EQ(uint16_t(crc32Of(zeros, sizeof zeros)), 0x55ADu);
}

}  // namespace
