// Directory searches and file-system requests on Linux. A search reads the
// whole folder at its first step, keeps the names matching the mask (the
// case-insensitive "*" / "?" rules of the Windows search) in code-unit
// order, and hands them out one per step. No 8.3 aliases exist here.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/posix/posix_sys.h"
#include "platform/services.h"
#include "platform/strings.h"
#include "platform/system.h"

namespace {

using posix::fileTimeOf;

char16_t foldAscii(char16_t c) { return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c; }

// Case-insensitive wildcard match of a found name against a search pattern.
bool globMatch(const char16_t* pattern, const char16_t* name) {
  const char16_t* starP = nullptr;
  const char16_t* starN = nullptr;
  while (*name) {
    if (*pattern == u'*') {
      starP = ++pattern;
      starN = name;
    } else if (*pattern == u'?' || (*pattern && foldAscii(*pattern) == foldAscii(*name))) {
      ++pattern;
      ++name;
    } else if (starP) {
      pattern = starP;
      name = ++starN;
    } else {
      return false;
    }
  }
  while (*pattern == u'*') ++pattern;
  return *pattern == 0;
}

// "*.*" matches every name and "x.*" also a name without an extension, as
// the Windows search does.
bool searchMatch(const char16_t* pattern, const char16_t* name) {
  if (globMatch(pattern, name)) return true;
  int n = textLength(pattern);
  if (n >= 2 && pattern[n - 2] == u'.' && pattern[n - 1] == u'*' && !findPlain(name, u'.')) {
    char16_t shorter[kPathCapacity];
    copyTerminated(shorter, pattern, n - 1);
    return globMatch(shorter, name);
  }
  return false;
}

uint32_t attributesOf(const struct stat& st, bool link) {
  uint32_t attributes = S_ISDIR(st.st_mode) ? uint32_t(AttrDirectory) : uint32_t(AttrArchive);
  if (!(st.st_mode & S_IWUSR)) attributes |= AttrReadOnly;
  if (link) attributes |= AttrReparsePoint;
  return attributes;
}

// Links are described by what they point to (a dangling one by itself) and
// marked as reparse points.
bool statNative(const char* native, struct stat* st, bool* link) {
  struct stat own;
  if (lstat(native, &own) != 0) return false;
  *link = S_ISLNK(own.st_mode);
  if (*link && stat(native, st) == 0) return true;
  *st = own;
  return true;
}

FileTime creationOf(const char* native, const struct stat& st) {
  struct statx sx;
  if (statx(AT_FDCWD, native, 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    struct timespec ts;
    ts.tv_sec = time_t(sx.stx_btime.tv_sec);
    ts.tv_nsec = long(sx.stx_btime.tv_nsec);
    return fileTimeOf(ts);
  }
  return fileTimeOf(st.st_mtim);
}

// Fills entry from the native path; wideFull is the engine UTF-16 path.
bool fillEntry(FoundEntry& entry, const char* native, const char16_t* wideFull) {
  struct stat st;
  bool link = false;
  if (!statNative(native, &st, &link)) {
    posix::setErrorFromErrno(errno, native);
    return false;
  }
  copyTerminated(entry.wideName, wideFull, kFoundNameCapacity);
  if (!wideToAnsi(entry.wideName, entry.name, kFoundNameCapacity)) entry.name[0] = 0;
  entry.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  entry.attributes = attributesOf(st, link);
  entry.rawModified = fileTimeOf(st.st_mtim);
  entry.rawAccessed = fileTimeOf(st.st_atim);
  entry.rawCreated = creationOf(native, st);
  entry.modified.fromFileTime(entry.rawModified);
  entry.created.fromFileTime(entry.rawCreated);
  entry.accessed.fromFileTime(entry.rawAccessed);
  entry.dosTime = entry.modified.toDos();
  entry.shortName[0] = 0;
  entry.isDirectory = (entry.attributes & AttrDirectory) != 0;
  if (isPlainAscii(entry.wideName)) entry.wideName[0] = 0;
  return true;
}

bool unitsBefore(const char16_t* a, const char16_t* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a < *b;
}

// One running search: the folder's matching names, packed.
struct Search {
  char16_t folder[kPathCapacity];  // engine form, with its separator
  DynArray<char16_t> names;
  DynArray<int32_t> offsets;
  int32_t next = 0;
};

// Opens the search: false with searchFailed set as the Windows search would.
Search* startSearch(const char16_t* wideMask, FoundEntry& entry) {
  const char16_t* pattern = pointToName(wideMask);
  Search* search = new Search();
  copyTerminated(search->folder, wideMask, int(pattern - wideMask) + 1);
  char native[posix::kNativeCapacity];
  if (search->folder[0] == 0) {
    strcpy(native, ".");
  } else if (!posix::nativePath(nullptr, search->folder, native)) {
    delete search;
    entry.searchFailed = true;
    return nullptr;
  }
  DIR* dir = opendir(native);
  if (!dir) {
    uint32_t code = posix::setErrorFromErrno(errno, native);
    entry.searchFailed = code != ErrorFileNotFound && code != ErrorPathNotFound;
    delete search;
    return nullptr;
  }
  while (struct dirent* d = readdir(dir)) {
    char16_t name[kPathCapacity];
    // A name that is not UTF-8 cannot be given back to the system through
    // an engine name: it is left out.
    if (!posix::wideFromNative(d->d_name, name, kPathCapacity)) continue;
    if (!searchMatch(pattern, name)) continue;
    search->offsets.append(search->names.size);
    search->names.appendItems(name, textLength(name) + 1);
  }
  closedir(dir);
  const char16_t* base = search->names.items;
  std::sort(search->offsets.items, search->offsets.items + search->offsets.size,
            [base](int32_t a, int32_t b) { return unitsBefore(base + a, base + b); });
  return search;
}

// The next name of the search into entry; false at the end (last error
// ERROR_NO_MORE_FILES) or when an entry vanished and none follows.
bool stepSearch(Search* search, FoundEntry& entry) {
  while (search->next < search->offsets.size) {
    const char16_t* name = search->names.items + search->offsets[search->next++];
    char16_t full[kPathCapacity];
    char native[posix::kNativeCapacity];
    if (!joinPath(full, kPathCapacity, search->folder, name)) continue;
    if (!posix::nativePath(nullptr, full, native)) continue;
    if (fillEntry(entry, native, full)) return true;
  }
  posix::setError(ErrorNoMoreFiles);
  return false;
}

// The A/W rule: the UTF-16 name on an NT-family system when it is non-empty.
bool useWide(const char16_t* wideName) { return wideName && *wideName && services().ntMajorVersion() != 0; }

bool nativeOf(const char* name, const char16_t* wideName, char* native) {
  return posix::nativePath(name, useWide(wideName) ? wideName : nullptr, native);
}

const char16_t* wideMaskOf(const char* mask, const char16_t* wideMask, char16_t* buffer) {
  if (useWide(wideMask) || ((!mask || !*mask) && wideMask && *wideMask)) return wideMask;
  if (!ansiToWide(mask ? mask : "", buffer, kPathCapacity)) buffer[0] = 0;
  return buffer;
}

}  // namespace

FindIterator::FindIterator() : findHandle(-1) {
  mask[0] = 0;
  wideMask[0] = 0;
}

FindIterator::~FindIterator() {
  if (findHandle != -1) delete reinterpret_cast<Search*>(findHandle);
}

void FindIterator::setMask(const char* newMask) {
  copyTerminated(mask, newMask, kFoundNameCapacity);
  if (!ansiToWide(mask, wideMask, kFoundNameCapacity)) wideMask[0] = 0;
  firstCall = true;
}

bool FindIterator::next(FoundEntry& entry) {
  entry.searchFailed = false;
  if (mask[0] == 0) return false;
  for (;;) {
    if (firstCall) {
      if (findHandle != -1) delete reinterpret_cast<Search*>(findHandle);
      findHandle = -1;
      char16_t buffer[kPathCapacity];
      Search* search = startSearch(wideMaskOf(mask, wideMask, buffer), entry);
      if (!search) return false;
      findHandle = reinterpret_cast<intptr_t>(search);
    }
    firstCall = false;
    if (!stepSearch(reinterpret_cast<Search*>(findHandle), entry)) return false;
    const char* part = pointToName(entry.name);
    if (compareText(part, ".") != 0 && compareText(part, "..") != 0) return true;
  }
}

bool statFile(const char* name, FoundEntry& entry, const char16_t* wideName) {
  entry.searchFailed = false;
  if (hasWildcards(name, wideName)) return false;
  char16_t buffer[kPathCapacity];
  const char16_t* wide = wideMaskOf(name, wideName, buffer);
  if (*pointToName(wide) == 0) {
    posix::setError(ErrorFileNotFound);
    return false;
  }
  char native[posix::kNativeCapacity];
  if (!posix::nativePath(nullptr, wide, native)) return false;
  if (!fillEntry(entry, native, wide)) {
    uint32_t code = lastSystemError();
    entry.searchFailed = code != ErrorFileNotFound && code != ErrorPathNotFound;
    return false;
  }
  return true;
}

int makeDir(const char* name, const char16_t* wideName, uint32_t attributes) {
  char native[posix::kNativeCapacity];
  if (!nativeOf(name, wideName, native)) return MakeDirFailed;
  if (mkdir(native, 0777) != 0) {
    uint32_t code = posix::setErrorFromErrno(errno, native);
    return code == ErrorFileNotFound || code == ErrorPathNotFound ? MakeDirNoParent : MakeDirFailed;
  }
  setAttributesByName(name, wideName, attributes);
  return MakeDirDone;
}

void setFolderTimes(const char* name, const TimeStamp* modified, const TimeStamp* created,
                    const TimeStamp* accessed) {
  (void)created;  // Linux keeps no settable creation time
  if (services().ntMajorVersion() == 0) return;
  bool useM = modified && modified->isSet();
  bool useA = accessed && accessed->isSet();
  if (!useM && !useA) return;
  char native[posix::kNativeCapacity];
  if (!posix::nativePath(name, nullptr, native)) return;
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (useA) times[0] = posix::timespecOf(accessed->toFileTime());
  if (useM) times[1] = posix::timespecOf(modified->toFileTime());
  if (utimensat(AT_FDCWD, native, times, AT_SYMLINK_NOFOLLOW) != 0) posix::setErrorFromErrno(errno, native);
}

uint32_t getAttributes(const char* name, const char16_t* wideName) {
  char native[posix::kNativeCapacity];
  if (!nativeOf(name, wideName, native)) return kInvalidAttributes;
  struct stat st;
  bool link = false;
  if (!statNative(native, &st, &link)) {
    posix::noteErrno(errno, native);
    return kInvalidAttributes;
  }
  return attributesOf(st, link);
}

bool fileExists(const char* name, const char16_t* wideName) {
  return getAttributes(name, wideName) != kInvalidAttributes;
}

// Read-only is the absence of every write bit; clearing it gives the owner
// write access back. A link has no mode of its own, and its target's is
// none of this name's business.
bool setAttributesByName(const char* name, const char16_t* wideName, uint32_t attributes) {
  char native[posix::kNativeCapacity];
  if (!nativeOf(name, wideName, native)) return false;
  struct stat st;
  if (lstat(native, &st) != 0) {
    posix::setErrorFromErrno(errno, native);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    posix::setError(ErrorAccessDenied);
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & AttrReadOnly) ? mode_t(mode & ~mode_t(0222)) : mode_t(mode | S_IWUSR);
  if (mode != (st.st_mode & 07777) && chmod(native, mode) != 0) {
    posix::setErrorFromErrno(errno, native);
    return false;
  }
  return true;
}

bool fileIdentityOf(const char* name, const char16_t* wideName, FileIdentity& identity) {
  char native[posix::kNativeCapacity];
  if (!nativeOf(name, wideName, native)) return false;
  struct stat st;
  if (stat(native, &st) != 0) {
    posix::setErrorFromErrno(errno, native);
    return false;
  }
  identity.device = uint64_t(st.st_dev);
  identity.node = uint64_t(st.st_ino);
  return true;
}

bool deleteByName(const char* name, const char16_t* wideName) {
  char native[posix::kNativeCapacity];
  if (!nativeOf(name, wideName, native)) return false;
  if (unlink(native) != 0) {
    posix::setErrorFromErrno(errno, native);
    return false;
  }
  return true;
}

bool removeDir(const char* name, const char16_t* wideName) {
  char native[posix::kNativeCapacity];
  if (!nativeOf(name, wideName, native)) return false;
  if (rmdir(native) != 0) {
    posix::setErrorFromErrno(errno, native);
    return false;
  }
  return true;
}

bool moveFile(const char* from, const char* to) {
  char a[posix::kNativeCapacity], b[posix::kNativeCapacity];
  if (!posix::nativePath(from, nullptr, a) || !posix::nativePath(to, nullptr, b)) return false;
  if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // The file system cannot rename without replacing: check, then rename.
    struct stat st;
    if (lstat(b, &st) == 0) {
      posix::setError(ErrorAlreadyExists);
      return false;
    }
    if (rename(a, b) == 0) return true;
  }
  posix::setErrorFromErrno(errno, a);
  return false;
}

