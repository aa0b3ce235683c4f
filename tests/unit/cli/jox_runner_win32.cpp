// The child-process runner of the jox tests on Windows (under Wine).
#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "jox_runner.h"

namespace fs = std::filesystem;

// Runs jox through CreateProcess and hands back its exit code and captured output. runJox finds
// the program and passes on to runJoxProgram, which changes the test's own environment for the
// child to inherit, builds a quoted command line, waits, restores the environment and reads the
// two output files. Since that environment belongs to the whole process, runs must not overlap.
std::string consoleText(const std::string& utf8) {
  // Each conversion is called twice, first for the length and then for the text. Lengths are
  // passed explicitly, so no terminating zero is counted.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
  int m = WideCharToMultiByte(CP_ACP, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string ansi(size_t(m), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), n, ansi.data(), m, nullptr, nullptr);
  return ansi;
}

std::string joxBinary() {
  if (const char* given = std::getenv("JOX_BINARY")) return given;
  wchar_t self[MAX_PATH + 1];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A return equal to the size passed means the path was cut, so it counts as not found.
  if (n == 0 || n >= MAX_PATH) return {};
  self[n] = 0;
  std::error_code ec;
  fs::path candidate = fs::path(self).parent_path().parent_path() / "cli" / "jox.exe";
  return fs::exists(candidate, ec) ? candidate.string() : std::string();
}

namespace {

std::string quoted(const std::string& arg) {
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') out.append(slashes * 2 + 1, '\\');
    else out.append(slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

}  // namespace

JoxResult runJox(const std::string& cwd, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  return runJoxProgram(joxBinary(), cwd, args, env);
}

JoxResult runJoxProgram(const std::string& binary, const std::string& cwd, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env) {
  JoxResult result;
  if (binary.empty()) return result;
  // The child inherits the environment; it is set here and put back after.
  std::map<std::string, std::string> saved;
  // An empty value stands for removal, here and in env, whose entries replace these.
  std::map<std::string, std::string> wanted = {{"JOX_PASSWORD", ""}, {"JOX_ANSI_CP", ""}, {"JOX_OEM_CP", ""},
                                               {"JOX_SFX_MODULE", ""}, {"LC_ALL", ""},
                                               {"LC_MESSAGES", ""}, {"LANG", "C"}};
  for (const auto& [k, v] : env) wanted[k] = v;
  for (const auto& [k, v] : wanted) {
    char old[4096];
    DWORD n = GetEnvironmentVariableA(k.c_str(), old, sizeof old);
    if (n > 0 && n < sizeof old) saved[k] = old;
    SetEnvironmentVariableA(k.c_str(), v.empty() ? nullptr : v.c_str());
  }
  // Fresh names for every run: under Wine a finished child's files can stay
  // open a moment after the wait returns.
  static int run = 0;
  const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++run);
  fs::path outFile = fs::temp_directory_path() / ("jox-out-" + tag);
  fs::path errFile = fs::temp_directory_path() / ("jox-err-" + tag);
  // Handles opened with this can be inherited, which the child needs to use them as its standard
  // streams.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  std::string command = quoted(binary);
  for (const std::string& a : args) command += " " + quoted(a);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessA takes a non-const command line, so it gets a zero-ended copy.
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, cwd.c_str(), &start,
                     &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // Keeps the low eight bits, as a Linux exit status does: 0x103 becomes 3.
    result.exitCode = int(code & 0xFF);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  // Must come before slurp, whose exclusive open fails while these handles exist.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  for (const auto& [k, v] : wanted) SetEnvironmentVariableA(k.c_str(), saved.count(k) ? saved[k].c_str() : nullptr);
  // The child's files are complete once nobody else holds them open; and
  // text-mode output is compared without its carriage returns.
  auto slurp = [](const fs::path& p) {
    // Tries for about two seconds (200 times 10 ms), then reads what is there.
    for (int i = 0; i < 200; ++i) {
      HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        break;
      }
      Sleep(10);
    }
    std::ifstream f(p, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(f), (std::istreambuf_iterator<char>()));
    std::string plain;
    // Drops a carriage return only before a line feed: "a\r\nb\rc" becomes "a\nb\rc", so a lone
    // one stays visible to the tests.
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
    return plain;
  };
  result.out = slurp(outFile);
  result.err = slurp(errFile);
  std::error_code ec;
  fs::remove(outFile, ec);
  fs::remove(errFile, ec);
  return result;
}
#endif  // _WIN32
