// Heap primitives and the two containers the engine shares: DynArray, a
// growable array of fixed-size items, and NameList, a packed list of names
// with optional UTF-16 twins. Growing a container never fails silently: a
// refused allocation ends the program with the out-of-memory report.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/errors.h"

// The process heap. allocate / reallocate give null when the heap refuses
// (reallocate then leaves the old block valid); release ignores null.
void* allocate(size_t size);
void release(void* block);
void* reallocate(void* block, size_t size);
// allocate, ending the program with reportOutOfMemory when refused.
void* allocateOrExit(size_t size);
// A hint for a large block that is read at random: where the system can,
// the whole pages of large-page size inside it are backed by large pages,
// so that far fewer address translations miss. Changes no contents.
void adviseLargePages(void* block, size_t size);

// Objects are made with plain new (or std::make_unique), which ends the
// program with the out-of-memory report when refused (new_delete.cpp), and
// held by std::unique_ptr. Blocks from allocate() are held by HeapBlock,
// which gives them back with release().
struct BlockRelease {
  void operator()(void* block) const { release(block); }
};
template <typename T>
using HeapBlock = std::unique_ptr<T, BlockRelease>;

// Growable array of trivially copyable items. Items beyond size and newly
// added items are not initialised. Capacity grows to
// capacity + capacity / 4 + 32, at least to the size needed.
template <typename T>
class DynArray {
  static_assert(std::is_trivially_copyable_v<T>, "DynArray holds plain items");

 public:
  DynArray() = default;
  // A block of exactly n items; size = capacity = n.
  explicit DynArray(int32_t n) {
    if (n <= 0) return;
    items = static_cast<T*>(reallocate(nullptr, blockBytes(n)));
    if (!items) reportOutOfMemory();
    size = capacity = n;
  }
  ~DynArray() { release(items); }
  DynArray(const DynArray&) = delete;
  DynArray& operator=(const DynArray&) = delete;
  DynArray(DynArray&& other) noexcept
      : items(other.items), size(other.size), capacity(other.capacity) {
    other.items = nullptr;
    other.size = other.capacity = 0;
  }
  DynArray& operator=(DynArray&& other) noexcept {
    if (this != &other) {
      release(items);
      items = other.items;
      size = other.size;
      capacity = other.capacity;
      other.items = nullptr;
      other.size = other.capacity = 0;
    }
    return *this;
  }

  T& operator[](int32_t i) { return items[i]; }
  const T& operator[](int32_t i) const { return items[i]; }
  T* data() { return items; }
  const T* data() const { return items; }
  bool empty() const { return size == 0; }

  // Grows size by n (n >= 0); a size beyond what a block can hold is out of
  // memory, as a refused block is.
  void addItems(int32_t n) {
    if (n < 0 || n > INT32_MAX - size) reportOutOfMemory();
    size += n;
    if (capacity >= size) return;
    int64_t grown = int64_t(capacity) + capacity / 4 + 32;
    if (grown < size) grown = size;
    if (grown > INT32_MAX) grown = INT32_MAX;
    T* block = static_cast<T*>(reallocate(items, blockBytes(int32_t(grown))));
    if (!block) reportOutOfMemory();
    items = block;
    capacity = int32_t(grown);
  }
  // Beyond capacity: addItems of n - size; otherwise only size changes.
  void resize(int32_t n) {
    if (n > capacity)
      addItems(n - size);
    else
      size = n < 0 ? 0 : n;
  }
  void append(const T& item) {
    T copy = item;  // item may live in the block that addItems moves
    addItems(1);
    items[size - 1] = copy;
  }
  // Appends n items copied from source (which must not lie in this array).
  void appendItems(const T* source, int32_t n) {
    if (n <= 0) return;
    int32_t at = size;
    addItems(n);
    std::memcpy(static_cast<void*>(items + at), source, size_t(n) * sizeof(T));
  }
  void assign(const DynArray& other) {
    if (this == &other) return;
    clear();
    resize(other.size);
    if (other.size) std::memcpy(static_cast<void*>(items), other.items, size_t(other.size) * sizeof(T));
  }
  void clear() {
    release(items);
    items = nullptr;
    size = capacity = 0;
  }

  T* items = nullptr;
  int32_t size = 0;
  int32_t capacity = 0;

 private:
  // Item count times item size; a product the address space cannot hold
  // (possible on 32-bit systems) is out of memory.
  static size_t blockBytes(int32_t n) {
    if (size_t(n) > SIZE_MAX / sizeof(T)) reportOutOfMemory();
    return size_t(n) * sizeof(T);
  }
};

// Packed list of zero-terminated ANSI names, each with an optional UTF-16
// twin. Reading does not consume: rewind and read again.
class NameList {
 public:
  // Appends the name (and its twin when non-empty); returns the name's byte
  // offset in names.
  int32_t addName(const char* name, const char16_t* wideName = nullptr);
  void rewind();
  // The next name and its twin (null when it has none); false after the last.
  // Either output may be null when the caller does not want it.
  bool getNext(const char** name, const char16_t** wideName);
  // getNext, copying the name (and, when wideDestination is given, the twin or
  // the empty text) into buffers of size characters, terminated.
  bool getNextCopy(char* destination, char16_t* wideDestination, int32_t size);
  void clear();

  DynArray<char> names;
  int32_t readOffset = 0;
  DynArray<char16_t> wideNames;
  int32_t wideReadOffset = 0;
  DynArray<int32_t> wideOwners;
  int32_t wideOwnerPos = 0;
  int32_t count = 0;
};
