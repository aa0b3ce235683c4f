// The decoder's sliding window and the path from it to the output.
#pragma once
#include <cstdint>

#include "unpack/lz_tables.h"
#include "unpack/unpack_io.h"

struct LzWindow {
  uint8_t* data = nullptr;     // kWindowSize bytes, owned by the decoder
  uint32_t writePos = 0;       // next position the decoder writes, masked at every symbol
  uint32_t flushPos = 0;       // oldest position not yet passed to the output
  uint64_t producedSize = 0;   // bytes handed on in this decode call, filter output included
  uint64_t expectedSize = 0;   // the entry's unpacked size: unfiltered output stops there
  UnpackIo* io = nullptr;

  // Free bytes before the unflushed data; only meaningful when flushPos differs
  // from writePos (equal positions mean nothing is waiting).
  uint32_t freeSpace() const { return (flushPos - writePos) & lz::kWindowMask; }

  // More bytes came than the entry declares: the data is damaged, and the
  // decoder stops at its next check instead of producing the rest.
  bool overflowed() const { return producedSize > expectedSize; }

  // Output never goes beyond expectedSize, but is always counted in full, so
  // that the caller sees the excess.
  void emitOutput(const uint8_t* bytes, uint32_t n) {
    if (producedSize < expectedSize) {
      uint64_t room = expectedSize - producedSize;
      uint32_t write = room < n ? uint32_t(room) : n;
      if (write) io->writeUnpacked(bytes, int(write));
    }
    producedSize += n;
  }
  // window[from..to), wrapping at the window end when to < from.
  void writeRange(uint32_t from, uint32_t to) {
    if (to >= from) {
      emitOutput(data + from, to - from);
    } else {
      emitOutput(data + from, lz::kWindowSize - from);
      emitOutput(data, to);
    }
  }
  // Filter results are capped the same way: a filter that makes 256 KiB of
  // every byte must not write gigabytes for an entry that declares a few.
  void emitFiltered(const uint8_t* bytes, uint32_t n) { emitOutput(bytes, n); }
};
