// The 16-entry tables of the byte-shuffle AES decryption (aes_ssse3.cpp),
// computed at compile time from the field arithmetic, and checked there
// against InvSubBytes and InvMixColumns for every byte.
//
// The field. GF(2^8) is built as a tower over GF(16) = GF(2)[w]/(w^4+w+1):
// GF(16)[Y]/(Y^2 + Y + nu), nu the first element of GF(16) for which the
// quadratic has no root. An AES byte s (polynomial basis modulo 0x11B) is
// mapped to the tower by sending x to a root beta of the AES polynomial,
// which is a field isomorphism. A tower element h*Y + l is stored as the byte
// (i << 4) | k with i = nu*h, k = l, i.e. in the basis {Y/nu, 1}. In that
// basis the norm x * x^16 is (i^2 + i*k + nu*k^2) / nu, and the inverse has
// the coordinates i' = i / D and k' = (i/nu + k) / D, D the norm.
//
// Inversion by nibble lookups alone. With j = i + k and a = 1/nu:
//   io = j + 1 / (1/i + a/k)   equals   a*Q / (k + a*i)
//   jo = i + 1 / (1/j + a/k)   equals   a*Q / (k + a*j)
// (Q = i^2 + i*k + nu*k^2, which is also j^2 + j*k + nu*k^2), as expanding
// the right-hand sides shows. So P1 = 1/io and P2 = 1/jo are GF(16)-linear
// in i/D and k/D, and solving gives
//   i' = (nu + nu^2) * P1 + nu^2 * P2,   k' = P1.
// The inverse is therefore T1[io] ^ T2[jo] for two nibble tables, and so is
// any GF(2)-linear function of it, such as a product with a constant of
// InvMixColumns or the change back to the AES basis. Division by zero is
// "infinity", stored as 0x80: pshufb gives 0 for an index with bit 7 set,
// which is exactly 1/infinity, and infinity plus a finite value stays
// infinite. The check at the bottom runs these steps for all 256 bytes.
//
// The state between rounds. Let A be the linear part of the S-box affine map
// and L(y) = tower(A^-1(y)); then InvSubBytes(y) is the tower inverse of
// G(y) = L(y) ^ L(0x63), mapped back. The decryption rounds hold G of the
// AES state, so each round starts with its inversion; L of a round key plus
// L(0x63) is what a round adds, and the InvMixColumns tables give L of
// their products.
#pragma once
#include <cstdint>

namespace crypto_detail::aes_ssse3 {

constexpr uint8_t kInfinity = 0x80;

constexpr uint8_t gf16Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  for (int n = 0; n < 4; n++) {
    if ((b >> n) & 1) r ^= a;
    a = uint8_t((a << 1) ^ ((a & 8) ? 0x13 : 0));
  }
  return r;
}

constexpr uint8_t gf16Inv(uint8_t a) {
  for (uint8_t b = 1; b < 16; b++)
    if (gf16Mul(a, b) == 1) return b;
  return 0;
}

// The first nu for which Y^2 + Y + nu is irreducible over GF(16).
constexpr uint8_t towerNu() {
  for (uint8_t nu = 1; nu < 16; nu++) {
    bool root = false;
    for (uint8_t t = 0; t < 16; t++) root = root || (gf16Mul(t, t) ^ t) == nu;
    if (!root) return nu;
  }
  return 0;
}

constexpr uint8_t kNu = towerNu();

// Product in the tower, elements as (h << 4) | l for h*Y + l.
constexpr uint8_t towerMul(uint8_t x, uint8_t y) {
  uint8_t xh = x >> 4, xl = x & 15, yh = y >> 4, yl = y & 15;
  uint8_t hh = gf16Mul(xh, yh);
  uint8_t h = hh ^ gf16Mul(xh, yl) ^ gf16Mul(xl, yh);
  uint8_t l = gf16Mul(hh, kNu) ^ gf16Mul(xl, yl);
  return uint8_t(h << 4 | l);
}

// Product in the AES field, modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t aesMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  for (int n = 0; n < 8; n++) {
    if ((b >> n) & 1) r ^= a;
    a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
  }
  return r;
}

// a^254, the inverse of a (0 for 0), by square and multiply.
constexpr uint8_t aesInverse(uint8_t a) {
  uint8_t result = 1;
  for (int e = 254; e != 0; e >>= 1, a = aesMul(a, a))
    if (e & 1) result = aesMul(result, a);
  return result;
}

constexpr uint8_t rotl8(uint8_t v, int n) { return uint8_t((v << n) | (v >> (8 - n))); }

// The linear part of the S-box affine map.
constexpr uint8_t affineLinear(uint8_t b) {
  return b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4);
}

struct Maps {
  uint8_t toTower[256];    // AES basis to the stored tower basis
  uint8_t fromTower[256];  // and back
  uint8_t l[256];          // L(y) = toTower(A^-1(y))
};

