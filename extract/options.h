// What one extraction does: the command, the selection masks, the archives,
// the destination, the password and the metadata to restore.
#pragma once
#include <cstdint>

#include "platform/memory.h"

inline constexpr int kOptionsNameCapacity = 1024;
inline constexpr int kOptionsPasswordCapacity = 128;
inline constexpr int kCommandCapacity = 16;

struct ExtractOptions {
  ExtractOptions();
  // Frees the name lists and wipes every field, the password included.
  ~ExtractOptions();
  ExtractOptions(const ExtractOptions&) = delete;
  ExtractOptions& operator=(const ExtractOptions&) = delete;

  // Its first letter is used: "X" extracts with full paths; "T" tests
  // (every selected entry is decoded and its CRC checked, nothing is
  // written to disk).
  char command[kCommandCapacity];
  NameList fileMasks;
  NameList archiveNames;
  // Put before every entry name; empty means the current folder. Ends in a
  // separator when it names a folder.
  char destPath[kOptionsNameCapacity];
  // The same in UTF-16; when empty, destPath converted to UTF-16 is used.
  char16_t destPathWide[kOptionsNameCapacity];
  // For encrypted headers and service data; a header password typed during
  // an archive is stored here.
  char password[kOptionsPasswordCapacity];
  bool restoreSecurity = false;
  // Non-zero: that time is set on extracted files and folders.
  int32_t mtimeMode = 4;
  int32_t ctimeMode = 0;
  int32_t atimeMode = 0;
  // 0: every existing file goes to the replace question.
  int32_t overwriteMode = 0;
};
