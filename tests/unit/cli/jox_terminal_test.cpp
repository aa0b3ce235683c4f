// The jox program with a person at a terminal: questions answered on it,
// the password read without echo, and the progress bar. A pseudo-terminal
// is stdin, stdout and stderr of the child; the test answers each question
// once its prompt has appeared.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "jox_runner.h"
#include "support/fake_module.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Answer {
  std::string prompt;  // sent once this text has appeared since the last answer
  std::string reply;   // a line end is added
  bool hidden = false; // wait until the terminal no longer echoes
  int signal = 0;      // sent to the program instead of the reply
};

struct TerminalRun {
  int exitCode = -1;
  std::string screen;  // everything the program wrote, echoes included
  bool timedOut = false;
  int endedBySignal = 0;
};

bool echoIsOff(int master) {
  termios t{};
  return tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) == 0;
}

TerminalRun runOnTerminal(const std::string& cwd, const std::vector<std::string>& args,
                          const std::vector<Answer>& answers) {
  TerminalRun run;
  const std::string binary = joxBinary();
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (binary.empty() || master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  const std::string slaveName = ptsname(master);
  pid_t child = fork();
  if (child == 0) {
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0 || chdir(cwd.c_str()) != 0) _exit(120);
    for (const char* name : {"JOX_PASSWORD", "JOX_ANSI_CP", "JOX_OEM_CP", "JOX_SFX_MODULE", "LC_ALL", "LC_MESSAGES"})
      unsetenv(name);
    // Messages in the default language unless a test asks for another.
    setenv("LANG", "C", 1);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(122);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t next = 0;
  size_t searchFrom = 0;
  // A hidden answer waits this long for the echo to go off, then is sent
  // anyway, so that a password shown on the screen fails the test plainly.
  std::chrono::steady_clock::time_point promptSeen{};
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      run.timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    if (next < answers.size()) {
      const Answer& a = answers[next];
      size_t at = run.screen.find(a.prompt, searchFrom);
      if (at != std::string::npos && promptSeen == std::chrono::steady_clock::time_point{})
        promptSeen = std::chrono::steady_clock::now();
      const bool waitedEnough = std::chrono::steady_clock::now() - promptSeen > std::chrono::seconds(5);
      if (at != std::string::npos && a.signal) {
        kill(child, a.signal);
        searchFrom = at + a.prompt.size();
        ++next;
        continue;
      }
      if (at != std::string::npos && (!a.hidden || echoIsOff(master) || waitedEnough)) {
        promptSeen = {};
        const std::string line = a.reply + "\n";
        if (write(master, line.data(), line.size()) != ssize_t(line.size())) break;
        searchFrom = at + a.prompt.size();
        ++next;
        continue;
      }
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the program has closed the terminal
    run.screen.append(buffer, size_t(n));
  }
  int status = 0;
  if (waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.endedBySignal = WTERMSIG(status);
  }
  close(master);
  return run;
}

class JoxTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built"; }
  JoxResult jox(const std::vector<std::string>& args) { return runJox(dir.native().string(), args); }
  TerminalRun onTerminal(const std::vector<std::string>& args, const std::vector<Answer>& answers) {
    TerminalRun r = runOnTerminal(dir.native().string(), args, answers);
    EXPECT_FALSE(r.timedOut) << r.screen;
    return r;
  }
  TempDir dir;
};

TEST_F(JoxTerminalTest, PasswordIsAskedWithoutEcho) {
  const std::string password = "Sesame-Open-42";
  dir.write("in/secret.txt", "classified");
  ASSERT_EQ(jox({"pack", "-m0", "--password", password, "s.jox", "in"}).exitCode, 0);
  TerminalRun r = onTerminal({"extract", "s.jox", "-d", "out"}, {{"password for ", password, true}});
  EXPECT_EQ(r.exitCode, 0) << r.screen;
  EXPECT_EQ(r.screen.find(password), std::string::npos) << r.screen;
  EXPECT_EQ(dir.read("out/in/secret.txt"), "classified");
}

// A wrong password typed at the terminal is asked for again, up to three
// tries in all, before the entry is reported.
TEST_F(JoxTerminalTest, WrongPasswordIsAskedAgain) {
  const std::string password = "Sesame-Open-42";
  dir.write("in/secret.txt", std::string(3000, 's'));
  ASSERT_EQ(jox({"pack", "-m3", "--password", password, "s.jox", "in"}).exitCode, 0);
  TerminalRun second = onTerminal({"extract", "s.jox", "-d", "out"},
                                  {{"password for ", "wrong-1", true}, {"password for ", password, true}});
  EXPECT_EQ(second.exitCode, 0) << second.screen;
  EXPECT_EQ(dir.read("out/in/secret.txt"), std::string(3000, 's'));
  EXPECT_EQ(second.screen.find("CRC failed"), std::string::npos) << second.screen;
  EXPECT_NE(second.screen.find("tries left: 2"), std::string::npos) << second.screen;

  TerminalRun wrong = onTerminal({"test", "s.jox"}, {{"password for ", "wrong-1", true},
                                                      {"password for ", "wrong-2", true},
                                                      {"password for ", "wrong-3", true}});
  EXPECT_EQ(wrong.exitCode, 3) << wrong.screen;
  EXPECT_NE(wrong.screen.find("tries left: 1"), std::string::npos) << wrong.screen;
  EXPECT_NE(wrong.screen.find("CRC failed in the encrypted file in/secret.txt"), std::string::npos) << wrong.screen;
  size_t asked = 0;
  for (size_t at = wrong.screen.find("password for "); at != std::string::npos;
       at = wrong.screen.find("password for ", at + 1))
    ++asked;
  EXPECT_EQ(asked, 3u) << wrong.screen;
}

