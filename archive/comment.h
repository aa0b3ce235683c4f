// The archive comment ("CMT" service header) and the unpacking of service
// data in general, into memory or into a file.
#pragma once
#include <cstdint>

#include "platform/memory.h"

class ArchiveReader;
class FileHandle;

// The most service data unpacked into memory (a comment, a security
// descriptor): a header that declares more is damaged. Real comments and
// descriptors are far smaller, and the UTF-16 conversion of a comment this
// large still fits a 32-bit size.
inline constexpr int32_t kServiceMemoryLimit = 64 * 1024 * 1024;

// The comment of an archive file as zero-terminated ANSI text allocated with
// allocate() (the caller releases it), or null; length receives its length.
char* readArchiveComment(const char* path, int32_t& length);

// The comment of an open archive into text (empty on entry); true when it is
// not empty. Leaves the file position as it found it.
bool readComment(ArchiveReader& reader, DynArray<uint8_t>& text);

// Unpacks the current "CMT" header into text as ANSI text; its length.
int32_t readCmtData(ArchiveReader& reader, DynArray<uint8_t>& text);

// The data of the current service header into out (when file is null) or
// into file. Leaves the reader's file after the service data. In memory, out
// holds exactly the bytes decoded, which must be the size the header
// declares (at most kServiceMemoryLimit); anything else is damage and leaves
// out empty.
bool unpackService(ArchiveReader& reader, DynArray<uint8_t>* out, FileHandle* file);
