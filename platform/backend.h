// The narrow interface between the portable platform code (file object,
// error reporting, formatting) and its two backends, platform/win32 and
// platform/posix. Only platform/ includes it. Every failing call leaves its
// cause in lastSystemError().
#pragma once
#include <cstdarg>
#include <cstdint>

#include "platform/file.h"

namespace sys {

// Name pair of one call: wide is used when non-null (the caller applied the
// A/W rule), else ansi.
struct NameRef {
  const char* ansi;
  const char16_t* wide;
};

// CreateFile of an existing file: read (and write with update); share write
// lets other processes write it too.
SysHandle openFile(NameRef name, bool update, bool shareWrite);
// CreateFile with CREATE_ALWAYS: read and write, others may only read.
SysHandle createFile(NameRef name);
// The same with CREATE_NEW: fails on any existing name, a link included.
SysHandle createNewFile(NameRef name);
// Renames from to to in one step, replacing a file (or a link itself)
// that stands at to.
bool replaceFile(NameRef from, NameRef to);
bool closeFile(SysHandle handle);
bool deleteFile(NameRef name);
// One system read / write; *done receives the bytes transferred.
bool readFile(SysHandle handle, void* buffer, int32_t count, int32_t* done);
bool writeFile(SysHandle handle, const void* buffer, int32_t count, int32_t* done);
// SetFilePointer with a 64-bit distance; *position receives the new one.
bool seekFile(SysHandle handle, int64_t distance, int origin, int64_t* position);
bool setEndOfFile(SysHandle handle);
// GetFileType is FILE_TYPE_CHAR or FILE_TYPE_PIPE.
bool isCharOrPipe(SysHandle handle);
// SetFileTime; null pointers leave a time unchanged.
bool setFileTime(SysHandle handle, const FileTime* created, const FileTime* accessed,
                 const FileTime* modified);

// The process exit itself (ExitProcess / _exit after flushing stdio).
[[noreturn]] void exitProcess(int32_t code);
// The platform's own Retry/Cancel question; false (Cancel) where there is none.
bool askRetryBox(const char* text, const char* caption);

}  // namespace sys
