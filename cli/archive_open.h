// Opening an archive for a command that reads it (list, test's listing,
// inspect): the same messages and exit codes everywhere.
#pragma once

class ArchiveReader;

// Opens the archive under its ANSI name (and wide name, or null) and checks
// its main header; a damaged main-header checksum is reported and read past,
// as the extraction does. Returns the exit code to end with when the archive
// cannot be used, -1 when it is open.
int openArchiveForReading(ArchiveReader& reader, const char* ansiName, const char16_t* wideName);
