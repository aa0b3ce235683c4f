// The child-process runner of the jox tests on Linux.
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "jox_runner.h"

namespace fs = std::filesystem;

// Runs jox as a forked child and hands back its exit code and captured output. runJox,
// runJoxProgram and runJoxAs all end in runChild, which sets folder, environment, descriptors and
// user in the child before exec, while the parent waits and then reads two temporary files. An
// exit code of -1 means that no child was waited for. The files are named by process id, so runs
// within one process must follow one another.
std::string consoleText(const std::string& utf8) { return utf8; }

// JOX_BINARY is taken as it stands. Otherwise a test at /b/unit/t looks for /b/cli/jox.
std::string joxBinary() {
  if (const char* given = std::getenv("JOX_BINARY")) return given;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path candidate = self.parent_path().parent_path() / "cli" / "jox";
  return fs::exists(candidate, ec) ? candidate.string() : std::string();
}

namespace {

// userId < 0: as the test itself.
JoxResult runChild(const std::string& binary, const std::string& cwd, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, long userId, long groupId) {
  JoxResult result;
  if (binary.empty()) return result;
  fs::path outFile = fs::temp_directory_path() / ("jox-out-" + std::to_string(getpid()));
  fs::path errFile = fs::temp_directory_path() / ("jox-err-" + std::to_string(getpid()));
  pid_t child = fork();
  if (child == 0) {
    // Codes 120 to 123 tell which setup step failed; _exit keeps the child from running the test
    // program's exit handlers.
    if (chdir(cwd.c_str()) != 0) _exit(120);
    for (const char* name : {"JOX_PASSWORD", "JOX_ANSI_CP", "JOX_OEM_CP", "JOX_SFX_MODULE", "LC_ALL", "LC_MESSAGES"})
      unsetenv(name);
    // Messages in the default language unless a test asks for another.
    setenv("LANG", "C", 1);
    // Applied after the defaults above, so a test's own value wins.
    for (const auto& [name, value] : env) {
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    int in = open("/dev/null", O_RDONLY);
    // Opened before the user changes, so the other user needs no right to create them.
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The user id goes last: after it the child may no longer change its groups.
    if (userId >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(groupId)) != 0 || setuid(uid_t(userId)) != 0))
      _exit(123);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Returns only on failure; a relative path would be looked up from cwd.
    execv(binary.c_str(), argv.data());
    _exit(122);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child) {
    // A child ended by signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // A file that cannot be opened reads as empty.
  auto slurp = [](const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  result.out = slurp(outFile);
  result.err = slurp(errFile);
  std::error_code ec;
  fs::remove(outFile, ec);
  fs::remove(errFile, ec);
  return result;
}

}  // namespace

JoxResult runJox(const std::string& cwd, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  return runChild(joxBinary(), cwd, args, env, -1, -1);
}

JoxResult runJoxProgram(const std::string& binary, const std::string& cwd, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env) {
  return runChild(binary, cwd, args, env, -1, -1);
}

JoxResult runJoxAs(unsigned userId, unsigned groupId, const std::string& cwd, const std::vector<std::string>& args) {
  return runChild(joxBinary(), cwd, args, {}, long(userId), long(groupId));
}
#endif  // _WIN32
