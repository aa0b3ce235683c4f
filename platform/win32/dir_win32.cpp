// Directory searches and file-system requests.
#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/path.h"
#include "platform/services.h"
#include "platform/strings.h"
#include "platform/win32/win_sys.h"

namespace {

// The raw UTC values are stored first because the local stamps are derived from them, and the DOS
// time in turn from the local modified stamp.
void fillTimes(FoundEntry& entry, const FILETIME& created, const FILETIME& accessed, const FILETIME& modified) {
  entry.rawCreated = win::fromFiletime(created);
  entry.rawAccessed = win::fromFiletime(accessed);
  entry.rawModified = win::fromFiletime(modified);
  entry.modified.fromFileTime(entry.rawModified);
  entry.created.fromFileTime(entry.rawCreated);
  entry.accessed.fromFileTime(entry.rawAccessed);
  entry.dosTime = entry.modified.toDos();
}

// One search step: FindFirstFile without a handle, FindNextFile with one.
// Returns the search handle, or INVALID_HANDLE_VALUE when nothing (more)
// was found or the search failed (entry.searchFailed tells which).
HANDLE searchStep(HANDLE handle, const char16_t* wideName, const char* name, FoundEntry& entry) {
  // The NT family is searched with the wide calls; other systems take the ANSI half below, which
  // fills the same fields.
  if (services().ntMajorVersion() != 0) {
    char16_t mask[kFoundNameCapacity];
    // The wide name wins when there is one; otherwise the byte name is converted, and a failed
    // conversion leaves an empty mask.
    if (wideName && *wideName)
      copyTerminated(mask, wideName, kFoundNameCapacity);
    else if (!ansiToWide(name ? name : "", mask, kFoundNameCapacity))
      mask[0] = 0;
    WIN32_FIND_DATAW data;
    if (handle == INVALID_HANDLE_VALUE) {
      handle = FindFirstFileW(win::wide(mask), &data);
      if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // These codes only say that nothing matched. Any other one, such as a denied folder, marks
        // the search as failed.
        entry.searchFailed =
            error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_NO_MORE_FILES;
        return INVALID_HANDLE_VALUE;
      }
    } else if (!FindNextFileW(handle, &data)) {
      // The handle is still open at this point; closing it is left to the caller.
      entry.searchFailed = GetLastError() != ERROR_NO_MORE_FILES;
      return INVALID_HANDLE_VALUE;
    }
    const char16_t* found = reinterpret_cast<const char16_t*>(data.cFileName);
    // The system returns a bare file name, so the mask is copied and its last part replaced:
    // "C:\a\*.txt" with "b.txt" found becomes "C:\a\b.txt". The copy is made anew on each step.
    copyTerminated(entry.wideName, mask, kFoundNameCapacity);
    char16_t* part = pointToName(entry.wideName);
    // Only the room behind the folder part is offered, so a long folder cuts the name instead of
    // overrunning the field.
    copyTerminated(part, found, kFoundNameCapacity - int(part - entry.wideName));
    // A name the code page cannot hold leaves the byte name empty, and the wide name then has to
    // identify the entry.
    if (!wideToAnsi(entry.wideName, entry.name, kFoundNameCapacity)) entry.name[0] = 0;
    // The high half counts units of 4 GiB: high 1 and low 5 give 4,294,967,301.
    entry.size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    entry.attributes = data.dwFileAttributes;
    if (!wideToAnsi(reinterpret_cast<const char16_t*>(data.cAlternateFileName), entry.shortName,
                    kFoundNameCapacity))
      entry.shortName[0] = 0;
    fillTimes(entry, data.ftCreationTime, data.ftLastAccessTime, data.ftLastWriteTime);
    // An empty wide name means that the byte name says everything. It can be cleared only now,
    // since the byte name was made from it.
    if (isPlainAscii(entry.wideName)) entry.wideName[0] = 0;
    return handle;
  }

