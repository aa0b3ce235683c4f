// SHA-1 block transform with the processor's SHA instructions.
//
// Four steps at a time: the registers a..d travel in one vector (a in the top
// lane), e is folded into the first message word of each group of four, and
// the e of the next group is rotate-left-30 of the a that entered the
// previous group (sha1nexte). Message group g (words 4g..4g+3, word 4g in the
// top lane) is, from g = 4 on,
//   sha1msg2(sha1msg1(M[g-4], M[g-3]) ^ M[g-2], M[g-1]).
// The last four groups are words 64..79, which is what the write-back stores.
#include "crypto/sha1_internal.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#if defined(__i386__)
// 32-bit Windows keeps only 4-byte stack alignment; SSE spills need 16.
#define Q_SHA_ENTRY __attribute__((target("sse2,ssse3,sse4.1,sha"), force_align_arg_pointer))
#else
#define Q_SHA_ENTRY __attribute__((target("sse2,ssse3,sse4.1,sha")))
#endif

namespace crypto_detail {

Q_SHA_ENTRY void sha1BlocksShaExt(uint32_t state[5], uint8_t* blocks, size_t count,
                                  bool writeBack) {
  // Reverses the 16 bytes: big-endian words, word 0 in the top lane.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

  for (; count != 0; count--, blocks += 64) {
    const __m128i abcdSave = abcd;
    const __m128i eSave = e0;
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks)), byteSwap);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16)), byteSwap);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 32)), byteSwap);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 48)), byteSwap);

    // Groups 0..3 use the loaded words; m0..m3 then rotate as a ring of
    // message groups, each replaced by the group four further on.
    __m128i e = _mm_add_epi32(e0, m0);
    __m128i prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, 0);

#define Q_SHA1_GROUP(msg, f)                 \
  e = _mm_sha1nexte_epu32(prev, msg);        \
  prev = abcd;                               \
  abcd = _mm_sha1rnds4_epu32(abcd, e, f);

#define Q_SHA1_NEXT(dst, m1_, m2_, m3_) \
  dst = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(dst, m1_), m2_), m3_);

    Q_SHA1_GROUP(m1, 0)
    Q_SHA1_GROUP(m2, 0)
    Q_SHA1_GROUP(m3, 0)
    // Groups 4..19.
    Q_SHA1_NEXT(m0, m1, m2, m3) Q_SHA1_GROUP(m0, 0)
    Q_SHA1_NEXT(m1, m2, m3, m0) Q_SHA1_GROUP(m1, 1)
    Q_SHA1_NEXT(m2, m3, m0, m1) Q_SHA1_GROUP(m2, 1)
    Q_SHA1_NEXT(m3, m0, m1, m2) Q_SHA1_GROUP(m3, 1)
    Q_SHA1_NEXT(m0, m1, m2, m3) Q_SHA1_GROUP(m0, 1)
    Q_SHA1_NEXT(m1, m2, m3, m0) Q_SHA1_GROUP(m1, 1)
    Q_SHA1_NEXT(m2, m3, m0, m1) Q_SHA1_GROUP(m2, 2)
    Q_SHA1_NEXT(m3, m0, m1, m2) Q_SHA1_GROUP(m3, 2)
    Q_SHA1_NEXT(m0, m1, m2, m3) Q_SHA1_GROUP(m0, 2)
    Q_SHA1_NEXT(m1, m2, m3, m0) Q_SHA1_GROUP(m1, 2)
    Q_SHA1_NEXT(m2, m3, m0, m1) Q_SHA1_GROUP(m2, 2)
    Q_SHA1_NEXT(m3, m0, m1, m2) Q_SHA1_GROUP(m3, 3)
    Q_SHA1_NEXT(m0, m1, m2, m3) Q_SHA1_GROUP(m0, 3)
    Q_SHA1_NEXT(m1, m2, m3, m0) Q_SHA1_GROUP(m1, 3)
    Q_SHA1_NEXT(m2, m3, m0, m1) Q_SHA1_GROUP(m2, 3)
    Q_SHA1_NEXT(m3, m0, m1, m2) Q_SHA1_GROUP(m3, 3)
#undef Q_SHA1_NEXT
#undef Q_SHA1_GROUP

    e0 = _mm_sha1nexte_epu32(prev, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);

    if (writeBack) {
      // Groups 16..19 are m0..m3; put word 4g first and store little-endian.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks), _mm_shuffle_epi32(m0, 0x1B));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 16), _mm_shuffle_epi32(m1, 0x1B));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 32), _mm_shuffle_epi32(m2, 0x1B));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 48), _mm_shuffle_epi32(m3, 0x1B));
    }
  }

  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace crypto_detail

#else

namespace crypto_detail {

// Never selected: cpuFeatures() reports no SHA instructions on this processor.
void sha1BlocksShaExt(uint32_t state[5], uint8_t* blocks, size_t count, bool writeBack) {
  sha1BlocksPortable(state, blocks, count, writeBack);
}

}  // namespace crypto_detail

#endif
