// argdump: a Windows program without a window that records how it was
// started. The e2e tests put it into installers as the Setup and Presetup
// programs (also under names with blanks) and read the record back.
//
// It appends one record to the file named by the environment variable
// E2E_ARGDUMP (UTF-8, one "key=value" per line, between "[run]" and "[end]"):
//   exe      its own path            cmdline  its command line as received
//   cwd      the current folder      sfxcmd, sfxname  the installer's variables
//   files    the names in the current folder, "|" separated, sorted
// Parameters it acts on: --sleep=MS waits before writing, --exit=N ends
// with code N. Without E2E_ARGDUMP it exits with 3 and writes nothing.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring env(const wchar_t* name) {
  wchar_t value[32768];
  DWORD n = GetEnvironmentVariableW(name, value, 32768);
  return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

// The record stays on one line per key even when a value holds line breaks.
std::wstring oneLine(std::wstring text) {
  for (wchar_t& c : text) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  return text;
}

std::wstring folderNames() {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(L"*", &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  std::sort(names.begin(), names.end());
  std::wstring joined;
  for (const std::wstring& name : names) joined += (joined.empty() ? L"" : L"|") + name;
  return joined;
}

unsigned long numberAfter(const std::wstring& line, const wchar_t* key, unsigned long fallback) {
  size_t at = line.find(key);
  return at == std::wstring::npos ? fallback : std::wcstoul(line.c_str() + at + std::wcslen(key), nullptr, 10);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::wstring cmdline = GetCommandLineW();
  std::wstring out = env(L"E2E_ARGDUMP");
  if (out.empty()) return 3;
  Sleep(DWORD(numberAfter(cmdline, L"--sleep=", 0)));

  wchar_t exe[32768] = {};
  GetModuleFileNameW(nullptr, exe, 32768);
  wchar_t cwd[32768] = {};
  GetCurrentDirectoryW(32768, cwd);
  std::wstring record = L"[run]\n";
  record += L"exe=" + oneLine(exe) + L"\n";
  record += L"cmdline=" + oneLine(cmdline) + L"\n";
  record += L"cwd=" + oneLine(cwd) + L"\n";
  record += L"sfxcmd=" + oneLine(env(L"sfxcmd")) + L"\n";
  record += L"sfxname=" + oneLine(env(L"sfxname")) + L"\n";
  record += L"files=" + folderNames() + L"\n";
  record += L"[end]\n";

  HANDLE file = CreateFileW(out.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 4;
  std::string bytes = utf8(record);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return int(numberAfter(cmdline, L"--exit=", 0));
}
