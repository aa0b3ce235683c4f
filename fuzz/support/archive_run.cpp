#include "fuzz/support/archive_run.h"

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/comment.h"
#include "archive/reader.h"
#include "fuzz/support/fuzz_keys.h"
#include "fuzz/support/scratch_dir.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

// Quiet, and answers a password question so that encrypted headers are
// decrypted (wrongly, as a rule) and walked too.
class FuzzServices : public SilentServices {
 public:
  bool askPassword(int, const char*, char* password, int) override {
    password[0] = 'x';
    password[1] = 0;
    return true;
  }
  int ntMajorVersion() override { return 6; }
};

// The engine's fatal paths (a seek to an impossible position, an allocation
// refused for an absurd size) end the process with a report and an exit code;
// here they return to the input's start instead, after closeAll ran.
std::jmp_buf fatalExit;
[[noreturn]] void backToTheInput(int32_t) { std::longjmp(fatalExit, 1); }

std::string& inputPath() {
  static std::string path;
  return path;
}

void removeInput() { std::remove(inputPath().c_str()); }

}  // namespace

void archiveRunInitialize(const char* targetName) {
  useFuzzKeyDerivation();
  inputPath() = (fuzzScratchDir() /
                 (std::string(targetName) + "_" + std::to_string(getpid()) + ".jox"))
                    .string();
  std::atexit(removeInput);
}

void runArchiveInput(const uint8_t* data, size_t size) {
  static FuzzServices silent;
  setServices(&silent);
  {
    std::ofstream out(inputPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Nothing an earlier input left may change this one: the exit code, the
  // open files and the preset password start afresh. The key cache stays:
  // it only ever returns what a derivation would.
  errorReporter().reset();
  setExitHookForTests(&backToTheInput);
  static char password[kPasswordCapacity];
  std::memset(password, 0, sizeof password);
  std::memcpy(password, "fuzz", 5);
  // Heap objects, so that they can be destroyed after a fatal exit too.
  ArchiveReader* reader = new ArchiveReader(password);
  DynArray<uint8_t>* comment = new DynArray<uint8_t>();
  if (setjmp(fatalExit) == 0) {
    if (reader->openArchive(inputPath().c_str(), nullptr)) {
      readComment(*reader, *comment);
      for (int i = 0; i < 64 && reader->isOpen(); ++i) {
        if (reader->readHeader() == 0) break;
        if (reader->currentType == EndBlock) break;
        reader->seekToNext();
      }
    }
  }
  delete comment;
  delete reader;
  // A file left registered would be closed by the next input's fatal exit.
  if (registeredFileCount() != 0) {
    std::fprintf(stderr, "%d files still registered after the input\n", registeredFileCount());
    std::abort();
  }
}