constexpr Maps makeMaps() {
  // A root of the AES polynomial in the tower (h, l form).
  uint8_t beta = 0;
  for (int b = 2; b < 256 && beta == 0; b++) {
    uint8_t p = 1, value = 0;
    for (int n = 0; n <= 8; n++) {
      if ((0x11B >> n) & 1) value ^= p;
      p = towerMul(p, uint8_t(b));
    }
    if (value == 0) beta = uint8_t(b);
  }
  Maps m{};
  uint8_t powers[8] = {};
  powers[0] = 1;
  for (int n = 1; n < 8; n++) powers[n] = towerMul(powers[n - 1], beta);
  for (int s = 0; s < 256; s++) {
    uint8_t hl = 0;
    for (int n = 0; n < 8; n++)
      if ((s >> n) & 1) hl ^= powers[n];
    uint8_t stored = uint8_t(gf16Mul(kNu, hl >> 4) << 4 | (hl & 15));
    m.toTower[s] = stored;
    m.fromTower[stored] = uint8_t(s);
  }
  uint8_t affineInverse[256] = {};
  for (int b = 0; b < 256; b++) affineInverse[affineLinear(uint8_t(b))] = uint8_t(b);
  for (int y = 0; y < 256; y++) m.l[y] = m.toTower[affineInverse[y]];
  return m;
}

constexpr Maps kMaps = makeMaps();

// The tower element with the stored coordinates (i', k') given by
// P1 = 1/io alone (t1) and by P2 = 1/jo alone (t2).
constexpr uint8_t partFromIo(uint8_t p1) {
  return uint8_t(gf16Mul(kNu ^ gf16Mul(kNu, kNu), p1) << 4 | p1);
}
constexpr uint8_t partFromJo(uint8_t p2) { return uint8_t(gf16Mul(gf16Mul(kNu, kNu), p2) << 4); }

struct alignas(16) Table {
  uint8_t b[16];
};

// InvMixColumns multiplies row r of a column by 14, 11, 13 and 9 for the
// rows r, r+1, r+2, r+3; kMixFactors lists them in that order.
constexpr uint8_t kMixFactors[4] = {14, 11, 13, 9};

struct Tables {
  Table lowNibble, highNibble;  // L(n), L(n << 4)
  Table inverse;                // 1/n, infinity for 0
  Table aOver;                  // a/n, infinity for 0
  Table mixIo[4], mixJo[4];     // L(factor * InvSubBytes) from io and from jo
  Table lastIo, lastJo;         // InvSubBytes in the AES basis, from io and jo
  uint8_t roundConstant;        // L(0x63)
};

constexpr Tables makeTables() {
  Tables t{};
  const uint8_t a = gf16Inv(kNu);
  for (int n = 0; n < 16; n++) {
    const uint8_t u = uint8_t(n);
    t.lowNibble.b[n] = kMaps.l[u];
    t.highNibble.b[n] = kMaps.l[uint8_t(u << 4)];
    t.inverse.b[n] = n == 0 ? kInfinity : gf16Inv(u);
    t.aOver.b[n] = n == 0 ? kInfinity : gf16Mul(a, gf16Inv(u));
    // io and jo are never 0: those entries are unused and left 0.
    const uint8_t fromIo = n == 0 ? 0 : kMaps.fromTower[partFromIo(gf16Inv(u))];
    const uint8_t fromJo = n == 0 ? 0 : kMaps.fromTower[partFromJo(gf16Inv(u))];
    t.lastIo.b[n] = fromIo;
    t.lastJo.b[n] = fromJo;
    for (int f = 0; f < 4; f++) {
      t.mixIo[f].b[n] = kMaps.l[aesMul(kMixFactors[f], fromIo)];
      t.mixJo[f].b[n] = kMaps.l[aesMul(kMixFactors[f], fromJo)];
    }
  }
  t.roundConstant = kMaps.l[0x63];
  return t;
}

constexpr Tables kTables = makeTables();

// What pshufb does with one index byte.
constexpr uint8_t shuffle(const Table& table, uint8_t index) {
  return (index & 0x80) ? 0 : table.b[index & 15];
}

struct Nibbles {
  uint8_t io, jo;
};

// The inversion steps of aes_ssse3.cpp on one byte g = G(y).
constexpr Nibbles invertNibbles(uint8_t g) {
  const uint8_t i = g >> 4, k = g & 15, j = i ^ k;
  const uint8_t ak = shuffle(kTables.aOver, k);
  const uint8_t iak = shuffle(kTables.inverse, i) ^ ak;
  const uint8_t jak = shuffle(kTables.inverse, j) ^ ak;
  return {uint8_t(shuffle(kTables.inverse, iak) ^ j), uint8_t(shuffle(kTables.inverse, jak) ^ i)};
}

// True when, for every AES byte y, the lookups give InvSubBytes(y) and L of
// its InvMixColumns products.
constexpr bool tablesAgreeWithTheCipher() {
  for (int y = 0; y < 256; y++) {
    const uint8_t g = kMaps.l[y] ^ kTables.roundConstant;
    const Nibbles n = invertNibbles(g);
    const uint8_t v = shuffle(kTables.lastIo, n.io) ^ shuffle(kTables.lastJo, n.jo);
    // S-box of v: the affine map of the inverse of v.
    if ((affineLinear(aesInverse(v)) ^ 0x63) != y) return false;
    for (int f = 0; f < 4; f++) {
      const uint8_t m = shuffle(kTables.mixIo[f], n.io) ^ shuffle(kTables.mixJo[f], n.jo);
      if (m != kMaps.l[aesMul(kMixFactors[f], v)]) return false;
    }
    if ((kTables.lowNibble.b[y & 15] ^ kTables.highNibble.b[y >> 4]) != kMaps.l[y]) return false;
  }
  return true;
}

static_assert(tablesAgreeWithTheCipher(), "the shuffle tables do not invert the S-box");

}  // namespace crypto_detail::aes_ssse3
