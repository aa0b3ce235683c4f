// AES-128 tables, key schedules, the T-table rounds, and the choice between
// them, the byte-shuffle decryption and the processor's AES instructions.
#include "crypto/aes.h"

#include <cstring>

#include "crypto/aes_internal.h"
#include "crypto/byte_order.h"
#include "crypto/cpu_features.h"

using crypto_detail::loadLe32;
using crypto_detail::rotl32;
using crypto_detail::storeLe32;

namespace {

struct AesTables {
  uint8_t sbox[256];
  uint8_t invSbox[256];
  // te[r][x]: what input row r with byte x adds to a column after SubBytes
  // and MixColumns; td[r][x] the same for InvSubBytes and InvMixColumns.
  uint32_t te[4][256];
  uint32_t td[4][256];
  uint8_t rcon[10];
};

AesTables gTables;

uint8_t gfDouble(uint8_t v) { return uint8_t((v << 1) ^ ((v & 0x80) ? 0x1B : 0)); }

void buildTables() {
  // Powers and logarithms of the generator 3 in GF(2^8) modulo 0x11B.
  uint8_t exp[256], log[256] = {};
  uint8_t v = 1;
  for (int i = 0; i < 255; i++) {
    exp[i] = v;
    log[v] = uint8_t(i);
    v = uint8_t(v ^ gfDouble(v));
  }
  exp[255] = exp[0];
  auto mul = [&](uint8_t a, uint8_t b) -> uint8_t {
    return (a == 0 || b == 0) ? 0 : exp[(log[a] + log[b]) % 255];
  };

  AesTables& t = gTables;
  for (int x = 0; x < 256; x++) {
    uint8_t inv = x == 0 ? 0 : exp[(255 - log[x]) % 255];
    uint8_t s = inv;
    for (int k = 1; k < 5; k++) s ^= uint8_t((inv << k) | (inv >> (8 - k)));
    s ^= 0x63;
    t.sbox[x] = s;
    t.invSbox[s] = uint8_t(x);
  }
  for (int x = 0; x < 256; x++) {
    uint8_t s = t.sbox[x];
    uint32_t e = uint32_t(mul(s, 2)) | uint32_t(s) << 8 | uint32_t(s) << 16 | uint32_t(mul(s, 3)) << 24;
    uint8_t i = t.invSbox[x];
    uint32_t d = uint32_t(mul(i, 14)) | uint32_t(mul(i, 9)) << 8 | uint32_t(mul(i, 13)) << 16 |
                 uint32_t(mul(i, 11)) << 24;
    for (int r = 0; r < 4; r++) {
      t.te[r][x] = r == 0 ? e : rotl32(e, 8 * r);
      t.td[r][x] = r == 0 ? d : rotl32(d, 8 * r);
    }
  }
  uint8_t rc = 1;
  for (int i = 0; i < 10; i++, rc = gfDouble(rc)) t.rcon[i] = rc;
}

inline const AesTables& tables() {
  // S-box entry 0 is 0x63 once the tables exist.
  if (gTables.sbox[0] == 0) buildTables();
  return gTables;
}

inline uint32_t subWord(const AesTables& t, uint32_t w) {
  return uint32_t(t.sbox[w & 0xFF]) | uint32_t(t.sbox[(w >> 8) & 0xFF]) << 8 |
         uint32_t(t.sbox[(w >> 16) & 0xFF]) << 16 | uint32_t(t.sbox[w >> 24]) << 24;
}

// One full round from the column words i0..i3 into o0..o3 with table T and
// round key k: Q_AES_ROUND takes row r of column c from column c + r
// (ShiftRows), Q_AES_INV_ROUND from column c - r (InvShiftRows).
#define Q_AES_ROUND(T, o0, o1, o2, o3, i0, i1, i2, i3, k)                                      \
  o0 = T[0][i0 & 0xFF] ^ T[1][(i1 >> 8) & 0xFF] ^ T[2][(i2 >> 16) & 0xFF] ^ T[3][i3 >> 24] ^ \
       (k)[0];                                                                                 \
  o1 = T[0][i1 & 0xFF] ^ T[1][(i2 >> 8) & 0xFF] ^ T[2][(i3 >> 16) & 0xFF] ^ T[3][i0 >> 24] ^ \
       (k)[1];                                                                                 \
  o2 = T[0][i2 & 0xFF] ^ T[1][(i3 >> 8) & 0xFF] ^ T[2][(i0 >> 16) & 0xFF] ^ T[3][i1 >> 24] ^ \
       (k)[2];                                                                                 \
  o3 = T[0][i3 & 0xFF] ^ T[1][(i0 >> 8) & 0xFF] ^ T[2][(i1 >> 16) & 0xFF] ^ T[3][i2 >> 24] ^ (k)[3];

#define Q_AES_INV_ROUND(T, o0, o1, o2, o3, i0, i1, i2, i3, k)                                  \
  o0 = T[0][i0 & 0xFF] ^ T[1][(i3 >> 8) & 0xFF] ^ T[2][(i2 >> 16) & 0xFF] ^ T[3][i1 >> 24] ^ \
       (k)[0];                                                                                 \
  o1 = T[0][i1 & 0xFF] ^ T[1][(i0 >> 8) & 0xFF] ^ T[2][(i3 >> 16) & 0xFF] ^ T[3][i2 >> 24] ^ \
       (k)[1];                                                                                 \
  o2 = T[0][i2 & 0xFF] ^ T[1][(i1 >> 8) & 0xFF] ^ T[2][(i0 >> 16) & 0xFF] ^ T[3][i3 >> 24] ^ \
       (k)[2];                                                                                 \
  o3 = T[0][i3 & 0xFF] ^ T[1][(i2 >> 8) & 0xFF] ^ T[2][(i1 >> 16) & 0xFF] ^ T[3][i0 >> 24] ^ (k)[3];

inline __attribute__((always_inline)) void encryptWords(const AesTables& t, const uint32_t* rk,
                                                        uint32_t& s0, uint32_t& s1, uint32_t& s2,
                                                        uint32_t& s3) {
  s0 ^= rk[0];
  s1 ^= rk[1];
  s2 ^= rk[2];
  s3 ^= rk[3];
  uint32_t t0, t1, t2, t3;
  for (int round = 1; round < 9; round += 2) {
    Q_AES_ROUND(t.te, t0, t1, t2, t3, s0, s1, s2, s3, rk + 4 * round)
    Q_AES_ROUND(t.te, s0, s1, s2, s3, t0, t1, t2, t3, rk + 4 * round + 4)
  }
  Q_AES_ROUND(t.te, t0, t1, t2, t3, s0, s1, s2, s3, rk + 36)
  const uint8_t* sb = t.sbox;
  const uint32_t* k = rk + 40;
  s0 = (uint32_t(sb[t0 & 0xFF]) | uint32_t(sb[(t1 >> 8) & 0xFF]) << 8 |
        uint32_t(sb[(t2 >> 16) & 0xFF]) << 16 | uint32_t(sb[t3 >> 24]) << 24) ^ k[0];
  s1 = (uint32_t(sb[t1 & 0xFF]) | uint32_t(sb[(t2 >> 8) & 0xFF]) << 8 |
        uint32_t(sb[(t3 >> 16) & 0xFF]) << 16 | uint32_t(sb[t0 >> 24]) << 24) ^ k[1];
  s2 = (uint32_t(sb[t2 & 0xFF]) | uint32_t(sb[(t3 >> 8) & 0xFF]) << 8 |
        uint32_t(sb[(t0 >> 16) & 0xFF]) << 16 | uint32_t(sb[t1 >> 24]) << 24) ^ k[2];
  s3 = (uint32_t(sb[t3 & 0xFF]) | uint32_t(sb[(t0 >> 8) & 0xFF]) << 8 |
        uint32_t(sb[(t1 >> 16) & 0xFF]) << 16 | uint32_t(sb[t2 >> 24]) << 24) ^ k[3];
}

// The last decryption round: InvSubBytes and InvShiftRows of the words s[0..3]
// and round key 0.
inline __attribute__((always_inline)) void decryptLastRound(const AesTables& t, const uint32_t* rk,
                                                            const uint32_t* s, uint32_t* out) {
  const uint8_t* ib = t.invSbox;
  out[0] = (uint32_t(ib[s[0] & 0xFF]) | uint32_t(ib[(s[3] >> 8) & 0xFF]) << 8 |
            uint32_t(ib[(s[2] >> 16) & 0xFF]) << 16 | uint32_t(ib[s[1] >> 24]) << 24) ^ rk[0];
  out[1] = (uint32_t(ib[s[1] & 0xFF]) | uint32_t(ib[(s[0] >> 8) & 0xFF]) << 8 |
            uint32_t(ib[(s[3] >> 16) & 0xFF]) << 16 | uint32_t(ib[s[2] >> 24]) << 24) ^ rk[1];
  out[2] = (uint32_t(ib[s[2] & 0xFF]) | uint32_t(ib[(s[1] >> 8) & 0xFF]) << 8 |
            uint32_t(ib[(s[0] >> 16) & 0xFF]) << 16 | uint32_t(ib[s[3] >> 24]) << 24) ^ rk[2];
  out[3] = (uint32_t(ib[s[3] & 0xFF]) | uint32_t(ib[(s[2] >> 8) & 0xFF]) << 8 |
            uint32_t(ib[(s[1] >> 16) & 0xFF]) << 16 | uint32_t(ib[s[0] >> 24]) << 24) ^ rk[3];
}

// Equivalent inverse cipher: round key 10 first, the converted round keys 9
// down to 1, then InvSubBytes, InvShiftRows and round key 0.
inline __attribute__((always_inline)) void decryptWords(const AesTables& t, const uint32_t* rk,
                                                        uint32_t& s0, uint32_t& s1, uint32_t& s2,
                                                        uint32_t& s3) {
  s0 ^= rk[40];
  s1 ^= rk[41];
  s2 ^= rk[42];
  s3 ^= rk[43];
  uint32_t t0, t1, t2, t3;
  for (int round = 9; round > 1; round -= 2) {
    Q_AES_INV_ROUND(t.td, t0, t1, t2, t3, s0, s1, s2, s3, rk + 4 * round)
    Q_AES_INV_ROUND(t.td, s0, s1, s2, s3, t0, t1, t2, t3, rk + 4 * round - 4)
  }
  Q_AES_INV_ROUND(t.td, t0, t1, t2, t3, s0, s1, s2, s3, rk + 4)
  const uint32_t last[4] = {t0, t1, t2, t3};
  uint32_t out[4];
  decryptLastRound(t, rk, last, out);
  s0 = out[0];
  s1 = out[1];
  s2 = out[2];
  s3 = out[3];
}

// The rounds of decryptWords before the last, over two independent blocks a
// and b, interleaved so that the table loads of one overlap the dependent
// chain of the other.
inline __attribute__((always_inline)) void decryptWords2(const AesTables& t, const uint32_t* rk,
                                                         uint32_t* a, uint32_t* b) {
  uint32_t a0 = a[0] ^ rk[40], a1 = a[1] ^ rk[41], a2 = a[2] ^ rk[42], a3 = a[3] ^ rk[43];
  uint32_t b0 = b[0] ^ rk[40], b1 = b[1] ^ rk[41], b2 = b[2] ^ rk[42], b3 = b[3] ^ rk[43];
  uint32_t t0, t1, t2, t3, u0, u1, u2, u3;
  for (int round = 9; round > 1; round -= 2) {
    Q_AES_INV_ROUND(t.td, t0, t1, t2, t3, a0, a1, a2, a3, rk + 4 * round)
    Q_AES_INV_ROUND(t.td, u0, u1, u2, u3, b0, b1, b2, b3, rk + 4 * round)
    Q_AES_INV_ROUND(t.td, a0, a1, a2, a3, t0, t1, t2, t3, rk + 4 * round - 4)
    Q_AES_INV_ROUND(t.td, b0, b1, b2, b3, u0, u1, u2, u3, rk + 4 * round - 4)
  }
  Q_AES_INV_ROUND(t.td, t0, t1, t2, t3, a0, a1, a2, a3, rk + 4)
  Q_AES_INV_ROUND(t.td, u0, u1, u2, u3, b0, b1, b2, b3, rk + 4)
  a[0] = t0, a[1] = t1, a[2] = t2, a[3] = t3;
  b[0] = u0, b[1] = u1, b[2] = u2, b[3] = u3;
}

#undef Q_AES_ROUND
#undef Q_AES_INV_ROUND

}  // namespace

