#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/random.h"

namespace {

// Salts are 8 bytes: a generator that repeated them, or a fill that left
// part of the buffer as it was, would show here.
TEST(SystemRandom, DrawsDifferAndFillTheWholeBuffer) {
  std::set<std::array<uint8_t, 8>> seen;
  for (int i = 0; i < 64; ++i) {
    std::array<uint8_t, 8> salt{};
    ASSERT_TRUE(systemRandomBytes(salt.data(), salt.size()));
    seen.insert(salt);
  }
  EXPECT_EQ(seen.size(), 64u);

  // Every byte of a large fill is written: a buffer of one value changes
  // nearly everywhere (about 256 of 65,536 positions keep it by chance).
  std::vector<uint8_t> large(65536, 0xA5);
  ASSERT_TRUE(systemRandomBytes(large.data(), large.size()));
  size_t kept = 0;
  for (uint8_t b : large) kept += b == 0xA5;
  EXPECT_LT(kept, 1024u);
  EXPECT_TRUE(systemRandomBytes(large.data(), 0));
}

}  // namespace
