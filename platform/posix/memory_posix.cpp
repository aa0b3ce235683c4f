// The process heap on Linux is the C library's.
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>

#include "platform/memory.h"

void* allocate(size_t size) { return malloc(size ? size : 1); }
void release(void* block) { free(block); }
void* reallocate(void* block, size_t size) {
  if (!block) return allocate(size);
  return realloc(block, size ? size : 1);
}

// Transparent huge pages of 2 MiB for the aligned middle of the block; a
// system that does not offer them refuses the advice, which is then moot.
void adviseLargePages(void* block, size_t size) {
  constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
  uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(kLargePage - 1);
  if (block && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
