// The times an entry is stored with. Normally those of the file as found,
// in local time. For a reproducible archive (jox --mtime, SOURCE_DATE_EPOCH)
// the times no longer depend on when, where or in which time zone the tree
// was copied: a modification time after the given moment becomes that
// moment, every time is stored as UTC, and creation and access times (which
// copying and reading change) are left out unless asked for.
#pragma once
#include <optional>

#include "platform/timestamp.h"

struct EntryTimePolicy {
  std::optional<FileTime> latest;  // set: reproducible
  bool keepCreatedAndAccessed = false;
};

void applyTimePolicy(const EntryTimePolicy& policy, TimeStamp& modified, TimeStamp& created, TimeStamp& accessed);

// The broken-down UTC form of a file time (no zone applied).
TimeStamp utcStampOf(FileTime time);

// "@SECONDS" (since 1970, as SOURCE_DATE_EPOCH holds them, which may also be
// given without the "@"), "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" in UTC, from
// 1980 to 2107 (what the entries' DOS times hold); false for anything else.
bool parseBuildDate(const char* text, FileTime& time);
// Seconds since 1970 of a file time (for the module's header).
uint32_t unixSecondsOf(FileTime time);
