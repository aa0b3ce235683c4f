// The file object's system calls on Linux: descriptors opened by native
// UTF-8 paths. Sharing modes have no equivalent and are not enforced.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/backend.h"
#include "platform/posix/posix_sys.h"
#include "platform/system.h"
#include "platform/timestamp_internal.h"

namespace {

SysHandle openNative(sys::NameRef name, int flags) {
  char native[posix::kNativeCapacity];
  if (!posix::nativePath(name, native)) return kInvalidHandle;
  int fd = ::open(native, flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    posix::setErrorFromErrno(errno, native);
    return kInvalidHandle;
  }
  // A folder is not a file: the Windows call refuses it too. A creating
  // open of a folder has failed already (EISDIR or EEXIST).
  struct stat st;
  if ((flags & O_CREAT) == 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    posix::setError(ErrorAccessDenied);
    return kInvalidHandle;
  }
  return SysHandle(fd);
}

}  // namespace

namespace posix {

constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

struct timespec timespecOf(const FileTime& t) {
  int64_t since = int64_t(t.ticks - kUnixEpochTicks);
  int64_t seconds = since / int64_t(timecalc::kTicksPerSecond);
  int64_t rest = since % int64_t(timecalc::kTicksPerSecond);
  if (rest < 0) {
    rest += timecalc::kTicksPerSecond;
    --seconds;
  }
  struct timespec ts;
  ts.tv_sec = time_t(seconds);
  ts.tv_nsec = long(rest * 100);
  return ts;
}

FileTime fileTimeOf(const struct timespec& ts) {
  return FileTime{kUnixEpochTicks + uint64_t(int64_t(ts.tv_sec) * int64_t(timecalc::kTicksPerSecond) +
                                             ts.tv_nsec / 100)};
}

}  // namespace posix

namespace sys {

SysHandle openFile(NameRef name, bool update, bool) {
  return openNative(name, update ? O_RDWR : O_RDONLY);
}

SysHandle createFile(NameRef name) { return openNative(name, O_RDWR | O_CREAT | O_TRUNC); }

// O_EXCL fails on a link at the name as on any other entry; O_NOFOLLOW says
// so once more.
SysHandle createNewFile(NameRef name) { return openNative(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW); }

// rename(2) replaces the entry at to, whatever it is, and follows no link.
bool replaceFile(NameRef from, NameRef to) {
  char a[posix::kNativeCapacity], b[posix::kNativeCapacity];
  if (!posix::nativePath(from, a) || !posix::nativePath(to, b)) return false;
  if (::rename(a, b) != 0) {
    posix::setErrorFromErrno(errno, b);
    return false;
  }
  return true;
}

bool closeFile(SysHandle handle) {
  if (handle == kInvalidHandle || ::close(int(handle)) != 0) {
    posix::setErrorFromErrno(handle == kInvalidHandle ? EBADF : errno);
    return false;
  }
  return true;
}

bool deleteFile(NameRef name) {
  char native[posix::kNativeCapacity];
  if (!posix::nativePath(name, native)) return false;
  if (::unlink(native) != 0) {
    posix::setErrorFromErrno(errno, native);
    return false;
  }
  return true;
}

bool readFile(SysHandle handle, void* buffer, int32_t count, int32_t* done) {
  *done = 0;
  for (;;) {
    ssize_t n = ::read(int(handle), buffer, size_t(count));
    if (n >= 0) {
      *done = int32_t(n);
      return true;
    }
    if (errno != EINTR) break;
  }
  posix::setErrorFromErrno(errno);
  return false;
}

// WriteFile writes everything or fails; write(2) may stop early, so the
// rest is written until done or an error (which keeps the count written).
bool writeFile(SysHandle handle, const void* buffer, int32_t count, int32_t* done) {
  *done = 0;
  const char* p = static_cast<const char*>(buffer);
  while (*done < count) {
    ssize_t n = ::write(int(handle), p + *done, size_t(count - *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      posix::setErrorFromErrno(errno);
      return false;
    }
    if (n == 0) {
      posix::setError(ErrorDiskFull);
      return false;
    }
    *done += int32_t(n);
  }
  return true;
}

bool seekFile(SysHandle handle, int64_t distance, int origin, int64_t* position) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t result = ::lseek(int(handle), off_t(distance), whence);
  if (result < 0) {
    // Windows names a move before the start a negative seek.
    if (errno == EINVAL)
      posix::setError(ErrorNegativeSeek);
    else
      posix::setErrorFromErrno(errno);
    return false;
  }
  *position = int64_t(result);
  return true;
}

bool setEndOfFile(SysHandle handle) {
  off_t here = ::lseek(int(handle), 0, SEEK_CUR);
  struct stat st;
  // Growing a file reserves its blocks, as the Windows call does: a sparse
  // file written later costs far more than one whose space is already there.
  // File systems without the call just get the plain size change.
  if (here >= 0 && fstat(int(handle), &st) == 0 && here > st.st_size)
    (void)::fallocate(int(handle), 0, st.st_size, here - st.st_size);
  if (here < 0 || ::ftruncate(int(handle), here) != 0) {
    posix::setErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool isCharOrPipe(SysHandle handle) {
  struct stat st;
  if (fstat(int(handle), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// Linux keeps no settable creation time: created is ignored.
bool setFileTime(SysHandle handle, const FileTime*, const FileTime* accessed, const FileTime* modified) {
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (accessed) times[0] = posix::timespecOf(*accessed);
  if (modified) times[1] = posix::timespecOf(*modified);
  if (!accessed && !modified) {
    struct stat st;
    if (fstat(int(handle), &st) != 0) {
      posix::setErrorFromErrno(errno);
      return false;
    }
    return true;
  }
  if (::futimens(int(handle), times) != 0) {
    posix::setErrorFromErrno(errno);
    return false;
  }
  return true;
}

}  // namespace sys
