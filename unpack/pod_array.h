// Growable array of trivially copyable items for the filter machinery.
// Grows to capacity + capacity / 4 + 32 (at least what is needed); a refused
// allocation ends the program with the out-of-memory error, as every engine
// allocation does.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/errors.h"

template <typename T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodArray() = default;
  ~PodArray() { std::free(items_); }
  PodArray(const PodArray&) = delete;
  PodArray& operator=(const PodArray&) = delete;

  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return items_; }
  const T* data() const { return items_; }
  T& operator[](uint32_t i) { return items_[i]; }
  const T& operator[](uint32_t i) const { return items_[i]; }

  // New items are zero-filled.
  void resize(uint32_t n) {
    if (n > capacity_) grow(n);
    if (n > size_) std::memset(static_cast<void*>(items_ + size_), 0, sizeof(T) * (n - size_));
    size_ = n;
  }
  void push(const T& item) {
    if (size_ == capacity_) grow(size_ + 1);
    items_[size_++] = item;
  }
  void clear() { size_ = 0; }
  void assign(const T* src, uint32_t n) {
    resize(n);
    if (n) std::memcpy(static_cast<void*>(items_), src, sizeof(T) * n);
  }
  // Frees the storage as well.
  void reset() {
    std::free(items_);
    items_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  void grow(uint32_t needed) {
    uint32_t cap = capacity_ + capacity_ / 4 + 32;
    if (cap < needed) cap = needed;
    void* p = std::realloc(static_cast<void*>(items_), size_t(cap) * sizeof(T));
    if (!p) reportOutOfMemory();
    items_ = static_cast<T*>(p);
    capacity_ = cap;
  }

  T* items_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};
