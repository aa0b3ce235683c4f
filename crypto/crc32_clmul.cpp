// CRC-32 by folding 128-bit lanes with carry-less multiplication.
//
// Sixteen data bytes loaded little-endian form the bit-reflected image of a
// 128-bit polynomial M (bit j is the coefficient of x^(127-j)). Split M into
// H * x^64 + L, H being the low 64 bits of the lane. Moving the lane F bits
// further down the message means replacing M by M * x^F mod P, and
//   M * x^F == H * (x^(64+F) mod P) + L * (x^F mod P).
// A carry-less product of two reflected operands comes out one degree short
// (bit k of the product is the coefficient of x^(126-k)), so the constants are
// x^(63+F) mod P and x^(F-1) mod P. At the end the single remaining lane
// stands for everything folded so far, and running the table CRC over its 16
// bytes (from register 0) yields the register.
#include "crypto/crc32_internal.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>
#include <wmmintrin.h>

#include <cstring>

#if defined(__i386__)
// 32-bit Windows keeps only 4-byte stack alignment; SSE spills need 16.
#define Q_SIMD_ENTRY __attribute__((target("sse2,pclmul"), force_align_arg_pointer))
#else
#define Q_SIMD_ENTRY __attribute__((target("sse2,pclmul")))
#endif
#define Q_SIMD_INLINE __attribute__((target("sse2,pclmul"), always_inline)) inline

namespace crypto_detail {
namespace {

// Reflected x^n mod P as a 32-bit value (bit j holds the coefficient of x^(31-j)).
uint32_t xPowModP(unsigned n) {
  uint32_t v = 0x80000000u;  // x^0
  while (n-- != 0) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
  return v;
}

struct FoldConstants {
  uint64_t by512[2];  // {x^575, x^511}: four lanes, 64 bytes apart
  uint64_t by128[2];  // {x^191, x^127}: adjacent lanes
  FoldConstants() {
    // A reflected 32-bit polynomial sits in the upper half of a reflected 64-bit operand.
    by512[0] = uint64_t(xPowModP(575)) << 32;
    by512[1] = uint64_t(xPowModP(511)) << 32;
    by128[0] = uint64_t(xPowModP(191)) << 32;
    by128[1] = uint64_t(xPowModP(127)) << 32;
  }
};

const FoldConstants& foldConstants() {
  static const FoldConstants constants;
  return constants;
}

Q_SIMD_INLINE __m128i loadConstants(const uint64_t (&k)[2]) {
  return _mm_set_epi64x(static_cast<long long>(k[1]), static_cast<long long>(k[0]));
}

Q_SIMD_INLINE __m128i fold(__m128i lane, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11));
}

Q_SIMD_INLINE __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

Q_SIMD_ENTRY uint32_t crc32UpdateCarryless(uint32_t crc, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (length < 64) return crc32UpdateSliced(crc, p, length);
  const FoldConstants& fc = foldConstants();

  // The running register enters as an XOR into the first four message bytes.
  __m128i a0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i a1 = load(p + 16);
  __m128i a2 = load(p + 32);
  __m128i a3 = load(p + 48);
  p += 64;
  length -= 64;

  const __m128i k512 = loadConstants(fc.by512);
  while (length >= 64) {
    a0 = _mm_xor_si128(fold(a0, k512), load(p));
    a1 = _mm_xor_si128(fold(a1, k512), load(p + 16));
    a2 = _mm_xor_si128(fold(a2, k512), load(p + 32));
    a3 = _mm_xor_si128(fold(a3, k512), load(p + 48));
    p += 64;
    length -= 64;
  }

  const __m128i k128 = loadConstants(fc.by128);
  __m128i acc = _mm_xor_si128(fold(a0, k128), a1);
  acc = _mm_xor_si128(fold(acc, k128), a2);
  acc = _mm_xor_si128(fold(acc, k128), a3);
  while (length >= 16) {
    acc = _mm_xor_si128(fold(acc, k128), load(p));
    p += 16;
    length -= 16;
  }

  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), acc);
  crc = crc32UpdateSliced(0, rest, sizeof rest);
  return crc32UpdateSliced(crc, p, length);
}

}  // namespace crypto_detail

#else

namespace crypto_detail {

// Never selected: cpuFeatures() reports no carry-less multiply on this processor.
uint32_t crc32UpdateCarryless(uint32_t crc, const void* data, size_t length) {
  return crc32UpdateSliced(crc, data, length);
}

}  // namespace crypto_detail

#endif
