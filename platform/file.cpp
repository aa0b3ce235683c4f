/*
 * Wraps a system file handle and gives its operations one policy for failures: with reportErrors
 * set, a failed read, write, seek or close is reported and can end the process; otherwise it is
 * left to the caller. An opened file takes a slot in a process-wide registry while one is free,
 * and closeAll walks that registry to close files and delete unfinished output. With read-ahead
 * on, reads and seeks work on a buffer, and writing or truncating first moves the system position
 * back to the logical one. An output can grow under a temporary name through createTemporary,
 * write and replaceInto, in that order.
 */
#include "platform/file.h"

#include <cstring>

#include "platform/backend.h"
#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/path.h"
#include "platform/services.h"
#include "platform/strings.h"
#include "platform/system.h"

namespace {

// Objects holding a handle from open/create; a plain process-wide table.
FileHandle* gRegistry[kFileRegistrySize] = {};
// Above zero while closeAll walks the registry. close() then leaves the slot of a file that failed
// to close, so that closeAll can tell it was not cleared.
int32_t gClosingAll = 0;
FileFaultHook gFaultHook = nullptr;

// The whole table is searched for the object before a free slot is taken, since a slot freed
// earlier may lie in front of the one it already holds.
void registerFile(FileHandle* file) {
  for (FileHandle*& slot : gRegistry)
    if (slot == file) return;
  for (FileHandle*& slot : gRegistry) {
    if (!slot) {
      slot = file;
      return;
    }
  }
  // All slots taken: the file works but is not closed at a fatal exit.
}

// Does nothing for an object without a slot, so the destructor can call it in every case.
void unregisterFile(const FileHandle* file) {
  for (FileHandle*& slot : gRegistry)
    if (slot == file) slot = nullptr;
}

// The A/W rule for a name pair.
sys::NameRef pick(const char* name, const char16_t* wide) {
  if (wide && *wide && services().ntMajorVersion() != 0) return {nullptr, wide};
  return {name ? name : "", nullptr};
}

// Temporary output names: "~x<n>.tmp" beside the final name. A short
// name of the old 8.3 form gets no alias of its own, and exclusive creation
// makes a name taken by anything (another process's output included) just
// the next one to try.
constexpr int kTemporaryAttempts = 1000;
// Shared by all objects; 0 means that no starting number has been chosen yet.
uint32_t gTemporarySerial = 0;

// Keeps the folder part of name and puts the temporary name in place of the rest. The n characters
// and the terminator must fit: a folder part of 1016 units takes the seven of "~x7.tmp" (1023 in
// all), one of 1017 is refused.
template <typename Char>
bool temporaryBeside(const Char* name, uint32_t serial, Char* destination) {
  copyTerminated(destination, name, kFileNameCapacity);
  Char* part = pointToName(destination);
  char text[24];
  int n = formatText(text, "~x%u.tmp", serial);
  if (int(part - destination) + n >= kFileNameCapacity) return false;
  for (int i = 0; i <= n; ++i) part[i] = Char(text[i]);
  return true;
}

}  // namespace

FileHandle::FileHandle() {
  fileName[0] = 0;
  wideName[0] = 0;
  temporaryName[0] = 0;
  temporaryWide[0] = 0;
}

// An output that is still open here counts as unfinished and is deleted. To keep a created file,
// close it first or clear allowDelete.
FileHandle::~FileHandle() {
  if (isOpen()) {
    if (createdHere && allowDelete)
      deleteFile();
    else
      close();
  }
  // A close that failed inside closeAll leaves the slot; never keep a
  // pointer to a destroyed object.
  unregisterFile(this);
}

