// Opens arbitrary bytes as an archive file, walks its headers (a bounded
// number of them) and reads its comment, with a header password preset so
// that no question is asked. The reader must reject or report whatever it
// meets without touching memory outside its buffers.
#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/comment.h"
#include "archive/reader.h"
#include "platform/errors.h"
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

const std::string& inputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("archive_fuzz_" + std::to_string(getpid()) + ".jox")).string();
  return path;
}

void removeInput() { std::remove(inputPath().c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  inputPath();
  std::atexit(removeInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzServices silent;
  setServices(&silent);
  {
    std::ofstream out(inputPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  errorReporter().reset();
  setExitHookForTests(&backToTheInput);
  static char password[kPasswordCapacity];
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
  return 0;
}
