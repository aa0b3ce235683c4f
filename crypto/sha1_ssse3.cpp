// SHA-1 block transform for processors without SHA instructions. The steps
// are one long chain of dependencies and stay scalar; the message schedule
// is not on that chain, so it is expanded four words at a time in SSE
// registers, a few groups ahead of the steps, with the step constant already
// added: each step then takes one prepared word.
//
// Words 16..31 follow the defining recurrence
//   W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]),
// in which the last word of a group of four needs the first word of the same
// group: it is computed without it and then corrected by rotl1(W[t]).
// From word 32 on, the equivalent recurrence (the first one applied twice)
//   W[t] = rotl2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32])
// needs nothing from its own group.
#include "crypto/sha1_internal.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>
#include <tmmintrin.h>

#include <utility>

#include "crypto/byte_order.h"

#if defined(__i386__)
// 32-bit Windows keeps only 4-byte stack alignment; SSE spills need 16.
#define Q_SHA1_ENTRY __attribute__((target("sse2,ssse3"), force_align_arg_pointer))
#else
#define Q_SHA1_ENTRY __attribute__((target("sse2,ssse3")))
#endif
#define Q_SHA1_INLINE __attribute__((target("sse2,ssse3"), always_inline)) inline

namespace crypto_detail {
namespace {

// The schedule of one block: raw words in groups of four (word 4g + j in
// lane j of group g), and the words with their step constant added.
struct Schedule {
  __m128i w[20];
  alignas(16) uint32_t wk[80];
};

template <int N>
Q_SHA1_INLINE __m128i rotl(__m128i v) {
  return _mm_or_si128(_mm_slli_epi32(v, N), _mm_srli_epi32(v, 32 - N));
}

template <int G>
Q_SHA1_INLINE __m128i stepConstant() {
  constexpr int k = G < 5 ? 0x5A827999 : G < 10 ? 0x6ED9EBA1 : G < 15 ? int(0x8F1BBCDCu) : int(0xCA62C1D6u);
  return _mm_set1_epi32(k);
}

// Group G of the schedule (words 4G..4G+3).
template <int G>
Q_SHA1_INLINE void expand(Schedule& s, const uint8_t* block) {
  __m128i x;
  if constexpr (G < 4) {
    const __m128i byteSwap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * G)), byteSwap);
  } else if constexpr (G < 8) {
    // W[t-16] ^ W[t-14] ^ W[t-8] ^ W[t-3], the last lane without W[t-3].
    x = _mm_xor_si128(s.w[G - 4], _mm_alignr_epi8(s.w[G - 3], s.w[G - 4], 8));
    x = _mm_xor_si128(x, s.w[G - 2]);
    x = _mm_xor_si128(x, _mm_srli_si128(s.w[G - 1], 4));
    x = rotl<1>(x);
    x = _mm_xor_si128(x, rotl<1>(_mm_slli_si128(x, 12)));
  } else {
    // W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32].
    x = _mm_xor_si128(_mm_alignr_epi8(s.w[G - 1], s.w[G - 2], 8), s.w[G - 4]);
    x = _mm_xor_si128(x, _mm_xor_si128(s.w[G - 7], s.w[G - 8]));
    x = rotl<2>(x);
  }
  s.w[G] = x;
  _mm_store_si128(reinterpret_cast<__m128i*>(s.wk + 4 * G), _mm_add_epi32(x, stepConstant<G>()));
}

// Step T with the rotating register roles of the portable transform: the
// a-slot of step t is 0, 4, 3, 2, 1, 0, ...
template <int T>
Q_SHA1_INLINE void step(uint32_t (&r)[5], const Schedule& s) {
  constexpr int a = (5 - T % 5) % 5, b = (a + 1) % 5, c = (a + 2) % 5, d = (a + 3) % 5, e = (a + 4) % 5;
  uint32_t f;
  if constexpr (T < 20)
    f = r[d] ^ (r[b] & (r[c] ^ r[d]));
  else if constexpr (T < 40 || T >= 60)
    f = r[b] ^ r[c] ^ r[d];
  else
    f = (r[b] & r[c]) | (r[d] & (r[b] | r[c]));
  r[e] += rotl32(r[a], 5) + f + s.wk[T];
  r[b] = rotl32(r[b], 30);
}

// The four steps of group G, with group G + 4 of the schedule expanded
// alongside.
template <int G>
Q_SHA1_INLINE void group(uint32_t (&r)[5], Schedule& s, const uint8_t* block) {
  if constexpr (G + 4 < 20) expand<G + 4>(s, block);
  step<4 * G>(r, s);
  step<4 * G + 1>(r, s);
  step<4 * G + 2>(r, s);
  step<4 * G + 3>(r, s);
}

template <size_t... G>
Q_SHA1_INLINE void groups(uint32_t (&r)[5], Schedule& s, const uint8_t* block, std::index_sequence<G...>) {
  (group<int(G)>(r, s, block), ...);
}

}  // namespace

Q_SHA1_ENTRY void sha1BlocksSsse3(uint32_t state[5], uint8_t* blocks, size_t count, bool writeBack) {
  Schedule s;
  for (; count != 0; count--, blocks += 64) {
    expand<0>(s, blocks);
    expand<1>(s, blocks);
    expand<2>(s, blocks);
    expand<3>(s, blocks);
    uint32_t r[5] = {state[0], state[1], state[2], state[3], state[4]};
    groups(r, s, blocks, std::make_index_sequence<20>());
    for (int i = 0; i < 5; i++) state[i] += r[i];
    // Groups 16..19 are words 64..79; x86 stores lanes little-endian.
    if (writeBack)
      for (int g = 0; g < 4; g++) _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 16 * g), s.w[16 + g]);
  }
}

}  // namespace crypto_detail

#else

namespace crypto_detail {

// Never selected: cpuFeatures() reports no byte shuffles on this processor.
void sha1BlocksSsse3(uint32_t state[5], uint8_t* blocks, size_t count, bool writeBack) {
  sha1BlocksPortable(state, blocks, count, writeBack);
}

}  // namespace crypto_detail

#endif
