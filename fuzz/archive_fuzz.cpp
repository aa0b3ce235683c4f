// Opens arbitrary bytes as an archive file, walks its headers (a bounded
// number of them) and reads its comment, with a header password preset so
// that no question is asked. The reader must reject or report whatever it
// meets without touching memory outside its buffers.
//
// Plain mutation: most changed headers fail their checksum, which is what
// this variant is for; archive_crc_fuzz repairs the checksums instead.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/archive_run.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  archiveRunInitialize("archive_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runArchiveInput(data, size);
  return 0;
}
