// LZ decoding throughput of our decoder against zlib's inflate on the same
// files, each packed by its own compressor (ours at the default level, zlib
// at level 9). Throughput counts decoded bytes; "ratio" is packed / original.
// The filtered kinds (code, bitmap, audio, table) decode through our own
// filter programs, which the decoder runs natively.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "bench/crypto_bench_common.h"
#include "pack/stream_encoder.h"
#include "support/corpus.h"
#include "support/counting_unpack_io.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_io.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text: manual pages of the system (distinct texts, no repeats) up to 4 MiB,
// or the licence texts when there are no manual pages.
Bytes textCorpus() {
  Bytes all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/man/man1", ec)) {
    if (all.size() >= (4u << 20)) break;
    if (entry.path().extension() != ".gz") continue;
    gzFile f = gzopen(entry.path().c_str(), "rb");
    if (!f) continue;
    uint8_t buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof(buf))) > 0) all.insert(all.end(), buf, buf + n);
    gzclose(f);
  }
  if (all.size() < (1u << 20)) {
    for (const char* name : {"GPL-3", "LGPL-2.1", "Apache-2.0", "Artistic", "GFDL-1.3", "MPL-2.0", "GPL-2"}) {
      Bytes b = corpus::readFile(std::string("/usr/share/common-licenses/") + name);
      all.insert(all.end(), b.begin(), b.end());
    }
  }
  return all;
}

// Machine code: the first program found, capped at 8 MiB.
Bytes codeCorpus() {
  for (const char* path : {"/usr/lib/i386-linux-gnu/wine/i386-windows/shell32.dll", "/usr/bin/cmake", "/usr/bin/gdb",
                           "/usr/lib/x86_64-linux-gnu/libstdc++.so.6"}) {
    Bytes b = corpus::readFile(path);
    if (b.size() > (1u << 20)) {
      if (b.size() > (8u << 20)) b.resize(8u << 20);
      return b;
    }
  }
  return {};
}

// Packed on first use, so that listing the benchmarks stays quick.
struct Sample {
  std::string name;
  Bytes data;
  FilterMode filters = FilterMode::Auto;
  Bytes ours;
  Bytes zlib;
  void pack() {
    if (!ours.empty()) return;
    CompressOptions options;
    options.filters = filters;
    StreamEncoder encoder{options};
    ours = encoder.encodeEntry(data.data(), data.size(), false);
    uLongf bound = compressBound(uLong(data.size()));
    zlib.resize(bound);
    compress2(zlib.data(), &bound, data.data(), uLong(data.size()), 9);
    zlib.resize(bound);
  }
};

std::vector<Sample>& samples() {
  static std::vector<Sample> s;
  return s;
}

void decodeOurs(benchmark::State& state, Sample* s) {
  s->pack();
  CountingUnpackIo io;
  LzDecoder decoder(io);
  decoder.initWindow();
  for (auto _ : state) {
    io.restart(s->ours);
    decoder.expectedSize = s->data.size();
    decoder.decode(29, false);
    if (io.written != s->data.size()) state.SkipWithError("decoded size differs");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->data.size()));
  state.counters["ratio"] = double(s->ours.size()) / double(s->data.size());
}

void inflateZlib(benchmark::State& state, Sample* s) {
  s->pack();
  Bytes out(s->data.size());
  for (auto _ : state) {
    uLongf n = uLongf(out.size());
    if (uncompress(out.data(), &n, s->zlib.data(), uLong(s->zlib.size())) != Z_OK || n != out.size())
      state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->data.size()));
  state.counters["ratio"] = double(s->zlib.size()) / double(s->data.size());
}

}  // namespace

int main(int argc, char** argv) {
  auto add = [](const char* name, Bytes data, FilterMode filters = FilterMode::Auto) {
    if (data.empty()) {
      std::printf("no %s sample on this machine\n", name);
      return;
    }
    Sample s;
    s.name = name;
    s.data = std::move(data);
    s.filters = filters;
    samples().push_back(std::move(s));
  };
  add("text", textCorpus());
  Bytes code = codeCorpus();
  add("code", code);
  // The same code without the x86 filter, whose program runs in the filter
  // machine instruction by instruction: LZ decoding alone.
  add("code-unfiltered", code, FilterMode::None);
  // Generated content of the kinds the other filters are chosen for, about
  // 4 MB each: a 24-bit bitmap (edge prediction), 16-bit stereo PCM (audio
  // prediction), a table of 12-byte records (byte-channel delta).
  add("bitmap", corpus::bmp24(1400, 1000, 1));
  add("audio", corpus::wav16(2, 1000000, 2));
  add("table", corpus::recordTable(350000, 3));
  for (Sample& s : samples()) {
    benchmark::RegisterBenchmark(("LzDecode/ours/" + s.name).c_str(), decodeOurs, &s)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LzDecode/zlib/" + s.name).c_str(), inflateZlib, &s)->Unit(benchmark::kMillisecond);
  }
  return crypto_bench::runWithRatios(argc, argv);
}
