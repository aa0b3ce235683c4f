// A libFuzzer mutation followed by the repair of every header checksum of
// the archive held in the input from `skip` bytes on, so that a changed
// header is parsed and acted on instead of refused by its checksum.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fuzz/support/header_walk.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

inline size_t mutateFixingCrcs(uint8_t* data, size_t size, size_t maxSize, size_t skip) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  if (size > skip) fixHeaderCrcs(data + skip, size - skip);
  return size;
}