  char mask[kFoundNameCapacity];
  // The preference is reversed here: the byte name comes first and the wide one is only converted
  // in its absence.
  if (name && *name)
    copyTerminated(mask, name, kFoundNameCapacity);
  else if (!wideName || !wideToAnsi(wideName, mask, kFoundNameCapacity))
    mask[0] = 0;
  WIN32_FIND_DATAA data;
  if (handle == INVALID_HANDLE_VALUE) {
    handle = FindFirstFileA(mask, &data);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      entry.searchFailed = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
      return INVALID_HANDLE_VALUE;
    }
  } else if (!FindNextFileA(handle, &data)) {
    entry.searchFailed = GetLastError() != ERROR_NO_MORE_FILES;
    return INVALID_HANDLE_VALUE;
  }
  copyTerminated(entry.name, mask, kFoundNameCapacity);
  char* part = pointToName(entry.name);
  copyTerminated(part, data.cFileName, kFoundNameCapacity - int(part - entry.name));
  // The wide form is derived from the byte name on these systems, and dropped again below when it
  // is plain ASCII.
  if (!ansiToWide(entry.name, entry.wideName, kFoundNameCapacity)) entry.wideName[0] = 0;
  entry.size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  entry.attributes = data.dwFileAttributes;
  copyTerminated(entry.shortName, data.cAlternateFileName, kFoundNameCapacity);
  fillTimes(entry, data.ftCreationTime, data.ftLastAccessTime, data.ftLastWriteTime);
  if (isPlainAscii(entry.name)) entry.wideName[0] = 0;
  return handle;
}

// Found names carry their folder, so only the last part is compared.
bool isDotName(const char* name) {
  const char* part = pointToName(name);
  return compareText(part, ".") == 0 || compareText(part, "..") == 0;
}

}  // namespace

// With no handle and an empty mask, next() returns false until setMask() is called.
FindIterator::FindIterator() : findHandle(win::fromHandle(INVALID_HANDLE_VALUE)) {
  mask[0] = 0;
  wideMask[0] = 0;
}

// A search handle needs FindClose; CloseHandle does not fit it.
FindIterator::~FindIterator() {
  if (win::toHandle(findHandle) != INVALID_HANDLE_VALUE) FindClose(win::toHandle(findHandle));
}

// Only notes the new mask. A search still open from the old one is closed by the following next(),
// which firstCall makes start afresh.
void FindIterator::setMask(const char* newMask) {
  copyTerminated(mask, newMask, kFoundNameCapacity);
  if (!ansiToWide(mask, wideMask, kFoundNameCapacity)) wideMask[0] = 0;
  firstCall = true;
}

bool FindIterator::next(FoundEntry& entry) {
  entry.searchFailed = false;
  // An empty mask ends the listing without marking a failure.
  if (mask[0] == 0) return false;
  for (;;) {
    HANDLE handle = win::toHandle(findHandle);
    if (firstCall) {
      if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
      handle = searchStep(INVALID_HANDLE_VALUE, wideMask, mask, entry);
      // Stored even when invalid, so the destructor does not close the old handle twice. As
      // firstCall stays true after a failed start, another call searches again.
      findHandle = win::fromHandle(handle);
      if (handle == INVALID_HANDLE_VALUE) return false;
    } else {
      if (handle == INVALID_HANDLE_VALUE) return false;
      // The handle stays for the destructor when the listing ends.
      if (searchStep(handle, wideMask, mask, entry) == INVALID_HANDLE_VALUE) return false;
    }
    entry.isDirectory = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Cleared before the dot test: a first hit of "." must continue the search, or the loop would
    // restart it and find "." forever.
    firstCall = false;
    if (!isDotName(entry.name)) return true;
  }
}

