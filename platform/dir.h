// File-system requests apart from file contents: directory searches, one
// file's entry, folders (one or a whole chain), folder times, attributes,
// existence, delete, rename and full paths. Name pairs follow the same rule
// as FileHandle: the UTF-16 twin on an NT-family system when non-empty.
//
// Failures are returned, never reported here; the system's last error code
// (system.h) tells the cause.
#pragma once
#include <cstdint>

#include "platform/timestamp.h"

inline constexpr int kFoundNameCapacity = 1024;

// Attribute bits as the system reports them.
enum FileAttribute : uint32_t {
  AttrReadOnly = 0x01,
  AttrHidden = 0x02,
  AttrSystem = 0x04,
  AttrDirectory = 0x10,
  AttrArchive = 0x20,
  AttrNormal = 0x80,
  // A symbolic link or other reparse point (not followed by directory walks).
  AttrReparsePoint = 0x400,
};
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// One result of a directory search.
struct FoundEntry {
  // The search mask's folder part followed by the found name.
  char name[kFoundNameCapacity];
  // The same in UTF-16; empty when the name is plain ASCII.
  char16_t wideName[kFoundNameCapacity];
  uint64_t size;
  uint32_t attributes;
  uint32_t dosTime;  // modification time
  bool isDirectory;
  TimeStamp modified;
  TimeStamp created;
  TimeStamp accessed;
  // The system's 8.3 alias; empty where the file system has none.
  char shortName[kFoundNameCapacity];
  // Exactly as the system returned them.
  FileTime rawCreated;
  FileTime rawAccessed;
  FileTime rawModified;
  // The last search step failed for a reason other than "nothing (more)".
  bool searchFailed;
};

class FindIterator {
 public:
  FindIterator();
  ~FindIterator();
  FindIterator(const FindIterator&) = delete;
  FindIterator& operator=(const FindIterator&) = delete;

  // The next next() starts a new search with this mask (a folder part and a
  // name part with "*" / "?").
  void setMask(const char* mask);
  // The same with the mask's UTF-16 twin, which the name pair's rule then
  // prefers (a folder whose name the ANSI code page cannot hold).
  void setMask(const char* mask, const char16_t* wideMask);
  // The next matching entry, never "." or ".."; false at the end or on a
  // failure (entry.searchFailed tells which).
  bool next(FoundEntry& entry);

  char mask[kFoundNameCapacity];
  char16_t wideMask[kFoundNameCapacity];
  bool firstCall = true;
  intptr_t findHandle;
};

// The directory entry of one named file; false at once for a name with
// wildcards, and when the file does not exist.
bool statFile(const char* name, FoundEntry& entry, const char16_t* wideName = nullptr);

// What a name is, asked without following a link the name itself may be,
// and what that link leads to. The identity (device and inode, or volume
// serial and file index) tells one folder from another whatever path leads
// there, so that a walk can notice a link back into a folder it is in.
enum class NodeKind : uint8_t {
  Missing,  // nothing there (a dangling link; lastSystemError tells why)
  File,
  Folder,
  Special,  // a FIFO, socket or device: nothing a file walk may open
};
struct NodeInfo {
  bool link = false;  // the name is a symbolic link or another reparse point
  NodeKind kind = NodeKind::Missing;
  uint64_t volume = 0;
  uint64_t index = 0;
};
// False (lastSystemError set) when the name itself cannot be asked about;
// a link whose target is missing gives true with kind Missing.
bool queryNode(const char* name, const char16_t* wideName, NodeInfo& info);
// The absolute engine form of name with every link on the way resolved
// (capacity units); false when it cannot be resolved.
bool resolvedPath(const char* name, const char16_t* wideName, char16_t* destination, int capacity);

enum MakeDirResult : int { MakeDirDone = 0, MakeDirFailed = 1, MakeDirNoParent = 2 };
// Creates one folder and sets attributes on it. MakeDirFailed also when it
// exists already; MakeDirNoParent when a parent is missing.
int makeDir(const char* name, const char16_t* wideName, uint32_t attributes);
// Creates every folder of a path ("\" separated); the last component too
// unless skipLast or the path ends in a separator. True only when every
// makeDir succeeded (an existing folder or a drive prefix makes it false:
// callers that care look at the last system error).
bool createPath(const char* path, const char16_t* widePath, bool skipLast);
// Times of a folder (or file) by name; absent or unset stamps stay. A
// read-only folder stays read-only. A link at name gets its own times at
// most, never its target's. Does nothing outside the NT family.
void setFolderTimes(const char* name, const TimeStamp* modified, const TimeStamp* created,
                    const TimeStamp* accessed);

bool fileExists(const char* name, const char16_t* wideName = nullptr);
// kInvalidAttributes when the file does not exist.
uint32_t getAttributes(const char* name, const char16_t* wideName = nullptr);
inline bool isDirectoryAttr(uint32_t attributes) {
  return attributes != kInvalidAttributes && (attributes & AttrDirectory) != 0;
}
// A link at name is never followed: where a link has no attributes of its
// own, nothing changes and the call fails.
bool setAttributesByName(const char* name, const char16_t* wideName, uint32_t attributes);
inline bool clearAttributes(const char* name, const char16_t* wideName) {
  return setAttributesByName(name, wideName, 0);
}
bool deleteByName(const char* name, const char16_t* wideName = nullptr);
// Removes an empty folder.
bool removeDir(const char* name, const char16_t* wideName = nullptr);
// Removes a file, or a folder with everything in it, read-only entries
// included. A link inside is removed itself, never followed. False when
// anything of it stays (it was in use, access was refused).
bool removeTree(const char* name, const char16_t* wideName = nullptr);
// Renames by the ANSI names (fails when the target exists).
bool moveFile(const char* from, const char* to);
// True when a folder on the way to name is a link or another reparse
// point: any component but the last, past the first `from` characters of
// the ANSI name or `wideFrom` units of the UTF-16 one (the name pair's A/W
// rule picks which). A part that does not exist yet is no link.
bool linkOnPath(const char* name, const char16_t* wideName, int from, int wideFrom);
// Device and file number (volume serial and file index on Windows): what
// tells one file from another however it is named.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t node = 0;
  bool operator==(const FileIdentity& other) const { return device == other.device && node == other.node; }
};
// The identity of an existing file by its engine name (links are followed);
// false when it does not exist or cannot be examined.
bool fileIdentityOf(const char* name, const char16_t* wideName, FileIdentity& identity);
// Whether the two names lead to one and the same file (the same identity);
// false when either does not exist.
bool sameFile(const char* a, const char16_t* aWide, const char* b, const char16_t* bWide);
// The absolute form of name in destination (kFoundNameCapacity bytes); the
// name unchanged when the system cannot make one. May be the same buffer.
void fullPathName(const char* name, char* destination);
