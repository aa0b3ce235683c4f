// Table-driven CRC-32, eight bytes a step (slicing by eight), and the
// dispatch to the carry-less folding path on processors that have it.
#include "crypto/crc32.h"

#include <cstdint>

#include "crypto/byte_order.h"
#include "crypto/cpu_features.h"
#include "crypto/crc32_internal.h"

namespace {

// gSlices[0] is the classic byte table; gSlices[k][n] is the register after
// byte table entry n has been advanced over k further zero bytes, so eight
// look-ups move the register over eight bytes at once.
uint32_t gSlices[8][256];

}  // namespace

void crc32Table() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    gSlices[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = gSlices[0][n];
    for (int k = 1; k < 8; k++) {
      c = gSlices[0][c & 0xFF] ^ (c >> 8);
      gSlices[k][n] = c;
    }
  }
}

namespace crypto_detail {

uint32_t crc32UpdateSliced(uint32_t crc, const void* data, size_t length) {
  // Entry 1 is non-zero once the table exists.
  if (gSlices[0][1] == 0) crc32Table();
  const uint32_t(&t)[8][256] = gSlices;
  const uint8_t* p = static_cast<const uint8_t*>(data);

  for (; length != 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; length--, p++)
    crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);

  for (; length >= 8; length -= 8, p += 8) {
    uint32_t lo = loadLe32(p) ^ crc;
    uint32_t hi = loadLe32(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }

  for (; length != 0; length--, p++) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace crypto_detail

uint32_t crc32Update(uint32_t crc, const void* data, size_t length) {
  if (length >= crypto_detail::kCrc32CarrylessMin && cpuFeatures().carrylessMultiply)
    return crypto_detail::crc32UpdateCarryless(crc, data, length);
  return crypto_detail::crc32UpdateSliced(crc, data, length);
}
