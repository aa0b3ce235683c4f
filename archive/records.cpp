/*
 * Rebuilds and compares the archive marker, zeroes the arrays of a new entry record, and computes
 * header checksums.
 */
#include "archive/records.h"

#include <cstring>

#include "crypto/crc32.h"

namespace {
constexpr uint8_t kMarkerMask = 0xA5;
constexpr uint8_t kMaskedMarker[kMarkerSize] = {
    'J' ^ kMarkerMask, 'o' ^ kMarkerMask, 'x' ^ kMarkerMask, '!' ^ kMarkerMask,
    0x1A ^ kMarkerMask, 0x07 ^ kMarkerMask, 0x00 ^ kMarkerMask};
// Read through a volatile so the compiler cannot fold the marker back into
// the program's bytes.
volatile uint8_t markerMask = kMarkerMask;
}  // namespace

void copyMarker(uint8_t out[kMarkerSize]) {
  const uint8_t mask = markerMask;
  // XOR with the same mask undoes the masking: 'J' (0x4A) is kept as 0xEF and comes back as 0x4A.
  for (int i = 0; i < kMarkerSize; ++i) out[i] = kMaskedMarker[i] ^ mask;
}

bool isMarker(const uint8_t* bytes) {
  uint8_t marker[kMarkerSize];
  copyMarker(marker);
  return std::memcmp(bytes, marker, kMarkerSize) == 0;
}

EntryHeader::EntryHeader() {
  std::memset(name, 0, sizeof(name));
  std::memset(wideName, 0, sizeof(wideName));
  std::memset(salt, 0, sizeof(salt));
}

uint16_t headerChecksum(const uint8_t* bytes, int64_t size) {
  // The first two bytes hold the stored checksum, so they are left out; without this check a
  // smaller size would wrap to a huge length.
  if (size <= 2) return 0;
  return static_cast<uint16_t>(~crc32Update(0xFFFFFFFFu, bytes + 2, static_cast<size_t>(size - 2)));
}
