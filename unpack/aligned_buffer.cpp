/*
 * Hands out an aligned pointer into a calloc block and keeps the original pointer, the one free()
 * needs.
 */
#include "unpack/aligned_buffer.h"

#include <cstdlib>

#include "platform/errors.h"

uint8_t* AlignedBuffer::allocate(size_t n) {
  release();
  // Rounding up skips at most 63 bytes, so n bytes still fit.
  base_ = std::calloc(n + 64, 1);
  if (!base_) reportOutOfMemory();
  uintptr_t p = (reinterpret_cast<uintptr_t>(base_) + 63) & ~uintptr_t(63);
  data_ = reinterpret_cast<uint8_t*>(p);
  return data_;
}

void AlignedBuffer::release() {
  std::free(base_);
  base_ = nullptr;
  data_ = nullptr;
}
