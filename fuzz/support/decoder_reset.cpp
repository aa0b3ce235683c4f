#include "fuzz/support/decoder_reset.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "unpack/lz_decoder_internal.h"
#include "unpack/vm_memory.h"

namespace {

void zeroWindow(uint8_t* data, size_t size) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (uintptr_t(data) + page - 1) & ~(page - 1);
  const uintptr_t to = (uintptr_t(data) + size) & ~(page - 1);
  if (to <= from) {
    std::memset(data, 0, size);
    return;
  }
  std::memset(data, 0, from - uintptr_t(data));
  std::memset(reinterpret_cast<void*>(to), 0, uintptr_t(data) + size - to);
  void* pages = reinterpret_cast<void*>(from);
  // Small pages, so that a few bytes written cost a few kilobytes cleared
  // and not a huge page.
  static uint8_t* advised = nullptr;
  if (advised != data) {
    madvise(pages, to - from, MADV_NOHUGEPAGE);
    advised = data;
  }
  // Private anonymous memory (the allocator's for a block this large) reads
  // as zeros after this; any other kind is cleared by hand.
  if (madvise(pages, to - from, MADV_DONTNEED) != 0 || *static_cast<volatile uint8_t*>(pages) != 0)
    std::memset(pages, 0, to - from);
}

}  // namespace

void resetDecoderForInput(LzDecoderCore& core) {
  core.fullReset();
  core.partialReset();
  core.blockMode = BlockMode::Lz;
  core.lowOffsetRepeats = 0;
  core.lastLowOffset = 0;
  core.ppm.reset();
  core.filters.resetStepCredit(kFuzzStepDivisor);
  if (core.win.data) zeroWindow(core.win.data, lz::kWindowSize);
  // A filter program may read machine memory that no block filled.
  if (core.filters.vm.hasMemory()) std::memset(core.filters.vm.memory(), 0, vm::kMemorySize + vm::kMemorySpare);
}
