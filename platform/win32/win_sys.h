// The one way <windows.h> enters the engine's backend (its configuring
// defines come from the build, cmake/flags.cmake), with the handle owners
// and the conversions between the engine's types and the system's. Only
// platform/win32 and the Windows module (through sfx/win.h) include it.
#pragma once
#include <windows.h>

#include "platform/win32/win_owner.h"

#include <cstdint>

#include "platform/timestamp.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 names are wchar_t strings on Windows");

namespace win {

inline const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline HANDLE toHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
inline intptr_t fromHandle(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

inline FILETIME toFiletime(FileTime t) {
  FILETIME f;
  f.dwLowDateTime = DWORD(t.ticks);
  f.dwHighDateTime = DWORD(t.ticks >> 32);
  return f;
}
inline FileTime fromFiletime(const FILETIME& f) {
  return FileTime{uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime};
}

// The A/W rule: the wide call with the UTF-16 name on an NT-family system
// when that name is non-empty.
bool useWide(const char16_t* wideName);

}  // namespace win
