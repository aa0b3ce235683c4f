// Overwrites memory in a way the compiler may not drop as a dead store
// (passwords are wiped before their buffers go away).
#pragma once
#include <cstddef>

inline void secureZero(void* memory, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(memory);
  while (size--) *p++ = 0;
}
