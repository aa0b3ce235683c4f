// Decoder input from bytes in memory, output only counted: for benchmarks
// and memory tests, which must not keep what they decode.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/unpack_io.h"

class CountingUnpackIo : public UnpackIo {
 public:
  // Starts over on `bytes`, which the caller keeps alive.
  void restart(const std::vector<uint8_t>& bytes) {
    packed_ = &bytes;
    pos_ = 0;
    written = 0;
  }
  int readPacked(uint8_t* buffer, int count) override {
    if (!packed_) return 0;
    size_t n = std::min(size_t(count), packed_->size() - pos_);
    if (n) std::memcpy(buffer, packed_->data() + pos_, n);
    pos_ += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t*, int count) override { written += uint64_t(count); }

  uint64_t written = 0;

 private:
  const std::vector<uint8_t>* packed_ = nullptr;
  size_t pos_ = 0;
};
