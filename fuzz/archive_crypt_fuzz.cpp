// Encrypted headers reached through their plain form: the input is a flag
// byte and an archive with plain headers, which the target encrypts (all
// headers after the main one, one fixed salt) before opening it as the
// archive target does. Mutations change what the headers say, not the
// ciphertext, and checksums are repaired after each one, so that the
// decrypted headers get parsed. One password and one salt per derivation
// keep the key cache's one derivation per process.
//
// Flag bits: 0 encrypt (else the archive is read as it is), 1 the newer key
// derivation (an encryption version of 36 in the main header).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/archive_run.h"
#include "fuzz/support/crc_mutator.h"
#include "fuzz/support/header_walk.h"

namespace {
constexpr uint8_t kSalt[8] = {0x51, 0xA7, 0x0C, 0x3E, 0x92, 0x14, 0x6B, 0xD8};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  archiveRunInitialize("archive_crypt_fuzz");
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned) {
  return mutateFixingCrcs(data, size, maxSize, 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  if (!(flags & 1)) {
    runArchiveInput(data + 1, size - 1);
    return 0;
  }
  // The archive target's preset header password.
  const std::vector<uint8_t> archive = withEncryptedHeaders(data + 1, size - 1, "fuzz", kSalt, flags & 2);
  runArchiveInput(archive.data(), archive.size());
  return 0;
}
