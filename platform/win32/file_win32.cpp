// The file object's system calls.
#include "platform/backend.h"
#include "platform/encoding.h"
#include "platform/path.h"
#include "platform/services.h"
#include "platform/strings.h"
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

// CREATE_NEW fails on any existing name; a reparse point there is never
// opened, let alone followed.
SysHandle createNewFile(NameRef name) {
  return createByName(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, 0);
}

// One rename that replaces what stands at to (a link itself, not its
// target). A file in use refuses it, as it would refuse being created
// anew. Systems outside the NT family have no replacing rename: the old
// file goes first.
bool replaceFile(NameRef from, NameRef to) {
  if (from.wide || to.wide) {
    char16_t a[kPathCapacity], b[kPathCapacity];
    if (from.wide)
      copyTerminated(a, from.wide, kPathCapacity);
    else if (!ansiToWide(from.ansi ? from.ansi : "", a, kPathCapacity))
      return false;
    if (to.wide)
      copyTerminated(b, to.wide, kPathCapacity);
    else if (!ansiToWide(to.ansi ? to.ansi : "", b, kPathCapacity))
      return false;
    return MoveFileExW(win::wide(a), win::wide(b), MOVEFILE_REPLACE_EXISTING) != 0;
  }
  const char* a = from.ansi ? from.ansi : "";
  const char* b = to.ansi ? to.ansi : "";
  if (services().ntMajorVersion() != 0) return MoveFileExA(a, b, MOVEFILE_REPLACE_EXISTING) != 0;
  if (!DeleteFileA(b) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  return MoveFileA(a, b) != 0;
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
