// The one way secrets (keys, passwords, their buffers) are cleared: a store
// the compiler cannot drop as dead, even just before the memory is freed or
// goes out of scope, where a plain memset may vanish.
#pragma once
#include <cstddef>
#include <cstring>

inline void secureWipe(void* p, size_t n) {
  std::memset(p, 0, n);
  // The empty asm claims to read the memory, so the memset must happen.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}
