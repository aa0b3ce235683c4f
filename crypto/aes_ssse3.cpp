// AES-128 CBC decryption with byte shuffles (SSSE3), for processors without
// AES instructions: no table is indexed by secret data, every lookup is a
// pshufb into a 16-byte register, so the time does not depend on key or data.
//
// aes_ssse3_tables.h derives the tables and the state representation: each
// round holds G of the AES state, inverts it in the tower field by nibble
// lookups, and reads L of the four InvMixColumns products from two further
// lookups each; rotating them within the columns and adding gives the next G.
// Several blocks go through the rounds together, which the chain allows
// because every ciphertext block is at hand.
#include "crypto/aes_internal.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>
#include <tmmintrin.h>

#include "crypto/aes_ssse3_tables.h"

#if defined(__i386__)
// 32-bit Windows keeps only 4-byte stack alignment; SSE spills need 16.
#define Q_AES_ENTRY __attribute__((target("sse2,ssse3"), force_align_arg_pointer))
#else
#define Q_AES_ENTRY __attribute__((target("sse2,ssse3")))
#endif
#define Q_AES_INLINE __attribute__((target("sse2,ssse3"), always_inline)) inline

namespace crypto_detail {
namespace {

using aes_ssse3::kTables;
using aes_ssse3::Table;

// Byte 4c + r of a block is row r of column c. InvShiftRows only moves
// bytes, and everything up to InvMixColumns works on bytes alone, so no round
// moves them: the state drifts instead. holds[t] tells, after t rounds, which
// byte of the AES state each register byte holds (InvShiftRows has order 4);
// the InvMixColumns rotation and the round keys follow it, and the last round
// puts the bytes back in place.
struct Layouts {
  Table holds[4];    // holds[t].b[n]: the state byte in register byte n
  Table rotate[4];   // row r of each column takes row r + 1, in that layout
  Table restore[4];  // the shuffle back to the AES order
};

constexpr Layouts makeLayouts() {
  Layouts l{};
  uint8_t invShiftRowsSource[16] = {}, moved[16] = {};
  // InvShiftRows: row r of column c comes from column c - r.
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) invShiftRowsSource[4 * c + r] = uint8_t(4 * ((c - r + 4) % 4) + r);
  for (int n = 0; n < 16; n++) moved[invShiftRowsSource[n]] = uint8_t(n);
  uint8_t holds[16];
  for (int n = 0; n < 16; n++) holds[n] = uint8_t(n);
  for (int t = 0; t < 4; t++) {
    uint8_t where[16] = {};
    for (int n = 0; n < 16; n++) where[holds[n]] = uint8_t(n);
    for (int n = 0; n < 16; n++) {
      const int c = holds[n] / 4, r = holds[n] % 4;
      l.holds[t].b[n] = holds[n];
      l.rotate[t].b[n] = where[4 * c + (r + 1) % 4];
      l.restore[t].b[n] = where[n];
    }
    // The next InvShiftRows moves the byte at state position a to moved[a].
    for (int n = 0; n < 16; n++) holds[n] = moved[holds[n]];
  }
  return l;
}

constexpr Layouts kLayouts = makeLayouts();

Q_AES_INLINE __m128i load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

Q_AES_INLINE void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

Q_AES_INLINE __m128i table(const Table& t) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(t.b));
}

Q_AES_INLINE __m128i lookup(const Table& t, __m128i index) {
  return _mm_shuffle_epi8(table(t), index);
}

Q_AES_INLINE __m128i lowNibbles(__m128i v) { return _mm_and_si128(v, _mm_set1_epi8(0x0F)); }

