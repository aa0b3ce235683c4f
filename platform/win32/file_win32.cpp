// The file object's system calls.
#include "platform/backend.h"
#include "platform/services.h"
#include "platform/win32/win_sys.h"

namespace win {
bool useWide(const char16_t* wideName) {
  return wideName && *wideName && services().ntMajorVersion() != 0;
}
}  // namespace win

namespace {

SysHandle createByName(sys::NameRef name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  HANDLE h = name.wide ? CreateFileW(win::wide(name.wide), access, share, nullptr, disposition, flags, nullptr)
                       : CreateFileA(name.ansi ? name.ansi : "", access, share, nullptr, disposition, flags,
                                     nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidHandle : win::fromHandle(h);
}

}  // namespace

namespace sys {

SysHandle openFile(NameRef name, bool update, bool shareWrite) {
  DWORD access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  return createByName(name, access, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

SysHandle createFile(NameRef name) {
  return createByName(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, 0);
}

bool closeFile(SysHandle handle) { return CloseHandle(win::toHandle(handle)) != 0; }

bool deleteFile(NameRef name) {
  if (name.wide) return DeleteFileW(win::wide(name.wide)) != 0;
  return DeleteFileA(name.ansi ? name.ansi : "") != 0;
}

bool readFile(SysHandle handle, void* buffer, int32_t count, int32_t* done) {
  DWORD n = 0;
  BOOL ok = ReadFile(win::toHandle(handle), buffer, DWORD(count), &n, nullptr);
  *done = int32_t(n);
  return ok != 0;
}

bool writeFile(SysHandle handle, const void* buffer, int32_t count, int32_t* done) {
  DWORD n = 0;
  BOOL ok = WriteFile(win::toHandle(handle), buffer, DWORD(count), &n, nullptr);
  *done = int32_t(n);
  return ok != 0;
}

// SetFilePointer has failed only when it returns all ones and the last
// error is set; the error is cleared first so that a stale one cannot make
// a legitimate position 0xFFFFFFFF look like a failure.
bool seekFile(SysHandle handle, int64_t distance, int origin, int64_t* position) {
  LONG high = LONG(distance >> 32);
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(win::toHandle(handle), LONG(uint32_t(distance)), &high, DWORD(origin));
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  *position = int64_t(uint64_t(uint32_t(high)) << 32 | low);
  return true;
}

bool setEndOfFile(SysHandle handle) { return SetEndOfFile(win::toHandle(handle)) != 0; }

bool isCharOrPipe(SysHandle handle) {
  DWORD type = GetFileType(win::toHandle(handle));
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool setFileTime(SysHandle handle, const FileTime* created, const FileTime* accessed, const FileTime* modified) {
  FILETIME c, a, m;
  if (created) c = win::toFiletime(*created);
  if (accessed) a = win::toFiletime(*accessed);
  if (modified) m = win::toFiletime(*modified);
  return SetFileTime(win::toHandle(handle), created ? &c : nullptr, accessed ? &a : nullptr,
                     modified ? &m : nullptr) != 0;
}

}  // namespace sys
