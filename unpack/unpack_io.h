// What a decoder reads from and writes to: one call per block, never per byte.
// The extraction pipeline implements it; tests use small doubles.
#pragma once
#include <cstdint>

class UnpackIo {
 public:
  virtual ~UnpackIo() = default;
  // Up to `count` packed bytes (count is a multiple of 16, at most 32,768).
  // Returns the number read, 0 at the end of the data, -1 on failure.
  virtual int readPacked(uint8_t* buffer, int count) = 0;
  // Takes decoded bytes in order.
  virtual void writeUnpacked(const uint8_t* buffer, int count) = 0;
};
