#include "platform/path.h"

#include <cstring>
#include <vector>

#include "platform/encoding.h"
#include "platform/strings.h"

namespace {

inline bool isRefused(uint8_t c) {
  return c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

// Position after a drive prefix or a "\\server\share\" prefix at s (ANSI),
// or s itself. Only "\" counts in the server form.
const char* skipServerShare(const char* s) {
  if (s[0] != '\\' || s[1] != '\\') return s;
  const char* first = findChar(s + 2, '\\');
  if (!first) return s;
  const char* second = findChar(first + 1, '\\');
  if (!second) return s;
  return second + 1;
}

const char16_t* skipServerShare(const char16_t* s) {
  if (s[0] != u'\\' || s[1] != u'\\') return s;
  const char16_t* first = findPlain(s + 2, u'\\');
  if (!first) return s;
  const char16_t* second = findPlain(first + 1, u'\\');
  if (!second) return s;
  return second + 1;
}

// Step 1 of makeSafePath: the position after the last separator-".."-separator.
template <typename C, typename Next>
const C* afterLastParentStep(const C* name, Next next) {
  const C* start = name;
  for (const C* p = name; *p; p = next(p)) {
    if (isSeparator(p[0]) && p[1] == '.' && p[2] == '.' && isSeparator(p[3])) start = p + 4;
  }
  return start;
}

// Step 2.2: over separators and dots; the position after the last separator passed.
template <typename C>
const C* skipDotsAndSeparators(const C* s) {
  for (const C* p = s; isSeparator(*p) || *p == '.'; ++p)
    if (isSeparator(*p)) s = p + 1;
  return s;
}

template <typename C>
bool isExactlyParent(const C* s) {
  return s[0] == '.' && s[1] == '.' && s[2] == 0;
}

template <typename C>
void copySafe(C* destination, const C* start) {
  if (destination) copyTerminated(destination, start, kPathCapacity);
}

// Counts the dots of a component made of dots and spaces only; -1 for any
// other component (the empty one included).
template <typename C>
int dotsOfBlankComponent(const C* begin, const C* end) {
  if (begin == end) return -1;
  int dots = 0;
  for (const C* p = begin; p < end; ++p) {
    if (*p == '.')
      ++dots;
    else if (*p != ' ')
      return -1;
  }
  return dots;
}

// A component names the parent when it has two dots or more; as the last
// one it names the folder it is in however many dots it has, since Windows
// strips trailing dots and spaces from a path. Windows cannot create either.
template <typename C, typename Next>
bool isUnsafeNameImpl(const C* name, Next next) {
  const C* begin = name;
  for (const C* p = name;; p = next(p)) {
    if (*p == 0 || isSeparator(*p)) {
      const int dots = dotsOfBlankComponent(begin, p);
      if (dots >= 2 || (dots >= 0 && *p == 0)) return true;
      if (*p == 0) return false;
      begin = p + 1;
    }
  }
}

template <typename C>
bool addEndSeparatorImpl(C* name, int capacity, bool endsInSeparator) {
  int n = textLength(name);
  if (n == 0 || endsInSeparator) return true;
  if (n + 2 > capacity) return false;
  name[n] = '\\';
  name[n + 1] = 0;
  return true;
}

}  // namespace

const char* pointToName(const char* name) {
  const char* after = nullptr;
  for (const char* p = name; *p; p = charNext(p))
    if (isSeparator(*p)) after = p + 1;
  if (after) return after;
  if (name[0] != 0 && !(leadBytes().multiByte && leadBytes().isLead[uint8_t(name[0])]) && name[1] == ':')
    return name + 2;
  return name;
}

const char16_t* pointToName(const char16_t* name) {
  const char16_t* after = nullptr;
  for (const char16_t* p = name; *p; ++p)
    if (isSeparator(*p)) after = p + 1;
  if (after) return after;
  if (name[0] != 0 && name[1] == u':') return name + 2;
  return name;
}

const char* lastCharOf(const char* name) {
  const char* last = name;
  for (const char* p = name; *p; p = charNext(p)) last = p;
  return last;
}

const char* pointToExtension(const char* name) { return findLastChar(pointToName(name), '.'); }

bool hasExtension(const char* name, const char* extension) {
  const char* dot = pointToExtension(name);
  return dot && compareNoCase(dot + 1, extension) == 0;
}

bool hasWildcards(const char* name, const char16_t* wideName) {
  if (wideName && *wideName) return findPlain(wideName, u'*') || findPlain(wideName, u'?');
  if (!name) return false;
  return findChar(name, '*') || findChar(name, '?');
}

void copyFolderPart(const char* name, char* destination, int size) {
  if (size <= 0) return;
  int n = int(pointToName(name) - name);
  if (n > size - 1) n = size - 1;
  std::memmove(destination, name, size_t(n));
  destination[n] = 0;
}

void cutToFolder(char* name) {
  char* part = pointToName(name);
  *part = 0;
  if (part > name && isSeparator(part[-1])) {
    ptrdiff_t folder = part - name;
    bool keep = folder == 1 || (folder == 3 && name[1] == ':');
    if (!keep) part[-1] = 0;
  }
}

void cutToFolder(char16_t* name) {
  char16_t* part = pointToName(name);
  *part = 0;
  if (part > name && isSeparator(part[-1])) {
    ptrdiff_t folder = part - name;
    bool keep = folder == 1 || (folder == 3 && name[1] == u':');
    if (!keep) part[-1] = 0;
  }
}

const char* makeSafePath(const char* name, char* destination) {
  const char* start = afterLastParentStep(name, [](const char* p) { return charNext(p); });
  while (*start) {
    const char* s = start;
    if (s[0] != 0 && s[1] == ':')
      s += 2;
    else
      s = skipServerShare(s);
    s = skipDotsAndSeparators(s);
    if (s == start) break;
    start = s;
  }
  if (isExactlyParent(start)) start += 2;
  copySafe(destination, start);
  return start;
}

// The UTF-16 form also drops a server and share prefix right after a drive
// prefix. A remaining ".." becomes the empty name here as well: left as it
// is it would name the destination's parent.
const char16_t* makeSafePath(const char16_t* name, char16_t* destination) {
  const char16_t* start = afterLastParentStep(name, [](const char16_t* p) { return p + 1; });
  while (*start) {
    const char16_t* s = start;
    if (s[0] != 0 && s[1] == u':') s += 2;
    s = skipServerShare(s);
    s = skipDotsAndSeparators(s);
    if (s == start) break;
    start = s;
  }
  if (isExactlyParent(start)) start += 2;
  copySafe(destination, start);
  return start;
}

bool isUnsafeName(const char* name) {
  return isUnsafeNameImpl(name, [](const char* p) { return charNext(p); });
}
bool isUnsafeName(const char16_t* name) {
  return isUnsafeNameImpl(name, [](const char16_t* p) { return p + 1; });
}

bool isValidName(const char* name) {
  if (name[0] == 0) return false;
  for (int i = 0; name[i]; ++i) {
    uint8_t c = uint8_t(name[i]);
    if (c < 0x20 || isRefused(c)) return false;
    if (c == ':' && i >= 2) return false;
  }
  return true;
}

void replaceBadChars(char* name) {
  for (char* p = name; *p;) {
    char* next = charNext(p);
    if (next == p + 1) {
      uint8_t c = uint8_t(*p);
      if (c < 0x20 || isRefused(c) || (c == ':' && p - name >= 2)) *p = '_';
    }
    p = next;
  }
}

void slashesToBackslashes(char* name) {
  for (char* p = name; *p; p = charNext(p))
    if (*p == '/') *p = '\\';
}

void slashesToBackslashes(char16_t* name) {
  for (char16_t* p = name; *p; ++p)
    if (*p == u'/') *p = u'\\';
}

bool isDriveLetterPath(const char* name) {
  if (name[0] == 0) return false;
  char c = upperOemChar(name[0]);
  return c >= 'A' && c <= 'Z' && name[1] == ':';
}

void getPathRoot(const char* name, char* destination) {
  destination[0] = 0;
  if (isDriveLetterPath(name)) {
    destination[0] = name[0];
    destination[1] = ':';
    destination[2] = '\\';
    destination[3] = 0;
    return;
  }
  if (name[0] != '\\' || name[1] != '\\') return;
  const char* p = name + 2;
  while (*p && !isSeparator(*p)) p = charNext(p);
  if (*p == 0) return;  // no separator after the server name
  p = charNext(p);
  while (*p && !isSeparator(*p)) p = charNext(p);
  int n = *p ? int(p - name) + 1 : textLength(name);
  if (n > kPathCapacity - 1) n = kPathCapacity - 1;
  std::memcpy(destination, name, size_t(n));
  destination[n] = 0;
}

int takeVersionSuffix(char* name, char16_t* wideName, bool cut) {
  char* semicolon = findLastChar(name, ';');
  char16_t* wideSemicolon = wideName ? findLastPlain(wideName, u';') : nullptr;
  int number = semicolon ? int(parseDecimal(semicolon + 1)) : 0;
  if (number == 0 && wideSemicolon) number = int(parseDecimal(wideSemicolon + 1));
  if (cut) {
    if (semicolon) *semicolon = 0;
    if (wideSemicolon) *wideSemicolon = 0;
  }
  return number;
}

bool addEndSeparator(char* name, int capacity) {
  int n = textLength(name);
  return addEndSeparatorImpl(name, capacity, n > 0 && isSeparator(*lastCharOf(name)) &&
                                                 lastCharOf(name) == name + n - 1);
}

bool addEndSeparator(char16_t* name, int capacity) {
  int n = textLength(name);
  return addEndSeparatorImpl(name, capacity, n > 0 && isSeparator(name[n - 1]));
}

bool joinPath(char* destination, int capacity, const char* folder, const char* name) {
  if (capacity <= 0) return false;
  int f = textLength(folder);
  int n = textLength(name);
  const char* last = lastCharOf(folder);
  bool separator = f > 0 && !(last == folder + f - 1 && isSeparator(*last));
  if (f + int(separator) + n + 1 > capacity) {
    destination[0] = 0;
    return false;
  }
  std::memmove(destination, folder, size_t(f));
  if (separator) destination[f++] = '\\';
  std::memmove(destination + f, name, size_t(n) + 1);
  return true;
}

bool joinPath(char16_t* destination, int capacity, const char16_t* folder, const char16_t* name) {
  if (capacity <= 0) return false;
  int f = textLength(folder);
  int n = textLength(name);
  bool separator = f > 0 && !isSeparator(folder[f - 1]);
  if (f + int(separator) + n + 1 > capacity) {
    destination[0] = 0;
    return false;
  }
  std::memmove(destination, folder, size_t(f) * sizeof(char16_t));
  if (separator) destination[f++] = u'\\';
  std::memmove(destination + f, name, (size_t(n) + 1) * sizeof(char16_t));
  return true;
}

namespace {

// What is known of the rest of a mask after one of its stars at one place of
// the name. Every earlier star asks the same questions again, so that without
// it a mask of many stars takes time exponential in their number; each is
// answered once here. Only masks of two stars or more need one.
class StarMemo {
 public:
  StarMemo(const char* mask, const char* name) : mask_(mask), name_(name) {
    const int maskLength = textLength(mask);
    ordinal_.assign(size_t(maskLength) + 1, -1);
    int stars = 0;
    for (int i = 0; i < maskLength; ++i)
      if (mask[i] == '*') ordinal_[size_t(i) + 1] = stars++;
    places_ = size_t(textLength(name)) + 1;
    if (stars >= 2) known_.assign(size_t(stars) * places_, kUnknown);
  }
  static constexpr uint8_t kUnknown = 0, kNo = 1, kYes = 2;
  // The slot of the rest of the mask right after a star, at a place of the
  // name; null when nothing is kept for it.
  uint8_t* slot(const char* rest, const char* name) {
    if (known_.empty()) return nullptr;
    const int star = ordinal_[size_t(rest - mask_)];
    return star < 0 ? nullptr : &known_[size_t(star) * places_ + size_t(name - name_)];
  }

