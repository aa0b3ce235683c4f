// The program's own rules for taking paths apart, for making stored entry
// names safe to create below a destination folder, and for deciding which
// entries a selection mask names.
//
// Names are zero-terminated, at most 1024 bytes (ANSI) or 1024 units (UTF-16)
// with the terminator. ANSI scans step with charNext, so the trail byte of a
// two-byte character (which can be 0x5C, "\") is never taken for a separator.
// Both "\" and "/" are separators.
#pragma once
#include <cstdint>

inline constexpr int kPathCapacity = 1024;

inline bool isSeparator(int c) { return c == '\\' || c == '/'; }

// Start of the name part: after the last separator; with none, after a
// two-character drive prefix ("C:"); else the start.
const char* pointToName(const char* name);
const char16_t* pointToName(const char16_t* name);
inline char* pointToName(char* name) {
  return const_cast<char*>(pointToName(static_cast<const char*>(name)));
}
inline char16_t* pointToName(char16_t* name) {
  return const_cast<char16_t*>(pointToName(static_cast<const char16_t*>(name)));
}
// Start of the last character (two bytes back for a two-byte character); the
// start itself for an empty name.
const char* lastCharOf(const char* name);
// The last "." of the name part, or null.
const char* pointToExtension(const char* name);
inline char* pointToExtension(char* name) {
  return const_cast<char*>(pointToExtension(static_cast<const char*>(name)));
}
// The name has a dot and the text after it equals extension (no case).
bool hasExtension(const char* name, const char* extension);
// "*" or "?" in the non-empty UTF-16 name, else in the ANSI name (null: none).
bool hasWildcards(const char* name, const char16_t* wideName = nullptr);
// Everything before the name part (with the last separator), at most size-1
// bytes, terminated.
void copyFolderPart(const char* name, char* destination, int size);
// Ends the name where its name part begins and drops the separator before
// it, except when the folder part is one separator or a drive root ("C:\").
void cutToFolder(char* name);
void cutToFolder(char16_t* name);

// The part of a stored name that is safe to create below the destination
// folder: everything up to the last separator-".."-separator is dropped, and
// leading drive prefixes, server and share prefixes, separators and "."
// runs are skipped. Copied to destination (at most 1023 characters,
// terminated; may be the name itself) when one is given. Returns the
// position of the remainder in name.
const char* makeSafePath(const char* name, char* destination = nullptr);
const char16_t* makeSafePath(const char16_t* name, char16_t* destination = nullptr);
// True when a name (a result of makeSafePath) cannot be created as itself
// below the destination, so that callers refuse it: a component of dots and
// spaces only with at least two dots ("..", or "...", ".. " that the Windows
// path rules may shorten to ".."), or a last component of dots and spaces
// only (".", ". ", " "), which the same rules strip, so that the name would
// be the folder it is in: for a name of one component, the destination.
bool isUnsafeName(const char* name);
bool isUnsafeName(const char16_t* name);

// False for an empty name, a ":" at index 2 or later, a character below
// 0x20, or a refused character (? * < > | and the double quote) anywhere.
bool isValidName(const char* name);
// Refused characters, characters below 0x20 and a ":" at index 2 or later
// become "_" (single-byte characters only).
void replaceBadChars(char* name);
void slashesToBackslashes(char* name);
void slashesToBackslashes(char16_t* name);
// A..Z (either case) followed by ":".
bool isDriveLetterPath(const char* name);
// "d:\" for a drive path; "\\server\share\" for a UNC path (the whole name
// when no separator follows the share); empty otherwise. destination holds
// kPathCapacity bytes.
void getPathRoot(const char* name, char* destination);
// The number after the last ";" (the UTF-16 name's only when the ANSI one
// gives 0); with cut, both names end before their ";".
int takeVersionSuffix(char* name, char16_t* wideName, bool cut);

// Appends a separator unless the name is empty or already ends in one;
// false (name unchanged) when it would not fit in capacity.
bool addEndSeparator(char* name, int capacity);
bool addEndSeparator(char16_t* name, int capacity);
// folder + separator (when needed) + name into destination of capacity
// characters; false, with destination empty, when it does not fit.
bool joinPath(char* destination, int capacity, const char* folder, const char* name);
bool joinPath(char16_t* destination, int capacity, const char16_t* folder, const char16_t* name);

// Wildcard match of one name ("*", "?"; "*.*" matches every name, "*."
// names without an extension); case-insensitive.
bool matchWildcard(const char* mask, const char* name);
// The entry-selection rule: a folder mask selects everything below it; a
// mask without a folder part matches in every folder; "__jox_" temporary
// names are never selected by their name part.
bool matchPath(const char* mask, const char* name);
