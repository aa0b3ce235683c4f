// Passwords that stay off the command line; entry names that cannot drive
// the terminal.
#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "jox_runner.h"
#include "support/archive_fixtures.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Child {
  pid_t pid = -1;
  std::string errFile;
};

// Starts jox in dir with stdin from the text given, stderr into a file.
Child startJox(const fs::path& dir, const std::vector<std::string>& args, const std::string& input = "") {
  Child c;
  c.errFile = (dir / "jox-stderr.txt").string();
  int in[2];
  if (pipe(in) != 0) return c;
  const std::string binary = joxBinary();
  c.pid = fork();
  if (c.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    for (const char* name : {"JOX_PASSWORD", "JOX_ANSI_CP", "JOX_OEM_CP", "JOX_SFX_MODULE"}) unsetenv(name);
    int err = open(c.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in[0], 0);
    dup2(err, 2);
    close(in[0]);
    close(in[1]);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(122);
  }
  close(in[0]);
  // A short write shows in the test's result: jox then reads no password.
  ssize_t written = input.empty() ? 0 : write(in[1], input.data(), input.size());
  (void)written;
  close(in[1]);
  return c;
}

// The wait status of the child.
int waitFor(const Child& c) {
  int status = 0;
  waitpid(c.pid, &status, 0);
  return status;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class JoxOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built"; }
  JoxResult jox(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return runJox(dir.native().string(), args, env);
  }
  TempDir dir;
};

TEST_F(JoxOutputTest, PasswordsFromAFileOrStandardInput) {
  const std::string password = "Sesame-Open-42";
  dir.write("in/secret.txt", "classified");
  dir.write("pw.txt", password + "\r\nthe second line is not part of it\n");
  dir.write("empty-pw.txt", "\n");

  Child fromInput = startJox(dir.native(), {"pack", "-m0", "--encrypt-headers", "-p", "-", "s.jox", "in"},
                             password + "\n");
  int status = waitFor(fromInput);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(fromInput.errFile);

  struct Case {
    std::vector<std::string> args;
    int expected;
  };
  const Case cases[] = {
      {{"list", "s.jox", "--password-file", "pw.txt"}, 0},
      {{"extract", "s.jox", "-d", "o1", "--password-file", "pw.txt"}, 0},
      {{"test", "s.jox", "-p", password}, 0},
      {{"list", "s.jox", "--password-file", "empty-pw.txt"}, 2},
      {{"list", "s.jox", "--password-file", "missing.txt"}, 2},
      {{"list", "s.jox", "--password-file", "pw.txt", "-p", password}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    JoxResult r = jox(c.args);
    EXPECT_EQ(r.exitCode, c.expected) << r.err;
    EXPECT_EQ(r.err.find(password), std::string::npos);
  }
  EXPECT_EQ(dir.read("o1/in/secret.txt"), "classified");

  // -p - on extraction, and a pack by the file the extraction checks.
  ASSERT_EQ(jox({"pack", "-m0", "--password-file", "pw.txt", "f.jox", "in"}).exitCode, 0);
  Child extract = startJox(dir.native(), {"extract", "f.jox", "-d", "o2", "-p", "-"}, password + "\n");
  status = waitFor(extract);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(extract.errFile);
  EXPECT_EQ(dir.read("o2/in/secret.txt"), "classified");
  Child none = startJox(dir.native(), {"test", "f.jox", "-p", "-"});
  status = waitFor(none);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << slurp(none.errFile);

  JoxResult help = jox({"pack", "--help"});
  EXPECT_NE(help.out.find("visible to other"), std::string::npos);
}

TEST_F(JoxOutputTest, EntryNamesCannotDriveTheTerminal) {
  const std::string evil = "evil\x1b]0;owned\x07\x1b[2J.txt";
  writeBytes(dir.native("names.jox").string(),
             buildStoredArchive({{evil, "e"}, {"tab\there.txt", "t"}, {"dir\\x41.txt", "x"}, {"plain\\ok.txt", "o"}}));
  // Unicode names: a C1 control (CSI) and a right-to-left override.
  writeBytes(dir.native("wide.jox").string(), buildArchive(WriterOptions{}, [](ArchiveWriter& w) {
               for (const char16_t* wide : {u"csi\u009b31m.txt", u"rtl\u202etxt.exe"}) {
                 WriterEntry e = storedEntry("?", "w");
                 e.wideName = wide;
                 e.nameForm = NameForm::Utf8;
                 w.addEntry(e, reinterpret_cast<const uint8_t*>("w"), 1);
               }
             }));
  JoxResult wide = jox({"list", "wide.jox"});
  EXPECT_EQ(wide.exitCode, 0) << wide.err;
  EXPECT_NE(wide.out.find("csi\\xc2\\x9b31m.txt"), std::string::npos) << wide.out;
  EXPECT_NE(wide.out.find("rtl\\xe2\\x80\\xaetxt.exe"), std::string::npos) << wide.out;
  JoxResult wideJson = jox({"list", "--json", "wide.jox"});
  EXPECT_NE(wideJson.out.find("csi\\u009b31m.txt"), std::string::npos) << wideJson.out;

  JoxResult listed = jox({"list", "names.jox"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  JoxResult tested = jox({"test", "names.jox"});
  for (const JoxResult* r : {&listed, &tested}) {
    const std::string all = r->out + r->err;
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
    EXPECT_EQ(all.find('\x07'), std::string::npos) << all;
    EXPECT_EQ(all.find('\t'), std::string::npos) << all;
  }
  for (const char* shown : {"evil\\x1b]0;owned\\x07\\x1b[2J", "tab\\x09here.txt", "dir\\\\x41.txt", "plain\\ok.txt"})
    EXPECT_NE(listed.out.find(shown), std::string::npos) << shown << "\n" << listed.out;
  EXPECT_NE(tested.err.find("testing tab\\x09here.txt"), std::string::npos) << tested.err;

  JoxResult json = jox({"list", "--json", "names.jox"});
  EXPECT_NE(json.out.find("evil\\u001b]0;owned\\u0007\\u001b[2J"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("tab\\there.txt"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
}

}  // namespace
#endif  // _WIN32