// Without an ANSI name one is made from the wide name, so that reports have something to show; if
// that conversion fails the name is left empty. Clearing the temporary names makes deleteFile aim
// at the names stored here.
void FileHandle::storeNames(const char* name, const char16_t* wide) {
  temporaryName[0] = 0;
  temporaryWide[0] = 0;
  copyTerminated(wideName, orEmpty(wide), kFileNameCapacity);
  if (name && *name) {
    copyTerminated(fileName, name, kFileNameCapacity);
  } else if (!wide || !wideToAnsi(wide, fileName, kFileNameCapacity)) {
    fileName[0] = 0;
  }
}

bool FileHandle::open(const char* name, const char16_t* wide, bool update, bool shareWriteArg) {
  // The new file is opened before the old handle is given up, so after a failure the previous file
  // is still open under its stored names.
  SysHandle opened = sys::openFile(pick(name, wide), update, shareWriteArg || shareWrite);
  createdHere = false;
  if (opened == kInvalidHandle) return false;
  if (isOpen()) {
    // Reopening without a close: the old handle must not leak.
    sys::closeFile(handle);
    unregisterFile(this);
    // Tells a SavedPosition taken on the old file that its position no longer applies.
    ++closeCount;
  }
  handle = opened;
  forgetAhead();
  storeNames(name, wide);
  registerFile(this);
  return true;
}

bool FileHandle::openReported(const char* name, const char16_t* wide) {
  if (open(name, wide, false, false)) return true;
  if (reportErrors) reportOpenError(name && *name ? name : fileName);
  return false;
}

bool FileHandle::create(const char* name, const char16_t* wide) {
  if (isOpen()) {
    sys::closeFile(handle);
    unregisterFile(this);
    ++closeCount;
  }
  handle = sys::createFile(pick(name, wide));
  forgetAhead();
  createdHere = true;
  // Stored before the handle is checked, so that createReported can name the file after a failure.
  storeNames(name, wide);
  if (handle == kInvalidHandle) return false;
  registerFile(this);
  return true;
}

bool FileHandle::createTemporary(const char* name, const char16_t* wide) {
  if (isOpen()) {
    sys::closeFile(handle);
    unregisterFile(this);
    ++closeCount;
  }
  handle = kInvalidHandle;
  forgetAhead();
  createdHere = true;
  storeNames(name, wide);
  // The clock picks a start between 1 and 100000, so that processes started at different moments
  // tend to try different names. It is never 0, which would mean unset.
  if (gTemporarySerial == 0) gTemporarySerial = tickCount() % 100000u + 1;
  const bool withWide = wide && *wide;
  char ansi[kFileNameCapacity];
  char16_t units[kFileNameCapacity];
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    // The number is used up even when the attempt fails, so the next output does not try the same
    // names again.
    uint32_t serial = gTemporarySerial++;
    // Fails at once, as another number would not shorten the folder part.
    if (!temporaryBeside(name ? name : "", serial, ansi) || (withWide && !temporaryBeside(wide, serial, units))) {
      setLastSystemError(ErrorFilenameTooLong);
      return false;
    }
    // An entry may itself be named like a temporary file; its own name is
    // never the one it grows under.
    if (compareNoCase(pointToName(ansi), pointToName(name ? name : "")) == 0) continue;
    handle = sys::createNewFile(pick(ansi, withWide ? units : nullptr));
    if (handle != kInvalidHandle) {
      copyTerminated(temporaryName, ansi, kFileNameCapacity);
      copyTerminated(temporaryWide, withWide ? units : u"", kFileNameCapacity);
      // Must follow forgetAhead, which clears it. With it set, isDevice answers without a system
      // call.
      newRegular_ = true;
      registerFile(this);
      return true;
    }
    uint32_t error = lastSystemError();
    // Any other failure (a missing folder, no access) is the folder's, and
    // the next name would meet it too.
    if (error != ErrorAlreadyExists && error != ErrorFileExists) return false;
  }
  return false;
}