Q_AES_INLINE __m128i highNibbles(__m128i v) {
  return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

// L of every byte of an AES block.
Q_AES_INLINE __m128i toRepresentation(__m128i v) {
  return _mm_xor_si128(lookup(kTables.lowNibble, lowNibbles(v)),
                       lookup(kTables.highNibble, highNibbles(v)));
}

// The round keys as the rounds add them: round key 10 and the converted
// round keys 9 to 1 as L(key) ^ L(0x63), round key 0 as it is.
struct RoundKeys {
  __m128i k[11];
};

Q_AES_INLINE RoundKeys loadKeys(const uint32_t* rk) {
  RoundKeys keys;
  const __m128i constant = _mm_set1_epi8(char(kTables.roundConstant));
  keys.k[0] = load(rk);
#pragma GCC unroll 10
  for (int r = 1; r <= 10; r++) {
    // Round key r is added after 10 - r rounds.
    const __m128i key = _mm_shuffle_epi8(load(rk + 4 * r), table(kLayouts.holds[(10 - r) % 4]));
    keys.k[r] = _mm_xor_si128(toRepresentation(key), constant);
  }
  return keys;
}

struct Inverted {
  __m128i io, jo;
};

// The tower inversion of every byte of g, as the nibble pair (io, jo).
Q_AES_INLINE Inverted invert(__m128i g) {
  const __m128i inverse = table(kTables.inverse);
  const __m128i k = lowNibbles(g), i = highNibbles(g), j = _mm_xor_si128(i, k);
  const __m128i ak = lookup(kTables.aOver, k);
  const __m128i iak = _mm_xor_si128(_mm_shuffle_epi8(inverse, i), ak);
  const __m128i jak = _mm_xor_si128(_mm_shuffle_epi8(inverse, j), ak);
  return {_mm_xor_si128(_mm_shuffle_epi8(inverse, iak), j),
          _mm_xor_si128(_mm_shuffle_epi8(inverse, jak), i)};
}

Q_AES_INLINE __m128i combine(const Table& fromIo, const Table& fromJo, const Inverted& n) {
  return _mm_xor_si128(lookup(fromIo, n.io), lookup(fromJo, n.jo));
}

// InvSubBytes, InvMixColumns and the round key on G, for round t (1 to 9),
// InvShiftRows being in the layout.
Q_AES_INLINE __m128i middleRound(__m128i g, __m128i key, int t) {
  const Inverted n = invert(g);
  const __m128i rotate = table(kLayouts.rotate[t % 4]);
  // Row r gets 14 * s[r] + 11 * s[r+1] + 13 * s[r+2] + 9 * s[r+3], by Horner.
  __m128i m = combine(kTables.mixIo[3], kTables.mixJo[3], n);
  m = _mm_xor_si128(_mm_shuffle_epi8(m, rotate), combine(kTables.mixIo[2], kTables.mixJo[2], n));
  m = _mm_xor_si128(_mm_shuffle_epi8(m, rotate), combine(kTables.mixIo[1], kTables.mixJo[1], n));
  m = _mm_xor_si128(_mm_shuffle_epi8(m, rotate), combine(kTables.mixIo[0], kTables.mixJo[0], n));
  return _mm_xor_si128(m, key);
}

// InvSubBytes, the bytes back in place, and round key 0: the plaintext
// before the chain.
Q_AES_INLINE __m128i lastRound(__m128i g, __m128i key) {
  const __m128i v = combine(kTables.lastIo, kTables.lastJo, invert(g));
  return _mm_xor_si128(_mm_shuffle_epi8(v, table(kLayouts.restore[10 % 4])), key);
}

// Decrypts N consecutive blocks at `data` in place; `chain` is the ciphertext
// block before them and becomes the last of them.
template <int N>
Q_AES_INLINE void decryptRun(const RoundKeys& keys, __m128i& chain, uint8_t* data) {
  __m128i b[N];
#pragma GCC unroll 4
  for (int i = 0; i < N; i++)
    b[i] = _mm_xor_si128(toRepresentation(load(data + 16 * i)), keys.k[10]);
#pragma GCC unroll 9
  for (int t = 1; t <= 9; t++) {
#pragma GCC unroll 4
    for (int i = 0; i < N; i++) b[i] = middleRound(b[i], keys.k[10 - t], t);
  }
  const __m128i last = load(data + 16 * (N - 1));
#pragma GCC unroll 4
  for (int i = N - 1; i > 0; i--)
    store(data + 16 * i, _mm_xor_si128(lastRound(b[i], keys.k[0]), load(data + 16 * (i - 1))));
  store(data, _mm_xor_si128(lastRound(b[0], keys.k[0]), chain));
  chain = last;
}

// Four blocks beat two and three, also in the 32-bit build with its eight
// vector registers; six and eight spill too much.
constexpr int kBlocksPerRun = 4;

}  // namespace

Q_AES_ENTRY void aesCbcDecryptSsse3(const uint32_t rk[kAesRoundKeyWords], uint8_t chain[16],
                                    uint8_t* data, size_t blocks) {
  const RoundKeys keys = loadKeys(rk);
  __m128i c = load(chain);
  for (; blocks >= kBlocksPerRun; blocks -= kBlocksPerRun, data += 16 * kBlocksPerRun)
    decryptRun<kBlocksPerRun>(keys, c, data);
  for (; blocks != 0; blocks--, data += 16) decryptRun<1>(keys, c, data);
  store(chain, c);
}

}  // namespace crypto_detail

#else

namespace crypto_detail {

// Never selected: cpuFeatures() reports no SSSE3 on this processor.
void aesCbcDecryptSsse3(const uint32_t rk[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                        size_t blocks) {
  aesCbcDecryptPortable(rk, chain, data, blocks);
}

}  // namespace crypto_detail

#endif
