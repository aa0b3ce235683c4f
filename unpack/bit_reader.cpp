/*
 * Reads variable-length numbers and fills the bit reader's buffer, either once from memory or step
 * by step from a packed source.
 */
#include "unpack/bit_reader.h"

#include <cstring>

#include "unpack/unpack_io.h"

namespace {
constexpr int kAllocSize = BitReader::kBufferSize + BitReader::kSpare;
}

BitReader::BitReader() { buffer = storage_.allocate(kAllocSize); }

// The top two bits choose a 4, 8, 16 or 32-bit value.
uint32_t BitReader::readNumber() {
  uint32_t v = peek16();
  switch (v & 0xC000) {
    case 0:
      skip(6);
      return (v >> 10) & 15;
    case 0x4000:
      // Values below 16 fit the 4-bit form, so an 8-bit value starting with four zeros marks a
      // small negative number instead: the next 8 bits 0xFE give 0xFFFFFFFE.
      if ((v & 0x3C00) == 0) {
        skip(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
      }
      skip(10);
      return (v >> 6) & 0xFF;
    case 0x8000: {
      skip(2);
      uint32_t n = peek16();
      skip(16);
      return n;
    }
    default: {
      skip(2);
      uint32_t high = peek16();
      skip(16);
      uint32_t low = peek16();
      skip(16);
      return (high << 16) | low;
    }
  }
}

void BitReader::loadBytes(const uint8_t* data, int n) {
  bytePos = bitPos = 0;
  if (n < 0) n = 0;
  if (n > kBufferSize) n = kBufferSize;
  if (n > 0) std::memcpy(buffer, data, size_t(n));
  // Reads past the loaded bytes (a record or program shorter than the fields
  // it announces) see zeros, as they would in a freshly made reader.
  std::memset(buffer + n, 0, size_t(kAllocSize - n));
}

bool StreamBitReader::refillInput() {
  if (overran()) return false;
  int32_t remaining = inputEnd - bytePos;
  // Past the middle, unread bytes move to the front to make room.
  if (bytePos > kBufferSize / 2) {
    if (remaining > 0) std::memmove(buffer, buffer + bytePos, size_t(remaining));
    bytePos = 0;
    inputEnd = remaining;
  }
  int want = (kBufferSize - inputEnd) & ~15;
  int got = source ? source->readPacked(buffer + inputEnd, want) : 0;
  if (got > 0) inputEnd += got;
  inputBorder = inputEnd - kReadAhead;
  // Getting no bytes is not a failure; only -1 is.
  return got != -1;
}
