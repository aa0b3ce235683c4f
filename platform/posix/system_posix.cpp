// Process services, error codes, native paths and formatting for Linux.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/backend.h"
#include "platform/encoding.h"
#include "platform/path.h"
#include "platform/posix/posix_sys.h"
#include "platform/strings.h"
#include "platform/system.h"

namespace {
// Failures are kept as one shared record: a Windows-numbered code, the errno behind it, and
// sometimes a path whose folder is still to be checked. The setters write all three or leave the
// path empty, and lastSystemError() settles a pending path before it returns the code. Names and
// environment text pass through UTF-16 in both directions, between the engine's ANSI or wide form
// and native UTF-8. The remaining functions wrap clock, sleep, directory, environment and exit
// calls, and some of them report through the same record.
uint32_t gLastError = 0;
// The errno behind gLastError, for the system's own wording; 0 when the
// code was set without one.
int gLastErrno = 0;
// A missing name whose folder is looked at only when the code is asked for
// (noteErrno); empty when gLastError is final.
char gMissingPath[posix::kNativeCapacity] = {};

// ENOENT is a missing file when its folder exists, else a missing path.
uint32_t missingCode(const char* path) {
  if (!path) return ErrorFileNotFound;
  const char* slash = strrchr(path, '/');
  if (!slash) return ErrorFileNotFound;
  // The only slash is the leading one, so the folder is the root, which exists.
  if (slash == path) return ErrorFileNotFound;
  char folder[posix::kNativeCapacity];
  size_t n = size_t(slash - path);
  if (n >= sizeof folder) return ErrorPathNotFound;
  memcpy(folder, path, n);
  folder[n] = 0;
  struct stat st;
  return stat(folder, &st) == 0 && S_ISDIR(st.st_mode) ? ErrorFileNotFound : ErrorPathNotFound;
}
}  // namespace

namespace posix {

// Clearing the errno keeps lastSystemErrorText() from describing an earlier failure, and clearing
// the path keeps lastSystemError() from overwriting this code.
void setError(uint32_t code) {
  gLastError = code;
  gLastErrno = 0;
  gMissingPath[0] = 0;
}

void noteErrno(int error, const char* path) {
  // Only ENOENT needs the folder check, so anything else is mapped at once, as is a path too long
  // for the buffer. The length test also makes the strcpy below fit.
  if (error != ENOENT || !path || strlen(path) >= sizeof gMissingPath) {
    setErrorFromErrno(error, path);
    return;
  }
  strcpy(gMissingPath, path);
  gLastError = ErrorFileNotFound;
  gLastErrno = error;
}

// The errno comes in as an argument because missingCode() may call stat, which can change the
// global one before it is stored here.
uint32_t setErrorFromErrno(int error, const char* path) {
  uint32_t code;
  switch (error) {
    case 0: code = ErrorNone; break;
    case ENOENT: code = missingCode(path); break;
    case ENOTDIR:
    case ELOOP: code = ErrorPathNotFound; break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: code = ErrorAccessDenied; break;
    case EEXIST: code = ErrorAlreadyExists; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: code = ErrorDiskFull; break;
    case EROFS: code = ErrorWriteProtect; break;
    case ENAMETOOLONG: code = ErrorFilenameTooLong; break;
    case EMFILE:
    case ENFILE: code = ErrorTooManyOpenFiles; break;
    case EBADF: code = ErrorInvalidHandle; break;
    case ENOMEM: code = ErrorNotEnoughMemory; break;
    case ENOTEMPTY: code = ErrorDirNotEmpty; break;
    case EXDEV: code = ErrorNotSameDevice; break;
    case EINVAL: code = ErrorInvalidParameter; break;
    case EOPNOTSUPP: code = ErrorNotSupported; break;
    case EILSEQ: code = ErrorInvalidName; break;
    // A reader that went away: the write failed, as on Windows.
    case EPIPE: code = ErrorBrokenPipe; break;
    // The code is general, but the errno is still kept, so the text stays specific.
    default: code = ErrorGenFailure; break;
  }
  gLastError = code;
  gLastErrno = error;
  gMissingPath[0] = 0;
  return code;
}

bool nativePath(sys::NameRef name, char* destination) { return nativePath(name.ansi, name.wide, destination); }

// A wide name wins when it is not empty; otherwise the ANSI one is converted. The destination must
// hold kNativeCapacity bytes, since no size is passed.
bool nativePath(const char* ansi, const char16_t* wide, char* destination) {
  char16_t units[2 * kPathCapacity];
  if (wide && *wide) {
    copyTerminated(units, wide, int(sizeof units / sizeof units[0]));
  } else if (!ansiToWide(ansi ? ansi : "", units, int(sizeof units / sizeof units[0]))) {
    destination[0] = 0;
    setError(ErrorInvalidName);
    return false;
  }
  for (char16_t* p = units; *p; ++p)
    if (*p == u'\\') *p = u'/';
  if (!encodeUtf8(units, destination, kNativeCapacity, LoneSurrogates::Replace)) {
    setError(ErrorFilenameTooLong);
    return false;
  }
  return true;
}

bool wideFromNative(const char* native, char16_t* destination, int capacity) {
  decodeUtf8(native, destination, capacity);
  char check[kNativeCapacity];
  // Encoding back and comparing catches bytes the decoder cut short or altered. It has to come
  // before the slashes are swapped, or every name containing "/" would differ.
  if (!encodeUtf8(destination, check, kNativeCapacity, LoneSurrogates::Replace) || strcmp(check, native) != 0) {
    destination[0] = 0;
    return false;
  }
  for (char16_t* p = destination; *p; ++p)
    if (*p == u'/') *p = u'\\';
  return true;
}

}  // namespace posix

