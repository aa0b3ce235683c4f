// Runs the jox commands on arbitrary arguments: the option parser, the
// common options (help, code pages), each command's own options and values
// (levels, sizes, filters, PPM settings, overwrite modes, masks, passwords,
// destinations) and what the command then does with them, in a workspace of
// this process that holds a small archive, an input file and a folder.
//
// Input: the first byte picks the command; the rest, split at zero bytes,
// are its arguments. Separators become "_" and ".." becomes "._", so that
// every name the arguments hold stays inside the workspace; the workspace is
// made afresh before every input, so no input sees what an earlier one left.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "archive/writer.h"
#include "support/test_writer.h"
#include "cli/commands.h"
#include "cli/console_services.h"
#include "crypto/crc32.h"
#include "fuzz/support/fuzz_keys.h"
#include "fuzz/support/scratch_dir.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "support/fake_module.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct Command {
  const char* name;
  int (*run)(std::span<const std::string>, ConsoleServices&);
};
const Command kCommands[] = {
    {"pack", runPack}, {"sfx", runSfx}, {"list", runList}, {"test", runTest}, {"extract", runExtract},
    {"comment", runComment},
};
constexpr size_t kMaxArgs = 32;

struct Fixture {
  std::string name;
  Bytes bytes;
};

Bytes textBytes(const char* text) { return Bytes(text, text + std::strlen(text)); }
// A file jox sfx takes for its module, so that sfx runs go past the check.
Bytes moduleBytes() {
  const std::string image = fakeModuleImage();
  return Bytes(image.begin(), image.end());
}

// a.jox: a comment, a folder, a stored file and an encrypted one (password
// "fuzz"); e.jox: the comment and the encrypted file, with encrypted headers.
Bytes archiveBytes(bool encryptHeaders) {
  MemoryVolumeSink sink;
  TestWriterOptions o;
  o.saltSeed = 0x5EED;
  o.password = "fuzz";
  o.encryptHeaders = encryptHeaders;
  TestWriter w(sink, o);
  if (!w.begin()) return {};
  const Bytes comment = textBytes("Title=fuzz\r\nSetup=in.txt\r\n");
  if (!w.addComment(comment.data(), comment.size(), false, nullptr, 0, 0x30, encryptHeaders)) return {};
  struct Item {
    const char* name;
    const char* data;
    bool folder;
    bool encrypt;
  } items[] = {{"d", "", true, false}, {"d\\in.txt", "hello\n", false, false}, {"s.txt", "secret\n", false, true}};
  for (const Item& item : items) {
    // Each encrypted header costs a key derivation: e.jox has one file.
    if (encryptHeaders && item.folder) continue;
    if (encryptHeaders && !item.encrypt) continue;
    const Bytes data = textBytes(item.data);
    TestEntry e;
    e.name = item.name;
    e.directory = item.folder;
    e.attributes = item.folder ? 0x10 : 0x20;
    e.unpVersion = item.folder ? 20 : 29;
    e.unpSize = data.size();
    e.fileCrc = crc32Of(data.data(), data.size());
    e.dosTime = 0x3ACF6474;
    e.encrypt = item.encrypt;
    if (!w.addEntry(e, data.data(), data.size())) return {};
  }
  if (!w.finish() || sink.volumes.size() != 1) return {};
  return sink.volumes[0];
}

struct Workspace {
  fs::path root;
  std::vector<Fixture> files;
  int home = -1;  // the folder the process ran in
};

Workspace& workspace() {
  static Workspace w = [] {
    Workspace made;
    made.root = fuzzScratchDir() / ("args_fuzz_" + std::to_string(getpid()));
    made.files = {
        {"a.jox", archiveBytes(false)},
        {"e.jox", archiveBytes(true)},
        {"in.txt", textBytes("some text to pack, some text to pack\n")},
        {"dir\\x.txt", textBytes("in a folder\n")},
        {"script.txt", textBytes("Title=Fuzz\r\nSetup=in.txt\r\n")},
        {"msg.txt", textBytes("***messages***\r\n")},
        {"m.exe", moduleBytes()},
    };
    made.home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return made;
  }();
  return w;
}

