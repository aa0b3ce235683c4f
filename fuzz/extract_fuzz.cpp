// Takes arbitrary bytes as an archive, or as a set of volumes: opens it,
// lists its headers (a bounded number) and extracts or tests it into a fresh
// folder. Nothing may be created beside that folder, and the engine must
// reject or report whatever it meets without touching memory outside its
// buffers.
//
// Input: a control byte, then (bit 5) a volume count byte (1 + its value
// modulo 16 volumes) and the lengths
// of all volumes but the last (16-bit little-endian), then the bytes of the
// volumes one after the other. Control bits:
//   0     test instead of extract
//   1..2  the password: 0 answered "fuzz", 1 answered "wrong", 2 every
//         question refused, 3 given beforehand ("fuzz") and answered "fuzz"
//   3     masks "*.txt" and "in\sub\*" instead of "*"
//   4     "keep" instead of "replace" when a file exists
//   5     a set of volumes (else one file)
//   6     the volumes' names hold characters beyond ASCII (UTF-16 and ANSI
//         forms differ)
//   7     old volume names (NAME.jox, NAME.j00, ...) instead of NAME.partN.jox
#include <cstddef>
#include <cstdint>

#include "fuzz/support/extract_run.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  extractRunInitialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runExtractInput(data, size);
  return 0;
}
