// Takes arbitrary bytes as an archive: opens it, lists its headers (a
// bounded number) and extracts it into a fresh folder with services that
// answer every question as a user who agrees to everything would (the
// password "fuzz", "replace", another try at a missing volume once). Nothing
// may be created beside that folder, and the engine must reject or report
// whatever it meets without touching memory outside its buffers.
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/reader.h"
#include "extract/options.h"
#include "extract/session.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "platform/string_table.h"
#include "platform/strings.h"

namespace fs = std::filesystem;

namespace {

// The fuzz tree builds no test support, so the answers are given here.
class AgreeingServices : public EngineServices {
 public:
  // The real texts, so that every report formats its real arguments.
  const char* stringById(int id) override {
    char* text = texts_[next_++ % 8];
    if (!stringTableAnsi(id, text, int(sizeof texts_[0]))) text[0] = 0;
    return text;
  }
  void vreportError(const char*, const char* format, va_list args) override { consume(format, args); }
  void vlogError(const char* format, va_list args) override { consume(format, args); }
  void vlogMessage(const char* format, va_list args) override { consume(format, args); }
  void logText(const char*) override {}
  bool announceEntry(const char*, bool) override { return true; }
  void announceArchive(char, const char*) override {}
  void showProgress(int64_t, int64_t, int64_t, int64_t) override {}
  void handlePendingMessage() override {}
  void askOverwrite(char* answer, char*, uint32_t, int64_t) override { *answer = 'Y'; }
  bool askPassword(int, const char*, char* password, int capacity) override {
    copyTerminated(password, "fuzz", capacity);
    return true;
  }
  bool askNextVolume(char*) override { return volumeTries-- > 0; }
  int askRetry(const char*, const char*) override { return 0; }
  int ntMajorVersion() override { return 6; }
  int cancelState() override { return 0; }
  int volumeTries = 1;

 private:
  // Formats every message as the real services do, so that the arguments
  // the engine passes are read.
  void consume(const char* format, va_list args) {
    if (!format || !*format) return;
    char text[kFormatCapacity];
    vformatText(text, format, args);
  }
  char texts_[8][1024];
  unsigned next_ = 0;
};

// The engine's fatal paths (an impossible seek, a refused allocation) end
// the process; here they come back to the input's start, after closeAll
// ran. Everything the engine holds is owned by the heap objects below, so
// nothing is lost when the stack is left this way.
std::jmp_buf fatalExit;
[[noreturn]] void backToTheInput(int32_t) { std::longjmp(fatalExit, 1); }

struct Workspace {
  fs::path root;
  fs::path input;
  fs::path dest;
  std::string inputEngine;
  std::string destEngine;
};

// Engine paths use "\" on every system.
std::string enginePath(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

const Workspace& workspace() {
  static const Workspace w = [] {
    Workspace made;
    made.root = fs::temp_directory_path() / ("extract_fuzz_" + std::to_string(getpid()));
    fs::create_directories(made.root);
    made.input = made.root / "input.jox";
    made.dest = made.root / "out";
    made.inputEngine = enginePath(made.input);
    made.destEngine = enginePath(made.dest) + "\\";
    return made;
  }();
  return w;
}

// Only the input and the destination may exist in the workspace.
void checkNothingBeside(const Workspace& w) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(w.root, ec)) {
    if (e.path() != w.input && e.path() != w.dest) {
      std::fprintf(stderr, "created beside the destination: %s\n", e.path().c_str());
      std::abort();
    }
  }
}

void listHeaders(char* password) {
  ArchiveReader* reader = new ArchiveReader(password);
  if (setjmp(fatalExit) == 0) {
    if (reader->openArchive(workspace().inputEngine.c_str(), nullptr)) {
      for (int i = 0; i < 64 && reader->isOpen(); ++i) {
        if (reader->readHeader() <= 0 || reader->currentType == EndBlock) break;
        reader->seekToNext();
      }
    }
  }
  delete reader;
}

void extract(char* password) {
  const Workspace& w = workspace();
  ExtractOptions* options = new ExtractOptions;
  options->command[0] = 'X';
  options->archiveNames.addName(w.inputEngine.c_str());
  options->fileMasks.addName("*");
  copyTerminated(options->destPath, w.destEngine.c_str(), int(sizeof options->destPath));
  copyTerminated(options->password, password, int(sizeof options->password));
  options->mtimeMode = options->ctimeMode = options->atimeMode = 4;
  options->restoreSecurity = true;
  // One session (and its 4 MiB window) serves every input; after a fatal
  // exit left it in the middle of something, a fresh one takes its place.
  static ExtractSession* session = nullptr;
  if (!session) session = new ExtractSession;
  session->extractedCount = 0;
  if (setjmp(fatalExit) != 0) {
    delete session;
    session = nullptr;
  } else {
    session->run(*options);
  }
  delete options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AgreeingServices services;
  services.volumeTries = 1;
  setServices(&services);
  setExitHookForTests(&backToTheInput);

  const Workspace& w = workspace();
  std::error_code ec;
  fs::remove_all(w.dest, ec);
  {
    std::ofstream out(w.input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  errorReporter().reset();
  static char password[kPasswordCapacity];
  std::memcpy(password, "fuzz", 5);
  listHeaders(password);
  errorReporter().reset();
  extract(password);
  checkNothingBeside(w);
  return 0;
}
