// Bit input, most significant bit first, over a fixed 32 KiB buffer.
//
// State:
//   buffer  - kBufferSize bytes of input plus kSpare zero bytes (the
//             reader's over-read bound, below).
//   bytePos - index of the byte holding the next unread bit (may run past
//             the valid data on corrupt input; the checks below notice).
//   bitPos  - 0..7, bits of buffer[bytePos] already consumed.
//
// Untrusted input is checked one way per form of the reader: a loaded
// buffer asks holdsNextRead() before a field that must lie in the loaded
// bytes; a stream reader asks nearEnd() before each step (and refills) and
// overran() after one.
#pragma once
#include <cstdint>
#include <cstring>

#include "unpack/aligned_buffer.h"

class UnpackIo;

class BitReader {
 public:
  static constexpr int kBufferSize = 32768;
  // The over-read bound: reads may go this far past kBufferSize, into zero
  // bytes that belong to the allocation. peek16 loads 4 bytes at a cursor
  // clamped to kBufferSize (3 past it); a stream decoder's step starts at
  // most at the end of the data and loads at most 24 bytes from there (see
  // StreamBitReader::kReadAhead); the range decoder takes single bytes up to
  // the end of the spare and zeros after it.
  static constexpr int kSpare = 64;
  // Bytes one peek16 loads from bytePos.
  static constexpr int kPeekBytes = 4;

  // A read of `bytes` from pos stays inside the buffer and its spare bytes.
  static constexpr bool inAllocation(uint32_t pos, uint32_t bytes) {
    return pos <= uint32_t(kBufferSize + kSpare) && bytes <= uint32_t(kBufferSize + kSpare) - pos;
  }

  BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // 64-byte aligned, in storage_.
  uint8_t* buffer = nullptr;
  int32_t bytePos = 0;
  int32_t bitPos = 0;

  // Next 16 bits without consuming them. The clamp keeps a cursor that
  // corrupt input drove past the buffer inside the over-read bound.
  uint32_t peek16() const { return peek16At(buffer, bytePos, uint32_t(bitPos)); }

  // The same over a cursor held outside the reader (the decoder's hot loop
  // keeps it in locals).
  static uint32_t peek16At(const uint8_t* buffer, int32_t bytePos, uint32_t bitPos) {
    uint32_t p = static_cast<uint32_t>(bytePos);
    if (p > kBufferSize) [[unlikely]] p = kBufferSize;
    // One 32-bit big-endian load: the fourth byte (inside the spare bytes
    // at worst) is shifted out, so the value is that of the three bytes.
    uint32_t v;
    std::memcpy(&v, buffer + p, kPeekBytes);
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
  // Loads a record or program of n bytes (at most kBufferSize are kept);
  // reads past them see zeros.
  void loadBytes(const uint8_t* data, int n);
  // The next peek lies wholly in the kept bytes. A field of a loaded record
  // that starts beyond them would read zeros that the record never had, so
  // its parser refuses the record instead.
  bool holdsNextRead() const { return bytePos + kPeekBytes <= kBufferSize; }

 private:
  AlignedBuffer storage_;
};
static_assert(BitReader::inAllocation(BitReader::kBufferSize, BitReader::kPeekBytes),
              "a peek at the clamped cursor stays in the spare bytes");

// The reader inside a stream decoder: fed from an UnpackIo.
//
// Every decoder step starts with the same check: once nearEnd(), refill,
// and stop when the refill fails (the cursor overran the data, or the read
// failed). A step may then read up to kReadAhead bytes without looking:
// they are input whenever the input has them. Past the input's end the
// cursor runs on into stale bytes or the spare, and overran() (or the next
// failing refill) ends the decoding.
class StreamBitReader : public BitReader {
 public:
  // The most one step loads past its check, with room to spare: a block
  // header's code-length part (2 + 20 x 8 bits from the byte it starts in,
  // the last read a 4-byte load: 24 bytes); an LZ symbol with its match (64
  // bits at most, the last 8-byte load of the loop's cursor starting at
  // most 13 bytes ahead: 21 bytes); a PPM block start (flags, heap size,
  // escape byte and 4 coder bytes: 7). A PPM symbol may take more: the range
  // decoder checks every byte it takes.
  static constexpr int32_t kReadAhead = 30;

  explicit StreamBitReader(UnpackIo* source = nullptr) : source(source) {}

  UnpackIo* source;
  int32_t inputEnd = 0;     // valid bytes in buffer
  int32_t inputBorder = 0;  // inputEnd - kReadAhead, kept for nearEnd

  void resetCursor() { bytePos = bitPos = inputEnd = inputBorder = 0; }
  // Fewer than kReadAhead input bytes lie ahead of pos: refill before the
  // next step. (The LZ loop asks it of its own copy of the cursor.)
  bool nearEnd(int32_t pos) const { return pos > inputBorder; }
  bool nearEnd() const { return nearEnd(bytePos); }
  // The cursor ran past the input: what it read there was never input.
  bool overran() const { return bytePos > inputEnd; }
  // False when the cursor already overran the input or the read failed.
  bool refillInput();
};
