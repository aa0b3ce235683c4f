// The process heap on Linux is the C library's.
#include <stdlib.h>

#include "platform/memory.h"

void* allocate(size_t size) { return malloc(size ? size : 1); }
void release(void* block) { free(block); }
void* reallocate(void* block, size_t size) {
  if (!block) return allocate(size);
  return realloc(block, size ? size : 1);
}