// The name joined to the current folder when relative, with "." and ".."
// components resolved (".." never climbs above the root), as the Windows
// call does.
void fullPathName(const char* name, char* destination) {
  char joined[2 * kPathCapacity];
  char current[kPathCapacity];
  if (isSeparator(name[0])) {
    copyTerminated(joined, name, int(sizeof joined));
  } else if (getCurrentDir(current, kPathCapacity)) {
    if (!joinPath(joined, int(sizeof joined), current, name)) {
      if (destination != name) copyTerminated(destination, name, kFoundNameCapacity);
      return;
    }
  } else {
    if (destination != name) copyTerminated(destination, name, kFoundNameCapacity);
    return;
  }
  // Components are copied one by one; ".." drops the last one written.
  char out[2 * kPathCapacity + 4];
  int n = 0;
  const char* p = joined;
  while (*p) {
    while (isSeparator(*p)) ++p;
    if (!*p) break;
    const char* begin = p;
    while (*p && !isSeparator(*p)) p = charNext(p);
    int length = int(p - begin);
    if (length == 1 && begin[0] == '.') continue;
    if (length == 2 && begin[0] == '.' && begin[1] == '.') {
      while (n > 0 && out[n - 1] != '\\') --n;
      if (n > 0) --n;
      continue;
    }
    out[n++] = '\\';
    memcpy(out + n, begin, size_t(length));
    n += length;
  }
  if (n == 0) out[n++] = '\\';
  bool trailing = joined[0] && isSeparator(*lastCharOf(joined)) && n > 1;
  if (trailing) out[n++] = '\\';
  out[n] = 0;
  if (n >= kFoundNameCapacity) {
    if (destination != name) copyTerminated(destination, name, kFoundNameCapacity);
    return;
  }
  copyText(destination, out);
}