bool FileHandle::replaceInto(const char* name, const char16_t* wide) {
  if (!close()) return false;
  // Catches a call without createTemporary or a second call after success. The ANSI name is enough
  // to test: createTemporary fills it even when only a wide name was given.
  if (temporaryName[0] == 0) {
    setLastSystemError(ErrorInvalidHandle);
    return false;
  }
  const sys::NameRef from = pick(temporaryName, temporaryWide);
  bool replaced = sys::replaceFile(from, pick(name, wide));
  if (!replaced) {
    // A read-only file refuses to be replaced on Windows: its attribute
    // goes first (never that of a link's target), as a create would need.
    uint32_t error = lastSystemError();
    uint32_t attributes = getAttributes(name, wide);
    if (attributes != kInvalidAttributes && (attributes & AttrReadOnly) && !(attributes & AttrReparsePoint) &&
        setAttributesByName(name, wide, attributes & ~uint32_t(AttrReadOnly))) {
      replaced = sys::replaceFile(from, pick(name, wide));
      if (!replaced) {
        // The second attempt's error is the one to report. The read-only attribute is put back so
        // that the file that was not replaced stays as it was.
        error = lastSystemError();
        setAttributesByName(name, wide, attributes);
      }
    }
    if (!replaced) {
      if (allowDelete) {
        sys::deleteFile(from);
        temporaryName[0] = 0;
        temporaryWide[0] = 0;
      }
      // The calls made since the failure may have changed the system error, so the saved one is
      // set again for the caller.
      setLastSystemError(error);
      return false;
    }
  }
  storeNames(name, wide);
  createdHere = false;
  return true;
}

bool FileHandle::createReported(const char* name, const char16_t* wide) {
  if (create(name, wide)) return true;
  if (reportErrors) {
    errorReporter().setCode(CreateFailed);
    // Uses the stored name, not the argument, because create has already filled it from the wide
    // name if no ANSI name was given.
    reportCreateError(fileName);
  }
  return false;
}

bool FileHandle::close() {
  ++closeCount;
  forgetAhead();
  if (!isOpen()) return true;
  bool ok = sys::closeFile(handle);
  // Outside closeAll the slot is freed even after a failed close, so the exit that
  // reportCloseError starts does not come back to this object.
  if (ok || gClosingAll == 0) unregisterFile(this);
  // Cleared before the report, so that nothing tries to close the same handle again.
  handle = kInvalidHandle;
  if (!ok && reportErrors) reportCloseError(fileName);
  return ok;
}

bool FileHandle::deleteFile() {
  if (!allowDelete) return false;
  // Closed first because Windows normally refuses to delete an open file. The result is not
  // checked: the deletion is tried even if the close failed.
  if (isOpen()) close();
  if (temporaryName[0]) return sys::deleteFile(pick(temporaryName, temporaryWide));
  return sys::deleteFile(pick(fileName, wideName));
}

void FileHandle::write(const void* buffer, int32_t count) {
  if (count <= 0) return;
  // After buffered reads the system position lies beyond the logical one; without this step the
  // data would land too far into the file.
  if (ahead_ && !leaveAhead() && reportErrors) reportSeekError(fileName);
  for (;;) {
    int32_t written = 0;
    bool ok;
    FileFault fault;
    if (gFaultHook && gFaultHook(FileOp::Write, *this, count, &fault)) {
      int32_t real = 0;
      if (fault.passThrough > 0) sys::writeFile(handle, buffer, fault.passThrough, &real);
      ok = fault.ok;
      written = fault.done;
      if (!ok) setLastSystemError(fault.error);
    } else {
      ok = sys::writeFile(handle, buffer, count, &written);
    }
    // With reportErrors off a failure ends here without a sign to the caller except the system
    // error.
    if (ok || !reportErrors) return;
    if (!askRetryWrite(fileName)) reportWriteError(fileName);
    // The retry sends the whole buffer again, so the position goes back over the part already
    // written: after 1000 of 4096 bytes it moves back 1000.
    if (written > 0 && written < count) seek(tell() - written, SeekSet);
  }
}