 private:
  const char* mask_;
  const char* name_;
  std::vector<int> ordinal_;  // by offset in the mask: the star just before it, or -1
  size_t places_ = 0;
  std::vector<uint8_t> known_;
};

bool matchFrom(const char* mask, const char* name, StarMemo& memo);

// The rest of the mask after a star, at one place of the name.
bool matchAfterStar(const char* rest, const char* name, StarMemo& memo) {
  uint8_t* known = memo.slot(rest, name);
  if (known && *known != StarMemo::kUnknown) return *known == StarMemo::kYes;
  const bool matched = matchFrom(rest, name, memo);
  if (known) *known = matched ? StarMemo::kYes : StarMemo::kNo;
  return matched;
}

// Each "*" tries the rest of the mask at every later name position.
bool matchFrom(const char* mask, const char* name, StarMemo& memo) {
  for (;;) {
    char m = *mask++;
    char c = *name;
    if (m == 0) return c == 0;
    if (m == '?') {
      if (c == 0) return false;
      ++name;
      continue;
    }
    if (m == '*') {
      if (*mask == 0) return true;
      if (mask[0] == '.' && mask[1] == '*' && mask[2] == 0) return true;
      if (*mask == '.') {
        const char* dot = findPlain(name, '.');
        if (mask[1] == 0) return dot == nullptr || dot[1] == 0;
        if (dot) {
          if (!findPlain(mask, '*') && !findPlain(mask, '?') && !findPlain(dot + 1, '.'))
            return compareNoCase(mask + 1, dot + 1) == 0;
          name = dot;
        }
      }
      for (; *name; ++name)
        if (matchAfterStar(mask, name, memo)) return true;
      return false;
    }
    if (upperAnsiChar(m) == upperAnsiChar(c) && c != 0) {
      ++name;
      continue;
    }
    if (m == '.' && c == 0) return matchFrom(mask, name, memo);
    return false;
  }
}

}  // namespace

bool matchWildcard(const char* mask, const char* name) {
  StarMemo memo(mask, name);
  return matchFrom(mask, name, memo);
}

namespace {

// compareNoCaseN(text, prefix, length of prefix) == 0 with text at least as
// long as the prefix (so the byte after it may be read).
bool beginsWithNoCase(const char* text, const char* prefix) {
  int n = textLength(prefix);
  return textLength(text) >= n && compareNoCaseN(text, prefix, n) == 0;
}

bool hasWildcardChar(const char* text) { return findPlain(text, '*') || findPlain(text, '?'); }

}  // namespace

bool matchPath(const char* mask, const char* name) {
  int maskLength = textLength(mask);
  if (beginsWithNoCase(name, mask) && (isSeparator(name[maskLength]) || name[maskLength] == 0))
    return true;

  char maskFolder[kPathCapacity];
  char nameFolder[kPathCapacity];
  copyFolderPart(mask, maskFolder, kPathCapacity);
  copyFolderPart(name, nameFolder, kPathCapacity);
  if (compareNoCase(mask, nameFolder) == 0) return true;

  if (hasWildcardChar(maskFolder)) return matchWildcard(mask, name);
  if (hasWildcardChar(mask)) {
    if (maskFolder[0] != 0 && !beginsWithNoCase(nameFolder, maskFolder)) return false;
  } else if (compareNoCase(maskFolder, nameFolder) != 0) {
    return false;
  }
  const char* namePart = pointToName(name);
  if (textLength(namePart) >= 6 && compareNoCaseN(namePart, "__jox_", 6) == 0) return false;
  return matchWildcard(pointToName(mask), namePart);
}
