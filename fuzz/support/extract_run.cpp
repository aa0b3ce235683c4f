#include "fuzz/support/extract_run.h"

#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "extract/options.h"
#include "extract/session.h"
#include "fuzz/support/decoder_reset.h"
#include "fuzz/support/fuzz_keys.h"
#include "fuzz/support/header_walk.h"
#include "fuzz/support/scratch_dir.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/services.h"
#include "platform/string_table.h"
#include "platform/strings.h"
#include "unpack/lz_decoder.h"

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
    made.root = fuzzScratchDir() / ("extract_fuzz_" + tag);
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
  // One session (and its decoder) serves every input; after a fatal exit
  // left it in the middle of something, a fresh one takes its place.
  static ExtractSession* session = nullptr;
  if (!session) {
    session = new ExtractSession;
    resetDecoderForInput(session->decoder().core());
  }
  session->extractedCount = 0;
  if (setjmp(fatalExit) != 0) {
    delete session;
    session = nullptr;
  } else {
    session->run(*options);
    // What a new session starts with: no password typed for an earlier
    // input (its questions are asked again) and a decoder as new; here
    // rather than before the next input, so that what this one allocated
    // is freed within it.
    session->forgetPassword();
    resetDecoderForInput(session->decoder().core());
  }
  delete options;
}

}  // namespace

bool sliceExtractInput(const uint8_t* data, size_t size, ExtractLayout& layout) {
  layout.volumes.clear();
  if (size < 1) return false;
  layout.control = data[0];
  size_t at = 1;
  // The volumes' lengths.
  std::vector<size_t> lengths;
  if (layout.control & 0x20) {
    if (at >= size) return false;
    const size_t count = 1 + data[at] % 16;
    at++;
    for (size_t i = 0; i + 1 < count && size - at >= 2; ++i) {
      lengths.push_back(size_t(data[at] | data[at + 1] << 8));
      at += 2;
    }
  }
  for (size_t i = 0; i <= lengths.size(); ++i) {
    const size_t n = i < lengths.size() ? std::min(lengths[i], size - at) : size - at;
    layout.volumes.push_back({at, n});
    at += n;
  }
  return true;
}

void fixExtractInputCrcs(uint8_t* data, size_t size) {
  ExtractLayout layout;
  if (!sliceExtractInput(data, size, layout)) return;
  for (const auto& [offset, length] : layout.volumes) fixHeaderCrcs(data + offset, length);
}

void extractRunInitialize() {
  useFuzzKeyDerivation();
  workspace();
  std::atexit(removeWorkspace);
}

void runExtractInput(const uint8_t* data, size_t size) {
  ExtractLayout layout;
  if (!sliceExtractInput(data, size, layout)) return;
  const uint8_t control = layout.control;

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
  for (size_t i = 0; i < layout.volumes.size(); ++i) {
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
      out.write(reinterpret_cast<const char*>(data + layout.volumes[i].first),
                std::streamsize(layout.volumes[i].second));
    }
    volumes.push_back(std::move(v));
  }

  // Nothing an earlier input left may change this one: the exit code and
  // the password start afresh, no file stays registered (the session and
  // its decoder are reused, and reset after every input).
  errorReporter().reset();
  static char password[kPasswordCapacity];
  std::memset(password, 0, sizeof password);
  std::memcpy(password, "fuzz", 5);
  listHeaders(password);
  errorReporter().reset();
  extract(password, control);
  checkNothingBeside(w);
  if (registeredFileCount() != 0) {
    std::fprintf(stderr, "%d files still registered after the input\n", registeredFileCount());
    std::abort();
  }
}
