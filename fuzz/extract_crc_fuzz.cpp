// The extract target with the header checksums of every volume repaired
// after each mutation, so that changed headers are extracted from, not
// refused (the plain target keeps testing the refusal).
#include <cstddef>
#include <cstdint>

#include "fuzz/support/extract_run.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  extractRunInitialize();
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  fixExtractInputCrcs(data, size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runExtractInput(data, size);
  return 0;
}
