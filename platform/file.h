// FileHandle: one open system file with the name pair it was opened under.
// Every disk file the engine reads or writes goes through it. It turns I/O
// failures into reports and exit codes (errors.h), asks whether to retry a
// failed write, and registers itself process-wide so that a fatal exit can
// close everything (deleting half-written output) before the process ends.
//
// Names come in pairs: ANSI and an optional UTF-16 twin. The wide name is
// used when services().ntMajorVersion() != 0 and it is non-empty.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/timestamp.h"

inline constexpr int kFileNameCapacity = 1024;
inline constexpr int kFileRegistrySize = 256;

// The system handle held as an integer; all bits set when nothing is open.
using SysHandle = intptr_t;
inline constexpr SysHandle kInvalidHandle = -1;

enum SeekOrigin : int { SeekSet = 0, SeekCurrent = 1, SeekEnd = 2 };

class FileHandle {
 public:
  FileHandle();
  virtual ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens an existing file for reading (and writing with update).
  bool open(const char* name, const char16_t* wideName = nullptr, bool update = false,
            bool shareWrite = false);
  // open; on failure reports kMsgCannotOpen and returns false.
  bool openReported(const char* name, const char16_t* wideName = nullptr);
  // Creates or truncates a file for reading and writing.
  bool create(const char* name, const char16_t* wideName = nullptr);
  // create; on failure records CreateFailed, reports kMsgCannotCreate, returns false.
  bool createReported(const char* name, const char16_t* wideName = nullptr);
  // Creates a new file under a free temporary name in the folder of name:
  // never an existing file, never through a link. An output is written
  // there and put under its own name by replaceInto once it is complete, so
  // that a failure or a crash never leaves a half file under that name nor
  // costs the file it was to replace. The object's names stay those of the
  // output (reports name the file the user knows); temporaryName holds
  // where it grows, and that is what deleteFile removes.
  bool createTemporary(const char* name, const char16_t* wideName = nullptr);
  // Closes the file and moves it under name in one step, replacing what
  // stands there: a link or one of several hard links is replaced, never
  // written through. The object then holds name and no longer deletes it.
  // On failure the file is deleted and the system error of the failed
  // step is kept.
  bool replaceInto(const char* name, const char16_t* wideName = nullptr);
  // True when nothing was open or the close succeeded; a failed close with
  // reportErrors ends the program. Every call advances closeCount.
  bool close();
  // Closes and deletes the file when allowDelete is set.
  bool deleteFile();

  // Writes all bytes, or (with reportErrors) asks to retry and ends the
  // program with WriteFailed on Cancel. A count of 0 makes no system call.
  void write(const void* buffer, int32_t count);
  // Bytes read, 0 at the end of the file; -1 on a failure that is not reported.
  int32_t read(void* buffer, int32_t count);
  // One byte; 0 when nothing could be read.
  uint8_t readByte();
  // origin: SeekSet, SeekCurrent, SeekEnd. Without an open handle: true.
  bool seek(int64_t offset, int origin);
  int64_t tell();
  // Size of the open file; the position is left unchanged.
  int64_t length();
  // Reserves the final size of a file about to be written.
  void preallocate(int64_t size);
  // Ends the file at the current position.
  bool truncate();
  // Sets the times through the open handle; absent or unset stamps stay.
  void setTimes(const TimeStamp* modified, const TimeStamp* created, const TimeStamp* accessed);
  // The same with system file times as they are (absent ones stay).
  bool setFileTimes(const FileTime* modified, const FileTime* created, const FileTime* accessed);
  // Sets attributes by the object's names.
  bool setAttributes(uint32_t attributes);
  // A character device or a pipe; false without a system call for a file
  // that createTemporary made.
  bool isDevice();
  bool isOpen() const { return handle != kInvalidHandle; }

  // From now on (this and every later file the object opens) reads go
  // through a buffer of `bytes`: small reads are served from one system
  // read, seeks inside the buffer and tell() make no system call, and the
  // length is asked once per open file. For files that are only read and
  // do not change while they are open (archives); a write or a truncation
  // still works, it just empties the buffer first. Requests of at least
  // `bytes` go to the system directly.
  void readAhead(int32_t bytes);

  // Closes every registered object without reporting (deleting files created
  // here that may be deleted); true when every slot was cleared.
  static bool closeAll();

  SysHandle handle = kInvalidHandle;
  bool createdHere = false;
  bool allowDelete = true;
  bool reportErrors = true;
  bool shareWrite = false;
  char fileName[kFileNameCapacity];
  char16_t wideName[kFileNameCapacity];
  // Set by createTemporary until replaceInto: the name pair the file has.
  char temporaryName[kFileNameCapacity];
  char16_t temporaryWide[kFileNameCapacity];
  int32_t closeCount = 0;

 private:
  void storeNames(const char* name, const char16_t* wide);
  int32_t rawRead(void* buffer, int32_t count);
  // Forgets what the read-ahead knows of the file (a new handle, or none).
  void forgetAhead();
  // Before anything but a read: the system position is moved back to the
  // logical one and the buffer emptied. False when that seek fails.
  bool leaveAhead();
  int32_t readBuffered(uint8_t* buffer, int32_t count);
  bool seekBuffered(int64_t offset, int origin);
  // The system position with read-ahead, asked once; -1 on failure.
  int64_t systemPosition();

  // Read-ahead state: the buffer holds the file bytes just before
  // aheadEnd_ (the system position, -1 when not known yet), aheadFill_ of
  // them, the next to be read at aheadPos_.
  std::unique_ptr<uint8_t[]> ahead_;
  int32_t aheadCapacity_ = 0;
  int32_t aheadFill_ = 0;
  int32_t aheadPos_ = 0;
  int64_t aheadEnd_ = -1;
  int64_t knownLength_ = -1;
  // createTemporary made the open file: a new regular file.
  bool newRegular_ = false;
};

// Remembers a file's position; on destruction seeks back to it unless the
// file was closed in between.
class SavedPosition {
 public:
  explicit SavedPosition(FileHandle& file);
  ~SavedPosition();
  SavedPosition(const SavedPosition&) = delete;
  SavedPosition& operator=(const SavedPosition&) = delete;

  FileHandle* file;
  int64_t position;
  int32_t closeCount;
};

// Test support: the number of occupied registry slots, and a way to forget
// every registration (the objects themselves are left alone).
int registeredFileCount();
bool isRegistered(const FileHandle* file);
void resetFileRegistryForTests();

// Test support: fault injection for the system read and write of every
// FileHandle. The hook sees each call first; returning true replaces the
// call: *done receives the bytes "transferred" (a write hook may also pass
// part of the data to the real file with passThrough) and *ok the outcome.
enum class FileOp { Read, Write };
struct FileFault {
  bool ok = true;
  int32_t done = 0;
  // Write only: the first passThrough bytes really go to the file.
  int32_t passThrough = 0;
  // System error code the failed call leaves behind.
  uint32_t error = 0;
};
using FileFaultHook = bool (*)(FileOp op, const FileHandle& file, int32_t count, FileFault* fault);
void setFileFaultHookForTests(FileFaultHook hook);
