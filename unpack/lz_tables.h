// Constant tables of the method 2.9 LZ format.
#pragma once
#include <cstdint>

namespace lz {

constexpr uint32_t kWindowSize = 4194304;
constexpr uint32_t kWindowMask = kWindowSize - 1;

// Alphabet sizes, and the layout of the 404 code lengths of a block header.
constexpr uint32_t kCodeLengthSymbols = 20;
constexpr uint32_t kMainSymbols = 299;
constexpr uint32_t kDistanceSymbols = 60;
constexpr uint32_t kLowOffsetSymbols = 17;
constexpr uint32_t kRepeatLengthSymbols = 28;
constexpr uint32_t kTableLengths = kMainSymbols + kDistanceSymbols + kLowOffsetSymbols + kRepeatLengthSymbols;

// Fewer free bytes than this before flushPos make the decoder flush first;
// the longest LZ match (258 plus the two distance bonuses) is 260 bytes.
constexpr uint32_t kFlushMargin = 260;

constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistanceTables {
  uint32_t base[60];
  uint8_t extra[60];
};

// Slots come in groups per extra-bit count 0..18; each slot covers 2^extra
// distances, and the slots together cover exactly the 4 MiB window.
constexpr DistanceTables makeDistanceTables() {
  constexpr uint8_t groupSizes[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  DistanceTables t{};
  uint32_t total = 0;
  int slot = 0;
  for (int e = 0; e < 19; e++) {
    for (int k = 0; k < groupSizes[e]; k++) {
      t.base[slot] = total;
      t.extra[slot] = uint8_t(e);
      total += 1u << e;
      slot++;
    }
  }
  return t;
}

inline constexpr DistanceTables kDistance = makeDistanceTables();
static_assert(kDistance.base[59] + (1u << kDistance.extra[59]) == kWindowSize);
static_assert(kDistance.base[48] == 1048576 && kDistance.extra[48] == 18);
static_assert(kDistance.base[10] == 32 && kDistance.extra[10] == 4);

}  // namespace lz
