// getrandom(2) from the kernel's pool; it blocks only before the pool is
// first initialised at boot, never afterwards.
#include <errno.h>
#include <sys/random.h>

#include <cstdint>

#include "platform/random.h"

bool systemRandomBytes(void* buffer, size_t size) {
  uint8_t* at = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    // A call returns at most 32 MiB, and a signal can cut it short.
    const ssize_t n = getrandom(at, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
