// Takes arbitrary bytes as an archive: opens it, lists its headers (a
// bounded number) and extracts it into a fresh folder with the scripted
// services, which answer every question (a password, "replace"). Nothing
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
#include "platform/strings.h"
#include "support/scripted_services.h"

namespace fs = std::filesystem;

namespace {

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
  ExtractSession* session = new ExtractSession;
  if (setjmp(fatalExit) == 0) session->run(*options);
  delete session;
  delete options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScriptedServices* services = [] {
    auto* s = new ScriptedServices;
    s->rememberPassword = true;
    s->passwords.push_back("fuzz");
    return s;
  }();
  setServices(services);
  services->lines.clear();
  services->overwriteQuestions.clear();
  services->overwriteAnswers.clear();
  services->overwriteAnswers.push_back({'Y', ""});
  services->passwordQuestions.clear();
  services->volumeQuestions.clear();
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
