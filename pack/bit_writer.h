// Bit output, most significant bit first: the mirror of BitReader.
#pragma once
#include <cstdint>
#include <vector>

class BitWriter {
 public:
  std::vector<uint8_t> bytes;

  // Appends the low n bits of value (n <= 32), first the most significant.
  void putBits(uint32_t value, int n) {
    if (n <= 0) return;
    uint64_t v = value;
    if (n < 32) v &= (uint64_t(1) << n) - 1;
    pending_ = (pending_ << n) | v;
    bitFill_ += n;
    while (bitFill_ >= 8) {
      bitFill_ -= 8;
      bytes.push_back(uint8_t(pending_ >> bitFill_));
    }
    pending_ &= (uint64_t(1) << bitFill_) - 1;
  }
  // Pads with zero bits to the next byte boundary.
  void alignToByte() {
    if (bitFill_) putBits(0, 8 - bitFill_);
  }
  void putByte(uint8_t b) { putBits(b, 8); }
  bool aligned() const { return bitFill_ == 0; }
  uint64_t bitCount() const { return uint64_t(bytes.size()) * 8 + uint64_t(bitFill_); }
  // The bytes written so far, the last partial byte padded with zeros.
  std::vector<uint8_t> finish() {
    alignToByte();
    return bytes;
  }

  // Variable-length number as BitReader::readNumber reads it: 4, 8 or 16
  // bits after a 2-bit form selector, 32 bits in two halves, or a negative
  // byte (-256..-1) in 12 bits after the prefix 01 0000.
  void putNumber(uint32_t value) {
    if (value < 16) {
      putBits(value, 6);
    } else if (value < 256) {
      putBits(0x100 | value, 10);
    } else if (value >= 0xFFFFFF00u) {
      putBits(0x1000 | (value & 0xFF), 14);
    } else if (value < 65536) {
      putBits(2, 2);
      putBits(value, 16);
    } else {
      putBits(3, 2);
      putBits(value >> 16, 16);
      putBits(value & 0xFFFF, 16);
    }
  }
  // Bits putNumber spends on value.
  static int numberBits(uint32_t value) {
    if (value < 16) return 6;
    if (value < 256) return 10;
    if (value >= 0xFFFFFF00u) return 14;
    if (value < 65536) return 18;
    return 34;
  }

 private:
  uint64_t pending_ = 0;  // the last bitFill_ bits written, not yet a whole byte
  int bitFill_ = 0;       // 0..7 between calls
};
