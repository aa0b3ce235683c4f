// The system generator through RtlGenRandom (advapi32's SystemFunction036),
// which every supported Windows version and Wine provide without loading
// a cryptographic provider.
#include "platform/win32/win_sys.h"
// After windows.h, which it needs.
#include <ntsecapi.h>

#include <cstdint>

#include "platform/random.h"

bool systemRandomBytes(void* buffer, size_t size) {
  uint8_t* at = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ULONG chunk = size > 0x10000000u ? 0x10000000u : static_cast<ULONG>(size);
    if (!RtlGenRandom(at, chunk)) return false;
    at += chunk;
    size -= chunk;
  }
  return true;
}
