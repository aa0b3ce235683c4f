#include "unpack/ppmd_alloc.h"

#include <cstdlib>

#include "platform/errors.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t kU = UnitAllocator::kUnitSize;
constexpr uint16_t kMergeStamp = 0xFFFF;
using ppmd_alloc::kUnitsOfClass;

// A block being merged carries {stamp u16, units u16, next u32, prev u32}.
// The ring's head lives outside the heap and is written as reference 0.
struct MergeRing {
  uint8_t* h;
  uint32_t headNext = 0;
  uint32_t headPrev = 0;

  uint32_t next(uint32_t r) const { return r ? load32(r + 4) : headNext; }
  uint32_t prev(uint32_t r) const { return r ? load32(r + 8) : headPrev; }
  void setNext(uint32_t r, uint32_t v) { r ? store32(r + 4, v) : void(headNext = v); }
  void setPrev(uint32_t r, uint32_t v) { r ? store32(r + 8, v) : void(headPrev = v); }
  uint32_t units(uint32_t r) const { return uint32_t(h[r + 2]) | uint32_t(h[r + 3]) << 8; }
  void setUnits(uint32_t r, uint32_t n) {
    h[r + 2] = uint8_t(n);
    h[r + 3] = uint8_t(n >> 8);
  }
  bool stamped(uint32_t r) const { return (uint32_t(h[r]) | uint32_t(h[r + 1]) << 8) == kMergeStamp; }

  void insertAfterHead(uint32_t p, uint32_t n) {
    h[p] = h[p + 1] = 0xFF;
    setUnits(p, n);
    uint32_t first = headNext;
    setPrev(p, 0);
    setNext(p, first);
    setPrev(first, p);
    headNext = p;
  }
  void unlink(uint32_t p) {
    uint32_t n = next(p), q = prev(p);
    setNext(q, n);
    setPrev(n, q);
  }

  uint32_t load32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, h + at, 4);
    return v;
  }
  void store32(uint32_t at, uint32_t v) { std::memcpy(h + at, &v, 4); }
};

}  // namespace

UnitAllocator::UnitAllocator() = default;

UnitAllocator::~UnitAllocator() { releaseHeap(); }

bool UnitAllocator::reserveHeap(uint32_t mib) {
  if (mib < 1 || mib > 256) return false;
  uint32_t size = mib << 20;
  if (size == heapSize && base) return true;
  uint32_t end = size / kU * kU;
  uint8_t* p = base;
  // A smaller heap is laid out in the block already there: a stream of
  // empty blocks that ask for 255 and 256 MiB in turn used to free and
  // allocate (and fault in) a block at every header. The model never reads
  // a byte it has not written, except the spare bytes cleared below.
  if (!p || size_t(end) + kU > capacity_) {
    releaseHeap();
    p = static_cast<uint8_t*>(std::malloc(size_t(end) + kU));
    if (!p) {
      reportOutOfMemory();
      return false;
    }
    // The model reads the heap at random; most of its pages are touched
    // first after this.
    adviseLargePages(p, size);
    capacity_ = end + kU;
  }
  // Merging may read a stamp just past the units area; those spare bytes
  // must never look like a free block. Nothing else is touched here.
  std::memset(p + size, 0, end + kU - size);
  base = p;
  heapEnd = end;
  allocBytes = end + kU;
  heapSize = size;
  resetHeap();
  return true;
}

void UnitAllocator::releaseHeap() {
  if (heapSize != 0 || base) {
    std::free(base);
    base = nullptr;
    heapSize = heapEnd = allocBytes = capacity_ = 0;
    textPos = textLimit = unitsBase = lowUnit = highUnit = 0;
    std::memset(freeLists, 0, sizeof(freeLists));
  }
}

void UnitAllocator::dropHeap() {
  heapSize = heapEnd = allocBytes = 0;
  textPos = textLimit = unitsBase = lowUnit = highUnit = 0;
  std::memset(freeLists, 0, sizeof(freeLists));
  glueCountdown = 0;
}

void UnitAllocator::resetHeap() {
  std::memset(freeLists, 0, sizeof(freeLists));
  textPos = 0;
  uint32_t unitsBytes = 84 * (heapSize / 96);
  uint32_t textBytes = heapSize - unitsBytes;
  unitsBase = lowUnit = textLimit = textBytes;
  highUnit = lowUnit + unitsBytes;
  glueCountdown = 0;
}