void removeWorkspace() {
  std::error_code ec;
  fs::remove_all(workspace().root, ec);
}

// The workspace as every input finds it.
void resetWorkspace(const Workspace& w) {
  std::error_code ec;
  fs::remove_all(w.root, ec);
  fs::create_directories(w.root / "dir", ec);
  for (const Fixture& f : w.files) {
    std::string name = f.name;
    for (char& c : name)
      if (c == '\\') c = '/';
    std::ofstream out(w.root / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
  }
}

std::string contained(std::string arg) {
  for (char& c : arg)
    if (c == '/' || c == '\\') c = '_';
  for (size_t at; (at = arg.find("..")) != std::string::npos;) arg[at + 1] = '_';
  return arg;
}

std::jmp_buf fatalExit;
[[noreturn]] void backToTheInput(int32_t) { std::longjmp(fatalExit, 1); }

// jox's own services, but a fatal exit always comes back to the input: jox
// ends the process itself with the code of a missing password, which would
// end the fuzzing run.
class FuzzConsole : public ConsoleServices {
 public:
  void fatalExitHook() override {
    passwordMissing = false;
    ConsoleServices::fatalExitHook();
  }
};

// Runs in its own frame, so that a fatal exit's longjmp leaves nothing of
// the caller's half-done.
void runCommand(const Command& command, const std::vector<std::string>& args) {
  ConsoleServices* console = new FuzzConsole;
  setServices(console);
  if (setjmp(fatalExit) == 0) command.run(std::span<const std::string>(args), *console);
  setServices(nullptr);
  delete console;
}

}  // namespace

// The sanitizer defaults of the other targets (cmake/sanitizer_defaults.cpp)
// without the leak check: the engine's fatal exits end a jox process, and
// here they come back by a longjmp past the commands' frames, whose objects
// a real process never frees either; what stays allocated then is no leak.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=1:"
         "check_initialization_order=1:strict_init_order=1";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // What the commands print is no part of the result: stdout and stderr of
  // the commands go to /dev/null, libFuzzer's reports still reach stderr.
  static std::vector<char*> args(*argv, *argv + *argc);
  static char closeFds[] = "-close_fd_mask=3";
  args.push_back(closeFds);
  // No leak check per input either (see __asan_default_options).
  static char noLeaks[] = "-detect_leaks=0";
  args.push_back(noLeaks);
  args.push_back(nullptr);
  *argc = int(args.size()) - 1;
  *argv = args.data();
  // Nothing from the environment: no password, code page or module.
  unsetenv("JOX_PASSWORD");
  unsetenv("JOX_ANSI_CP");
  unsetenv("JOX_OEM_CP");
  // Before the workspace's archives are written with it.
  useFuzzKeyDerivation();
  workspace();
  setenv("JOX_SFX_MODULE", (workspace().root / "m.exe").c_str(), 1);
  std::atexit(removeWorkspace);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Command& command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 1; i <= size && args.size() < kMaxArgs; ++i) {
    if (i == size || data[i] == 0) {
      args.push_back(contained(current));
      current.clear();
    } else {
      current += char(data[i]);
    }
  }

  Workspace& w = workspace();
  resetWorkspace(w);
  // The state a fresh jox process starts with.
  setCodePages(936, 936);
  initLeadByteTable();
  errorReporter().reset();
  setExitHookForTests(&backToTheInput);
  // extract and test take over the interrupt keys; libFuzzer's own handlers
  // come back after the command.
  struct sigaction oldInt {}, oldTerm {};
  sigaction(SIGINT, nullptr, &oldInt);
  sigaction(SIGTERM, nullptr, &oldTerm);

  if (chdir(w.root.c_str()) == 0) {
    runCommand(command, args);
    if (fchdir(w.home) != 0) std::abort();
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  return 0;
}
