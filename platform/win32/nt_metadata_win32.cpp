// Security descriptors, privileges and the named-stream capability of the
// target volume.
#include "platform/encoding.h"
#include "platform/nt_metadata.h"
#include "platform/services.h"
#include "platform/win32/win_sys.h"

bool securityDescriptorsSupported() { return services().ntMajorVersion() != 0; }

bool enablePrivilege(const char* privilegeName) {
  win::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.out())) return false;
  bool granted = false;
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueA(nullptr, privilegeName, &privileges.Privileges[0].Luid)) {
    // AdjustTokenPrivileges succeeds also when it could not assign the
    // privilege; only a last error of 0 means it was granted.
    if (AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == 0)
      granted = true;
  }
  return granted;
}

bool setFileSecurity(const char* name, const char16_t* wideName, uint32_t information,
                     const uint8_t* descriptor, uint32_t) {
  PSECURITY_DESCRIPTOR sd = const_cast<uint8_t*>(descriptor);
  if (wideName && *wideName) return SetFileSecurityW(win::wide(wideName), information, sd) != 0;
  return SetFileSecurityA(name, information, sd) != 0;
}

// A volume without FILE_NAMED_STREAMS would create a plain file named
// "file:stream" instead of a stream.
bool namedStreamsSupported(const char* name, const char16_t* wideName) {
  wchar_t path[2048];
  if (wideName && *wideName) {
    lstrcpynW(path, win::wide(wideName), 2048);
  } else if (!ansiToWide(name ? name : "", reinterpret_cast<char16_t*>(path), 2048)) {
    return false;
  }
  wchar_t full[2048];
  DWORD n = GetFullPathNameW(path, 2048, full, nullptr);
  if (n == 0 || n >= 2048) return false;
  wchar_t root[2048];
  if (!GetVolumePathNameW(full, root, 2048)) return false;
  DWORD flags = 0;
  if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return false;
  return (flags & FILE_NAMED_STREAMS) != 0;
}
