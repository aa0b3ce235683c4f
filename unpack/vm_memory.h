// The filter machine's memory map and its little-endian word access.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace vm {

constexpr uint32_t kMemorySize = 0x40000;
constexpr uint32_t kAddressMask = kMemorySize - 1;
// A 32-bit access at the last address reads these bytes instead of leaving
// the allocation.
constexpr uint32_t kMemorySpare = 4;

constexpr uint32_t kGlobalAddress = 0x3C000;
constexpr uint32_t kGlobalAreaSize = 0x2000;
constexpr uint32_t kFixedGlobals = 64;
constexpr uint32_t kMaxUserGlobals = 8128;
constexpr uint32_t kResultLengthAddress = kGlobalAddress + 0x1C;
constexpr uint32_t kResultPosAddress = kGlobalAddress + 0x20;
constexpr uint32_t kKeepGlobalsAddress = kGlobalAddress + 0x30;

// Offsets inside the 64 fixed global bytes.
constexpr uint32_t kGlobalBlockLength = 0x1C;
constexpr uint32_t kGlobalResultPos = 0x20;
constexpr uint32_t kGlobalProducedLow = 0x24;
constexpr uint32_t kGlobalProducedHigh = 0x28;
constexpr uint32_t kGlobalRunCount = 0x2C;

// Registers and memory cells are accessed through the same byte pointers, so
// a cell's first byte must be its low byte.
static_assert(std::endian::native == std::endian::little, "the filter machine assumes a little-endian host");

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace vm