TEST_F(JoxTerminalTest, ReplaceAndNextVolumeQuestionsAreAnswered) {
  dir.write("in/f.txt", "new");
  ASSERT_EQ(jox({"pack", "-m0", "o.jox", "in"}).exitCode, 0);
  dir.write("out/in/f.txt", "old");
  TerminalRun replaced = onTerminal({"extract", "o.jox", "-d", "out"}, {{"Replace?", "y"}});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.screen;
  EXPECT_EQ(dir.read("out/in/f.txt"), "new");
  TerminalRun kept = onTerminal({"extract", "o.jox", "-d", "out"}, {{"Replace?", "n"}});
  EXPECT_EQ(kept.exitCode, 0) << kept.screen;

  // Volumes moved to another folder are found through the path typed at
  // the question; the ones after it are then looked for beside it.
  dir.write("v/big.bin", std::string(9000, 'v'));
  ASSERT_EQ(jox({"pack", "-m0", "--volume-size", "3k", "set.jox", "v"}).exitCode, 0);
  dir.makeDirs("elsewhere");
  for (const char* moved : {"set.part2.jox", "set.part3.jox", "set.part4.jox"})
    fs::rename(dir.native(moved), dir.native(std::string("elsewhere/") + moved));
  TerminalRun found = onTerminal({"extract", "set.part1.jox", "-d", "vol"},
                                 {{"is missing. Press Enter", dir.native("elsewhere/set.part2.jox").string()}});
  EXPECT_EQ(found.exitCode, 0) << found.screen;
  EXPECT_EQ(dir.read("vol/v/big.bin"), std::string(9000, 'v'));
}

TEST_F(JoxTerminalTest, HangUpPipeOrQuitMidEntryLeaveNoFileUnderItsName) {
  // The run waits at the question for a missing volume with the first part
  // of big.bin written: the signal comes there.
  dir.write("v/big.bin", std::string(9000, 'v'));
  ASSERT_EQ(jox({"pack", "-m0", "--volume-size", "3k", "set.jox", "v"}).exitCode, 0);
  dir.makeDirs("aside");
  fs::rename(dir.native("set.part2.jox"), dir.native("aside/set.part2.jox"));
  for (int signal : {SIGHUP, SIGPIPE, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove_all(dir.native("out"));
    TerminalRun r = onTerminal({"extract", "set.part1.jox", "-d", "out"}, {{"is missing. Press Enter", "", false, signal}});
    EXPECT_EQ(r.endedBySignal, 0) << r.screen;
    EXPECT_NE(r.exitCode, 0) << r.screen;
    EXPECT_FALSE(dir.exists("out/v/big.bin"));
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(dir.native("out/v")) || fs::is_empty(dir.native("out/v"), ec)) << "a temporary file is left";
  }
}

// One line of progress (bytes done of the total, the file at hand) that
// is redrawn in place and cleared at the end, on a terminal only; -q leaves
// it out, -v adds a line per entry.
TEST_F(JoxTerminalTest, ProgressLineOnlyOnATerminal) {
  std::string data(3 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 2654435761u >> 24);
  dir.write("in/big.bin", data);
  dir.write("in/small.txt", "small");
  dir.write("fake-sfx.exe", fakeModuleImage());
  ASSERT_EQ(jox({"pack", "-m0", "p.jox", "in"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    const char* file;  // the file the line names at some point
  };
  const Case cases[] = {
      {{"pack", "-m1", "-f", "q.jox", "in"}, "in/"},
      {{"sfx", "-m0", "-f", "-o", "s.exe", "--module", "fake-sfx.exe", "in"}, "in/"},
      {{"test", "p.jox"}, "in/big.bin"},
      {{"extract", "p.jox", "-d", "out", "--overwrite", "all"}, "in/big.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto start = std::chrono::steady_clock::now();
    TerminalRun shown = onTerminal(c.args, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(shown.exitCode, 0) << shown.screen;
    EXPECT_NE(shown.screen.find(" MiB"), std::string::npos) << shown.screen;
    EXPECT_NE(shown.screen.find("% "), std::string::npos) << shown.screen;
    EXPECT_NE(shown.screen.find(c.file), std::string::npos) << shown.screen;
    EXPECT_NE(shown.screen.find("\r\x1b[K"), std::string::npos) << "the line is cleared before the last one";
    // At most about ten drawings a second, whatever the speed of the run.
    size_t redraws = 0;
    for (size_t at = shown.screen.find('\r'); at != std::string::npos; at = shown.screen.find('\r', at + 1))
      redraws += shown.screen.compare(at, 4, "\r\x1b[K") != 0 && shown.screen.compare(at, 2, "\r\n") != 0;
    EXPECT_LE(redraws, size_t(seconds * 10) + 3) << shown.screen;

    std::vector<std::string> quiet = c.args;
    quiet.insert(quiet.begin() + 1, "-q");
    TerminalRun silent = onTerminal(quiet, {});
    EXPECT_EQ(silent.exitCode, 0) << silent.screen;
    EXPECT_EQ(silent.screen.find(" MiB"), std::string::npos) << silent.screen;

    JoxResult piped = jox(c.args);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find("\x1b"), std::string::npos) << piped.err;
  }
  // -v (--verbose for pack and sfx, where -v is the volume size) lists
  // each entry, with or without a terminal.
  EXPECT_NE(jox({"test", "-v", "p.jox"}).err.find("testing in/small.txt"), std::string::npos);
  EXPECT_EQ(jox({"test", "p.jox"}).err.find("in/small.txt"), std::string::npos);
  EXPECT_NE(jox({"pack", "--verbose", "-f", "v.jox", "in"}).err.find("in/small.txt"), std::string::npos);
}

}  // namespace
#endif
