// PPM blocks: decoding throughput of our decoder (the whole LZ decoder path
// of a PPM entry) against bzip2 and liblzma decompression of the same text,
// each packed by its own compressor, and the packed sizes against xz -9 and
// bzip2 -9. Throughput counts decoded bytes.
#include <bzlib.h>
#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "bench/crypto_bench_common.h"
#include "pack/bit_writer.h"
#include "pack/ppmd_encoder.h"
#include "support/corpus.h"
#include "support/counting_unpack_io.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_io.h"

namespace {

using Bytes = std::vector<uint8_t>;

// English prose without repetition: the licence texts, then the editor's
// help files when the machine has them, up to 4 MiB.
Bytes englishCorpus() {
  Bytes all;
  for (const char* name : {"GPL-3", "LGPL-2.1", "Apache-2.0", "Artistic", "GFDL-1.3", "MPL-2.0", "GPL-2"}) {
    Bytes b = corpus::readFile(std::string("/usr/share/common-licenses/") + name);
    all.insert(all.end(), b.begin(), b.end());
  }
  const char* docs = "/usr/share/vim/vim90/doc";
  if (DIR* d = opendir(docs)) {
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n);
    }
    closedir(d);
    // readdir() gives names in no fixed order. As the size cap decides which files get in, sorting
    // keeps the sample the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      // Tested before a file is added, so the last one may go past 4 MiB; the resize below cuts
      // off the excess.
      if (all.size() >= (4u << 20)) break;
      Bytes b = corpus::readFile(std::string(docs) + "/" + n);
      all.insert(all.end(), b.begin(), b.end());
    }
  }
  if (all.size() > (4u << 20)) all.resize(4u << 20);
  return all;
}

struct Setting {
  const char* name;
  int order;
  int memoryMiB;
};
// The position in this table is also the index into Sample::ours. The names appear both in the
// benchmark names and in the size table.
constexpr Setting kSettings[] = {{"ours-o4-16m", 4, 16}, {"ours-o6-16m", 6, 16}, {"ours-o8-64m", 8, 64}};

struct Sample {
  std::string name;
  Bytes data;
  std::vector<Bytes> ours;  // one per setting
  Bytes bzip2;
  Bytes xz;
};

// Writes the sample as one PPM block into a bit writer and returns the finished bytes, or an empty
// vector when the encoder reports failure. The flag is read after endEntry(), so a failure while
// ending the entry counts as well.
Bytes packOurs(const Bytes& data, const Setting& s) {
  BitWriter w;
  PpmBlockEncoder enc;
  enc.beginBlock(w, {s.order, s.memoryMiB, true, -1});
  enc.encodeBytes(data.data(), data.size());
  enc.endEntry();
  return enc.failed() ? Bytes() : w.finish();
}

Bytes packBzip2(const Bytes& data) {
  // One percent plus 600 bytes on top of the input is the room bzip2 asks for so that
  // incompressible data still fits: 4194304 bytes give 4194304 + 41943 + 600 = 4236847.
  unsigned int n = unsigned(data.size() + data.size() / 100 + 600);
  Bytes out(n);
  // The casts are needed because the bzip2 interface takes plain char pointers, even for the
  // source it only reads.
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                               const_cast<char*>(reinterpret_cast<const char*>(data.data())), unsigned(data.size()), 9,
                               0, 0) != BZ_OK)
    return {};
  out.resize(n);
  return out;
}

Bytes packXz(const Bytes& data) {
  Bytes out(lzma_stream_buffer_bound(data.size()));
  size_t n = 0;
  if (lzma_easy_buffer_encode(9, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), out.data(), &n, out.size()) !=
      LZMA_OK)
    return {};
  out.resize(n);
  return out;
}

// The decoder and its window are set up once, outside the timing, and serve all iterations. Within
// the loop the input is restarted and the expected size set again before each decode, and the
// count of written bytes is compared with the size of a single decode.
void decodeOurs(benchmark::State& state, const Sample* s, size_t setting) {
  const Bytes& packed = s->ours[setting];
  CountingUnpackIo io;
  LzDecoder decoder(io);
  decoder.initWindow();
  for (auto _ : state) {
    io.restart(packed);
    decoder.expectedSize = s->data.size();
    decoder.decode(29, false);
    if (io.written != s->data.size()) state.SkipWithError("decoded size differs");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->data.size()));
  state.counters["ratio"] = double(packed.size()) / double(s->data.size());
}

