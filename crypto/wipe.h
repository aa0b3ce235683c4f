// Clearing key material so that the compiler cannot drop the stores as dead.
#pragma once
#include <cstddef>
#include <cstring>

namespace crypto_detail {

inline void secureWipe(void* p, size_t n) {
  std::memset(p, 0, n);
  // The empty asm claims to read the memory, so the memset must happen.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace crypto_detail
