// The 32-bit carry-less range coder of PPM blocks, in both directions. The
// model drives either one through the same calls: setTotal (or setTotal14),
// then lowCount/highCount, consume, and normalize before the next total.
//
// Invariant of both sides: low + range never exceeds 2^32, and after
// normalize range >= 2^15; so a total of at most 2^15 always leaves a
// non-zero range. Larger totals can only come from a damaged stream on the
// decoding side and are refused.
#pragma once
#include <cstdint>
#include <vector>

#include "unpack/bit_reader.h"

namespace range_coder {
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBottom = 1u << 15;
constexpr int kTotalBits14 = 14;
}  // namespace range_coder

class RangeDecoder {
 public:
  static constexpr bool kDecodes = true;

  uint32_t low = 0;
  uint32_t code = 0;
  uint32_t range = 0;
  uint32_t lowCount = 0;
  uint32_t highCount = 0;
  StreamBitReader* reader = nullptr;

  // Takes the next byte of the reader. One symbol may take any number of
  // bytes, so the reader's check comes before every byte, not once a step.
  // On input that runs past its data the cursor stops at the end of the
  // over-read bound and zeros follow (the loop above notices the overrun).
  uint8_t nextByte() {
    StreamBitReader& r = *reader;
    if (r.nearEnd()) r.refillInput();
    uint32_t p = uint32_t(r.bytePos);
    if (!BitReader::inAllocation(p, 1)) return 0;
    r.bytePos++;
    return r.buffer[p];
  }

  void start(StreamBitReader& r) {
    reader = &r;
    low = code = 0;
    range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) code = code << 8 | nextByte();
  }

  // False when the total leaves no room (only a damaged model gets there).
  bool setTotal(uint32_t total) {
    if (total == 0) return false;
    range /= total;
    return range != 0;
  }
  void setTotal14() { range >>= range_coder::kTotalBits14; }
  // The count of the current interval, (code - low) / range, is below c;
  // the model asks this of each bound it compares, so the count itself is
  // never divided out.
  bool countBelow(uint32_t c) const { return code - low < uint64_t(c) * range; }

  void consume() {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  void normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= range_coder::kTop) {
        if (range >= range_coder::kBottom) return;
        range = (0u - low) & (range_coder::kBottom - 1);
      }
      code = code << 8 | nextByte();
      range <<= 8;
      low <<= 8;
    }
  }
};

class RangeEncoder {
 public:
  static constexpr bool kDecodes = false;

  uint32_t low = 0;
  uint32_t range = 0;
  uint32_t lowCount = 0;
  uint32_t highCount = 0;
  std::vector<uint8_t>* out = nullptr;
  bool failed = false;  // a total left no room: the output cannot be decoded

  void start(std::vector<uint8_t>& sink) {
    out = &sink;
    low = 0;
    range = 0xFFFFFFFFu;
    failed = false;
  }
  bool setTotal(uint32_t total) {
    if (total == 0) return fail();
    range /= total;
    return range != 0 || fail();
  }
  void setTotal14() { range >>= range_coder::kTotalBits14; }

  void consume() {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  void normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= range_coder::kTop) {
        if (range >= range_coder::kBottom) return;
        range = (0u - low) & (range_coder::kBottom - 1);
      }
      out->push_back(uint8_t(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  // The four bytes that let the decoder finish on the last interval; after
  // them the decoder has read exactly the bytes written.
  void flush() {
    for (int i = 0; i < 4; i++) {
      out->push_back(uint8_t(low >> 24));
      low <<= 8;
    }
  }

 private:
  bool fail() {
    failed = true;
    range = 1;  // keeps the arithmetic defined until the caller gives up
    return false;
  }
};
