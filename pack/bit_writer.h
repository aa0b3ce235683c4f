// Bit output, most significant bit first: the mirror of BitReader.
#pragma once
#include <cstdint>
#include <vector>

class BitWriter {
 public:
  std::vector<uint8_t> bytes;

  // Appends the low n bits of value (n <= 32), first the most significant.
  void putBits(uint32_t value, int n) {
    while (n > 0) {
      int room = 8 - bitFill_;
      int take = n < room ? n : room;
      uint32_t part = (value >> (n - take)) & ((1u << take) - 1);
      acc_ = uint8_t(acc_ | (part << (room - take)));
      bitFill_ += take;
      n -= take;
      if (bitFill_ == 8) {
        bytes.push_back(acc_);
        acc_ = 0;
        bitFill_ = 0;
      }
    }
  }
  // Pads with zero bits to the next byte boundary.
  void alignToByte() {
    if (bitFill_) putBits(0, 8 - bitFill_);
  }
  void putByte(uint8_t b) { putBits(b, 8); }
  bool aligned() const { return bitFill_ == 0; }
  uint64_t bitCount() const { return uint64_t(bytes.size()) * 8 + bitFill_; }
  // The bytes written so far, the last partial byte padded with zeros.
  std::vector<uint8_t> finish() {
    alignToByte();
    return bytes;
  }

 private:
  uint8_t acc_ = 0;
  int bitFill_ = 0;
};
