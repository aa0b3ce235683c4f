// The filter machinery's view of the engine's growable array (DynArray,
// platform/memory.h): unsigned sizes, new items zero-filled, and a clear()
// that keeps the block for the next filter. Growth and the out-of-memory
// rule are DynArray's.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/errors.h"
#include "platform/memory.h"

template <typename T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodArray() = default;
  PodArray(const PodArray&) = delete;
  PodArray& operator=(const PodArray&) = delete;

  uint32_t size() const { return uint32_t(items_.size); }
  bool empty() const { return items_.empty(); }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  T& operator[](uint32_t i) { return items_[int32_t(i)]; }
  const T& operator[](uint32_t i) const { return items_[int32_t(i)]; }

  // New items are zero-filled.
  void resize(uint32_t n) {
    if (n > uint32_t(INT32_MAX)) reportOutOfMemory();
    const uint32_t old = size();
    items_.resize(int32_t(n));
    if (n > old) std::memset(static_cast<void*>(items_.data() + old), 0, sizeof(T) * (n - old));
  }
  void push(const T& item) { items_.append(item); }
  void clear() { items_.resize(0); }
  void assign(const T* src, uint32_t n) {
    resize(n);
    if (n) std::memcpy(static_cast<void*>(items_.data()), src, sizeof(T) * n);
  }
  // Frees the storage as well.
  void reset() { items_.clear(); }

 private:
  DynArray<T> items_;
};
