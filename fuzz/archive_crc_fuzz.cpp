// The archive target with its header checksums repaired after every
// mutation: a changed size, flag or name reaches the code that acts on it
// instead of the checksum test (the plain target keeps testing that).
#include <cstddef>
#include <cstdint>

#include "fuzz/support/archive_run.h"
#include "fuzz/support/crc_mutator.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  archiveRunInitialize("archive_crc_fuzz");
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned) {
  return mutateFixingCrcs(data, size, maxSize, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runArchiveInput(data, size);
  return 0;
}