void decodeBzip2(benchmark::State& state, const Sample* s) {
  Bytes out(s->data.size());
  for (auto _ : state) {
    // In and out value: the capacity before the call, the decoded length after it. It has to be
    // set again in every iteration.
    unsigned int n = unsigned(out.size());
    if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &n,
                                   const_cast<char*>(reinterpret_cast<const char*>(s->bzip2.data())),
                                   unsigned(s->bzip2.size()), 0, 0) != BZ_OK ||
        n != out.size())
      state.SkipWithError("bzip2 failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->data.size()));
  state.counters["ratio"] = double(s->bzip2.size()) / double(s->data.size());
}

void decodeXz(benchmark::State& state, const Sample* s) {
  Bytes out(s->data.size());
  for (auto _ : state) {
    // The largest value switches off liblzma's memory limit. The positions start from 0 in each
    // iteration, since the call advances them. With flags of 0 the CRC-32 stored by packXz() is
    // verified too, so its cost is part of the timing.
    uint64_t limit = UINT64_MAX;
    size_t inPos = 0, outPos = 0;
    if (lzma_stream_buffer_decode(&limit, 0, nullptr, s->xz.data(), &inPos, s->xz.size(), out.data(), &outPos,
                                  out.size()) != LZMA_OK ||
        outPos != out.size())
      state.SkipWithError("xz failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->data.size()));
  state.counters["ratio"] = double(s->xz.size()) / double(s->data.size());
}

// Built on first use, so that listing the benchmarks costs nothing.
const Sample* sample() {
  static Sample s;
  static bool built = false;
  if (!built) {
    built = true;
    s.name = "english";
    s.data = englishCorpus();
    if (!s.data.empty()) {
      for (const Setting& setting : kSettings) s.ours.push_back(packOurs(s.data, setting));
      s.bzip2 = packBzip2(s.data);
      s.xz = packXz(s.data);
    }
  }
  return s.data.empty() ? nullptr : &s;
}

void printSizes(const Sample& s) {
  auto row = [&s](const char* who, size_t size) {
    // Bits per byte is packed bits over original bytes: 1000000 bytes packed to 250000 show as
    // 2.000. The last column is relative to s.xz, so the xz row itself reads 100.0%.
    std::printf("  %-14s %10zu bytes  %.3f bits/byte  %5.1f%% of xz -9\n", who, size,
                8.0 * double(size) / double(s.data.size()), 100.0 * double(size) / double(s.xz.size()));
  };
  std::printf("\n%s text: %zu bytes\n", s.name.c_str(), s.data.size());
  row("xz -9", s.xz.size());
  row("bzip2 -9", s.bzip2.size());
  for (size_t i = 0; i < s.ours.size(); i++) row(kSettings[i].name, s.ours[i].size());
}

// Fetches the shared sample and passes it to run. The first call builds and packs it, which stays
// out of the timing because the clock starts only at the loop inside run.
template <class Run>
void withSample(benchmark::State& state, Run run) {
  const Sample* s = sample();
  if (!s) {
    state.SkipWithError("no English text on this machine");
    // After SkipWithError() this loop makes no iterations; it only takes the state through its
    // normal start and finish.
    for (auto _ : state) {
    }
    return;
  }
  run(*s);
}

}  // namespace

int main(int argc, char** argv) {
  for (size_t i = 0; i < std::size(kSettings); i++) {
    benchmark::RegisterBenchmark((std::string("PpmDecode/") + kSettings[i].name + "/english").c_str(),
                                 [i](benchmark::State& st) { withSample(st, [&](const Sample& s) { decodeOurs(st, &s, i); }); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("PpmDecode/bzip2/english", [](benchmark::State& st) {
    withSample(st, [&](const Sample& s) { decodeBzip2(st, &s); });
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PpmDecode/xz/english", [](benchmark::State& st) {
    withSample(st, [&](const Sample& s) { decodeXz(st, &s); });
  })->Unit(benchmark::kMillisecond);
  // Listing the benchmarks builds no sample (the runner takes its flags out
  // of argv, so look before it runs).
  bool listing = false;
  for (int i = 1; i < argc; i++) listing = listing || std::string(argv[i]).rfind("--benchmark_list_tests", 0) == 0;
  int rc = crypto_bench::runWithRatios(argc, argv);
  if (!listing) {
    // When a filter left out every benchmark, this call is the one that builds the sample, so the
    // sizes are printed even then.
    if (const Sample* s = sample()) printSizes(*s);
  }
  return rc;
}