// Looks the name up through a directory search, which supplies size, times and short name in one
// call.
bool statFile(const char* name, FoundEntry& entry, const char16_t* wideName) {
  entry.searchFailed = false;
  // A wildcard would match some other entry and describe that one.
  if (hasWildcards(name, wideName)) return false;
  // The handle serves only to tell whether something was found; the data is already in entry.
  if (!win::FindHandle(searchStep(INVALID_HANDLE_VALUE, wideName, name, entry))) return false;
  entry.isDirectory = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

// Attributes are applied after the folder exists, and a failure to set them does not change the
// result.
int makeDir(const char* name, const char16_t* wideName, uint32_t attributes) {
  BOOL ok = win::useWide(wideName) ? CreateDirectoryW(win::wide(wideName), nullptr)
                                   : CreateDirectoryA(name ? name : "", nullptr);
  if (ok) {
    setAttributesByName(name, wideName, attributes);
    return MakeDirDone;
  }
  DWORD error = GetLastError();
  // A missing parent is told apart from other failures, so a caller can create the parent and try
  // again.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? MakeDirNoParent : MakeDirFailed;
}

void setFolderTimes(const char* name, const TimeStamp* modified, const TimeStamp* created,
                    const TimeStamp* accessed) {
  // Outside the NT family a folder cannot be opened for setting its times.
  if (services().ntMajorVersion() == 0) return;
  bool useM = modified && modified->isSet();
  bool useC = created && created->isSet();
  bool useA = accessed && accessed->isSet();
  DWORD attributes = GetFileAttributesA(name);
  // Not every file system opens a reparse point itself when asked to (Wine
  // follows the link): a link keeps the times it has.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
  // A read-only folder loses all its attributes for the duration of the change; the saved set goes
  // back at the end, even when the folder could not be opened.
  bool cleared = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  if (cleared) SetFileAttributesA(name, 0);
  // A reparse point is opened itself, so that a link's target keeps its times.
  win::UniqueHandle folder(CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
  if (folder) {
    FILETIME m, c, a;
    if (useM) m = win::toFiletime(modified->toFileTime());
    if (useC) c = win::toFiletime(created->toFileTime());
    if (useA) a = win::toFiletime(accessed->toFileTime());
    // The call takes creation, access and write time in that order, and a null pointer leaves that
    // time as it is. The variables of unset stamps are never read.
    SetFileTime(folder.get(), useC ? &c : nullptr, useA ? &a : nullptr, useM ? &m : nullptr);
    folder.reset();
  }
  if (cleared) SetFileAttributesA(name, attributes);
}

// Folders count as well. A failed query of whatever cause reads as absent.
bool fileExists(const char* name, const char16_t* wideName) {
  return getAttributes(name, wideName) != kInvalidAttributes;
}

// The system's failure value is passed on as it is, and the last error code tells the cause.
uint32_t getAttributes(const char* name, const char16_t* wideName) {
  return win::useWide(wideName) ? GetFileAttributesW(win::wide(wideName)) : GetFileAttributesA(name ? name : "");
}

bool setAttributesByName(const char* name, const char16_t* wideName, uint32_t attributes) {
  // A reparse point's own attributes are not the entry's to set, and where
  // the call reaches through a link (Wine) its target's are not either.
  DWORD present = win::useWide(wideName) ? GetFileAttributesW(win::wide(wideName)) : GetFileAttributesA(name ? name : "");
  if (present != INVALID_FILE_ATTRIBUTES && (present & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // No system call has failed here, so the code is set by hand for a caller that reads the last
    // error.
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return (win::useWide(wideName) ? SetFileAttributesW(win::wide(wideName), attributes)
                                 : SetFileAttributesA(name ? name : "", attributes)) != 0;
}

// Follows links, so a link and its target give the same identity. On failure identity keeps its
// old content.
bool fileIdentityOf(const char* name, const char16_t* wideName, FileIdentity& identity) {
  // An access of 0 asks for metadata only, and full sharing lets the call succeed while others
  // have the file open.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  win::UniqueHandle file(win::useWide(wideName)
                             ? CreateFileW(win::wide(wideName), 0, share, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                             : CreateFileA(name ? name : "", 0, share, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) return false;
  identity.device = info.dwVolumeSerialNumber;
  // The index is unique only within one volume, so two identities match only when device and node
  // both agree.
  identity.node = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

// Works on files only; folders go through removeDir, which in turn needs them empty.
bool deleteByName(const char* name, const char16_t* wideName) {
  return (win::useWide(wideName) ? DeleteFileW(win::wide(wideName)) : DeleteFileA(name ? name : "")) != 0;
}

bool removeDir(const char* name, const char16_t* wideName) {
  return (win::useWide(wideName) ? RemoveDirectoryW(win::wide(wideName)) : RemoveDirectoryA(name ? name : "")) != 0;
}

// Fails when the target name already exists; it does not replace it.
bool moveFile(const char* from, const char* to) { return MoveFileA(from, to) != 0; }

// The destination needs kFoundNameCapacity bytes. It may be the same buffer as name, because the
// result is built in a local one.
void fullPathName(const char* name, char* destination) {
  char buffer[kFoundNameCapacity];
  DWORD n = GetFullPathNameA(name, kFoundNameCapacity, buffer, nullptr);
  // 0 is a failure, and a value at or above the capacity is the size that would have been needed.
  // Either way the name is handed back unresolved.
  if (n == 0 || n >= DWORD(kFoundNameCapacity)) {
    if (destination != name) copyTerminated(destination, name, kFoundNameCapacity);
    return;
  }
  copyText(destination, buffer);
}

// Succeeds as soon as the name has attributes, even if it cannot be opened. The link flag
// describes the name itself, while kind, volume and index describe what it leads to.
bool queryNode(const char* name, const char16_t* wideName, NodeInfo& info) {
  info = NodeInfo();
  const bool wideCall = win::useWide(wideName);
  DWORD attributes = wideCall ? GetFileAttributesW(win::wide(wideName)) : GetFileAttributesA(name ? name : "");
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  info.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows the link; backup
  // semantics let a folder be opened at all.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  win::UniqueHandle node(wideCall ? CreateFileW(win::wide(wideName), 0, share, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                  : CreateFileA(name ? name : "", 0, share, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!node) {
    // A link that leads nowhere; anything else is described by its attributes.
    if (!info.link) info.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? NodeKind::Folder : NodeKind::File;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION data;
  // Read from the open handle, so for a link these are the target's volume, index and attributes.
  if (GetFileInformationByHandle(node.get(), &data)) {
    info.volume = data.dwVolumeSerialNumber;
    info.index = uint64_t(data.nFileIndexHigh) << 32 | data.nFileIndexLow;
    info.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? NodeKind::Folder : NodeKind::File;
  } else {
    info.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? NodeKind::Folder : NodeKind::File;
  }
  // A name can open as a device or a pipe, which has no folder flag and would otherwise pass for a
  // file.
  if (info.kind == NodeKind::File && GetFileType(node.get()) != FILE_TYPE_DISK) info.kind = NodeKind::Special;
  return true;
}

// With link resolution the name must exist and open; the older route only completes the text and
// does not look at the disk.
bool resolvedPath(const char* name, const char16_t* wideName, char16_t* destination, int capacity) {
  char16_t given[kFoundNameCapacity];
  if (win::useWide(wideName))
    copyTerminated(given, wideName, kFoundNameCapacity);
  else if (!ansiToWide(name ? name : "", given, kFoundNameCapacity))
    return false;
  // Systems before Vista have no call that resolves links; there the full
  // path is the answer (such systems make no symbolic links either).
  using FinalPath = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  // Looked up at run time, because a direct import would keep the program from starting on systems
  // without the function.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  FinalPath finalPath =
      kernel ? reinterpret_cast<FinalPath>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleW")))
             : nullptr;
  if (finalPath) {
    win::UniqueHandle file(CreateFileW(win::wide(given), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return false;
    // The 8 extra units make room for the longest prefix removed below, "\\?\UNC\".
    wchar_t buffer[kFoundNameCapacity + 8];
    DWORD n = finalPath(file.get(), buffer, DWORD(kFoundNameCapacity + 8), 0);
    file.reset();
    // On success n leaves out the terminator; a result that does not fit returns the size needed,
    // hence the test with >=.
    if (n == 0 || n >= DWORD(kFoundNameCapacity + 8)) return false;
    const wchar_t* p = buffer;
    // "\\?\C:\x" is given back as "C:\x"; "\\?\UNC\s\x" as "\\s\x".
    if (n >= 8 && wcsncmp(p, L"\\\\?\\UNC\\", 8) == 0) {
      // The least that holds both backslashes and a terminator.
      if (capacity < 3) return false;
      destination[0] = u'\\';
      destination[1] = u'\\';
      copyTerminated(destination + 2, reinterpret_cast<const char16_t*>(p + 8), capacity - 2);
      // For "\\?\UNC\srv\x" n is 13 and the result "\\srv\x" has 7 characters, so a capacity of 8
      // is enough. A smaller one leaves a cut path and returns false.
      return int(n - 8 + 2) < capacity;
    }
    if (n >= 4 && wcsncmp(p, L"\\\\?\\", 4) == 0) p += 4;
    // Measured after the prefix is skipped: "C:\x" has 4 characters and needs a capacity of 5.
    if (int(wcslen(p)) >= capacity) return false;
    copyTerminated(destination, reinterpret_cast<const char16_t*>(p), capacity);
    return true;
  }
  wchar_t buffer[kFoundNameCapacity];
  DWORD n = GetFullPathNameW(win::wide(given), kFoundNameCapacity, buffer, nullptr);
  // The path has to fit both the local buffer and the caller's; destination is not written
  // otherwise.
  if (n == 0 || n >= DWORD(kFoundNameCapacity) || int(n) >= capacity) return false;
  copyTerminated(destination, reinterpret_cast<const char16_t*>(buffer), capacity);
  return true;
}
