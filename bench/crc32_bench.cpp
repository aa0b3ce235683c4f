// CRC-32 throughput against zlib's crc32 on the same buffers.
#include <zlib.h>

#include "bench/crypto_bench_common.h"
#include "crypto/cpu_features.h"
#include "crypto/crc32.h"
#include "crypto/crc32_internal.h"

namespace {

void oursCrc(benchmark::State& state) {
  auto data = crypto_bench::benchData(size_t(state.range(0)));
  // Our running value is not complemented, so it starts with all bits set. Feeding each result
  // into the next pass makes every pass depend on the one before.
  uint32_t crc = 0xFFFFFFFFu;
  for (auto _ : state) {
    crc = crc32Update(crc, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The table path alone, as on processors without carry-less multiply.
void slicedCrc(benchmark::State& state) {
  auto data = crypto_bench::benchData(size_t(state.range(0)));
  uint32_t crc = 0xFFFFFFFFu;
  for (auto _ : state) {
    crc = crypto_detail::crc32UpdateSliced(crc, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void zlibCrc(benchmark::State& state) {
  auto data = crypto_bench::benchData(size_t(state.range(0)));
  // zlib complements the value on entry and exit itself, so it starts from 0 rather than all ones.
  uLong crc = 0;
  for (auto _ : state) {
    crc = crc32(crc, data.data(), uInt(data.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

int main(int argc, char** argv) {
  for (int64_t size : {16, 256, 4096, 65536, 1 << 20}) {
    // The names decide the pairing: "Crc32/ours/4096" splits into key "Crc32/4096" and
    // implementation "ours", which is then compared with "zlib" under the same key.
    benchmark::RegisterBenchmark("Crc32/ours", oursCrc)->Arg(size);
    benchmark::RegisterBenchmark("Crc32/ours-slicing8", slicedCrc)->Arg(size);
    benchmark::RegisterBenchmark("Crc32/zlib", zlibCrc)->Arg(size);
  }
  std::printf("carry-less multiply: %s\n", cpuFeatures().carrylessMultiply ? "yes" : "no");
  // Runs what has been registered, so the loop above has to come first.
  return crypto_bench::runWithRatios(argc, argv);
}
