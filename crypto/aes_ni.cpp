// AES-128 CBC with the processor's AES instructions.
//
// The schedules of aes.cpp are used as they are: on a little-endian host the
// column words of round key r lie in memory as the 16 state bytes in the
// order AESENC/AESDEC expect, and the decryption schedule already holds
// InvMixColumns of round keys 1 to 9, which is what AESDEC adds after its own
// InvMixColumns (the equivalent inverse cipher).
//
// Encryption is serial: each block needs the previous ciphertext. Decryption
// has every input at hand, so eight blocks go through the rounds together and
// the unit's latency is hidden; the chain only enters in the final XOR.
#include "crypto/aes_internal.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>
#include <wmmintrin.h>

#if defined(__i386__)
// 32-bit Windows keeps only 4-byte stack alignment; SSE spills need 16.
#define Q_AES_ENTRY __attribute__((target("sse2,aes"), force_align_arg_pointer))
#else
#define Q_AES_ENTRY __attribute__((target("sse2,aes")))
#endif
#define Q_AES_INLINE __attribute__((target("sse2,aes"), always_inline)) inline

namespace crypto_detail {
namespace {

Q_AES_INLINE __m128i load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

Q_AES_INLINE void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

struct RoundKeys {
  __m128i k[11];
};

Q_AES_INLINE RoundKeys loadKeys(const uint32_t* rk) {
  RoundKeys keys;
#pragma GCC unroll 11
  for (int r = 0; r < 11; r++) keys.k[r] = load(rk + 4 * r);
  return keys;
}

// Decrypts N consecutive blocks at `data` in place; `chain` is the ciphertext
// block before them and becomes the last of them.
template <int N>
Q_AES_INLINE void decryptRun(const RoundKeys& keys, __m128i& chain, uint8_t* data) {
  __m128i b[N];
#pragma GCC unroll 8
  for (int i = 0; i < N; i++) b[i] = _mm_xor_si128(load(data + 16 * i), keys.k[10]);
#pragma GCC unroll 9
  for (int r = 9; r >= 1; r--) {
    const __m128i k = keys.k[r];
#pragma GCC unroll 8
    for (int i = 0; i < N; i++) b[i] = _mm_aesdec_si128(b[i], k);
  }
  // Each plaintext needs the ciphertext before it, so the blocks are written
  // back last to first, each just after the one it needs has been read.
  const __m128i last = load(data + 16 * (N - 1));
#pragma GCC unroll 8
  for (int i = N - 1; i > 0; i--)
    store(data + 16 * i,
          _mm_xor_si128(_mm_aesdeclast_si128(b[i], keys.k[0]), load(data + 16 * (i - 1))));
  store(data, _mm_xor_si128(_mm_aesdeclast_si128(b[0], keys.k[0]), chain));
  chain = last;
}

}  // namespace

Q_AES_ENTRY void aesCbcEncryptAesNi(const uint32_t rk[kAesRoundKeyWords], uint8_t chain[16],
                                    uint8_t* data, size_t blocks) {
  const RoundKeys keys = loadKeys(rk);
  __m128i c = load(chain);
  for (; blocks != 0; blocks--, data += 16) {
    __m128i b = _mm_xor_si128(_mm_xor_si128(load(data), c), keys.k[0]);
#pragma GCC unroll 9
    for (int r = 1; r < 10; r++) b = _mm_aesenc_si128(b, keys.k[r]);
    c = _mm_aesenclast_si128(b, keys.k[10]);
    store(data, c);
  }
  store(chain, c);
}

Q_AES_ENTRY void aesCbcDecryptAesNi(const uint32_t rk[kAesRoundKeyWords], uint8_t chain[16],
                                    uint8_t* data, size_t blocks) {
  const RoundKeys keys = loadKeys(rk);
  __m128i c = load(chain);
  for (; blocks >= 8; blocks -= 8, data += 128) decryptRun<8>(keys, c, data);
  // At most seven blocks are left: one at a time costs little and keeps the
  // installer small.
  for (; blocks != 0; blocks--, data += 16) decryptRun<1>(keys, c, data);
  store(chain, c);
}

}  // namespace crypto_detail

#else

namespace crypto_detail {

// Never selected: cpuFeatures() reports no AES instructions on this processor.
void aesCbcEncryptAesNi(const uint32_t rk[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                        size_t blocks) {
  aesCbcEncryptPortable(rk, chain, data, blocks);
}

void aesCbcDecryptAesNi(const uint32_t rk[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                        size_t blocks) {
  aesCbcDecryptPortable(rk, chain, data, blocks);
}

}  // namespace crypto_detail

#endif
