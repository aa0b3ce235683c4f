// The PPMd model's heap: one block holding a text area (the bytes the model
// has seen, growing up from the start) and a units area of 12-byte units
// from which contexts (one unit, taken from the top) and state arrays (1..128
// units, taken from the bottom) are carved. Blocks come in 38 size classes
// with one free list each. The encoder runs the same allocator, and both
// sides must run out of memory at the same moment, so every rule here
// (sizes, class table, free-list order, when merging happens) is part of the
// stream format.
//
// References are 32-bit offsets from the heap start; 0 is "none" (no unit or
// state ever starts at offset 0, and text successors are at least 1).
//
// State:
//   base       - the heap block: heapEnd + kUnitSize bytes, of which only the
//                bytes past heapSize are cleared up front; everything else is
//                first touched when the model uses it.
//   heapSize   - bytes requested (MiB << 20); 0 = no heap.
//   heapEnd    - (heapSize / 12) * 12: the highest valid context reference.
//   textPos    - next free text byte; textPos < textLimit always holds.
//   textLimit  - end of the text area; moves down when units are taken from
//                the text area.
//   unitsBase  - lowest unit; equals textLimit.
//   lowUnit    - next never-used unit for state arrays (grows up).
//   highUnit   - end of the never-used gap; contexts are taken below it.
//                lowUnit <= highUnit, both multiples of 12 from unitsBase.
//   freeLists  - head of each class's singly linked list; the link sits in
//                the first 4 bytes of a free block.
//   glueCountdown - slow allocations left until free blocks are merged.
#pragma once
#include <cstdint>
#include <cstring>

namespace ppmd_alloc {
constexpr int kClasses = 38;
constexpr uint32_t kMaxUnits = 128;
// Units per size class: 1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, then 28..128 in steps of 4.
constexpr uint8_t kUnitsOfClass[kClasses] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18,  21,  24,  28,
                                             32, 36, 40, 44, 48, 52, 56, 60, 64, 68,  72,  76,  80,
                                             84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
// The smallest class holding n units, at index n - 1.
struct ClassTable {
  uint8_t v[kMaxUnits];
  constexpr ClassTable() : v() {
    int k = 0;
    for (uint32_t n = 1; n <= kMaxUnits; n++) {
      if (kUnitsOfClass[k] < n) k++;
      v[n - 1] = uint8_t(k);
    }
  }
};
constexpr ClassTable kClassOfUnits{};
}  // namespace ppmd_alloc

class UnitAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr int kClasses = ppmd_alloc::kClasses;
  static constexpr uint32_t kMaxUnits = ppmd_alloc::kMaxUnits;

  UnitAllocator();
  ~UnitAllocator();
  UnitAllocator(const UnitAllocator&) = delete;
  UnitAllocator& operator=(const UnitAllocator&) = delete;

  // A heap of mib MiB (1..256). A heap of the same size is kept as it is.
  // A refused allocation raises the out-of-memory error and returns false.
  bool reserveHeap(uint32_t mib);
  void releaseHeap();
  // No heap, as after releaseHeap, but the block stays for the next
  // reserveHeap it can hold: a decoder that starts over keeps its memory.
  void dropHeap();
  // Lays the heap out afresh; every model restart calls it.
  void resetHeap();

  // Each returns a reference or 0 when memory is exhausted.
  uint32_t takeContextUnit();
  uint32_t takeUnits(uint32_t n);                               // n = 1..128
  uint32_t growUnits(uint32_t block, uint32_t n);               // room for n + 1 units
  uint32_t reduceUnits(uint32_t block, uint32_t n, uint32_t m); // keep the first m < n units
  void releaseUnits(uint32_t block, uint32_t n);

  // Bytes of the allocation: every record read must end at or before this.
  uint32_t allocSize() const { return allocBytes; }

  static constexpr uint8_t unitsOfClass(int k) { return ppmd_alloc::kUnitsOfClass[k]; }
  static constexpr uint8_t classOfUnits(uint32_t n) { return ppmd_alloc::kClassOfUnits.v[n - 1]; }

  uint8_t* base = nullptr;
  uint32_t heapSize = 0;
  uint32_t heapEnd = 0;
  uint32_t allocBytes = 0;  // heapEnd + kUnitSize, 0 without a heap
  // Bytes of the block itself: a later, smaller heap uses the same block.
  uint32_t capacity_ = 0;
  uint32_t textPos = 0;
  uint32_t textLimit = 0;
  uint32_t unitsBase = 0;
  uint32_t lowUnit = 0;
  uint32_t highUnit = 0;
  uint32_t freeLists[kClasses] = {};
  uint8_t glueCountdown = 0;

  // The merge step of the slow path; public so that tests can run it alone.
  void mergeFreeBlocks();
  void pushFree(uint32_t block, int k) {
    std::memcpy(base + block, &freeLists[k], 4);
    freeLists[k] = block;
  }
  uint32_t popFree(int k) {
    uint32_t block = freeLists[k];
    std::memcpy(&freeLists[k], base + block, 4);
    return block;
  }

 private:

  uint32_t takeUnitsSlow(int k);
  void splitFree(uint32_t block, int from, int to);
};
