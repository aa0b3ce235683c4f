// Mechanical string and byte helpers shared by the engine, in byte (ANSI/OEM)
// and UTF-16 forms. None of them is aware of double-byte characters: use
// findChar / findLastChar of encoding.h to scan ANSI names.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Formatted messages are limited to this many bytes, terminator included.
inline constexpr int kFormatCapacity = 1024;

int textLength(const char* text);
int textLength(const char16_t* text);

void copyText(char* destination, const char* source);
void copyText(char16_t* destination, const char16_t* source);
void appendText(char* destination, const char* source);
void appendText(char16_t* destination, const char16_t* source);
// Copies at most n characters; stops after copying the terminator and adds
// none when n is reached first.
void copyUpTo(char* destination, const char* source, int n);
void copyUpTo(char16_t* destination, const char16_t* source, int n);
// Copies at most size-1 characters and always terminates; nothing at all for
// size 0. Source and destination may overlap.
void copyTerminated(char* destination, const char* source, int size);
void copyTerminated(char16_t* destination, const char16_t* source, int size);
// Appends within a destination of size characters, always terminated.
void appendTerminated(char* destination, const char* source, int size);
void appendTerminated(char16_t* destination, const char16_t* source, int size);

// Plain searches (no double-byte awareness); null when not found. c = 0
// finds the terminator.
const char* findPlain(const char* text, int c);
const char* findLastPlain(const char* text, int c);
const char16_t* findPlain(const char16_t* text, char16_t c);
const char16_t* findLastPlain(const char16_t* text, char16_t c);
inline char* findPlain(char* text, int c) {
  return const_cast<char*>(findPlain(static_cast<const char*>(text), c));
}
inline char* findLastPlain(char* text, int c) {
  return const_cast<char*>(findLastPlain(static_cast<const char*>(text), c));
}
inline char16_t* findPlain(char16_t* text, char16_t c) {
  return const_cast<char16_t*>(findPlain(static_cast<const char16_t*>(text), c));
}
inline char16_t* findLastPlain(char16_t* text, char16_t c) {
  return const_cast<char16_t*>(findLastPlain(static_cast<const char16_t*>(text), c));
}
// First character of text that belongs to set; null when none.
const char* findAnyOf(const char* text, const char* set);

void fillBytes(void* destination, uint8_t value, size_t count);
void copyBytes(void* destination, const void* source, size_t count);
// Overlapping move: copies backwards when the destination lies above the source.
void moveBytes(void* destination, const void* source, size_t count);

// 0 when equal, -1 otherwise (no ordering).
int compareBytes(const void* a, const void* b, size_t count);
int compareText(const char* a, const char* b);
int compareText(const char16_t* a, const char16_t* b);
int compareTextN(const char* a, const char* b, int n);
int compareTextN(const char16_t* a, const char16_t* b, int n);

// printf-style formatting of the system's message formatter (%s %c %d %u %x
// %X %ld %lu %lx with flags, width and precision; no floating point) into a
// destination of at least kFormatCapacity bytes; the output is cut at
// kFormatCapacity - 1 bytes. Returns the length written.
int formatText(char* destination, const char* format, ...);
int vformatText(char* destination, const char* format, va_list args);

// Value of the leading run of digits 0-9; 0 when there is none. No sign,
// no overflow check (wraps modulo 2^32).
uint32_t parseDecimal(const char* text);
uint32_t parseDecimal(const char16_t* text);
inline bool isDecimalDigit(int c) { return c >= '0' && c <= '9'; }

// An absent UTF-16 text as the empty text.
const char16_t* orEmpty(const char16_t* text);
inline const char* orEmpty(const char* text) { return text ? text : ""; }
