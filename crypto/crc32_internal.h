// The two CRC-32 paths behind crc32Update, visible to the tests so that each
// can be checked against the other.
#pragma once
#include <cstddef>
#include <cstdint>

namespace crypto_detail {

// Portable path: byte steps up to an 8-byte-aligned address, then eight
// bytes a step through the slicing tables, then the tail bytewise.
uint32_t crc32UpdateSliced(uint32_t crc, const void* data, size_t length);

// Folding with carry-less multiplication; only to be called when
// cpuFeatures().carrylessMultiply is set. Any length is accepted.
uint32_t crc32UpdateCarryless(uint32_t crc, const void* data, size_t length);

// Smallest length for which crc32Update takes the folding path.
constexpr size_t kCrc32CarrylessMin = 64;

}  // namespace crypto_detail
