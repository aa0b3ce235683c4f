// Conversions between the four encodings names travel in (ANSI code page,
// OEM code page, UTF-16, UTF-8), the lead-byte awareness every byte-wise scan
// of an ANSI name needs, and the case-insensitive comparisons.
//
// Every capacity is the real size of the destination (bytes or 16-bit units),
// terminator included.
#pragma once
#include <cstdint>

// Lead-byte flags of the ANSI code page. One process-wide instance, filled by
// initLeadByteTable() before anything else runs.
struct LeadByteTable {
  bool isLead[256];
  // The ANSI code page has characters of more than one byte.
  bool multiByte;
};

const LeadByteTable& leadBytes();
// Fills the table from the current ANSI code page; run at start-up and again
// after setCodePages().
void initLeadByteTable();

// Code pages in use. On Windows the defaults are the system's; the Linux
// backend defaults both to 936. A code page of 0 keeps the current one.
// Returns false (and changes nothing) when a code page is not available.
bool setCodePages(int ansiCodePage, int oemCodePage);
int ansiCodePage();
int oemCodePage();

// ANSI <-> UTF-16 through the ANSI code page; the whole zero-terminated
// source. False when the destination is too small or the text cannot be
// converted: the destination is then not to be used.
bool ansiToWide(const char* text, char16_t* destination, int capacity);
bool wideToAnsi(const char16_t* text, char* destination, int capacity);

// OEM <-> ANSI; the destination may be the source. capacity is the
// destination's size: a text that grows (a one-byte OEM character can be a
// two-byte ANSI one when the two code pages differ) is cut at a character
// boundary to fit. A character the target cannot hold becomes "?".
void oemToAnsi(const char* text, char* destination, int capacity);
void ansiToOem(const char* text, char* destination, int capacity);
// oemToAnsi into a shared 1024-byte buffer, valid until the next call
// (used to show archive names in messages).
const char* oemToAnsiShared(const char* text);

// The one UTF-8 codec of the engine.
//
// UTF-8 bytes to UTF-16. Never fails: malformed input ends the text at the
// last complete character; the destination is always terminated (capacity >= 1).
// The 3-byte form of a surrogate is read as that unit.
void decodeUtf8(const char* bytes, char16_t* destination, int capacity);
// What encodeUtf8 makes of a surrogate that is not part of a pair.
enum class LoneSurrogates {
  // Its own 3-byte form: the archive names' rule, so that any UTF-16 name
  // comes back unit for unit through decodeUtf8.
  Keep,
  // U+FFFD: for text that must be valid UTF-8 (a terminal, a native name).
  Replace,
};
// UTF-16 to UTF-8 (surrogate pairs joined). False when the destination is
// too small; it is still terminated (capacity >= 1).
bool encodeUtf8(const char16_t* text, char* destination, int capacity,
                LoneSurrogates lone = LoneSurrogates::Keep);
// The longest UTF-8 form of units UTF-16 units, terminator not counted.
constexpr int utf8Capacity(int units) { return 3 * units; }

// Little-endian byte form of UTF-16 text: unit i <-> bytes 2i, 2i+1. Both stop
// after copying a zero unit or after count units (no terminator is added).
void wideToBytes(const char16_t* text, uint8_t* destination, int count);
void bytesToWide(const uint8_t* bytes, char16_t* destination, int count);

// Double-byte scanning of ANSI text. With a single-byte code page every step
// is one byte. A lead byte followed by the terminator counts as one byte.
const char* charNext(const char* position);
inline char* charNext(char* position) {
  return const_cast<char*>(charNext(static_cast<const char*>(position)));
}
// First / last single-byte character equal to c; the trail byte of a two-byte
// character never matches. Null when there is none.
const char* findChar(const char* text, int c);
const char* findLastChar(const char* text, int c);
inline char* findChar(char* text, int c) {
  return const_cast<char*>(findChar(static_cast<const char*>(text), c));
}
inline char* findLastChar(char* text, int c) {
  return const_cast<char*>(findLastChar(static_cast<const char*>(text), c));
}

// Case-insensitive comparison in the user's locale: -1, 0 or 1; -2 when the
// comparison itself fails (callers only ask for 0, so -2 counts as "differs").
int compareNoCase(const char* a, const char* b);
// The same over n bytes of each (a shorter text ends at its terminator).
int compareNoCaseN(const char* a, const char* b, int n);
// Upper case of one ANSI character (single-byte characters only; others are
// returned unchanged).
char upperAnsiChar(char c);
// Upper case of one OEM character: "i" always gives "I" (so the result does
// not depend on a Turkish locale); others go through the ANSI code page.
char upperOemChar(char c);

// Every character lies in 0x20..0x7F (the empty text is plain).
bool isPlainAscii(const char* text);
bool isPlainAscii(const char16_t* text);
