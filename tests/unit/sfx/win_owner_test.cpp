// The handle owners: each gives its handle back exactly once, when it goes,
// is reset or is moved over; a moved-from owner holds nothing.
#include <gtest/gtest.h>

#include <utility>

#include "sfx/win.h"

namespace {

// GetHandleInformation fails for a value that names no open handle of this process, so a raw value
// kept from before tells whether its owner has closed it. Windows may give a closed value to the
// next handle made, so nothing may be created between the close and this question.
bool kernelHandleOpen(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

TEST(WinOwner, KernelHandleClosedOnceByScopeResetAndMove) {
  HANDLE raw = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    win::UniqueHandle held(raw);
    EXPECT_TRUE(held);
    EXPECT_TRUE(kernelHandleOpen(raw));
  }
  EXPECT_FALSE(kernelHandleOpen(raw));

  // Both events are made before the reset. Were the second made after the first is closed, it
  // could get the same value, and the check on the first would find it open.
  HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE second = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  win::UniqueHandle a(first);
  a.reset(second);
  EXPECT_FALSE(kernelHandleOpen(first));
  win::UniqueHandle b = std::move(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), second);
  EXPECT_TRUE(kernelHandleOpen(second));
  // take() hands the handle out without closing it, so from here the test owns it and has to close
  // it itself.
  HANDLE taken = b.take();
  EXPECT_FALSE(b);
  EXPECT_TRUE(kernelHandleOpen(taken));
  CloseHandle(taken);

  // CreateFile's failure value holds nothing.
  win::UniqueHandle failed(CreateFileA("Z:\\no\\such\\folder\\file", GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(failed);
}

TEST(WinOwner, RegistryKeyAndGdiObjectGoBack) {
  const char* path = "Software\\Quillo SFX owner test";
  HKEY raw = nullptr;
  {
    win::RegistryKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.out(), nullptr),
              ERROR_SUCCESS);
    // Only the value is copied here. The key object still owns it and closes it at the end of the
    // block, after which the same query has to fail.
    raw = key.get();
    EXPECT_EQ(RegQueryInfoKeyA(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
  }
  EXPECT_NE(RegQueryInfoKeyA(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // Closing a key leaves it in the registry, so the test deletes it from the user's hive.
  RegDeleteKeyA(HKEY_CURRENT_USER, path);

  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_NE(brush, nullptr);
  win::GdiObject<HBRUSH> held(brush);
  EXPECT_EQ(GetObjectType(brush), DWORD(OBJ_BRUSH));
  held.reset();
  // GetObjectType returns 0 for a handle that names no GDI object, which shows the brush was
  // deleted by reset() and not just forgotten.
  EXPECT_EQ(GetObjectType(brush), 0u);
}

// Counts its releases; the last one may look at the holder it came from.
class Counted : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++references); }
  // Nothing is deleted at zero, because the tests keep these objects on the stack and read the
  // counters afterwards.
  STDMETHODIMP_(ULONG) Release() override {
    ++releases;
    if (watched) heldWhenReleased = watched->get();
    return ULONG(--references);
  }
  // The one reference the ComPtr takes over without an AddRef: a single Release brings it to 0.
  int references = 1;
  int releases = 0;
  win::ComPtr<Counted>* watched = nullptr;
  // Starts as a value other than null, so a null found later can only have been read from the
  // holder during Release.
  Counted* heldWhenReleased = this;
};

TEST(WinOwner, ComPtrReleasesOnceAndIsEmptyWhileReleasing) {
  Counted object;
  {
    win::ComPtr<Counted> a(&object);
    win::ComPtr<Counted> b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(object.releases, 0);
    object.watched = &b;
  }
  EXPECT_EQ(object.releases, 1);
  EXPECT_EQ(object.references, 0);

  Counted other;
  win::ComPtr<Counted> held(&other);
  other.watched = &held;
  held.reset();
  EXPECT_EQ(other.releases, 1);
  // A Release that calls back into the holder finds it empty.
  EXPECT_EQ(other.heldWhenReleased, nullptr);
}

}  // namespace
