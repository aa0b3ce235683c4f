// Move-only owners of the system's handles. Each holds one handle and gives
// it back to the system when it goes, so every early return releases what
// was taken without a hand-written call. Included by platform/win32 and by
// the Windows module in sfx/ (after <windows.h>, through their own headers).
#pragma once
#include <windows.h>

namespace win {

// Traits: the empty value, whether a value holds nothing, how to give it back.
template <typename Traits>
class Owner {
 public:
  using Handle = typename Traits::Handle;

  constexpr Owner() = default;
  explicit Owner(Handle handle) : handle_(handle) {}
  ~Owner() { reset(); }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  Owner(Owner&& other) noexcept : handle_(other.take()) {}
  Owner& operator=(Owner&& other) noexcept {
    if (this != &other) reset(other.take());
    return *this;
  }

  Handle get() const { return handle_; }
  explicit operator bool() const { return !Traits::isEmpty(handle_); }
  // Gives back the held handle and takes handle instead.
  // The old handle is let go of before it is closed, so that a close which
  // calls back into the holder finds it empty.
  void reset(Handle handle = Traits::empty()) {
    Handle old = handle_;
    handle_ = handle;
    if (!Traits::isEmpty(old) && old != handle) Traits::close(old);
  }
  // The handle, which the caller now owns; this holds nothing afterwards.
  Handle take() {
    Handle handle = handle_;
    handle_ = Traits::empty();
    return handle;
  }
  // For a call that returns the handle through a pointer: what was held is
  // given back first.
  Handle* out() {
    reset();
    return &handle_;
  }

 private:
  Handle handle_ = Traits::empty();
};

// Kernel objects: files, processes, tokens. CreateFile reports failure as
// INVALID_HANDLE_VALUE, most other calls as null: both hold nothing.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static constexpr Handle empty() { return nullptr; }
  static bool isEmpty(Handle h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
  static void close(Handle h) { CloseHandle(h); }
};
using UniqueHandle = Owner<KernelHandleTraits>;

// A FindFirstFile search.
struct FindHandleTraits {
  using Handle = HANDLE;
  static constexpr Handle empty() { return nullptr; }
  static bool isEmpty(Handle h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
  static void close(Handle h) { FindClose(h); }
};
using FindHandle = Owner<FindHandleTraits>;

// An open registry key. The predefined roots are never held.
struct RegistryKeyTraits {
  using Handle = HKEY;
  static constexpr Handle empty() { return nullptr; }
  static bool isEmpty(Handle h) { return h == nullptr; }
  static void close(Handle h) { RegCloseKey(h); }
};
using RegistryKey = Owner<RegistryKeyTraits>;

// A module loaded by LoadLibrary (not one found by GetModuleHandle).
struct LibraryTraits {
  using Handle = HMODULE;
  static constexpr Handle empty() { return nullptr; }
  static bool isEmpty(Handle h) { return h == nullptr; }
  static void close(Handle h) { FreeLibrary(h); }
};
using Library = Owner<LibraryTraits>;

// A GDI object (bitmap, brush, font) made or loaded for this process.
template <typename T>
struct GdiTraits {
  using Handle = T;
  static constexpr Handle empty() { return nullptr; }
  static bool isEmpty(Handle h) { return h == nullptr; }
  static void close(Handle h) { DeleteObject(h); }
};
template <typename T>
using GdiObject = Owner<GdiTraits<T>>;

// An icon that was made for this process (SHGetFileInfo's, CreateIcon's);
// a shared icon from LoadIcon is never destroyed and never held.
struct IconTraits {
  using Handle = HICON;
  static constexpr Handle empty() { return nullptr; }
  static bool isEmpty(Handle h) { return h == nullptr; }
  static void close(Handle h) { DestroyIcon(h); }
};
using Icon = Owner<IconTraits>;

// A reference to a COM interface, released when the holder goes.
template <typename T>
class ComPtr {
 public:
  constexpr ComPtr() = default;
  // Takes over a reference the caller holds.
  explicit ComPtr(T* object) : object_(object) {}
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : object_(other.take()) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) reset(other.take());
    return *this;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // As Owner::reset: a Release that calls back finds the holder empty.
  void reset(T* object = nullptr) {
    T* old = object_;
    object_ = object;
    if (old && old != object) old->Release();
  }
  T* take() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  T** out() {
    reset();
    return &object_;
  }
  // For QueryInterface and CoCreateInstance.
  void** outVoid() { return reinterpret_cast<void**>(out()); }

 private:
  T* object_ = nullptr;
};

}  // namespace win
