// Process-level services the portable engine needs from the system: the
// last system error code, a millisecond tick counter, sleeping, the current
// and the temporary folder, environment variables and the system family.
#pragma once
#include <cstdint>

// System error codes in the Windows numbering on every platform (the Linux
// backend maps errno values onto them), so portable code can test them.
enum SystemError : uint32_t {
  ErrorNone = 0,
  ErrorFileNotFound = 2,
  ErrorPathNotFound = 3,
  ErrorTooManyOpenFiles = 4,
  ErrorAccessDenied = 5,
  ErrorInvalidHandle = 6,
  ErrorNotSameDevice = 17,
  ErrorNotEnoughMemory = 8,
  ErrorWriteProtect = 19,
  ErrorGenFailure = 31,
  ErrorSharingViolation = 32,
  ErrorHandleDiskFull = 39,
  ErrorNotSupported = 50,
  ErrorFileExists = 80,
  ErrorInvalidParameter = 87,
  ErrorBrokenPipe = 109,
  ErrorDiskFull = 112,
  ErrorInvalidName = 123,
  ErrorDirNotEmpty = 145,
  ErrorAlreadyExists = 183,
  ErrorEnvVarNotFound = 203,
  ErrorFilenameTooLong = 206,
  ErrorNoMoreFiles = 18,
  ErrorNegativeSeek = 131,
};

// The calling thread's last system error code (GetLastError / the Linux
// backend's own record, set by every failing backend call).
uint32_t lastSystemError();
void setLastSystemError(uint32_t code);

// The system's own text for the last failure of a backend call (as the
// system words it: "Permission denied"), without a final period or line
// break; a text naming the code when the system has none.
void lastSystemErrorText(char* destination, int capacity);

// Milliseconds since an arbitrary start, wrapping modulo 2^32.
uint32_t tickCount();
void sleepMilliseconds(uint32_t milliseconds);

// The current folder as an engine path ("\" separators on every platform),
// without a trailing separator except for a root. False when it does not fit.
bool getCurrentDir(char* destination, int capacity);
bool setCurrentDir(const char* name);
// The folder for temporary files, ending in a separator.
bool getTempDir(char* destination, int capacity);

// False when the variable is not set or its value does not fit.
bool getEnvVar(const char* name, char* destination, int capacity);
// A null value removes the variable.
bool setEnvVar(const char* name, const char* value);

// The NT major version of the running system, 0 outside the NT family. The
// services report this as ntMajorVersion(); the Linux backend answers 6
// (a system with wide-character file names).
int systemNtMajorVersion();
