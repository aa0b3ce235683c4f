// Objects are made on the process heap like every other block: the global
// allocation functions are replaced so that a refused plain new ends the
// program with the out-of-memory report (exit code 8) instead of an
// exception the engine cannot catch, while new (std::nothrow) still gives
// null to callers that handle it.
#include <cstddef>
#include <new>

#include "platform/memory.h"

void* operator new(std::size_t size) { return allocateOrExit(size ? size : 1); }
void* operator new[](std::size_t size) { return allocateOrExit(size ? size : 1); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size ? size : 1); }

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
