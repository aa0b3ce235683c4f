// Bit input, most significant bit first, over a fixed 32 KiB buffer.
//
// State:
//   buffer  - kBufferSize bytes of input plus kSpare zero bytes, so that
//             peek16 near the end never reads outside the allocation.
//   bytePos - index of the byte holding the next unread bit (may run past
//             the valid data on corrupt input; callers check against inputEnd).
//   bitPos  - 0..7, bits of buffer[bytePos] already consumed.
#pragma once
#include <cstdint>
#include <cstring>

class UnpackIo;

class BitReader {
 public:
  static constexpr int kBufferSize = 32768;
  static constexpr int kSpare = 64;

  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  uint8_t* buffer = nullptr;
  int32_t bytePos = 0;
  int32_t bitPos = 0;

  // Next 16 bits without consuming them. bytePos is kept within the buffer
  // and its spare bytes by the callers' refill thresholds; the clamp guards
  // corrupt input.
  uint32_t peek16() const { return peek16At(buffer, bytePos, uint32_t(bitPos)); }

  // The same over a cursor held outside the reader (the decoder's hot loop
  // keeps it in locals).
  static uint32_t peek16At(const uint8_t* buffer, int32_t bytePos, uint32_t bitPos) {
    uint32_t p = static_cast<uint32_t>(bytePos);
    if (p > kBufferSize) [[unlikely]] p = kBufferSize;
    // One 32-bit big-endian load: the fourth byte (inside the spare bytes
    // at worst) is shifted out, so the value is that of the three bytes.
    uint32_t v;
    std::memcpy(&v, buffer + p, 4);
    v = __builtin_bswap32(v);
    return (v >> (16 - bitPos)) & 0xFFFF;
  }
  void skip(int n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  uint32_t readBits(int n) {  // n <= 16
    uint32_t v = peek16() >> (16 - n);
    skip(n);
    return v;
  }
  uint32_t readNumber();
  void loadBytes(const uint8_t* data, int n);
};

// The reader inside a stream decoder: fed from an UnpackIo.
class StreamBitReader : public BitReader {
 public:
  explicit StreamBitReader(UnpackIo* source = nullptr) : source(source) {}

  UnpackIo* source;
  int32_t inputEnd = 0;     // valid bytes in buffer
  int32_t inputBorder = 0;  // inputEnd - 30; refill once bytePos passes it

  void resetCursor() { bytePos = bitPos = inputEnd = inputBorder = 0; }
  // False when the cursor already ran past the data or the read failed.
  bool refillInput();
};
