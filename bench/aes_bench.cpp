// AES-128-CBC throughput against OpenSSL with its AES instructions masked.
//
// OpenSSL reads OPENSSL_ia32cap while the library loads, before main, so the
// program sets the mask and runs itself again when the variable is not set
// yet. A mask given by the caller is kept, e.g. "~0x200020000000000" also
// hides SSSE3 and leaves OpenSSL its plain table code.
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>

#include "bench/crypto_bench_common.h"
#include "crypto/decrypt_context.h"
#include "crypto/encrypt_context.h"

namespace {

// CPUID.1:ECX bit 25 (AES-NI) is bit 57 of the first capability word.
const char kMaskAesNi[] = "~0x200000000000000";

const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

void oursDecrypt(benchmark::State& state) {
  auto data = crypto_bench::benchData(size_t(state.range(0)));
  DecryptContext c;
  c.setRawKey(kKey, kIv);
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.decryptBlocks(data.data(), int64_t(data.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void oursEncrypt(benchmark::State& state) {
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

void opensslDecrypt(benchmark::State& state) { opensslCbc(state, true); }
void opensslEncrypt(benchmark::State& state) { opensslCbc(state, false); }

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("OPENSSL_ia32cap") == nullptr) {
    setenv("OPENSSL_ia32cap", kMaskAesNi, 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "could not restart with OPENSSL_ia32cap set; run with it set\n");
    return 1;
  }
  std::printf("OPENSSL_ia32cap=%s\n", std::getenv("OPENSSL_ia32cap"));
  for (int64_t size : {4096, 65536}) {
    benchmark::RegisterBenchmark("Aes128CbcDecrypt/ours", oursDecrypt)->Arg(size);
    benchmark::RegisterBenchmark("Aes128CbcDecrypt/openssl", opensslDecrypt)->Arg(size);
    benchmark::RegisterBenchmark("Aes128CbcEncrypt/ours", oursEncrypt)->Arg(size);
    benchmark::RegisterBenchmark("Aes128CbcEncrypt/openssl", opensslEncrypt)->Arg(size);
  }
  return crypto_bench::runWithRatios(argc, argv);
}