int32_t FileHandle::rawRead(void* buffer, int32_t count) {
  int32_t done = 0;
  FileFault fault;
  // The hook stands in for the system call. A failure it injects takes the same path as a real
  // one, including the second try for devices.
  if (gFaultHook && gFaultHook(FileOp::Read, *this, count, &fault)) {
    if (fault.ok) return fault.done;
    setLastSystemError(fault.error);
  } else if (sys::readFile(handle, buffer, count, &done)) {
    return done;
  }
  // Some devices and pipes refuse large requests: one more try with 20000.
  if (isDevice() && count > 20000) {
    if (gFaultHook && gFaultHook(FileOp::Read, *this, 20000, &fault)) {
      if (fault.ok) return fault.done;
      setLastSystemError(fault.error);
      return -1;
    }
    if (sys::readFile(handle, buffer, 20000, &done)) return done;
  }
  return -1;
}

int32_t FileHandle::read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int32_t result = ahead_ ? readBuffered(static_cast<uint8_t*>(buffer), count) : rawRead(buffer, count);
  if (result != -1) return result;
  if (!reportErrors) return -1;
  // Does not return, so no value is needed after it.
  reportReadError(fileName);
}

uint8_t FileHandle::readByte() {
  // read leaves the byte untouched at the end of the file or on an unreported failure, and the
  // caller then gets this 0.
  uint8_t byte = 0;
  read(&byte, 1);
  return byte;
}

bool FileHandle::seek(int64_t offset, int origin) {
  if (!isOpen()) return true;
  if (ahead_) return seekBuffered(offset, origin);
  // A step backwards is turned into an absolute position: -30 from position 100 becomes 70 from
  // the start, and -22 from the end of a 500-byte file becomes 478.
  if (offset < 0 && origin == SeekCurrent) {
    offset += tell();
    origin = SeekSet;
  } else if (offset < 0 && origin == SeekEnd) {
    offset += length();
    origin = SeekSet;
  }
  int64_t position;
  if (sys::seekFile(handle, offset, origin, &position)) return true;
  if (reportErrors) reportSeekError(fileName);
  return false;
}

int64_t FileHandle::tell() {
  int64_t position;
  if (ahead_) {
    position = systemPosition();
    // The unread part of the buffer is taken off the system position: with 4096 bytes read from
    // the start and 100 of them used, 4096 - 3996 gives 100.
    if (position >= 0) return position - (aheadFill_ - aheadPos_);
  } else if (sys::seekFile(handle, 0, SeekCurrent, &position)) {
    return position;
  }
  if (reportErrors) reportSeekError(fileName);
  return -1;
}

int64_t FileHandle::length() {
  if (ahead_) {
    if (knownLength_ >= 0) return knownLength_;
    // The end is asked for and the system position put back; the buffer
    // stays as it is.
    const int64_t position = systemPosition();
    int64_t end = -1, back;
    if (position >= 0 && sys::seekFile(handle, 0, SeekEnd, &end) && sys::seekFile(handle, position, SeekSet, &back)) {
      knownLength_ = end;
      return end;
    }
    // After a failed seek the system position is unknown, so the buffered bytes can no longer be
    // matched to a place in the file.
    aheadFill_ = aheadPos_ = 0;
    aheadEnd_ = -1;
    if (reportErrors) reportSeekError(fileName);
    return -1;
  }
  // Goes out of scope after the return value has been computed, and only then seeks back.
  SavedPosition saved(*this);
  seek(0, SeekEnd);
  return tell();
}

// Seeks to the wanted size, ends the file there and returns to the start, so it belongs before the
// first write. If that first seek fails, the reservation is skipped without a report.
void FileHandle::preallocate(int64_t size) {
  if (ahead_ && !leaveAhead()) return;
  int64_t position;
  if (!sys::seekFile(handle, size, SeekSet, &position)) return;
  truncate();
  seek(0, SeekSet);
}