void aesBuildTables() { (void)tables(); }

void aesExpandEncryptKey(const uint8_t key[16], uint32_t rk[kAesRoundKeyWords]) {
  const AesTables& t = tables();
  for (int i = 0; i < 4; i++) rk[i] = loadLe32(key + 4 * i);
  for (int i = 4; i < kAesRoundKeyWords; i++) {
    uint32_t w = rk[i - 1];
    // RotWord moves byte 1 to byte 0: a right rotation of the column word.
    if (i % 4 == 0) w = subWord(t, (w >> 8) | (w << 24)) ^ t.rcon[i / 4 - 1];
    rk[i] = rk[i - 4] ^ w;
  }
}

void aesExpandDecryptKey(const uint8_t key[16], uint32_t rk[kAesRoundKeyWords]) {
  aesExpandEncryptKey(key, rk);
  const AesTables& t = tables();
  // InvMixColumns of a word: td[r][sbox[b]] is InvMixColumns of byte b in row r.
  for (int i = 4; i < 40; i++) {
    uint32_t w = rk[i];
    rk[i] = t.td[0][t.sbox[w & 0xFF]] ^ t.td[1][t.sbox[(w >> 8) & 0xFF]] ^
            t.td[2][t.sbox[(w >> 16) & 0xFF]] ^ t.td[3][t.sbox[w >> 24]];
  }
}

