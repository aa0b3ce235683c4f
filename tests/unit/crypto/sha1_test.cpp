#include "crypto/sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/cpu_features.h"
#include "crypto/sha1_internal.h"
#include "tests/unit/crypto/sha1_path.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char buf[3];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(buf, sizeof buf, "%02x", p[i]);
    s += buf;
  }
  return s;
}

std::string digestHex(Sha1Context& c, bool protect) {
  uint32_t d[5];
  sha1Final(c, d, protect);
  uint8_t bytes[20];
  sha1DigestBytes(d, bytes);
  return hex(bytes, 20);
}

std::vector<uint8_t> pseudoRandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return v;
}

// The message schedule of one block, written out plainly.
void schedule(const uint8_t* block, uint32_t w[80]) {
  for (int t = 0; t < 16; t++)
    w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 |
           uint32_t(block[4 * t + 2]) << 8 | block[4 * t + 3];
  for (int t = 16; t < 80; t++) {
    uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
}

// What an in-place transform leaves in a block: words 64..79, little-endian.
std::vector<uint8_t> scheduleTail(const uint8_t* block) {
  uint32_t w[80];
  schedule(block, w);
  std::vector<uint8_t> out(64);
  for (int i = 0; i < 16; i++)
    for (int j = 0; j < 4; j++) out[4 * i + j] = uint8_t(w[64 + i] >> (8 * j));
  return out;
}

struct Fips180Case {
  const char* message;
  const char* digest;
};

class Sha1 : public Sha1PathTest {};

TEST_P(Sha1, Fips180Vectors) {
  const Fips180Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  for (const auto& c : cases) {
    for (bool protect : {true, false}) {
      std::string copy = c.message;
      Sha1Context ctx;
      sha1Init(ctx);
      sha1Update(ctx, copy.data(), copy.size(), protect);
      EXPECT_EQ(digestHex(ctx, protect), c.digest) << '"' << c.message << "\" protect " << protect;
    }
  }
}

TEST_P(Sha1, MillionLettersA) {
  std::vector<uint8_t> a(1000000, 'a');
  for (bool protect : {true, false}) {
    std::vector<uint8_t> copy = a;
    Sha1Context ctx;
    sha1Init(ctx);
    sha1Update(ctx, copy.data(), copy.size(), protect);
    EXPECT_EQ(digestHex(ctx, protect), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  }
  // The same message in uneven pieces.
  Sha1Context ctx;
  sha1Init(ctx);
  size_t pos = 0;
  for (size_t step = 1; pos < a.size(); step = step * 3 % 1000 + 1) {
    size_t n = std::min(step, a.size() - pos);
    sha1Update(ctx, a.data() + pos, n);
    pos += n;
  }
  EXPECT_EQ(digestHex(ctx, true), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST_P(Sha1, FinalGivesStateWordsAndWipesTheContext) {
  Sha1Context ctx;
  sha1Init(ctx);
  sha1Update(ctx, "abc", 3);
  uint32_t d[5];
  sha1Final(ctx, d, true);
  EXPECT_EQ(d[0], 0xA9993E36u);
  EXPECT_EQ(d[4], 0x9CD0D89Du);
  Sha1Context zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
}

TEST_P(Sha1, CopyOfContextFinishesTheDigestSoFar) {
  std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha1Context ctx;
  sha1Init(ctx);
  sha1Update(ctx, text.data(), 3);
  Sha1Context copy = ctx;
  EXPECT_EQ(digestHex(copy, true), "a9993e364706816aba3e25717850c26c9cd0d89d");
  sha1Update(ctx, text.data() + 3, text.size() - 3);
  EXPECT_EQ(digestHex(ctx, true), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

// Unprotected input: the complete 64-byte stretches that are transformed
// where they lie hold their schedule words 64..79 afterwards; bytes that pass
// through the context's block stay as they were. Protected input is never
// changed, and the digest is the same either way.
struct InPlaceCase {
  size_t before;  // bytes already in the context
  size_t length;  // bytes of the update under test
  std::vector<size_t> changedStretches;  // offsets of the stretches transformed in place
};

TEST_P(Sha1, UnprotectedInputHoldsScheduleWordsAfterwards) {
  const InPlaceCase cases[] = {
      {0, 128, {64}},         // first block through `block`, second in place
      {0, 64, {}},            // a single block always goes through `block`
      {0, 63, {}},            // never fills a block
      {10, 40, {}},           // stays below one block in total
      {10, 200, {54, 118}},   // 54 bytes complete the block, two stretches, 18 left
      {63, 129, {1, 65}},
      {0, 191, {64}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> prefix = pseudoRandomBytes(c.before, 3);
    std::vector<uint8_t> original = pseudoRandomBytes(c.length, 5 + uint32_t(c.length));

    std::vector<uint8_t> expected = original;
    for (size_t at : c.changedStretches) {
      std::vector<uint8_t> tail = scheduleTail(original.data() + at);
      std::copy(tail.begin(), tail.end(), expected.begin() + at);
    }

    std::string digests[2];
    for (bool protect : {false, true}) {
      std::vector<uint8_t> data = original;
      Sha1Context ctx;
      sha1Init(ctx);
      sha1Update(ctx, prefix.data(), prefix.size());
      sha1Update(ctx, data.data(), data.size(), protect);
      digests[protect] = digestHex(ctx, protect);
      EXPECT_EQ(hex(data.data(), data.size()), hex((protect ? original : expected).data(), data.size()))
          << "before " << c.before << " length " << c.length << " protect " << protect;
    }
    EXPECT_EQ(digests[0], digests[1]) << "before " << c.before << " length " << c.length;
  }
}

// The portable transform and each faster one agree on the state and on
// what they leave in the blocks.
TEST(Sha1Transforms, Agree) {
  struct Fast {
    const char* name;
    bool available;
    crypto_detail::Sha1BlocksFn blocks;
  };
  const Fast fast[] = {
      {"byte shuffles", cpuFeatures().byteShuffles, crypto_detail::sha1BlocksSsse3},
      {"SHA instructions", cpuFeatures().shaExtensions, crypto_detail::sha1BlocksShaExt},
  };
  int tried = 0;
  for (const Fast& f : fast) {
    if (!f.available) continue;
    ++tried;
    SCOPED_TRACE(f.name);
    for (size_t count : {1u, 2u, 5u}) {
      std::vector<uint8_t> a = pseudoRandomBytes(64 * count, uint32_t(count));
      std::vector<uint8_t> b = a;
      uint32_t s1[5] = {1, 2, 3, 4, 5};
      uint32_t s2[5] = {1, 2, 3, 4, 5};
      crypto_detail::sha1BlocksPortable(s1, a.data(), count, true);
      f.blocks(s2, b.data(), count, true);
      EXPECT_EQ(std::memcmp(s1, s2, sizeof s1), 0) << count;
      EXPECT_EQ(a, b) << count;
      std::vector<uint8_t> c = pseudoRandomBytes(64 * count, 77);
      std::vector<uint8_t> keep = c;
      f.blocks(s2, c.data(), count, false);
      crypto_detail::sha1BlocksPortable(s1, keep.data(), count, false);
      EXPECT_EQ(c, pseudoRandomBytes(64 * count, 77));
      EXPECT_EQ(std::memcmp(s1, s2, sizeof s1), 0);
    }
  }
  if (tried == 0) GTEST_SKIP() << "no faster transform on this processor";
}

INSTANTIATE_SHA1_PATHS(Sha1);

}  // namespace
