// LZ compression: speed of each of our levels and the size they reach,
// against zlib (deflate level 9, as gzip -9) and liblzma (preset 9, as
// xz -9) on the same files. After the timings a table lists the packed
// sizes, and whether our best level beats gzip -9 on every file.
#include <lzma.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/crypto_bench_common.h"
#include "pack/stream_encoder.h"
#include "support/corpus.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sample {
  std::string name;
  Bytes data;
  // Indexed by level, so slot 0 stays unused. Zero means not measured yet, which is how
  // printSizes() finds the runs left out by a filter.
  uint64_t ours[6] = {};
  uint64_t gzip = 0, xz = 0;
};

// main() hands pointers to these elements to the registered benchmarks, so nothing may be added
// once registration has begun: growing the vector would move the samples.
std::vector<Sample>& samples() {
  static std::vector<Sample> s;
  return s;
}

// The LZ path alone: PPMd blocks are measured by their own benchmark.
uint64_t packOurs(const Bytes& data, int level) {
  CompressOptions o;
  o.level = level;
  o.ppmd.enabled = false;
  o.ppmd.automatic = false;
  // A new encoder for each call, so every iteration starts from the same state and its set-up is
  // part of the measured time.
  StreamEncoder encoder(o);
  return encoder.encodeEntry(data.data(), data.size(), false).size();
}

// Returns 0 on failure. compress2() writes a zlib stream, whose header and trailer are a few bytes
// shorter than those of a gzip file. n goes in as the capacity of the buffer and comes back as the
// packed length.
uint64_t packGzip(const Bytes& data) {
  uLongf n = compressBound(uLong(data.size()));
  Bytes out(n);
  if (compress2(out.data(), &n, data.data(), uLong(data.size()), 9) != Z_OK) return 0;
  return n;
}

// The one-call encoder needs its whole output buffer up front, hence the worst-case bound. pos is
// the write offset: it starts at 0 and ends as the packed length. Returns 0 on failure.
uint64_t packXz(const Bytes& data) {
  Bytes out(lzma_stream_buffer_bound(data.size()));
  size_t pos = 0;
  if (lzma_easy_buffer_encode(9, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), out.data(), &pos, out.size()) !=
      LZMA_OK)
    return 0;
  return pos;
}

// Packs the whole sample once per iteration and leaves the size in the sample, where printSizes()
// picks it up without packing again. Throughput counts the unpacked bytes.
void encodeOurs(benchmark::State& state, Sample* s, int level) {
  uint64_t size = 0;
  for (auto _ : state) size = packOurs(s->data, level);
  s->ours[level] = size;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->data.size()));
  state.counters["ratio"] = double(size) / double(s->data.size());
}

void encodeGzip(benchmark::State& state, Sample* s) {
  uint64_t size = 0;
  for (auto _ : state) size = packGzip(s->data);
  s->gzip = size;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->data.size()));
  state.counters["ratio"] = double(size) / double(s->data.size());
}

void encodeXz(benchmark::State& state, Sample* s) {
  uint64_t size = 0;
  for (auto _ : state) size = packXz(s->data);
  s->xz = size;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->data.size()));
  state.counters["ratio"] = double(size) / double(s->data.size());
}

// Takes the first library of at least 1 MiB and cuts it to 3 MiB: a file of 900 KiB is passed
// over, one of 2 MiB is used whole, one of 5 MiB gives its first 3 MiB.
Bytes codeSample() {
  for (const std::string& path : corpus::x86Libraries()) {
    Bytes b = corpus::readFile(path);
    if (b.size() >= (1u << 20)) {
      if (b.size() > (3u << 20)) b.resize(3u << 20);
      return b;
    }
  }
  std::printf("no i386 library on this machine: generated x86-like code instead\n");
  return corpus::x86Code(1u << 20);
}

// Joins the files end to end into one buffer, so they are packed as a single entry and not file by
// file.
Bytes folderSample() {
  Bytes all;
  for (const corpus::File& f : corpus::mixedFolder()) all.insert(all.end(), f.data.begin(), f.data.end());
  return all;
}

void printSizes() {
  std::printf("\n%-8s %10s %10s %10s %10s %10s %10s %10s %10s  %s\n", "file", "size", "ours-L1", "ours-L2", "ours-L3",
              "ours-L4", "ours-L5", "gzip-9", "xz-9", "L5 < gzip-9");
  bool all = true;
  for (Sample& s : samples()) {
    // Sizes of runs filtered out on the command line are measured here.
    for (int level = 1; level <= 5; level++) {
      if (!s.ours[level]) s.ours[level] = packOurs(s.data, level);
    }
    if (!s.gzip) s.gzip = packGzip(s.data);
    if (!s.xz) s.xz = packXz(s.data);
    bool better = s.ours[5] < s.gzip;
    // One file that fails to get smaller than gzip turns the final verdict to NO; equal sizes
    // count as a failure too.
    all = all && better;
    std::printf("%-8s %10zu", s.name.c_str(), s.data.size());
    for (int level = 1; level <= 5; level++) std::printf(" %10llu", (unsigned long long)s.ours[level]);
    std::printf(" %10llu %10llu  %s (%.1f%% of gzip-9, %.1f%% of xz-9)\n", (unsigned long long)s.gzip,
                (unsigned long long)s.xz, better ? "yes" : "NO", 100.0 * double(s.ours[5]) / double(s.gzip),
                100.0 * double(s.ours[5]) / double(s.xz));
  }
  std::printf("best level smaller than gzip -9 on every file: %s\n", all ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
  auto add = [](const char* name, Bytes data) {
    Sample s;
    s.name = name;
    s.data = std::move(data);
    samples().push_back(std::move(s));
  };
  bool fromMachine = true;
  add("text", corpus::englishText(256u << 10, &fromMachine));
  if (!fromMachine) std::printf("no licence texts on this machine: generated text instead\n");
  add("code", codeSample());
  // 800 x 600 pixels of 3 bytes make about 1.44 MB, and 100000 records of 12 bytes 1.2 MB: smaller
  // than the decoding samples, since each one is packed by seven encoders.
  add("bitmap", corpus::bmp24(800, 600, 1));
  add("audio", corpus::wav16(2, 441000, 2));
  add("table", corpus::recordTable(100000, 3));
  add("folder", folderSample());
  // Runs only after the last add(), because &s must stay valid until the benchmarks have finished.
  for (Sample& s : samples()) {
    for (int level = 1; level <= 5; level++) {
      std::string name = "LzEncode/ours-L" + std::to_string(level) + "/" + s.name;
      benchmark::RegisterBenchmark(name.c_str(), encodeOurs, &s, level)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("LzEncode/zlib-9/" + s.name).c_str(), encodeGzip, &s)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LzEncode/xz-9/" + s.name).c_str(), encodeXz, &s)->Unit(benchmark::kMillisecond);
  }
  // Listing the benchmarks measures nothing; only real runs print sizes.
  bool listing = false;
  // A prefix test, so the flag is also found when a value follows it after an equals sign.
  for (int i = 1; i < argc; i++) listing = listing || std::string(argv[i]).rfind("--benchmark_list_tests", 0) == 0;
  int rc = crypto_bench::runWithRatios(argc, argv);
  // The table can take long, as it packs whatever has no size yet, so it is left out after a
  // failed run.
  if (rc == 0 && !listing) printSizes();
  return rc;
}
