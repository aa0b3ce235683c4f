// Output files of an extraction and the replace policy: an existing
// destination first loses a mere short (8.3) alias of another file, then
// goes to the replace question; missing parent folders are made on a second
// attempt.
#pragma once
#include <cstdint>

struct ExtractOptions;
class FileHandle;

// With a file object: creates the output file for name under a temporary
// name in the same folder and leaves it open in file; the caller puts it
// under name with file->replaceInto once it is complete and sound. Without one: makes the name free for a folder (deletes a file that
// stands there once the user agreed). name (1,024 bytes) and wideName (1,024
// units, may be null) may change: a rename answer replaces the ANSI name and
// empties the UTF-16 one. userSkipped (may be null) tells a "leave the
// existing file" answer from a failure. The answer "C" ends the program with
// Cancelled. nameFree: the caller has just found nothing at name, which is
// then not looked at again.
bool createOutput(const ExtractOptions& options, FileHandle* file, char* name, char16_t* wideName,
                  uint32_t dosTime, int64_t unpSize, int32_t overwriteMode, bool* userSkipped,
                  bool nameFree = false);

// True when it moved another file's short alias out of the way of name
// (never where the file system keeps no aliases).
bool freeShortName(const char* name, const char16_t* wideName);
