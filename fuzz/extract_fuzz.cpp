// Takes arbitrary bytes as an archive, or as a set of volumes: opens it,
// lists its headers (a bounded number) and extracts or tests it into a fresh
// folder. Nothing may be created beside that folder, and the engine must
// reject or report whatever it meets without touching memory outside its
// buffers.
//
// Input: a control byte, then (bit 5) a volume count byte (1 + its value
// modulo 16 volumes) and the lengths
// of all volumes but the last (16-bit little-endian), then the bytes of the
// volumes one after the other. Control bits:
//   0     test instead of extract
//   1..2  the password: 0 answered "fuzz", 1 answered "wrong", 2 every
//         question refused, 3 given beforehand ("fuzz") and answered "fuzz"
//   3     masks "*.txt" and "in\sub\*" instead of "*"
//   4     "keep" instead of "replace" when a file exists
//   5     a set of volumes (else one file)
//   6     the volumes' names hold characters beyond ASCII (UTF-16 and ANSI
//         forms differ)
//   7     old volume names (NAME.jox, NAME.j00, ...) instead of NAME.partN.jox
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/reader.h"
#include "extract/options.h"
#include "extract/session.h"
#include "platform/encoding.h"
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
  void askOverwrite(char* answer, char*, uint32_t, int64_t) override { *answer = keep ? 'N' : 'Y'; }
  bool askPassword(int, const char*, char* password, int capacity) override {
    if (passwordMode == 2) return false;
    copyTerminated(password, passwordMode == 1 ? "wrong" : "fuzz", capacity);
    return true;
  }
  bool askNextVolume(char*) override { return volumeTries-- > 0; }
  int askRetry(const char*, const char*) override { return 0; }
  int ntMajorVersion() override { return 6; }
  int cancelState() override { return 0; }
  int volumeTries = 1;
  int passwordMode = 0;
  bool keep = false;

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
  fs::path dest;
  std::string destEngine;
  std::string asciiStem;  // "in"
  std::string wideStemAnsi;  // a name beyond ASCII in the ANSI code page
  std::u16string wideStem;
};

// Engine paths use "\" on every system.
std::string enginePath(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

Workspace& workspace() {
  static Workspace w = [] {
    Workspace made;
    // No digits in the folder's name: the volume numbers are the files'.
    std::string tag;
    for (unsigned pid = unsigned(getpid()); pid; pid /= 10) tag += char('a' + pid % 10);
    made.root = fs::temp_directory_path() / ("extract_fuzz_" + tag);
    fs::create_directories(made.root);
    made.dest = made.root / "out";
    made.destEngine = enginePath(made.dest) + "\\";
    made.asciiStem = "in";
    made.wideStem = u"\u0432\u0445\u043e\u0434";
    char ansi[64];
    made.wideStemAnsi = wideToAnsi(made.wideStem.c_str(), ansi, int(sizeof ansi)) ? ansi : "";
    return made;
  }();
  return w;
}

void removeWorkspace() {
  std::error_code ec;
  fs::remove_all(workspace().root, ec);
}

// The volumes of this input: engine names (ANSI and UTF-16) and paths.
struct VolumeFile {
  std::string ansi;
  std::u16string wide;
  fs::path path;
};
std::vector<VolumeFile> volumes;

std::string volumeSuffix(size_t index, bool oldNames) {
  if (!oldNames) return ".part" + std::to_string(index + 1) + ".jox";
  if (index == 0) return ".jox";
  char text[8];
  std::snprintf(text, sizeof text, ".j%02u", unsigned(index - 1));
  return text;
}

// Only the volumes and the destination may exist in the workspace.
void checkNothingBeside(const Workspace& w) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(w.root, ec)) {
    bool known = e.path() == w.dest;
    for (const VolumeFile& v : volumes) known = known || e.path() == v.path;
    if (!known) {
      std::fprintf(stderr, "created beside the destination: %s\n", e.path().c_str());
      std::abort();
    }
  }
}

void listHeaders(char* password) {
  ArchiveReader* reader = new ArchiveReader(password);
  if (setjmp(fatalExit) == 0) {
    if (reader->openArchive(volumes[0].ansi.c_str(), volumes[0].wide.c_str())) {
      for (int i = 0; i < 64 && reader->isOpen(); ++i) {
        if (reader->readHeader() <= 0 || reader->currentType == EndBlock) break;
        reader->seekToNext();
      }
    }
  }
  delete reader;
}

void extract(char* password, uint8_t control) {
  const Workspace& w = workspace();
  ExtractOptions* options = new ExtractOptions;
  options->command[0] = (control & 1) ? 'T' : 'X';
  options->archiveNames.addName(volumes[0].ansi.c_str(), volumes[0].wide.c_str());
  if (control & 8) {
    options->fileMasks.addName("*.txt");
    options->fileMasks.addName("in\\sub\\*");
  } else {
    options->fileMasks.addName("*");
  }
  copyTerminated(options->destPath, w.destEngine.c_str(), int(sizeof options->destPath));
  if (((control >> 1) & 3) == 3) copyTerminated(options->password, password, int(sizeof options->password));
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  workspace();
  std::atexit(removeWorkspace);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  data++;
  size--;
  // The volumes' lengths.
  std::vector<size_t> lengths;
  if (control & 0x20) {
    if (size < 1) return 0;
    size_t count = 1 + data[0] % 16;
    data++;
    size--;
    for (size_t i = 0; i + 1 < count && size >= 2; ++i) {
      size_t n = size_t(data[0] | data[1] << 8);
      data += 2;
      size -= 2;
      lengths.push_back(n);
    }
  }

  static AgreeingServices services;
  services.volumeTries = 1;
  services.passwordMode = (control >> 1) & 3;
  services.keep = control & 0x10;
  setServices(&services);
  setExitHookForTests(&backToTheInput);

  Workspace& w = workspace();
  std::error_code ec;
  for (const VolumeFile& v : volumes) fs::remove(v.path, ec);
  volumes.clear();
  fs::remove_all(w.dest, ec);
  const bool wideNames = (control & 0x40) && !w.wideStemAnsi.empty();
  const bool oldNames = control & 0x80;
  for (size_t i = 0; i <= lengths.size(); ++i) {
    size_t n = i < lengths.size() ? std::min(lengths[i], size) : size;
    const std::string suffix = volumeSuffix(i, oldNames);
    VolumeFile v;
    const std::string root = enginePath(w.root) + "\\";
    v.ansi = root + (wideNames ? w.wideStemAnsi : w.asciiStem) + suffix;
    std::u16string wideRoot(root.begin(), root.end());
    v.wide = wideRoot + (wideNames ? w.wideStem : std::u16string(w.asciiStem.begin(), w.asciiStem.end())) +
             std::u16string(suffix.begin(), suffix.end());
    // The file system's name is the UTF-8 form of the UTF-16 name.
    v.path = w.root / fs::path(v.wide.substr(root.size()));
    {
      std::ofstream out(v.path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data), std::streamsize(n));
    }
    data += n;
    size -= n;
    volumes.push_back(std::move(v));
  }

  errorReporter().reset();
  static char password[kPasswordCapacity];
  std::memcpy(password, "fuzz", 5);
  listHeaders(password);
  errorReporter().reset();
  extract(password, control);
  checkNothingBeside(w);
  return 0;
}
