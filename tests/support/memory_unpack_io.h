// Test double of the decoder's packed-data interface: packed bytes come from
// memory in chunks of a chosen size, decoded bytes are collected in memory.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "unpack/unpack_io.h"

class MemoryUnpackIo : public UnpackIo {
 public:
  MemoryUnpackIo() = default;
  explicit MemoryUnpackIo(std::vector<uint8_t> packed, int chunk = 1 << 30) : input(std::move(packed)), chunk(chunk) {}

  // Next entry's packed bytes; the output keeps growing.
  void setInput(std::vector<uint8_t> packed) {
    input = std::move(packed);
    pos = 0;
  }

  int readPacked(uint8_t* buffer, int count) override {
    requests.push_back(count);
    if (failReads) return -1;
    size_t left = input.size() - pos;
    size_t n = size_t(count);
    if (n > left) n = left;
    if (n > size_t(chunk)) n = size_t(chunk);
    if (n) std::memcpy(buffer, input.data() + pos, n);
    pos += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t* buffer, int count) override {
    output.insert(output.end(), buffer, buffer + count);
    writes.push_back(count);
  }

  std::vector<uint8_t> input;
  size_t pos = 0;
  int chunk = 1 << 30;      // most bytes one read returns
  bool failReads = false;   // every read reports failure
  std::vector<uint8_t> output;
  std::vector<int> requests;  // count of every read
  std::vector<int> writes;    // count of every write
};
