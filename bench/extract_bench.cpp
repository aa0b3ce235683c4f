// Whole-archive extraction against a plain copy: an ExtractSession
// extracting one large stored entry (reading, CRC-32, writing, times and
// attributes) versus a read/write loop copying the same bytes with a buffer
// of the same size (64 KiB) and no checks. Both read from and write to the
// same folder; the output is removed between iterations outside the timing.
// The ratio table at the end gives ours/peer (target: 0.8x or better).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "crypto_bench_common.h"
#include "extract/options.h"
#include "extract/session.h"
#include "pack/archive_builder.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "platform/strings.h"

namespace fs = std::filesystem;

namespace {

// Counts errors and replaces whatever it is asked about.
class QuietServices : public SilentServices {
 public:
  void vreportError(const char*, const char*, va_list) override { ++errors; }
  void vlogError(const char*, va_list) override { ++errors; }
  void askOverwrite(char* answer, char*, uint32_t, int64_t) override { *answer = 'Y'; }
  int errors = 0;
};

std::string enginePath(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// One folder per size: the data file and its stored archive.
struct Fixture {
  fs::path folder;
  fs::path data;
  fs::path archive;
  size_t size = 0;
};

const Fixture& fixture(size_t mebibytes) {
  static std::map<size_t, Fixture> made;
  auto found = made.find(mebibytes);
  if (found != made.end()) return found->second;
  Fixture f;
  f.size = mebibytes << 20;
  f.folder = fs::temp_directory_path() / ("extract_bench_" + std::to_string(mebibytes));
  fs::remove_all(f.folder);
  fs::create_directories(f.folder / "in");
  f.data = f.folder / "in" / "payload.bin";
  {
    std::vector<unsigned char> bytes = crypto_bench::benchData(f.size);
    std::FILE* out = std::fopen(f.data.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  f.archive = f.folder / "payload.jox";
  ArchiveBuildOptions options;
  options.level = 0;
  BuildResult result;
  std::vector<BuildInput> inputs = {{enginePath(f.folder / "in") + "\\", u""}};
  if (!buildArchive(inputs, options, enginePath(f.archive).c_str(), result))
    std::fprintf(stderr, "extract_bench: %s\n", result.error.c_str());
  return made.emplace(mebibytes, f).first->second;
}

void BM_ExtractOurs(benchmark::State& state) {
  const Fixture& f = fixture(size_t(state.range(0)));
  QuietServices quiet;
  setServices(&quiet);
  const fs::path out = f.folder / "out";
  const std::string dest = enginePath(out) + "\\";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    errorReporter().reset();
    state.ResumeTiming();
    ExtractOptions options;
    options.command[0] = 'X';
    options.archiveNames.addName(enginePath(f.archive).c_str());
    options.fileMasks.addName("*");
    copyTerminated(options.destPath, dest.c_str(), int(sizeof options.destPath));
    ExtractSession session;
    session.run(options);
    if (session.extractedCount != 1 || errorReporter().exitCode != Clean) state.SkipWithError("extraction failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
  setServices(nullptr);
}

void BM_ExtractCopyLoop(benchmark::State& state) {
  const Fixture& f = fixture(size_t(state.range(0)));
  const fs::path out = f.folder / "out";
  std::vector<char> buffer(65536);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    std::FILE* in = std::fopen(f.data.c_str(), "rb");
    std::FILE* copy = std::fopen((out / "payload.bin").c_str(), "wb");
    if (!in || !copy) {
      state.SkipWithError("cannot open");
      break;
    }
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::setvbuf(copy, nullptr, _IONBF, 0);
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) std::fwrite(buffer.data(), 1, n, copy);
    std::fclose(in);
    std::fclose(copy);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}

}  // namespace

BENCHMARK(BM_ExtractOurs)->Name("Extract/ours")->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractCopyLoop)->Name("Extract/copy-loop")->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return crypto_bench::runWithRatios(argc, argv); }
