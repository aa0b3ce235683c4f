// AES-128-CBC throughput of both our paths against OpenSSL, in two rounds:
//
//   1. OpenSSL with its AES instructions masked ("openssl-noaesni") against
//      our T-table path ("ours-tables"), our byte-shuffle decryption
//      ("ours-ssse3") and our AES-instruction path ("ours-aesni"): the peer
//      then runs its SSSE3 code.
//   2. OpenSSL as it comes ("openssl-aesni") against our AES-instruction
//      path, so that the hardware paths are also compared like for like.
//
// OpenSSL reads OPENSSL_ia32cap while the library loads, before main, so
// round 1 runs in a child started with the mask set, and round 2 in this
// process once the child is done. A mask given by the caller is kept and
// only round 1 runs, e.g. "~0x200020000000000" also hides SSSE3 and leaves
// OpenSSL its plain table code. Benchmark options go to both rounds.
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/crypto_bench_common.h"
#include "crypto/aes_internal.h"
#include "crypto/cpu_features.h"
#include "crypto/decrypt_context.h"
#include "crypto/encrypt_context.h"

namespace {

// CPUID.1:ECX bit 25 (AES-NI) is bit 57 of the first capability word.
const char kMaskAesNi[] = "~0x200000000000000";

const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Runs one benchmark with the given path forced, then goes back to automatic.
class ForcedPath {
 public:
  explicit ForcedPath(const crypto_detail::AesCbcPath* path) { crypto_detail::aesUseCbcPath(path); }
  ~ForcedPath() { crypto_detail::aesUseCbcPath(nullptr); }
};

void oursDecrypt(benchmark::State& state, const crypto_detail::AesCbcPath* path) {
  ForcedPath forced(path);
  auto data = crypto_bench::benchData(size_t(state.range(0)));
  DecryptContext c;
  c.setRawKey(kKey, kIv);
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.decryptBlocks(data.data(), int64_t(data.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void oursEncrypt(benchmark::State& state, const crypto_detail::AesCbcPath* path) {
  ForcedPath forced(path);
  auto data = crypto_bench::benchData(size_t(state.range(0)));
  EncryptContext c;
  c.setRawKey(kKey, kIv);
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.encryptBlocks(data.data(), int64_t(data.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void opensslCbc(benchmark::State& state, bool decrypt) {
  auto data = crypto_bench::benchData(size_t(state.range(0)));
  std::vector<unsigned char> out(data.size() + 16);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(c, EVP_aes_128_cbc(), nullptr, kKey, kIv, decrypt ? 0 : 1);
  EVP_CIPHER_CTX_set_padding(c, 0);
  int produced = 0;
  for (auto _ : state) {
    EVP_CipherUpdate(c, out.data(), &produced, data.data(), int(data.size()));
    benchmark::DoNotOptimize(produced);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(c);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void registerRound(bool withTables, const std::string& peer) {
  const bool hardware = cpuFeatures().aesInstructions;
  for (int64_t size : {4096, 65536}) {
    for (bool decrypt : {true, false}) {
      const std::string family = decrypt ? "Aes128CbcDecrypt/" : "Aes128CbcEncrypt/";
      auto ours = decrypt ? oursDecrypt : oursEncrypt;
      if (withTables)
        benchmark::RegisterBenchmark((family + "ours-tables").c_str(), ours,
                                     &crypto_detail::kAesCbcPortable)
            ->Arg(size);
      // The byte-shuffle path encrypts with the tables: only its decryption differs.
      if (withTables && decrypt && cpuFeatures().byteShuffles)
        benchmark::RegisterBenchmark((family + "ours-ssse3").c_str(), ours,
                                     &crypto_detail::kAesCbcSsse3)
            ->Arg(size);
      if (hardware)
        benchmark::RegisterBenchmark((family + "ours-aesni").c_str(), ours,
                                     &crypto_detail::kAesCbcAesNi)
            ->Arg(size);
      benchmark::RegisterBenchmark((family + peer).c_str(), opensslCbc, decrypt)->Arg(size);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* mask = std::getenv("OPENSSL_ia32cap");
  if (mask != nullptr) {
    // Round 1, or the caller's own mask.
    bool ours = std::string(mask) == kMaskAesNi;
    std::printf("\n== OpenSSL with OPENSSL_ia32cap=%s; AES instructions here: %s\n", mask,
                cpuFeatures().aesInstructions ? "yes" : "no");
    registerRound(true, ours ? "openssl-noaesni" : "openssl-masked");
    return crypto_bench::runWithRatios(argc, argv);
  }

  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    setenv("OPENSSL_ia32cap", kMaskAesNi, 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "could not restart with OPENSSL_ia32cap set; run with it set\n");
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the masked round failed\n");
    return 1;
  }

  if (!cpuFeatures().aesInstructions) {
    std::printf("\nNo AES instructions on this processor: no hardware round.\n");
    return 0;
  }
  std::printf("\n== OpenSSL as it comes (AES instructions on) against our AES-instruction path\n");
  registerRound(false, "openssl-aesni");
  return crypto_bench::runWithRatios(argc, argv);
}
