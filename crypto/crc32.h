// Standard reflected CRC-32 (polynomial 0xEDB88320). No start or final
// inversion: callers start at 0xFFFFFFFF and complement the result.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t crc32Update(uint32_t crc, const void* data, size_t length);
// Builds the table; crc32Update does it on first use as well.
void crc32Table();

// Convenience: the complemented CRC-32 of one buffer.
inline uint32_t crc32Of(const void* data, size_t length) {
  return ~crc32Update(0xFFFFFFFFu, data, length);
}