bool FileHandle::truncate() {
  // The file is cut at the system position, which with unread bytes in the buffer would lie behind
  // the logical one.
  if (ahead_ && !leaveAhead()) return false;
  return sys::setEndOfFile(handle);
}

void FileHandle::setTimes(const TimeStamp* modified, const TimeStamp* created,
                          const TimeStamp* accessed) {
  FileTime m, c, a;
  bool useM = modified && modified->isSet();
  bool useC = created && created->isSet();
  bool useA = accessed && accessed->isSet();
  if (useM) m = modified->toFileTime();
  if (useC) c = created->toFileTime();
  if (useA) a = accessed->toFileTime();
  // The system call takes created, accessed, modified, an order different from this method's
  // parameters. A null pointer stands for a time that is not to change, so the unset locals are
  // never read.
  sys::setFileTime(handle, useC ? &c : nullptr, useA ? &a : nullptr, useM ? &m : nullptr);
}

bool FileHandle::setFileTimes(const FileTime* modified, const FileTime* created,
                              const FileTime* accessed) {
  return sys::setFileTime(handle, created, accessed, modified);
}

bool FileHandle::setAttributes(uint32_t attributes) {
  // Works by name, not through the handle. While an output grows under its temporary name, these
  // are still the names of the final file.
  return setAttributesByName(fileName, wideName, attributes);
}

bool FileHandle::isDevice() { return isOpen() && !newRegular_ && sys::isCharOrPipe(handle); }

// ---- read-ahead ------------------------------------------------------------

void FileHandle::readAhead(int32_t bytes) {
  // Unread bytes are given back to the system position before their buffer is released; otherwise
  // the next read would skip them.
  if (ahead_) leaveAhead();
  ahead_.reset(bytes > 0 ? new uint8_t[size_t(bytes)] : nullptr);
  aheadCapacity_ = bytes > 0 ? bytes : 0;
  aheadFill_ = aheadPos_ = 0;
  aheadEnd_ = -1;
  knownLength_ = -1;
}

// Drops what is known of the file without seeking, unlike leaveAhead. The buffer and its capacity
// stay, so read-ahead remains on for the next file the object opens.
void FileHandle::forgetAhead() {
  aheadFill_ = aheadPos_ = 0;
  aheadEnd_ = -1;
  knownLength_ = -1;
  newRegular_ = false;
}

bool FileHandle::leaveAhead() {
  const int32_t unread = aheadFill_ - aheadPos_;
  aheadFill_ = aheadPos_ = 0;
  aheadEnd_ = -1;
  // The caller may be about to change the length, so it has to be asked for again.
  knownLength_ = -1;
  int64_t position;
  return unread == 0 || !isOpen() || sys::seekFile(handle, -int64_t(unread), SeekCurrent, &position);
}

int64_t FileHandle::systemPosition() {
  int64_t position;
  if (aheadEnd_ < 0 && isOpen() && sys::seekFile(handle, 0, SeekCurrent, &position)) aheadEnd_ = position;
  return aheadEnd_;
}