// The single-block operations are CBC over one block from a zero chain, so
// that they take the same path as the bulk operations.
void aesEncryptBlock(const uint32_t rk[kAesRoundKeyWords], const uint8_t in[16], uint8_t out[16]) {
  uint8_t chain[16] = {};
  std::memmove(out, in, 16);
  crypto_detail::aesCbcEncryptFn()(rk, chain, out, 1);
}

void aesDecryptBlock(const uint32_t rk[kAesRoundKeyWords], const uint8_t in[16], uint8_t out[16]) {
  uint8_t chain[16] = {};
  std::memmove(out, in, 16);
  crypto_detail::aesCbcDecryptFn()(rk, chain, out, 1);
}

void aesCbcEncrypt(const uint32_t rk[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                   size_t blocks) {
  if (blocks != 0) crypto_detail::aesCbcEncryptFn()(rk, chain, data, blocks);
}

void aesCbcDecrypt(const uint32_t rk[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                   size_t blocks) {
  if (blocks != 0) crypto_detail::aesCbcDecryptFn()(rk, chain, data, blocks);
}

namespace crypto_detail {

void aesCbcEncryptPortable(const uint32_t rk[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                           size_t blocks) {
  const AesTables& t = tables();
  uint32_t c0 = loadLe32(chain), c1 = loadLe32(chain + 4), c2 = loadLe32(chain + 8),
           c3 = loadLe32(chain + 12);
  for (; blocks != 0; blocks--, data += 16) {
    c0 ^= loadLe32(data);
    c1 ^= loadLe32(data + 4);
    c2 ^= loadLe32(data + 8);
    c3 ^= loadLe32(data + 12);
    encryptWords(t, rk, c0, c1, c2, c3);
    storeLe32(data, c0);
    storeLe32(data + 4, c1);
    storeLe32(data + 8, c2);
    storeLe32(data + 12, c3);
  }
  storeLe32(chain, c0);
  storeLe32(chain + 4, c1);
  storeLe32(chain + 8, c2);
  storeLe32(chain + 12, c3);
}

void aesCbcDecryptPortable(const uint32_t rk[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                           size_t blocks) {
  const AesTables& t = tables();
  uint32_t c0 = loadLe32(chain), c1 = loadLe32(chain + 4), c2 = loadLe32(chain + 8),
           c3 = loadLe32(chain + 12);
#if !defined(__i386__)
  // Every ciphertext block is at hand, so two go through the rounds together.
  // Not in the 32-bit build: with its seven registers it gains nothing there.
  for (; blocks >= 2; blocks -= 2, data += 32) {
    uint32_t a[4], b[4], pa[4], pb[4];
    for (int i = 0; i < 4; i++) {
      a[i] = loadLe32(data + 4 * i);
      b[i] = loadLe32(data + 16 + 4 * i);
    }
    decryptWords2(t, rk, a, b);
    decryptLastRound(t, rk, a, pa);
    decryptLastRound(t, rk, b, pb);
    // Block b needs ciphertext a, which its plaintext overwrites.
    for (int i = 0; i < 4; i++) pb[i] ^= loadLe32(data + 4 * i);
    storeLe32(data, pa[0] ^ c0);
    storeLe32(data + 4, pa[1] ^ c1);
    storeLe32(data + 8, pa[2] ^ c2);
    storeLe32(data + 12, pa[3] ^ c3);
    c0 = loadLe32(data + 16);
    c1 = loadLe32(data + 20);
    c2 = loadLe32(data + 24);
    c3 = loadLe32(data + 28);
    for (int i = 0; i < 4; i++) storeLe32(data + 16 + 4 * i, pb[i]);
  }
#endif
  for (; blocks != 0; blocks--, data += 16) {
    uint32_t n0 = loadLe32(data), n1 = loadLe32(data + 4), n2 = loadLe32(data + 8),
             n3 = loadLe32(data + 12);
    uint32_t s0 = n0, s1 = n1, s2 = n2, s3 = n3;
    decryptWords(t, rk, s0, s1, s2, s3);
    storeLe32(data, s0 ^ c0);
    storeLe32(data + 4, s1 ^ c1);
    storeLe32(data + 8, s2 ^ c2);
    storeLe32(data + 12, s3 ^ c3);
    c0 = n0;
    c1 = n1;
    c2 = n2;
    c3 = n3;
  }
  storeLe32(chain, c0);
  storeLe32(chain + 4, c1);
  storeLe32(chain + 8, c2);
  storeLe32(chain + 12, c3);
}

namespace {
AesCbcFn gEncrypt = nullptr;
AesCbcFn gDecrypt = nullptr;
}  // namespace

AesCbcFn aesCbcEncryptFn() {
  if (gEncrypt == nullptr)
    gEncrypt = cpuFeatures().aesInstructions ? aesCbcEncryptAesNi : aesCbcEncryptPortable;
  return gEncrypt;
}

AesCbcFn aesCbcDecryptFn() {
  if (gDecrypt == nullptr) {
    const CpuFeatures& cpu = cpuFeatures();
    gDecrypt = cpu.aesInstructions ? aesCbcDecryptAesNi
               : cpu.byteShuffles  ? aesCbcDecryptSsse3
                                   : aesCbcDecryptPortable;
  }
  return gDecrypt;
}

void aesUseCbcPath(const AesCbcPath* path) {
  gEncrypt = path != nullptr ? path->encrypt : nullptr;
  gDecrypt = path != nullptr ? path->decrypt : nullptr;
}

}  // namespace crypto_detail
