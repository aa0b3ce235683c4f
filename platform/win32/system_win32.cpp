// Process services, formatting and the process exit.
#include <stdio.h>

#include "platform/backend.h"
#include "platform/services.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "platform/win32/win_sys.h"

uint32_t lastSystemError() { return GetLastError(); }
void setLastSystemError(uint32_t code) { SetLastError(code); }

void lastSystemErrorText(char* destination, int capacity) {
  if (capacity <= 0) return;
  const DWORD code = GetLastError();
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                           destination, DWORD(capacity), nullptr);
  // The system's text ends in a period and a line break.
  while (n > 0 && (destination[n - 1] == '\r' || destination[n - 1] == '\n' || destination[n - 1] == ' ' ||
                   destination[n - 1] == '.'))
    --n;
  if (n == 0) {
    // The system's formatter: the C library's would bring its whole
    // printf (some 25 KB) into the module for this one line.
    char text[kFormatCapacity];
    formatText(text, "system error %lu", static_cast<unsigned long>(code));
    copyTerminated(destination, text, capacity);
    return;
  }
  destination[n] = 0;
}

uint32_t tickCount() { return GetTickCount(); }
void sleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

bool getCurrentDir(char* destination, int capacity) {
  DWORD n = GetCurrentDirectoryA(DWORD(capacity), destination);
  return n != 0 && n < DWORD(capacity);
}

bool setCurrentDir(const char* name) { return SetCurrentDirectoryA(name) != 0; }

bool getTempDir(char* destination, int capacity) {
  DWORD n = GetTempPathA(DWORD(capacity), destination);
  return n != 0 && n < DWORD(capacity);
}

bool getEnvVar(const char* name, char* destination, int capacity) {
  DWORD n = GetEnvironmentVariableA(name, destination, DWORD(capacity));
  return n != 0 && n < DWORD(capacity);
}

bool setEnvVar(const char* name, const char* value) { return SetEnvironmentVariableA(name, value) != 0; }

int systemNtMajorVersion() {
  OSVERSIONINFOA info;
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return 0;
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT ? int(info.dwMajorVersion) : 0;
}

// wvsprintfA writes at most 1024 bytes; the larger buffer keeps a
// formatter that writes its limit plus a terminator inside bounds.
int vformatText(char* destination, const char* format, va_list args) {
  char buffer[1280];
  int n = wvsprintfA(buffer, format, args);
  if (n < 0) n = 0;
  buffer[n < 1279 ? n : 1279] = 0;
  copyTerminated(destination, buffer, kFormatCapacity);
  return textLength(destination);
}

namespace sys {

void exitProcess(int32_t code) {
  fflush(nullptr);
  ExitProcess(UINT(code));
}

bool askRetryBox(const char* text, const char* caption) {
  HWND owner = static_cast<HWND>(services().ownerWindow());
  return MessageBoxA(owner, text, caption, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

}  // namespace sys
