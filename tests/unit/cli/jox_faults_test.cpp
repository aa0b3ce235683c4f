// jox under faults of its surroundings on Linux: the disk fills (a file size
// limit, or a small tmpfs as the destination), a read-only destination, a
// file where a folder must go and a folder where a file must go, a missing
// middle volume, and SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE in the
// middle of an entry. Each run must end with the documented exit code, name
// the file and what went wrong, leave no partial file under an entry's final
// name, and keep every entry that was complete before the fault.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "cli/messages.h"
#include "jox_runner.h"
#include "platform/errors.h"
#include "platform/message_ids.h"
#include "support/archive_fixtures.h"
#include "support/hostile_streams.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Exit codes of a child that could not set up its fault (not jox's).
constexpr int kSetupFailed = 120;
constexpr int kNoNamespace = 119;

// What the child does to its surroundings before it becomes jox.
struct Fault {
  rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE, with SIGXFSZ ignored: writes fail with EFBIG
  std::string readOnlyDir;               // bind-mounted read-only in a mount namespace of the child's own
  std::string tmpfsDir;                  // a tmpfs of tmpfsBytes mounted there, private to the child
  size_t tmpfsBytes = 0;
  std::string copyOutTo;                 // after jox ends, the tmpfs's tree is copied here for the checks
};

