/*
 * Writes most text operations once as a template over the character type and exposes them through
 * thin char and char16_t overloads, so both forms behave alike. The byte helpers wrap the C memory
 * functions. Texts must be terminated and not null, except for orEmpty, and nothing here
 * allocates.
 */
#include "platform/strings.h"

#include <cstring>

namespace {

template <typename C>
int lengthOf(const C* text) {
  const C* p = text;
  while (*p) ++p;
  return int(p - text);
}

template <typename C>
void copyUpToImpl(C* destination, const C* source, int n) {
  // With n = 3, "abcd" writes a, b, c and no terminator, while "ab" writes a, b and the
  // terminator.
  for (int i = 0; i < n; ++i) {
    destination[i] = source[i];
    if (source[i] == 0) return;
  }
}

template <typename C>
void copyTerminatedImpl(C* destination, const C* source, int size) {
  if (size <= 0) return;
  // The length is settled before anything is written, which keeps overlapping buffers correct.
  // Size 4 and "abcdef" give n = 3: "abc" is moved and the terminator lands at index 3.
  int n = 0;
  while (n < size - 1 && source[n]) ++n;
  std::memmove(destination, source, size_t(n) * sizeof(C));
  destination[n] = 0;
}

template <typename C>
void appendTerminatedImpl(C* destination, const C* source, int size) {
  int used = 0;
  while (used < size && destination[used]) ++used;
  // A destination with no terminator within size is left as it is. With size 8 and "abcde" in it,
  // used is 5 and the copy gets 3 places: two characters and the terminator.
  if (used >= size) return;
  copyTerminatedImpl(destination + used, source, size - used);
}

template <typename C>
const C* findImpl(const C* text, C c) {
  for (;; ++text) {
    // Tested before the end check, so that searching for 0 returns the terminator's position.
    if (*text == c) return text;
    if (*text == 0) return nullptr;
  }
}

template <typename C>
const C* findLastImpl(const C* text, C c) {
  const C* found = nullptr;
  for (;; ++text) {
    if (*text == c) found = text;
    if (*text == 0) return found;
  }
}

template <typename C>
int compareImpl(const C* a, const C* b) {
  for (;; ++a, ++b) {
    // The end of the shorter text already counts as a difference here, so one zero test below
    // covers both texts.
    if (*a != *b) return -1;
    if (*a == 0) return 0;
  }
}

template <typename C>
int compareNImpl(const C* a, const C* b, int n) {
  // An n of 0 or less compares nothing and reports equal.
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return -1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

template <typename C>
uint32_t parseDecimalImpl(const C* text) {
  uint32_t value = 0;
  // "12a" gives 12, and "4294967297" wraps to 1.
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + uint32_t(*text - '0');
  return value;
}

}  // namespace

int textLength(const char* text) { return lengthOf(text); }
int textLength(const char16_t* text) { return lengthOf(text); }

void copyText(char* destination, const char* source) {
  // The added 1 carries the terminator along; the caller guarantees the room.
  std::memmove(destination, source, size_t(lengthOf(source)) + 1);
}
void copyText(char16_t* destination, const char16_t* source) {
  std::memmove(destination, source, (size_t(lengthOf(source)) + 1) * sizeof(char16_t));
}
void appendText(char* destination, const char* source) { copyText(destination + lengthOf(destination), source); }
void appendText(char16_t* destination, const char16_t* source) {
  copyText(destination + lengthOf(destination), source);
}

void copyUpTo(char* destination, const char* source, int n) { copyUpToImpl(destination, source, n); }
void copyUpTo(char16_t* destination, const char16_t* source, int n) { copyUpToImpl(destination, source, n); }
void copyTerminated(char* destination, const char* source, int size) {
  copyTerminatedImpl(destination, source, size);
}
void copyTerminated(char16_t* destination, const char16_t* source, int size) {
  copyTerminatedImpl(destination, source, size);
}
void appendTerminated(char* destination, const char* source, int size) {
  appendTerminatedImpl(destination, source, size);
}
void appendTerminated(char16_t* destination, const char16_t* source, int size) {
  appendTerminatedImpl(destination, source, size);
}

// The narrowing to char lets a byte above 127 match whether it is passed as 233 or as -23.
const char* findPlain(const char* text, int c) { return findImpl(text, char(c)); }
const char* findLastPlain(const char* text, int c) { return findLastImpl(text, char(c)); }
const char16_t* findPlain(const char16_t* text, char16_t c) { return findImpl(text, c); }
const char16_t* findLastPlain(const char16_t* text, char16_t c) { return findLastImpl(text, c); }

const char* findAnyOf(const char* text, const char* set) {
  // Stops ahead of the terminator, which strchr would otherwise find in every set.
  for (; *text; ++text)
    if (std::strchr(set, *text)) return text;
  return nullptr;
}

void fillBytes(void* destination, uint8_t value, size_t count) { std::memset(destination, value, count); }
void copyBytes(void* destination, const void* source, size_t count) {
  // A count of 0 skips the call, so null pointers are allowed then.
  if (count) std::memcpy(destination, source, count);
}
void moveBytes(void* destination, const void* source, size_t count) {
  if (count) std::memmove(destination, source, count);
}

int compareBytes(const void* a, const void* b, size_t count) {
  // The sign of memcmp is dropped, so callers can test for equality only.
  return std::memcmp(a, b, count) == 0 ? 0 : -1;
}
int compareText(const char* a, const char* b) { return compareImpl(a, b); }
int compareText(const char16_t* a, const char16_t* b) { return compareImpl(a, b); }
int compareTextN(const char* a, const char* b, int n) { return compareNImpl(a, b, n); }
int compareTextN(const char16_t* a, const char16_t* b, int n) { return compareNImpl(a, b, n); }

int formatText(char* destination, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vformatText(destination, format, args);
  va_end(args);
  return n;
}

uint32_t parseDecimal(const char* text) { return parseDecimalImpl(text); }
uint32_t parseDecimal(const char16_t* text) { return parseDecimalImpl(text); }

const char16_t* orEmpty(const char16_t* text) { return text ? text : u""; }