uint32_t UnitAllocator::takeContextUnit() {
  if (highUnit != lowUnit) {
    highUnit -= kU;
    return highUnit;
  }
  if (freeLists[0]) return popFree(0);
  return takeUnitsSlow(0);
}

uint32_t UnitAllocator::takeUnits(uint32_t n) {
  int k = classOfUnits(n);
  if (freeLists[k]) return popFree(k);
  uint32_t bytes = kUnitsOfClass[k] * kU;
  if (highUnit - lowUnit >= bytes) {
    uint32_t block = lowUnit;
    lowUnit += bytes;
    return block;
  }
  return takeUnitsSlow(k);
}

uint32_t UnitAllocator::takeUnitsSlow(int k) {
  if (glueCountdown == 0) {
    glueCountdown = 255;
    mergeFreeBlocks();
    if (freeLists[k]) return popFree(k);
  }
  for (int i = k + 1; i < kClasses; i++) {
    if (freeLists[i]) {
      uint32_t block = popFree(i);
      splitFree(block, i, k);
      return block;
    }
  }
  glueCountdown--;
  uint32_t bytes = kUnitsOfClass[k] * kU;
  if (bytes < textLimit - textPos) {
    textLimit -= bytes;
    unitsBase -= bytes;
    return unitsBase;
  }
  return 0;
}

void UnitAllocator::splitFree(uint32_t block, int from, int to) {
  uint32_t d = kUnitsOfClass[from] - kUnitsOfClass[to];
  uint32_t r = block + kUnitsOfClass[to] * kU;
  int j = classOfUnits(d);
  if (kUnitsOfClass[j] != d) {
    j--;
    pushFree(r, j);
    r += kUnitsOfClass[j] * kU;
    d -= kUnitsOfClass[j];
  }
  pushFree(r, classOfUnits(d));
}

uint32_t UnitAllocator::growUnits(uint32_t block, uint32_t n) {
  int i0 = classOfUnits(n), i1 = classOfUnits(n + 1);
  if (i0 == i1) return block;
  uint32_t b = takeUnits(n + 1);
  if (b) {
    std::memcpy(base + b, base + block, n * kU);
    pushFree(block, i0);
  }
  return b;
}

uint32_t UnitAllocator::reduceUnits(uint32_t block, uint32_t n, uint32_t m) {
  int i0 = classOfUnits(n), i1 = classOfUnits(m);
  if (i0 == i1) return block;
  if (freeLists[i1]) {
    uint32_t b = popFree(i1);
    std::memcpy(base + b, base + block, m * kU);
    pushFree(block, i0);
    return b;
  }
  splitFree(block, i0, i1);
  return block;
}

void UnitAllocator::releaseUnits(uint32_t block, uint32_t n) { pushFree(block, classOfUnits(n)); }

void UnitAllocator::mergeFreeBlocks() {
  if (lowUnit != highUnit) base[lowUnit] = 0;
  MergeRing ring{base};
  for (int k = 0; k < kClasses; k++) {
    while (freeLists[k]) ring.insertAfterHead(popFree(k), kUnitsOfClass[k]);
  }
  // A free block is followed in memory by another free block (stamped), a
  // used block (states and counts never start with 0xFFFF), the zeroed byte
  // at lowUnit, or the zeroed spare bytes at the end of the heap.
  for (uint32_t p = ring.headNext; p != 0; p = ring.next(p)) {
    for (;;) {
      uint32_t n = ring.units(p);
      uint32_t q = p + n * kU;
      if (!ring.stamped(q) || n + ring.units(q) >= 0x10000) break;
      ring.unlink(q);
      ring.setUnits(p, n + ring.units(q));
    }
  }
  while (ring.headNext != 0) {
    uint32_t p = ring.headNext;
    ring.unlink(p);
    uint32_t n = ring.units(p);
    for (; n > kMaxUnits; n -= kMaxUnits, p += kMaxUnits * kU) pushFree(p, kClasses - 1);
    int k = classOfUnits(n);
    if (kUnitsOfClass[k] != n) {
      k--;
      uint32_t rest = n - kUnitsOfClass[k];
      pushFree(p + kUnitsOfClass[k] * kU, int(rest) - 1);
    }
    pushFree(p, k);
  }
}