bool privateMounts() {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Runs `jox args` in cwd with the fault; output goes to files so that a
// child stopped by a signal leaves nothing waiting on a pipe.
class FaultyJox {
 public:
  FaultyJox(const fs::path& cwd, const std::vector<std::string>& args, const Fault& fault = {}) {
    outFile_ = cwd / ".jox-stdout";
    errFile_ = cwd / ".jox-stderr";
    const std::string binary = joxBinary();
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(cwd.c_str()) != 0) _exit(kSetupFailed);
    for (const char* name : {"JOX_PASSWORD", "JOX_ANSI_CP", "JOX_OEM_CP", "JOX_SFX_MODULE", "LC_ALL", "LC_MESSAGES"})
      unsetenv(name);
    // Messages in the default language unless a test asks for another.
    setenv("LANG", "C", 1);
    if (!fault.readOnlyDir.empty() || !fault.tmpfsDir.empty()) {
      if (!privateMounts()) _exit(kNoNamespace);
      if (!fault.readOnlyDir.empty() &&
          (mount(fault.readOnlyDir.c_str(), fault.readOnlyDir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
           mount(nullptr, fault.readOnlyDir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
        _exit(kNoNamespace);
      if (!fault.tmpfsDir.empty()) {
        std::string options = "size=" + std::to_string(fault.tmpfsBytes);
        if (mount("tmpfs", fault.tmpfsDir.c_str(), "tmpfs", 0, options.c_str()) != 0) _exit(kNoNamespace);
      }
    }
    int in = open("/dev/null", O_RDONLY);
    int out = open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(kSetupFailed);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The limit comes after the output files are open: they must not count.
    if (fault.fileSizeLimit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{fault.fileSizeLimit, fault.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kSetupFailed);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (fault.copyOutTo.empty()) {
      execv(binary.c_str(), argv.data());
      _exit(kSetupFailed);
    }
    // The tmpfs disappears with this namespace: jox runs as a grandchild,
    // and what it left is copied out before this process ends.
    pid_t jox = fork();
    if (jox == 0) {
      execv(binary.c_str(), argv.data());
      _exit(kSetupFailed);
    }
    int status = 0;
    if (jox < 0 || waitpid(jox, &status, 0) != jox) _exit(kSetupFailed);
    rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &none);
    std::error_code ec;
    fs::copy(fault.tmpfsDir, fault.copyOutTo, fs::copy_options::recursive, ec);
    if (ec) _exit(kSetupFailed);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }

  ~FaultyJox() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      wait();
    }
  }

  pid_t pid() const { return pid_; }

  JoxResult wait() {
    JoxResult result;
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_)
      result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    waited_ = true;
    auto slurp = [](const fs::path& p) {
      std::ifstream f(p, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    result.out = slurp(outFile_);
    result.err = slurp(errFile_);
    std::error_code ec;
    fs::remove(outFile_, ec);
    fs::remove(errFile_, ec);
    return result;
  }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  fs::path outFile_, errFile_;
};

// A message as jox prints it in English, with %s filled.
std::string message(int id, const std::string& name) {
  std::string text = englishTextOf(id);
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

// The error output holds the message about the file (the path as given,
// either separator) and after it the reason: the one given, or any.
bool reports(const JoxResult& run, int id, const std::string& file, const std::string& reason = "") {
  std::string err = run.err;
  for (char& c : err)
    if (c == '\\') c = '/';
  return err.find("jox: " + message(id, file) + ": " + reason) != std::string::npos;
}

// Bytes that neither compress nor repeat, so that a file of them is as big
// in the archive as on disk.
std::string noise(size_t size, uint32_t seed) {
  std::string bytes(size, 0);
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 23);
  }
  return bytes;
}

// Every regular file below root, relative, with its size.
std::map<std::string, uintmax_t> filesBelow(const fs::path& root) {
  std::map<std::string, uintmax_t> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // jox may rename or remove a file between the listing and these calls
    // (the test watches it at work), so a name that vanished is skipped.
    std::error_code statError;
    if (!it->is_regular_file(statError)) continue;
    const uintmax_t size = it->file_size(statError);
    if (!statError) files[it->path().lexically_relative(root).string()] = size;
  }
  return files;
}

class JoxFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built"; }

  JoxResult jox(const std::vector<std::string>& args, const Fault& fault = {}) {
    return FaultyJox(dir.native(), args, fault).wait();
  }
  void write(const std::string& relative, const std::string& bytes) { dir.write(relative, bytes); }
  std::string read(const std::string& relative) { return dir.read(relative); }
  std::string path(const std::string& relative) { return dir.native(relative).string(); }

  // first.txt is packed before big.bin, last.txt after it.
  void packThree(const std::string& archive, size_t bigSize, std::vector<std::string> options = {"-m0"}) {
    write("in/a-first.txt", "complete before the fault\n");
    write("in/b-big.bin", noise(bigSize, 7));
    write("in/c-last.txt", "after the fault\n");
    std::vector<std::string> args = {"pack"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(archive);
    args.push_back("in/");
    JoxResult pack = jox(args);
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
  }

  // No file under out/ other than the complete ones, whatever its name:
  // a partial file must be neither under its final name nor left behind
  // under a temporary one.
  void expectOnlyComplete(const fs::path& out, const std::vector<std::string>& complete) {
    std::map<std::string, uintmax_t> left = filesBelow(out);
    for (const std::string& name : complete) {
      EXPECT_EQ(dir.read(fs::relative(out / name, dir.native()).string()), read("in/" + name)) << name;
      left.erase(name);
    }
    for (const auto& [name, size] : left) ADD_FAILURE() << "left behind: " << name << " (" << size << " bytes)";
  }

  TempDir dir;
};

// The disk fills in the middle of b-big.bin: exit 5, the write-error line
// names the file, a-first.txt is whole and b-big.bin is gone.
TEST_F(JoxFaultTest, DiskFullEndsWithAWriteErrorAndRemovesThePartialFile) {
  packThree("a.jox", 3 << 20);
  struct Case {
    const char* name;
    bool tmpfs;
  };
  for (const Case& c : {Case{"file size limit", false}, Case{"small tmpfs", true}}) {
    SCOPED_TRACE(c.name);
    const std::string out = std::string("out-") + (c.tmpfs ? "tmpfs" : "limit");
    Fault fault;
    std::string seen = out;
    if (c.tmpfs) {
      fs::create_directories(path(out + "-mount"));
      fault.tmpfsDir = path(out + "-mount");
      fault.tmpfsBytes = 1 << 20;
      fault.copyOutTo = path(out);
    } else {
      fault.fileSizeLimit = 1 << 20;
    }
    JoxResult x = jox({"extract", "a.jox", "-d", c.tmpfs ? out + "-mount" : out}, fault);
    if (x.exitCode == kNoNamespace) {
      std::cout << "[ skipped  ] " << c.name << ": no mount namespace here\n";
      continue;
    }
    EXPECT_EQ(x.exitCode, WriteFailed) << x.err;
    EXPECT_TRUE(reports(x, kMsgWriteError, (c.tmpfs ? out + "-mount" : out) + "/b-big.bin", "disk full")) << x.err;
    expectOnlyComplete(dir.native(seen), {"a-first.txt"});
  }
}

// With --overwrite all, a fault in the middle of the new b-big.bin must
// leave the old one as it was: the new file is written under another name
// and replaces the old one only once it is complete and its CRC is right.
TEST_F(JoxFaultTest, AFaultWhileReplacingKeepsTheOldFile) {
  packThree("a.jox", 3 << 20);
  // The same archive with one byte of b-big.bin's data changed.
  std::string damaged = read("a.jox");
  damaged[damaged.size() - 100000] ^= 0x55;
  write("damaged.jox", damaged);
  struct Case {
    const char* name;
    const char* archive;
    rlim_t fileSizeLimit;
    int exitCode;
  };
  for (const Case& c : {Case{"disk full", "a.jox", 1 << 20, WriteFailed},
                        Case{"damaged data", "damaged.jox", RLIM_INFINITY, DataDamaged}}) {
    SCOPED_TRACE(c.name);
    const std::string out = std::string("out-") + c.archive;
    write(out + "/b-big.bin", "the old, good b-big.bin\n");
    Fault fault;
    fault.fileSizeLimit = c.fileSizeLimit;
    JoxResult x = jox({"extract", c.archive, "-d", out, "--overwrite", "all"}, fault);
    EXPECT_EQ(x.exitCode, c.exitCode) << x.err;
    EXPECT_EQ(read(out + "/b-big.bin"), "the old, good b-big.bin\n");
    EXPECT_EQ(read(out + "/a-first.txt"), read("in/a-first.txt"));
    std::map<std::string, uintmax_t> left = filesBelow(dir.native(out));
    left.erase("a-first.txt");
    left.erase("b-big.bin");
    left.erase("c-last.txt");
    for (const auto& [name, size] : left) ADD_FAILURE() << "left behind: " << name << " (" << size << " bytes)";
  }
}

// A destination that cannot be written: every entry is reported as not
// created, with the reason, and the run ends with 9; nothing appears there.
TEST_F(JoxFaultTest, ReadOnlyDestinationReportsEachFileNotCreated) {
  packThree("a.jox", 1000);
  fs::create_directories(path("ro"));
  Fault fault;
  if (geteuid() == 0)
    fault.readOnlyDir = path("ro");  // root writes through mode bits
  else
    fs::permissions(path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  JoxResult x = jox({"extract", "a.jox", "-d", "ro"}, fault);
  fs::permissions(path("ro"), fs::perms::owner_all);
  if (x.exitCode == kNoNamespace) GTEST_SKIP() << "no mount namespace for a read-only bind mount";
  EXPECT_EQ(x.exitCode, CreateFailed) << x.err;
  const char* reason = geteuid() == 0 ? "read-only file system" : "access denied";
  for (const char* name : {"a-first.txt", "b-big.bin", "c-last.txt"})
    EXPECT_TRUE(reports(x, kMsgCannotCreate, std::string("ro/") + name, reason)) << name << "\n" << x.err;
  EXPECT_TRUE(filesBelow(dir.native("ro")).empty());
}

// Something of the other kind already stands where an entry goes: the
// entry is reported as not created (exit 9), the thing in the way is left
// as it was, and the other entries are extracted.
TEST_F(JoxFaultTest, FileOrFolderInTheWay) {
  write("in/readme.txt", "read me\n");
  write("in/bin/tool.bin", "tool\n");
  write("in/zz.txt", "last\n");
  ASSERT_EQ(jox({"pack", "-m0", "p.jox", "in/"}).exitCode, 0);
  struct Case {
    const char* name;
    const char* inTheWay;      // created before the run
    bool inTheWayIsFolder;
    const char* overwrite;
    int reported;              // the message naming the thing in the way
    std::vector<std::string> complete;
  };
  // --overwrite all never removes a folder to put a file there; a file in
  // the way of a folder is an existing file like any other, kept with skip.
  const Case cases[] = {
      {"a file where a folder goes", "bin", false, "skip", kMsgCannotCreateFolder, {"readme.txt", "zz.txt"}},
      {"a folder where a file goes", "readme.txt", true, "all", kMsgCannotCreate, {"bin/tool.bin", "zz.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = std::string("out-") + (c.inTheWayIsFolder ? "folder" : "file");
    if (c.inTheWayIsFolder)
      write(out + "/" + c.inTheWay + "/keep.txt", "mine\n");
    else
      write(out + "/" + c.inTheWay, "mine\n");
    JoxResult x = jox({"extract", "p.jox", "-d", out, "--overwrite", c.overwrite});
    EXPECT_EQ(x.exitCode, CreateFailed) << x.err;
    EXPECT_TRUE(reports(x, c.reported, out + "/" + c.inTheWay)) << x.err;
    if (c.inTheWayIsFolder) {
      EXPECT_EQ(read(out + "/" + c.inTheWay + "/keep.txt"), "mine\n");
    } else {
      EXPECT_EQ(read(out + "/" + c.inTheWay), "mine\n");
    }
    for (const std::string& name : c.complete) EXPECT_EQ(read(out + "/" + name), read("in/" + name)) << name;
  }
}

// The volume in the middle of b-big.bin is gone: the entry before it is
// extracted, b-big.bin is reported and not left, exit 3. Refusing the
// missing volume ends the set there, so c-last.txt (in the volume after
// the gap) is not reached.
TEST_F(JoxFaultTest, MissingMiddleVolume) {
  packThree("set.jox", 20000, {"-m0", "-v", "8k"});
  ASSERT_TRUE(dir.exists("set.part3.jox"));
  fs::remove(dir.native("set.part2.jox"));
  JoxResult x = jox({"extract", "set.part1.jox", "-d", "out"});
  EXPECT_EQ(x.exitCode, DataDamaged) << x.err;
  EXPECT_NE(x.err.find("set.part2.jox"), std::string::npos) << x.err;
  EXPECT_NE(x.err.find("b-big.bin"), std::string::npos) << x.err;
  // b-big.bin is counted as failed, not as extracted.
  EXPECT_NE(x.err.find("1 extracted, 1 failed"), std::string::npos) << x.err;
  expectOnlyComplete(dir.native("out"), {"a-first.txt"});
}

// A signal whose default would end the process, while b-big.bin is being
// written: jox ends as cancelled (255) at its next check, and removes the
// partial file.
TEST_F(JoxFaultTest, InterruptInTheMiddleOfAnEntry) {
  // 64 KiB of repeats that unpack to 512 MiB: far longer to write than the
  // test needs to see the file appear and stop the writer.
  uint64_t produced = 0;
  Bytes stream = lzRepeatStream((512u << 20) / 258, &produced);
  const std::string first = "complete before the fault\n";
  writeBytes(path("z.jox"), buildArchive({}, [&](ArchiveWriter& w) {
               w.addEntry(storedEntry("a-first.txt", first), reinterpret_cast<const uint8_t*>(first.data()),
                          first.size());
               w.addEntry(lzEntry("b-big.bin", produced, crcOfRun('x', produced)), stream.data(), stream.size());
             }));
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signalNumber));
    // A loaded machine may let the whole entry through before the test
    // gets to stop it: such a run shows nothing, and is run again.
    bool landed = false;
    for (int attempt = 0; attempt < 3 && !landed; ++attempt) {
      const std::string out = "out-" + std::to_string(signalNumber) + "-" + std::to_string(attempt);
      fs::create_directories(path(out));
      FaultyJox run(dir.native(), {"extract", "z.jox", "-d", out});
      // Stopped as soon as the big entry has its first bytes on disk, then
      // signalled and let go: the signal lands inside the entry.
      bool inside = false;
      for (int i = 0; i < 20000 && !inside; ++i) {
        for (const auto& [name, size] : filesBelow(dir.native(out)))
          if (name != "a-first.txt" && size > 0) inside = true;
        if (!inside) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      kill(run.pid(), SIGSTOP);
      ASSERT_TRUE(inside) << "the big entry never started";
      const uintmax_t seen = filesBelow(dir.native(out)).rbegin()->second;
      kill(run.pid(), signalNumber);
      kill(run.pid(), SIGCONT);
      JoxResult x = run.wait();
      if (x.exitCode == Clean && seen == produced) {
        fs::remove_all(path(out));
        continue;
      }
      landed = true;
      EXPECT_EQ(x.exitCode, Cancelled) << x.err;
      std::map<std::string, uintmax_t> left = filesBelow(dir.native(out));
      EXPECT_EQ(read(out + "/a-first.txt"), first);
      left.erase("a-first.txt");
      for (const auto& [name, size] : left) ADD_FAILURE() << "left behind: " << name << " (" << size << " bytes)";
    }
    EXPECT_TRUE(landed) << "every run ended before the signal";
  }
}

}  // namespace
#endif  // _WIN32
