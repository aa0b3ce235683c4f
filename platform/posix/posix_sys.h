// Helpers of the Linux backend: engine names to native UTF-8 paths ("\"
// becomes "/"), and errno to the Windows-numbered system error codes.
#pragma once
#include <time.h>

#include <cstdint>

#include "platform/backend.h"
#include "platform/timestamp.h"

namespace posix {

// UTF-8 of up to 1024 UTF-16 units with room to spare.
inline constexpr int kNativeCapacity = 4200;

// The native path of an engine name pair (wide when given). False, with
// lastSystemError set, when the name cannot be converted.
bool nativePath(sys::NameRef name, char* destination);
bool nativePath(const char* ansi, const char16_t* wide, char* destination);
// UTF-8 of a native name to an engine UTF-16 name ("/" becomes "\"); false
// when the bytes are not UTF-8 that converts back to the same bytes.
bool wideFromNative(const char* native, char16_t* destination, int capacity);

// Maps errno to a system error code and records it as the last error.
// path: the path of the failed call, to tell a missing file from a missing
// folder on ENOENT.
uint32_t setErrorFromErrno(int error, const char* path = nullptr);
// The same where the code is seldom asked for (a name looked up that may
// well not exist): whether a missing name's folder exists is only found out
// when lastSystemError() is called.
void noteErrno(int error, const char* path);
void setError(uint32_t code);

// File times <-> Unix times (100-ns ticks since 1601 <-> seconds and
// nanoseconds since 1970).
struct timespec timespecOf(const FileTime& time);
FileTime fileTimeOf(const struct timespec& time);

}  // namespace posix
