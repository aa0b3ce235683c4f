// SHA-1 throughput and the key derivation against OpenSSL's SHA-1.
//
// The derivation peer runs OpenSSL through exactly the same sequence of
// updates (2^18 times the 24-byte buffer of an 8-character password with
// salt, then the 3-byte counter, with the 16 intermediate digests of the IV
// and the final one), so the ratio is the cost of our derivation over the
// cost of the hashing it consists of.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstring>

#include "bench/crypto_bench_common.h"
#include "crypto/cpu_features.h"
#include "crypto/key_derivation.h"
#include "crypto/sha1.h"
#include "crypto/sha1_internal.h"

namespace {

const uint8_t kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const char kPassword[] = "abcdefgh";

void oursSha1(benchmark::State& state) {
  auto data = crypto_bench::benchData(size_t(state.range(0)));
  uint32_t digest[5];
  for (auto _ : state) {
    Sha1Context c;
    sha1Init(c);
    sha1Update(c, data.data(), data.size());
    sha1Final(c, digest, true);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// "-portable": the portable transform, as on processors without SHA instructions.
void portableSha1(benchmark::State& state) {
  crypto_detail::sha1UseBlocks(crypto_detail::sha1BlocksPortable);
  oursSha1(state);
  crypto_detail::sha1UseBlocks(nullptr);
}

void opensslSha1(benchmark::State& state) {
  auto data = crypto_bench::benchData(size_t(state.range(0)));
  unsigned char digest[20];
  for (auto _ : state) {
    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, data.data(), data.size());
    SHA1_Final(digest, &c);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void derivation(benchmark::State& state, bool protectInput) {
  uint8_t key[16], iv[16];
  for (auto _ : state) {
    deriveKeyUncached(kPassword, kSalt, protectInput, key, iv);
    benchmark::DoNotOptimize(key);
  }
}

void oursDerivation(benchmark::State& state) { derivation(state, true); }
void oursOlderDerivation(benchmark::State& state) { derivation(state, false); }
void portableDerivation(benchmark::State& state) {
  crypto_detail::sha1UseBlocks(crypto_detail::sha1BlocksPortable);
  derivation(state, true);
  crypto_detail::sha1UseBlocks(nullptr);
}

void opensslDerivationHashing(benchmark::State& state) {
  // The derivation buffer: the password as UTF-16LE, then the salt.
  uint8_t buffer[24];
  for (int i = 0; i < 8; i++) {
    buffer[2 * i] = uint8_t(kPassword[i]);
    buffer[2 * i + 1] = 0;
  }
  std::memcpy(buffer + 16, kSalt, 8);
  unsigned char digest[20], iv[16];
  for (auto _ : state) {
    SHA_CTX c;
    SHA1_Init(&c);
    for (uint32_t i = 0; i < kKeyDerivationRounds; i++) {
      SHA1_Update(&c, buffer, sizeof buffer);
      unsigned char counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
      SHA1_Update(&c, counter, 3);
      if (i % (kKeyDerivationRounds / 16) == 0) {
        SHA_CTX copy = c;
        SHA1_Final(digest, &copy);
        iv[i / (kKeyDerivationRounds / 16)] = digest[19];
      }
    }
    SHA1_Final(digest, &c);
    benchmark::DoNotOptimize(digest);
    benchmark::DoNotOptimize(iv);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int64_t size : {64, 4096, 65536, 1 << 20}) {
    benchmark::RegisterBenchmark("Sha1/ours", oursSha1)->Arg(size);
    benchmark::RegisterBenchmark("Sha1/ours-portable", portableSha1)->Arg(size);
    benchmark::RegisterBenchmark("Sha1/openssl", opensslSha1)->Arg(size);
  }
  // "ours" is the newer derivation (protected input), "ours-older" the older one.
  benchmark::RegisterBenchmark("KeyDerivation8/ours", oursDerivation)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("KeyDerivation8/ours-older", oursOlderDerivation)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("KeyDerivation8/ours-portable", portableDerivation)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("KeyDerivation8/openssl-same-updates", opensslDerivationHashing)
      ->Unit(benchmark::kMillisecond);
  std::printf("SHA instructions: %s\n", cpuFeatures().shaExtensions ? "yes" : "no");
  return crypto_bench::runWithRatios(argc, argv);
}
