/*
 * Talks to the user through the Windows console and converts command-line arguments between narrow
 * and wide text. Text for a real console goes out as UTF-16 through WriteConsoleW, while a
 * redirected stream gets bytes through the C library. installInterruptHandler has to run before
 * Ctrl+C can set the flag that readAnswer and interruptRequested look at.
 */
#include "platform/terminal.h"

#include "platform/win32/win_sys.h"

#include <vector>

#include "platform/encoding.h"

namespace {

// Nothing here clears it, so after one Ctrl+C later calls of readAnswer fail too.
volatile LONG gInterrupted = 0;

// The first Ctrl+C asks the engine to stop at its next check; a second one
// is left to the system, which ends the process.
BOOL WINAPI onInterrupt(DWORD kind) {
  if (kind != CTRL_C_EVENT && kind != CTRL_BREAK_EVENT) return FALSE;
  return InterlockedExchange(&gInterrupted, 1) == 0 ? TRUE : FALSE;
}

bool isConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool wideToAnsiString(const std::u16string& wide, std::string& ansi) {
  // Four bytes for each UTF-16 unit plus the terminator: 10 units get 41 bytes.
  std::vector<char> out(wide.size() * 4 + 1);
  if (!wideToAnsi(wide.c_str(), out.data(), int(out.size()))) return false;
  ansi = out.data();
  return true;
}

}  // namespace

bool stderrIsTerminal() { return isConsole(STD_ERROR_HANDLE); }

bool canAsk() { return isConsole(STD_INPUT_HANDLE) && stderrIsTerminal(); }

// Collects one unit at a time up to the line feed. A failed read or an interrupt gives false and
// leaves ansiLine as it was.
bool readAnswer(std::string& ansiLine, bool echo) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  bool restore = false;
  if (!echo && GetConsoleMode(in, &mode)) restore = SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
  std::u16string line;
  bool ok = false;
  for (;;) {
    wchar_t c;
    DWORD read = 0;
    if (!ReadConsoleW(in, &c, 1, &read, nullptr) || read == 0 || gInterrupted) break;
    if (c == L'\n') {
      ok = true;
      break;
    }
    if (c != L'\r') line += char16_t(c);
  }
  if (restore) {
    SetConsoleMode(in, mode);
    // With echo off the user's Enter did not move the cursor either.
    WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), L"\r\n", 2, nullptr, nullptr);
  }
  bool converted = ok && wideToAnsiString(line, ansiLine);
  // The typed text may be a password: no copy stays behind.
  for (char16_t& c : line) c = 0;
  return converted;
}

void writeConsole(FILE* stream, const std::string& ansiText) {
  DWORD which = stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  if ((stream == stderr || stream == stdout) && isConsole(which)) {
    std::vector<char16_t> wide(ansiText.size() + 1);
    if (ansiToWide(ansiText.c_str(), wide.data(), int(wide.size()))) {
      // Text still buffered in the stream must come out before the direct console write, or the
      // order would change.
      fflush(stream);
      DWORD written = 0;
      WriteConsoleW(GetStdHandle(which), reinterpret_cast<const wchar_t*>(wide.data()),
                    DWORD(std::char_traits<char16_t>::length(wide.data())), &written, nullptr);
      return;
    }
  }
  fwrite(ansiText.data(), 1, ansiText.size(), stream);
}

void writeConsoleUtf8(FILE* stream, const std::string& utf8Text) {
  std::vector<char16_t> wide(utf8Text.size() + 1);
  decodeUtf8(utf8Text.c_str(), wide.data(), int(wide.size()));
  DWORD which = stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  if ((stream == stderr || stream == stdout) && isConsole(which)) {
    fflush(stream);
    DWORD written = 0;
    WriteConsoleW(GetStdHandle(which), reinterpret_cast<const wchar_t*>(wide.data()),
                  DWORD(std::char_traits<char16_t>::length(wide.data())), &written, nullptr);
    return;
  }
  std::string ansi;
  // If the conversion fails, the UTF-8 bytes are written unchanged.
  if (!wideToAnsiString(wide.data(), ansi)) ansi = utf8Text;
  fwrite(ansi.data(), 1, ansi.size(), stream);
}

std::string displayPath(const std::string& ansiPath) { return ansiPath; }

int terminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Both window edges are inclusive: Left 0 and Right 79 give 80 columns.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

void argumentToEngine(const std::string& argument, std::string& ansi, std::u16string& wide) {
  ansi = argument;
  for (char& c : ansi)
    if (c == '/') c = '\\';
  std::vector<char16_t> buffer(ansi.size() + 1);
  // A failed conversion leaves wide empty, while ansi still holds the name with backslashes.
  wide = ansiToWide(ansi.c_str(), buffer.data(), int(buffer.size())) ? std::u16string(buffer.data()) : std::u16string();
}

bool argumentToWide(const std::string& argument, std::u16string& wide) {
  std::vector<char16_t> buffer(argument.size() + 1);
  if (!ansiToWide(argument.c_str(), buffer.data(), int(buffer.size()))) return false;
  wide = buffer.data();
  return true;
}

bool argumentToAnsi(const std::string& argument, std::string& ansi) {
  ansi = argument;
  return true;
}

std::string executablePath() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A result of MAX_PATH means the path was cut, so an empty string is returned instead of a
  // partial path.
  if (n == 0 || n >= MAX_PATH) return std::string();
  buffer[n] = 0;
  return buffer;
}

void installInterruptHandler() { SetConsoleCtrlHandler(onInterrupt, TRUE); }

bool interruptRequested() { return gInterrupted != 0; }
