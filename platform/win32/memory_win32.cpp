// The process heap.
#include "platform/memory.h"
#include "platform/win32/win_sys.h"

void* allocate(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void release(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

void* reallocate(void* block, size_t size) {
  if (!block) return allocate(size);
  return HeapReAlloc(GetProcessHeap(), 0, block, size);
}

// Large pages on Windows need a privilege that installers do not hold, and
// only blocks allocated as large pages from the start get them.
void adviseLargePages(void*, size_t) {}
