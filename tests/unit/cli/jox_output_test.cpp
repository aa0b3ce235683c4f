// What jox pack and jox sfx leave behind and what they refuse: nothing
// under an output name after a signal or a full disk, never an input
// replaced, an existing output replaced only with -f, volume names that
// keep the digits of the name; passwords that stay off the command line;
// entry names that cannot drive the terminal.
#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "jox_runner.h"
#include "support/archive_fixtures.h"
#include "support/fake_module.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Data that compresses slowly and little: a build of it is still running
// when the test sends its signal.
std::string noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  // A linear congruential generator modulo 2^32. The top byte is taken because the low bits of
  // such a generator repeat after a short cycle. The same size and seed give the same bytes, so a
  // test can call this again to get the expected content instead of keeping a copy.
  uint32_t x = seed;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  return out;
}

// pid stays -1 when the pipe fails and becomes -1 when fork does, so a value above 0 means there
// is a process to signal and wait for.
struct Child {
  pid_t pid = -1;
  std::string errFile;
};

// Starts jox in dir with stdin from the text given, stderr into a file;
// fileSizeLimit > 0 limits the size of every file it writes.
Child startJox(const fs::path& dir, const std::vector<std::string>& args, const std::string& input = "",
               rlim_t fileSizeLimit = 0) {
  Child c;
  c.errFile = (dir / "jox-stderr.txt").string();
  int in[2];
  if (pipe(in) != 0) return c;
  const std::string binary = joxBinary();
  c.pid = fork();
  if (c.pid == 0) {
    // From here to execv the code runs in the forked copy of the test program. It leaves through
    // _exit, which does not flush stdio buffers copied from the parent or run its exit handlers.
    // 120 and 122 differ from the exit codes the tests expect of jox.
    if (chdir(dir.c_str()) != 0) _exit(120);
    for (const char* name : {"JOX_PASSWORD", "JOX_ANSI_CP", "JOX_OEM_CP", "JOX_SFX_MODULE"}) unsetenv(name);
    if (fileSizeLimit > 0) {
      // A write beyond the limit fails with EFBIG, as on a full disk.
      signal(SIGXFSZ, SIG_IGN);
      // The limit and the ignored signal both survive execv. Without SIG_IGN the default action of
      // SIGXFSZ would kill jox before it could see the failed write.
      rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // O_TRUNC drops the messages of an earlier child in the same folder, so read them before the
    // next startJox. The name must not contain an output stem that a test passes to filesWith,
    // such as "set" or "full", or it would count as a leftover.
    int err = open(c.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in[0], 0);
    dup2(err, 2);
    close(in[0]);
    // The child must give up its own copy of the write end, or its standard input would never
    // reach the end.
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
  // Closing the last write end is what ends jox's input. With empty input jox sees the end of the
  // file at once.
  close(in[1]);
  return c;
}

// The wait status of the child.
int waitFor(const Child& c) {
  // This blocks until the child ends and reaps it, so call it once per child. The result needs
  // WIFEXITED or WIFSIGNALED before a code is taken from it.
  int status = 0;
  waitpid(c.pid, &status, 0);
  return status;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Every file of dir whose name holds `part`.
std::vector<std::string> filesWith(const fs::path& dir, const std::string& part) {
  // Only dir itself is read, not its subfolders, and the order is unspecified; the callers only
  // ask whether the list is empty.
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(part) != std::string::npos) found.push_back(e.path().filename().string());
  return found;
}

class JoxOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built"; }
  // Runs jox to its end. Tests that need a signal, a size limit or text on standard input use
  // startJox instead.
  JoxResult jox(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return runJox(dir.native().string(), args, env);
  }
  TempDir dir;
};

TEST_F(JoxOutputTest, ASignalMidBuildLeavesNoOutputAndNoTemporaryFile) {
  // a.bin fills several volumes before b.bin, large and slow, is packed.
  dir.write("in/a.bin", noise(300 << 10, 1));
  dir.write("in/b.bin", noise(24 << 20, 2));
  struct Case {
    int signal;
    std::vector<std::string> args;
    const char* waitFor;  // the start of a name that shows the build is under way
  };
  // In the volume cases the awaited name is a later volume, so earlier ones exist by then and must
  // be removed too. The 300 KiB of a.bin alone fill more than four volumes of 64k.
  const Case cases[] = {
      {SIGTERM, {"pack", "-m3", "big.jox", "in"}, "big.jox"},
      {SIGINT, {"pack", "-m3", "-v", "64k", "set.jox", "in"}, "set.part3.jox"},
      {SIGHUP, {"pack", "-m5", "--solid", "-v", "64k", "hup.jox", "in"}, "hup.part2.jox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    Child child = startJox(dir.native(), c.args);
    ASSERT_GT(child.pid, 0);
    bool started = false;
    // Polls for at most 2000 sleeps of 5 ms, about ten seconds.
    for (int i = 0; i < 2000 && !started; ++i) {
      started = !filesWith(dir.native(), c.waitFor).empty();
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // With WNOHANG waitpid returns 0 while the child still runs. A build that finished or failed
    // too early is reported here, not as a puzzling signal status below.
    int early = 0;
    ASSERT_EQ(waitpid(child.pid, &early, WNOHANG), 0) << "the build ended before the signal";
    ASSERT_TRUE(started);
    kill(child.pid, c.signal);
    int status = waitFor(child);
    // jox has to die of the signal itself after cleaning up; an ordinary exit with some code does
    // not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    // The output name is the argument before the last, and its first three letters find every
    // volume: "set.jox" gives "set", which matches set.part1.jox as well as a temporary name built
    // on it.
    const std::string stem = c.args[c.args.size() - 2].substr(0, 3);
    EXPECT_EQ(filesWith(dir.native(), stem), std::vector<std::string>{}) << slurp(child.errFile);
  }
}

TEST_F(JoxOutputTest, AFullDiskLeavesNoOutputAndNoTemporaryFile) {
  // 3 MiB of noise cannot fit under the 1 MiB limit, so a write fails partway through the build.
  dir.write("in/a.bin", noise(3 << 20, 3));
  Child child = startJox(dir.native(), {"pack", "-m0", "full.jox", "in"}, "", 1 << 20);
  int status = waitFor(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5) << slurp(child.errFile);
  EXPECT_EQ(filesWith(dir.native(), "full"), std::vector<std::string>{});
}

TEST_F(JoxOutputTest, TheOutputIsNeverAnInputAndReplacedOnlyWithForce) {
  dir.write("f.txt", "precious");
  dir.write("old.jox", "an older archive");
  dir.write("in/a.txt", "a");
  dir.write("m.exe", fakeModuleImage());
  // The folder must exist for sub/../f.txt to resolve. That path names the input in another
  // spelling, so comparing the text of the two names would miss it.
  fs::create_directories(dir.native("sub"));
  struct Case {
    std::vector<std::string> args;
    int expected;
    const char* message;
  };
  const Case cases[] = {
      {{"pack", "f.txt", "f.txt"}, 2, "is also an input"},
      {{"pack", "-f", "f.txt", "f.txt"}, 2, "is also an input"},
      {{"pack", "-f", "f.txt", "sub/../f.txt"}, 2, "is also an input"},
      {{"pack", "old.jox", "in"}, 2, "old.jox exists (-f replaces it)"},
      {{"sfx", "-o", "f.txt", "--module", "m.exe", "-m0", "in"}, 2, "f.txt exists (-f replaces it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    JoxResult r = jox(c.args);
    EXPECT_EQ(r.exitCode, c.expected) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The refused runs must not have touched the files they named, not even by truncating them
  // first.
  EXPECT_EQ(dir.read("f.txt"), "precious");
  EXPECT_EQ(dir.read("old.jox"), "an older archive");
  EXPECT_TRUE(filesWith(dir.native(), ".tmp").empty());

  JoxResult forced = jox({"pack", "-f", "-m0", "old.jox", "in"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(jox({"test", "old.jox"}).exitCode, 0);

  // An earlier output inside the input folder is not packed into its
  // replacement, under its own name or another one.
  ASSERT_EQ(jox({"pack", "-m0", "in/self.jox", "in"}).exitCode, 0);
  // The link's target is relative to in/, so alias.jox leads to the output itself.
  fs::create_symlink("self.jox", dir.native("in/alias.jox"));
  JoxResult again = jox({"pack", "-f", "-m0", "in/self.jox", "in"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  JoxResult listed = jox({"list", "in/self.jox"});
  EXPECT_NE(listed.out.find("in\\a.txt"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("self.jox"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("alias.jox"), std::string::npos) << listed.out;
}

TEST_F(JoxOutputTest, VolumeNamesKeepTheDigitsOfTheName) {
  // Stored in volumes of 3k, 9000 bytes leave almost no room for headers in three volumes, hence
  // the part4 in the pack cases.
  dir.write("in/big.bin", noise(9000, 4));
  dir.write("fake-sfx.exe", fakeModuleImage());
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> names;  // the first volume and a later one
  };
  // The number goes before a .jox or .exe extension, but the ".2" of v1.2 is part of the name and
  // stays in front of it. For an installer only the first volume is an .exe.
  const Case cases[] = {
      {{"pack", "-m0", "-v", "3k", "MyApp-2.1-setup.jox", "in"}, {"MyApp-2.1-setup.part1.jox", "MyApp-2.1-setup.part4.jox"}},
      {{"sfx", "-m0", "-v", "3k", "--module", "fake-sfx.exe", "-o", "MyApp-2.0-setup.exe", "in"},
       {"MyApp-2.0-setup.part1.exe", "MyApp-2.0-setup.part2.jox"}},
      {{"pack", "-m0", "-v", "3k", "v1.2", "in"}, {"v1.2.part1", "v1.2.part4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    JoxResult r = jox(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& name : c.names) EXPECT_TRUE(dir.exists(name)) << name;
    JoxResult listed = jox({"list", c.names[0]});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("in\\big.bin"), std::string::npos) << listed.out;
    const std::string out = "x-" + c.names[0];
    JoxResult x = jox({"extract", c.names[0], "-d", out});
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_EQ(dir.read(out + "/in/big.bin"), noise(9000, 4));
  }
  // This file would appear if the volume number were counted up in the name's own digits, 2.1 to
  // 2.2.
  EXPECT_FALSE(dir.exists("MyApp-2.2-setup.jox"));
}

TEST_F(JoxOutputTest, PasswordsFromAFileOrStandardInput) {
  const std::string password = "Sesame-Open-42";
  dir.write("in/secret.txt", "classified");
  // Both the carriage return and the line feed must be dropped: the archive made below with the
  // password from standard input has to open with this file.
  dir.write("pw.txt", password + "\r\nthe second line is not part of it\n");
  dir.write("empty-pw.txt", "\n");

  // With encrypted headers even a listing needs the password, so the list cases below do exercise
  // it.
  Child fromInput = startJox(dir.native(), {"pack", "-m0", "--encrypt-headers", "-p", "-", "s.jox", "in"},
                             password + "\n");
  int status = waitFor(fromInput);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(fromInput.errFile);

  struct Case {
    std::vector<std::string> args;
    int expected;
  };
  // An empty first line, a missing file and two password sources at once are all usage errors,
  // exit code 2.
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
  // No text is given, so standard input ends before any password, which must be an error and not
  // an empty password.
  Child none = startJox(dir.native(), {"test", "f.jox", "-p", "-"});
  status = waitFor(none);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << slurp(none.errFile);

  JoxResult help = jox({"pack", "--help"});
  EXPECT_NE(help.out.find("visible to other"), std::string::npos);
}

TEST_F(JoxOutputTest, EntryNamesCannotDriveTheTerminal) {
  // An escape sequence that sets the window title, ended by BEL, followed by one that clears the
  // screen.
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
  JoxResult tested = jox({"test", "-v", "names.jox"});
  // Names can reach either stream, so both are searched. The tab check also means that jox's own
  // output here must not use tabs.
  for (const JoxResult* r : {&listed, &tested}) {
    const std::string all = r->out + r->err;
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
    EXPECT_EQ(all.find('\x07'), std::string::npos) << all;
    EXPECT_EQ(all.find('\t'), std::string::npos) << all;
  }
  // The backslash before x41 is doubled, so that a real name cannot pass for an escaped byte; the
  // one in plain\ok.txt stays single.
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
