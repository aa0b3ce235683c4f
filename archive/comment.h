// The archive comment ("CMT" service header) and the unpacking of service
// data in general, into memory or into a file.
#pragma once
#include <cstdint>

#include "platform/memory.h"

class ArchiveReader;
class FileHandle;

// The comment of an archive file as zero-terminated ANSI text allocated with
// allocate() (the caller releases it), or null; length receives its length.
char* readArchiveComment(const char* path, int32_t& length);

// The comment of an open archive into text (empty on entry); true when it is
// not empty. Leaves the file position as it found it.
bool readComment(ArchiveReader& reader, DynArray<uint8_t>& text);

// Unpacks the current "CMT" header into text as ANSI text; its length.
int32_t readCmtData(ArchiveReader& reader, DynArray<uint8_t>& text);

// The data of the current service header into out (when file is null) or
// into file. Leaves the reader's file after the service data.
bool unpackService(ArchiveReader& reader, DynArray<uint8_t>* out, FileHandle* file);
