// The engine's one aligned buffer: owned, zero-filled, its start 64-byte
// aligned (copies between buffers that differ in alignment are much slower).
// The memory comes from calloc, so large buffers get fresh zero pages without
// a visible memset.
#pragma once
#include <cstddef>
#include <cstdint>

class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  ~AlignedBuffer() { release(); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  // Allocates n zero bytes (after releasing any previous buffer). A refused
  // allocation ends the program with the out-of-memory error.
  uint8_t* allocate(size_t n);
  void release();
  uint8_t* data() const { return data_; }

 private:
  void* base_ = nullptr;
  uint8_t* data_ = nullptr;
};
