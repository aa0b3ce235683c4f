// The one way the module's sources reach the Windows API: <windows.h> (its
// configuring defines come from the build, cmake/flags.cmake, for every
// Windows source alike), then the shell, COM and control headers in the
// order they need, and the owners of the handles the module takes
// (platform/win32/win_owner.h, through win_sys.h).
#pragma once
#include <windows.h>
// After <windows.h>: the shell, COM and common-control parts the module uses.
#include <commctrl.h>
#include <objbase.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/win32/win_sys.h"

namespace win {

// An item list (PIDL) the shell made for this process, given back to the
// shell's allocator (which on the oldest shells is not the COM task one).
struct ItemListTraits {
  using Handle = LPITEMIDLIST;
  static constexpr Handle empty() { return nullptr; }
  static bool isEmpty(Handle h) { return h == nullptr; }
  static void close(Handle h) {
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
      allocator->Free(h);
      allocator->Release();
    }
  }
};
using ItemList = Owner<ItemListTraits>;

}  // namespace win