bool queryNode(const char* name, const char16_t* wideName, NodeInfo& info) {
  info = NodeInfo();
  char native[posix::kNativeCapacity];
  if (!nativeOf(name, wideName, native)) return false;
  struct stat own;
  if (lstat(native, &own) != 0) {
    posix::setErrorFromErrno(errno, native);
    return false;
  }
  info.link = S_ISLNK(own.st_mode);
  struct stat st = own;
  if (info.link && stat(native, &st) != 0) {
    // Dangling, a loop of links, or a target that may not be looked at.
    posix::setErrorFromErrno(errno, native);
    return true;
  }
  info.kind = S_ISREG(st.st_mode) ? NodeKind::File : S_ISDIR(st.st_mode) ? NodeKind::Folder : NodeKind::Special;
  info.volume = uint64_t(st.st_dev);
  info.index = uint64_t(st.st_ino);
  return true;
}

bool resolvedPath(const char* name, const char16_t* wideName, char16_t* destination, int capacity) {
  char native[posix::kNativeCapacity];
  if (!nativeOf(name, wideName, native)) return false;
  char* real = realpath(native, nullptr);
  if (!real) {
    posix::setErrorFromErrno(errno, native);
    return false;
  }
  bool ok = posix::wideFromNative(real, destination, capacity);
  free(real);
  if (!ok) posix::setError(ErrorInvalidName);
  return ok;
}
