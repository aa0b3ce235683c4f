// The method 2.9 LZ symbol layout seen from the encoder: which main symbol,
// slot and extra bits a literal or match becomes. The constant tables are
// shared with the decoder.
#pragma once
#include <cstdint>

#include "unpack/lz_tables.h"

namespace lzenc {

using lz::kDistance;
using lz::kLengthBase;
using lz::kLengthExtra;
using lz::kShortBase;
using lz::kShortExtra;

// Main alphabet.
constexpr uint32_t kSymEndOfBlock = 256;
constexpr uint32_t kSymFilter = 257;
constexpr uint32_t kSymRepeatLast = 258;
constexpr uint32_t kSymRecent = 259;  // 259..262: recent distance 0..3
constexpr uint32_t kSymShort = 263;   // 263..270: length 2, distance 1..256
constexpr uint32_t kSymNew = 271;     // 271..298: length slot 0..27, new distance

// Offsets of the four alphabets inside the 404 code lengths of a header.
constexpr uint32_t kMainOffset = 0;
constexpr uint32_t kDistOffset = lz::kMainSymbols;
constexpr uint32_t kLowOffset = kDistOffset + lz::kDistanceSymbols;
constexpr uint32_t kRepLenOffset = kLowOffset + lz::kLowOffsetSymbols;
constexpr uint32_t kLowRepeatSymbol = 16;

constexpr uint32_t kMinNewLength = 3;     // plus the distance bonus
constexpr uint32_t kMinRecentLength = 2;  // recent-distance matches
constexpr uint32_t kMaxRecentLength = 257;
constexpr uint32_t kMaxShortDistance = 256;
// The longest match of any kind: 258 plus both distance bonuses.
constexpr uint32_t kMaxMatchLength = 260;
// Distances stay a little below the window size so that no reader of the
// stream depends on how it reuses the oldest window bytes.
constexpr uint32_t kMaxDistance = lz::kWindowSize - 512;

// Long distances are coded one or two units of length shorter.
constexpr uint32_t lengthBonus(uint32_t distance) {
  return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}
constexpr uint32_t minNewLength(uint32_t distance) { return kMinNewLength + lengthBonus(distance); }
constexpr uint32_t maxNewLength(uint32_t distance) { return 258 + lengthBonus(distance); }

struct LengthSlotTable {
  uint8_t slot[256];
};
constexpr LengthSlotTable makeLengthSlots() {
  LengthSlotTable t{};
  for (uint32_t v = 0; v < 256; v++) {
    uint32_t s = 27;
    while (kLengthBase[s] > v) s--;
    t.slot[v] = uint8_t(s);
  }
  return t;
}
// Slot of a coded length 0..255 (new matches: length - 3 - bonus; recent
// matches: length - 2).
inline constexpr LengthSlotTable kLengthSlots = makeLengthSlots();

// Distance slot of distance - 1 (0 .. window size - 1).
inline uint32_t distanceSlot(uint32_t dm) {
  if (dm < 4) return dm;
  if (dm < 131072) {
    uint32_t h = 31u - uint32_t(__builtin_clz(dm));
    return 2 * h + ((dm >> (h - 1)) & 1);
  }
  if (dm < 1048576) return 34 + ((dm - 131072) >> 16);
  return 48 + ((dm - 1048576) >> 18);
}

// Short-match slot of distance - 1 (0..255).
inline uint32_t shortSlot(uint32_t dm) {
  uint32_t k = 7;
  while (kShortBase[k] > dm) k--;
  return k;
}

}  // namespace lzenc