uint32_t lastSystemError() {
  // The folder is looked up at most once per noted error: emptying the path makes the code final
  // for later calls.
  if (gMissingPath[0]) {
    gLastError = missingCode(gMissingPath);
    gMissingPath[0] = 0;
  }
  return gLastError;
}
void setLastSystemError(uint32_t code) {
  gLastError = code;
  gLastErrno = 0;
  gMissingPath[0] = 0;
}

// A pending missing path needs no lookup here, as both possible codes share the ENOENT wording.
void lastSystemErrorText(char* destination, int capacity) {
  int error = gLastErrno;
  if (error == 0) {
    // A code set without an errno: the errno the system would have given.
    switch (gLastError) {
      case ErrorFileNotFound:
      case ErrorPathNotFound: error = ENOENT; break;
      case ErrorAccessDenied: error = EACCES; break;
      case ErrorFilenameTooLong: error = ENAMETOOLONG; break;
      case ErrorInvalidName: error = EILSEQ; break;
      case ErrorNotEnoughMemory: error = ENOMEM; break;
      case ErrorDiskFull: error = ENOSPC; break;
      default: break;
    }
  }
  if (error != 0)
    snprintf(destination, size_t(capacity), "%s", strerror(error));
  else
    snprintf(destination, size_t(capacity), "system error %u", unsigned(gLastError));
}

uint32_t tickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two counts still gives the
  // right interval across one wrap. 2 s and 345678901 ns give 2345.
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void sleepMilliseconds(uint32_t milliseconds) {
  struct timespec ts;
  ts.tv_sec = time_t(milliseconds / 1000);
  ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
  // nanosleep writes the unslept time back into ts, so a signal does not shorten the total wait.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

namespace {
// A native UTF-8 text as an engine ANSI text ("/" to "\" when path).
bool ansiFromNative(const char* native, char* destination, int capacity, bool path) {
  char16_t units[2 * kPathCapacity];
  decodeUtf8(native, units, int(sizeof units / sizeof units[0]));
  if (path)
    for (char16_t* p = units; *p; ++p)
      if (*p == u'/') *p = u'\\';
  return wideToAnsi(units, destination, capacity);
}
}  // namespace

bool getCurrentDir(char* destination, int capacity) {
  char native[posix::kNativeCapacity];
  if (!getcwd(native, sizeof native)) {
    posix::setErrorFromErrno(errno);
    return false;
  }
  return ansiFromNative(native, destination, capacity, true);
}

bool setCurrentDir(const char* name) {
  char native[posix::kNativeCapacity];
  if (!posix::nativePath(name, nullptr, native)) return false;
  if (chdir(native) != 0) {
    posix::setErrorFromErrno(errno, native);
    return false;
  }
  return true;
}

bool getTempDir(char* destination, int capacity) {
  const char* tmp = getenv("TMPDIR");
  // A relative TMPDIR would depend on the current directory, so it is ignored.
  if (!tmp || *tmp != '/') tmp = "/tmp";
  if (!ansiFromNative(tmp, destination, capacity, true)) return false;
  return addEndSeparator(destination, capacity);
}

bool getEnvVar(const char* name, char* destination, int capacity) {
  char nativeName[posix::kNativeCapacity];
  char16_t units[2 * kPathCapacity];
  if (!ansiToWide(name, units, 2 * kPathCapacity) || !encodeUtf8(units, nativeName, sizeof nativeName, LoneSurrogates::Replace))
    return false;
  const char* value = getenv(nativeName);
  if (!value) {
    posix::setError(ErrorEnvVarNotFound);
    return false;
  }
  return ansiFromNative(value, destination, capacity, false);
}

bool setEnvVar(const char* name, const char* value) {
  char nativeName[posix::kNativeCapacity];
  char16_t units[2 * kPathCapacity];
  if (!ansiToWide(name, units, 2 * kPathCapacity) || !encodeUtf8(units, nativeName, sizeof nativeName, LoneSurrogates::Replace))
    return false;
  // A null value removes the variable, whereas an empty one is still set.
  if (!value) return unsetenv(nativeName) == 0;
  // Values are kept to the 1024-unit limit of every engine text.
  char nativeValue[posix::kNativeCapacity];
  // The units buffer can be reused because the name is already encoded in nativeName.
  if (!ansiToWide(value, units, 2 * kPathCapacity) || !encodeUtf8(units, nativeValue, sizeof nativeValue, LoneSurrogates::Replace))
    return false;
  return setenv(nativeName, nativeValue, 1) == 0;
}

int systemNtMajorVersion() { return 6; }

// The destination must hold kFormatCapacity bytes. vsnprintf returns the length the full text
// would have had, so a cut text is reported as kFormatCapacity - 1, the characters really stored.
int vformatText(char* destination, const char* format, va_list args) {
  int n = vsnprintf(destination, kFormatCapacity, format, args);
  if (n < 0) {
    destination[0] = 0;
    return 0;
  }
  return n < kFormatCapacity ? n : kFormatCapacity - 1;
}

namespace sys {

void exitProcess(int32_t code) {
  // _exit skips the stdio flush as well as atexit handlers and static destructors, so buffered
  // output would be lost without this.
  fflush(nullptr);
  _exit(code);
}

bool askRetryBox(const char*, const char*) { return false; }

}  // namespace sys