int32_t FileHandle::readBuffered(uint8_t* buffer, int32_t count) {
  // First hands out what is buffered, then makes at most one raw read for the rest. With 100 bytes
  // unread, a capacity of 4096 and a request for 300, it copies 100, refills the buffer, copies
  // 200 and leaves aheadPos_ at 200.
  int32_t done = aheadFill_ - aheadPos_ < count ? aheadFill_ - aheadPos_ : count;
  if (done > 0) {
    std::memcpy(buffer, ahead_.get() + aheadPos_, size_t(done));
    aheadPos_ += done;
    if (done == count) return done;
  }
  const int32_t rest = count - done;
  // The buffer is used up; a large request goes past it.
  const bool direct = rest >= aheadCapacity_;
  const int32_t got = direct ? rawRead(buffer + done, rest) : rawRead(ahead_.get(), aheadCapacity_);
  if (got < 0) {
    // Where the failed call left the system position is not known.
    aheadFill_ = aheadPos_ = 0;
    aheadEnd_ = -1;
    return -1;
  }
  // An unknown position stays unknown; systemPosition asks for it when tell or a seek needs it.
  if (aheadEnd_ >= 0) aheadEnd_ += got;
  if (direct) {
    // The bytes just read went past the buffer, so its contents no longer end at aheadEnd_ and
    // must not be used for seeks.
    aheadFill_ = aheadPos_ = 0;
    return done + got;
  }
  aheadFill_ = got;
  // A short read gives fewer bytes than asked for, so the result can be below count; with nothing
  // read it is just the part copied before.
  aheadPos_ = got < rest ? got : rest;
  std::memcpy(buffer + done, ahead_.get(), size_t(aheadPos_));
  return done + aheadPos_;
}

bool FileHandle::seekBuffered(int64_t offset, int origin) {
  int64_t target = offset;
  if (origin == SeekCurrent) {
    const int64_t here = tell();
    // tell and length have already reported their failure, so it is only passed on.
    if (here < 0) return false;
    target = here + offset;
  } else if (origin == SeekEnd) {
    const int64_t end = length();
    if (end < 0) return false;
    target = end + offset;
  }
  const int64_t bufferStart = aheadEnd_ - aheadFill_;
  // Seeks within the buffer only move aheadPos_: with aheadEnd_ at 8192 and 4096 bytes held, the
  // buffer starts at 4096 and target 5000 gives 904. A target equal to aheadEnd_ is allowed and
  // means that all is read. bufferStart has no meaning while aheadEnd_ is -1.
  if (aheadEnd_ >= 0 && target >= bufferStart && target <= aheadEnd_) {
    aheadPos_ = int32_t(target - bufferStart);
    return true;
  }
  aheadFill_ = aheadPos_ = 0;
  int64_t position;
  if (sys::seekFile(handle, target, SeekSet, &position)) {
    aheadEnd_ = position;
    return true;
  }
  aheadEnd_ = -1;
  if (reportErrors) reportSeekError(fileName);
  return false;
}

bool FileHandle::closeAll() {
  ++gClosingAll;
  bool all = true;
  for (FileHandle*& slot : gRegistry) {
    FileHandle* file = slot;
    if (!file) continue;
    // Switched off first, because a reported failure would call exitWith from inside the walk. It
    // is not switched on again.
    file->reportErrors = false;
    // Both calls go through close(), which may clear this slot itself. The walk is not disturbed,
    // as slots never move.
    bool ok = file->createdHere && file->allowDelete ? file->deleteFile() : file->close();
    if (ok)
      slot = nullptr;
    else
      all = false;
  }
  --gClosingAll;
  return all;
}

SavedPosition::SavedPosition(FileHandle& f) : file(&f), position(f.tell()), closeCount(f.closeCount) {}

SavedPosition::~SavedPosition() {
  // The count differs after any close or reopening, and then the position belongs to a file that
  // is gone.
  if (file->closeCount == closeCount) file->seek(position, SeekSet);
}

int registeredFileCount() {
  int n = 0;
  for (FileHandle* slot : gRegistry)
    if (slot) ++n;
  return n;
}

bool isRegistered(const FileHandle* file) {
  for (FileHandle* slot : gRegistry)
    if (slot == file) return true;
  return false;
}

void resetFileRegistryForTests() {
  for (FileHandle*& slot : gRegistry) slot = nullptr;
  // A test that leaves closeAll by a jump or an exception would skip its decrement, and later
  // closes would keep their slots on failure.
  gClosingAll = 0;
}

// Null removes the hook. It sees raw reads and writes only, not reads served from the read-ahead
// buffer.
void setFileFaultHookForTests(FileFaultHook hook) { gFaultHook = hook; }
