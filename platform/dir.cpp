#include "platform/dir.h"

#include "platform/encoding.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/services.h"
#include "platform/strings.h"

namespace {

bool isLink(const char* ansi, const char16_t* wide) {
  uint32_t attributes = getAttributes(ansi, wide);
  return attributes != kInvalidAttributes && (attributes & AttrReparsePoint) != 0;
}

// Each prefix of name that ends before a separator past `from` is one folder
// on the way; the last component is not looked at.
bool linkBefore(const char* name, int from) {
  char prefix[kPathCapacity];
  int length = textLength(name);
  const char* p = name + (from < length ? from : length);
  while (*p) {
    if (isSeparator(*p) && p > name && !isSeparator(p[-1])) {
      int n = int(p - name);
      copyTerminated(prefix, name, n + 1 > kPathCapacity ? kPathCapacity : n + 1);
      if (isLink(prefix, nullptr)) return true;
    }
    p = charNext(p);
  }
  return false;
}

bool linkBefore(const char16_t* name, int from) {
  char16_t prefix[kPathCapacity];
  int length = textLength(name);
  for (int i = from < length ? from : length; name[i]; ++i) {
    if (isSeparator(name[i]) && i > 0 && !isSeparator(name[i - 1])) {
      copyTerminated(prefix, name, i + 1 > kPathCapacity ? kPathCapacity : i + 1);
      if (isLink(nullptr, prefix)) return true;
    }
  }
  return false;
}

}  // namespace

// The ANSI and UTF-16 paths are walked in step, character for unit, so the
// i-th ANSI character names the same folder as the i-th UTF-16 unit; once
// the ANSI path runs out its prefixes come from the UTF-16 one.
bool createPath(const char* path, const char16_t* widePath, bool skipLast) {
  if (!path) path = "";
  const bool useWide = widePath && *widePath;
  char ansiPrefix[kPathCapacity];
  char16_t widePrefix[kPathCapacity];
  bool allMade = true;
  const char* a = path;
  int i = 0;
  for (int steps = 0; steps < kPathCapacity; ++steps) {
    if (useWide ? widePath[i] == 0 : *a == 0) break;
    if (useWide ? widePath[i] == u'\\' : *a == '\\') {
      const char16_t* wide = nullptr;
      if (useWide) {
        copyTerminated(widePrefix, widePath, i + 1);
        wide = widePrefix;
      }
      if (useWide && *a == 0) {
        if (!wideToAnsi(widePrefix, ansiPrefix, kPathCapacity)) ansiPrefix[0] = 0;
      } else {
        int n = int(a - path);
        copyTerminated(ansiPrefix, path, n + 1 > kPathCapacity ? kPathCapacity : n + 1);
      }
      if (makeDir(ansiPrefix, wide, 0) != MakeDirDone) allMade = false;
    }
    if (*a) a = charNext(a);
    ++i;
  }
  bool endsInSeparator;
  if (useWide) {
    int n = textLength(widePath);
    endsInSeparator = n > 0 && isSeparator(widePath[n - 1]);
  } else {
    endsInSeparator = *path != 0 && isSeparator(*lastCharOf(path));
  }
  if (!skipLast && !endsInSeparator) {
    if (makeDir(path, useWide ? widePath : nullptr, 0) != MakeDirDone) allMade = false;
  }
  return allMade;
}

bool linkOnPath(const char* name, const char16_t* wideName, int from, int wideFrom) {
  if (wideName && *wideName && services().ntMajorVersion() != 0) return linkBefore(wideName, wideFrom);
  return linkBefore(name ? name : "", from);
}

bool sameFile(const char* a, const char16_t* aWide, const char* b, const char16_t* bWide) {
  FileIdentity first, second;
  return fileIdentityOf(a, aWide, first) && fileIdentityOf(b, bWide, second) && first == second;
}

void FindIterator::setMask(const char* newMask, const char16_t* newWideMask) {
  setMask(newMask);
  if (newWideMask && *newWideMask) copyTerminated(wideMask, newWideMask, kFoundNameCapacity);
}

namespace {

// One folder's search while removeTree walks it: on the heap, since a walk
// may go as deep as a path is long.
struct TreeLevel {
  FindIterator find;
  FoundEntry entry;
  char mask[kFoundNameCapacity];
  char16_t wideMask[kFoundNameCapacity];
};

}  // namespace

bool removeTree(const char* name, const char16_t* wideName) {
  const uint32_t attributes = getAttributes(name, wideName);
  if (attributes == kInvalidAttributes) return false;
  const bool folder = isDirectoryAttr(attributes);
  // First, so that a read-only folder lets its entries go where that counts.
  if (attributes & AttrReadOnly) clearAttributes(name, wideName);
  bool emptied = true;
  if (folder && !(attributes & AttrReparsePoint)) {
    auto level = std::make_unique<TreeLevel>();
    if (!joinPath(level->mask, kFoundNameCapacity, name ? name : "", "*")) return false;
    const bool wide = wideName && *wideName;
    if (wide && !joinPath(level->wideMask, kFoundNameCapacity, wideName, u"*")) return false;
    level->find.setMask(level->mask, wide ? level->wideMask : nullptr);
    while (level->find.next(level->entry)) {
      const FoundEntry& e = level->entry;
      if (!removeTree(e.name, e.wideName[0] ? e.wideName : nullptr)) emptied = false;
    }
  }
  bool removed = folder ? removeDir(name, wideName) : deleteByName(name, wideName);
  // A link to a folder is a folder entry on Windows, a file on Linux.
  if (!removed && (attributes & AttrReparsePoint))
    removed = folder ? deleteByName(name, wideName) : removeDir(name, wideName);
  return removed && emptied;
}
