/*
 * Compares the password-to-key derivation and its cache with a slow model that reproduces every
 * side effect of the hash. The model feeds password, salt and a round counter into one running
 * SHA-1, takes an IV byte from a finished copy at sixteen points and the key from the final
 * digest. Without protection a transform overwrites the input it reads, so later rounds hash
 * altered bytes and the order of transforms matters. The cache tests depend on process-wide state:
 * they reset the cache before counting derivations, and a changed round count must be put back.
 */
#include "crypto/key_derivation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/key_derivation_internal.h"
#include "platform/encoding.h"
#include "tests/unit/crypto/sha1_path.h"

namespace {

// A literal model of the hash the derivation is defined on: the 80 x 5 role
// table, the process-wide work area for protected input, and the ring of
// sixteen words kept in the block itself, written back in native order.
struct ModelSha1 {
  uint32_t state[5];
  // Serves both as the message length for the padding and, divided by 8 and taken modulo 64, as
  // the fill level of the block.
  uint64_t bitCount;
  uint8_t block[64];
};

// Overwritten by each protected transform, so nothing in it may be relied on afterwards.
uint8_t gModelWorkArea[64];
int gModelRoles[80][5];

void modelRoles() {
  for (int t = 0; t < 80; t++) {
    // The roles rotate instead of the values: in round 1 role a is v[4], the word that round 0
    // updated as e. As 80 is a multiple of 5, the words end in their original places and can be
    // added to the state directly.
    int a = (5 - t % 5) % 5;
    for (int r = 0; r < 5; r++) gModelRoles[t][r] = (a + r) % 5;
  }
}

// Valid for n from 1 to 31; a shift by 32 would be undefined. The model uses 1, 5 and 30.
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

uint32_t getNative(const uint8_t* p) {
  uint32_t v;
  // memcpy because an unprotected block may start at any offset of the caller's buffer, aligned or
  // not.
  std::memcpy(&v, p, 4);
  return v;
}

void putNative(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

void modelTransform(uint32_t state[5], uint8_t* data, bool protect) {
  uint8_t* block = data;
  if (protect) {
    std::memcpy(gModelWorkArea, data, 64);
    // Without protection the work below happens in the caller's own 64 bytes.
    block = gModelWorkArea;
  }
  for (int i = 0; i < 16; i++) {
    uint32_t be = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
                  uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
    putNative(block + 4 * i, be);
  }
  uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
  for (int t = 0; t < 80; t++) {
    uint32_t w;
    if (t < 16) {
      w = getNative(block + 4 * t);
    } else {
      // Slot t & 15 still holds word t - 16 until the new word replaces it. For t = 16 the slots
      // read are 13, 8, 2 and 0.
      w = rotl(getNative(block + 4 * ((t - 3) & 15)) ^ getNative(block + 4 * ((t - 8) & 15)) ^
                   getNative(block + 4 * ((t - 14) & 15)) ^ getNative(block + 4 * (t & 15)),
               1);
      // This write is the lasting side effect: after round 79 the block holds words 64 to 79, with
      // word 64 in slot 0.
      putNative(block + 4 * (t & 15), w);
    }
    uint32_t& a = v[gModelRoles[t][0]];
    uint32_t& b = v[gModelRoles[t][1]];
    uint32_t& c = v[gModelRoles[t][2]];
    uint32_t& d = v[gModelRoles[t][3]];
    uint32_t& e = v[gModelRoles[t][4]];
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    e += rotl(a, 5) + f + k + w;
    b = rotl(b, 30);
  }
  for (int i = 0; i < 5; i++) state[i] += v[i];
}

void modelInit(ModelSha1& c) {
  const uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::memcpy(c.state, h, sizeof h);
  // The block needs no clearing, because a zero count marks all of it as unused.
  c.bitCount = 0;
}

void modelUpdate(ModelSha1& c, uint8_t* data, size_t length, bool protect) {
  size_t j = size_t(c.bitCount >> 3) & 63;
  c.bitCount += uint64_t(length) << 3;
  size_t i = 0;
  if (j + length >= 64) {
    // The first stretch passes through the context's block even when that block is empty, so the
    // caller's bytes are not altered by it. Only further complete stretches are transformed where
    // they lie.
    i = 64 - j;
    std::memcpy(c.block + j, data, i);
    modelTransform(c.state, c.block, protect);
    for (; i + 63 < length; i += 64) modelTransform(c.state, data + i, protect);
    j = 0;
  }
  std::memcpy(c.block + j, data + i, length - i);
}

void modelFinal(ModelSha1& c, uint32_t out[5], bool protect) {
  uint8_t count[8];
  // The length is saved, high byte first, before padding starts, because each padding update also
  // advances bitCount.
  for (int i = 0; i < 8; i++) count[i] = uint8_t(c.bitCount >> (56 - 8 * i));
  uint8_t pad = 0x80;
  modelUpdate(c, &pad, 1, protect);
  // 0x1C0 is 448 bits, or 56 bytes, which leaves room for the 8 length bytes that complete the
  // block and trigger the last transform. After a 3-byte message come 0x80 and 52 zeros.
  while ((c.bitCount & 0x1F8) != 0x1C0) {
    pad = 0;
    modelUpdate(c, &pad, 1, protect);
  }
  modelUpdate(c, count, 8, protect);
  std::memcpy(out, c.state, 20);
}

void modelDerive(const std::u16string& units, const uint8_t* salt, bool protect, uint32_t rounds,
                 uint8_t key[16], uint8_t iv[16]) {
  modelRoles();
  std::vector<uint8_t> buffer;
  for (char16_t u : units) {
    // Each UTF-16 unit goes in low byte first.
    buffer.push_back(uint8_t(u));
    buffer.push_back(uint8_t(u >> 8));
  }
  if (salt != nullptr) buffer.insert(buffer.end(), salt, salt + 8);
  ModelSha1 c;
  modelInit(c);
  uint32_t d[5];
  for (uint32_t i = 0; i < rounds; i++) {
    // The same buffer is passed every round and never rebuilt, so unprotected changes carry over
    // into the following rounds.
    modelUpdate(c, buffer.data(), buffer.size(), protect);
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    modelUpdate(c, counter, 3, protect);
    // Rounds must be a multiple of 16 and not zero. With 4096 a byte is taken at 0, 256 and so on
    // up to 3840; with 100 the step would be 6 and round 96 would write past the IV.
    if (i % (rounds / 16) == 0) {
      // Finishing pads and changes the context, so it is done on a copy while the running hash
      // goes on.
      ModelSha1 copy = c;
      modelFinal(copy, d, protect);
      iv[i / (rounds / 16)] = uint8_t(d[4]);
    }
  }
  modelFinal(c, d, protect);
  // Digest words are stored low byte first: 0xA9993E36 gives 36 3e 99 a9.
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = uint8_t(d[k] >> (8 * j));
}

std::string hex16(const uint8_t* p) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

const uint8_t kSalt[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

std::string letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += char('a' + i % 26);
  return s;
}

// Suits ASCII only, as each char is converted by value without a code page.
std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

struct ModelCase {
  size_t length;
  bool salt;
  bool protect;
};

// The fast SHA-1 paths give the same key and IV as the literal model, also
// where the older derivation rewrites its buffer in place (long passwords).
// The buffer lengths are odd with the counter, so a few thousand rounds meet
// every offset in the block many times over.
class KeyDerivationModel : public Sha1PathTest {};

TEST_P(KeyDerivationModel, MatchesTheLiteralModel) {
  // With the salt, 30 characters make 68 bytes and 70 make 148, enough for stretches transformed
  // in place. The 16 bytes of the unsalted case never are.
  const ModelCase cases[] = {{30, true, false}, {30, true, true}, {70, true, false}, {8, false, false}};
  for (const auto& c : cases) {
    std::string password = letters(c.length);
    uint8_t key[16], iv[16], modelKey[16], modelIv[16];
    crypto_detail::deriveKeyRounds(password.c_str(), c.salt ? kSalt : nullptr, c.protect, 4096, key, iv);
    modelDerive(widen(password), c.salt ? kSalt : nullptr, c.protect, 4096, modelKey, modelIv);
    EXPECT_EQ(hex16(key), hex16(modelKey)) << c.length << " salt " << c.salt << " protect " << c.protect;
    EXPECT_EQ(hex16(iv), hex16(modelIv)) << c.length << " salt " << c.salt << " protect " << c.protect;
  }
}

// The full number of rounds, once, for the key and IV layout.
TEST(KeyDerivation, FullRoundsMatchTheLiteralModel) {
  uint8_t key[16], iv[16], modelKey[16], modelIv[16];
  deriveKeyUncached("abc", nullptr, false, key, iv);
  modelDerive(u"abc", nullptr, false, kKeyDerivationRounds, modelKey, modelIv);
  EXPECT_EQ(hex16(key), hex16(modelKey));
  EXPECT_EQ(hex16(iv), hex16(modelIv));
}

INSTANTIATE_SHA1_PATHS(KeyDerivationModel);

// The in-place effect needs a complete 64-byte stretch of the buffer to be
// transformed where it lies: with a salt that takes 29 characters or more.
TEST(KeyDerivation, ProtectionMattersOnlyForLongPasswords) {
  struct Case {
    size_t length;
    bool differ;
  };
  // 28 characters and the salt make 64 bytes, and the first 1 to 64 of them pass through the
  // context's block, so no full stretch remains. 29 make 66, which leaves one whenever the block
  // already holds 62 or 63 bytes.
  for (const Case c : {Case{28, false}, Case{29, true}, Case{30, true}}) {
    std::string password = letters(c.length);
    uint8_t key1[16], iv1[16], key2[16], iv2[16];
    deriveKeyUncached(password.c_str(), kSalt, false, key1, iv1);
    deriveKeyUncached(password.c_str(), kSalt, true, key2, iv2);
    EXPECT_EQ(hex16(key1) != hex16(key2), c.differ) << c.length;
    EXPECT_EQ(hex16(iv1) != hex16(iv2), c.differ) << c.length;
  }
}

TEST(KeyDerivation, PasswordsAreCutAt127Characters) {
  uint8_t key1[16], iv1[16], key2[16], iv2[16];
  // The shorter password is a prefix of the longer one, so equal results mean the other 13
  // characters were ignored.
  deriveKeyUncached(letters(140).c_str(), kSalt, false, key1, iv1);
  deriveKeyUncached(letters(127).c_str(), kSalt, false, key2, iv2);
  EXPECT_EQ(hex16(key1), hex16(key2));
  EXPECT_EQ(hex16(iv1), hex16(iv2));
}

TEST(KeyDerivation, AnsiPasswordIsHashedAsUtf16) {
  // "密码" in code page 936.
  const char password[] = "\xC3\xDC\xC2\xEB";
  char16_t wide[8] = {};
  if (!ansiToWide(password, wide, 8) || wide[0] != 0x5BC6 || wide[1] != 0x7801 || wide[2] != 0)
    GTEST_SKIP() << "the ANSI code page is not 936 here";
  uint8_t key[16], iv[16], modelKey[16], modelIv[16];
  crypto_detail::deriveKeyRounds(password, kSalt, true, 4096, key, iv);
  modelDerive(u"\u5BC6\u7801", kSalt, true, 4096, modelKey, modelIv);
  EXPECT_EQ(hex16(key), hex16(modelKey));
  EXPECT_EQ(hex16(iv), hex16(modelIv));
}

TEST(KeyCache, SecondRequestTakesTheCachedEntry) {
  keyCacheReset();
  uint8_t key1[16], iv1[16], key2[16], iv2[16];
  deriveKey("password", kSalt, true, key1, iv1);
  deriveKey("password", kSalt, true, key2, iv2);
  EXPECT_EQ(keyCache().derivations, 1u);
  EXPECT_EQ(hex16(key1), hex16(key2));
  EXPECT_EQ(hex16(iv1), hex16(iv2));

  // Salt presence, salt bytes, protect flag and password all take part.
  uint8_t otherSalt[8];
  std::memcpy(otherSalt, kSalt, 8);
  // One flipped bit in the last byte catches a comparison that stops early.
  otherSalt[7] ^= 1;
  deriveKey("password", nullptr, true, key2, iv2);
  deriveKey("password", otherSalt, true, key2, iv2);
  deriveKey("password", kSalt, false, key2, iv2);
  EXPECT_EQ(keyCache().derivations, 4u);
  deriveKey("passwore", kSalt, true, key2, iv2);
  EXPECT_EQ(keyCache().derivations, 5u);
  EXPECT_NE(hex16(key1), hex16(key2));
}

TEST(KeyCache, FiveSaltsEvictTheFirst) {
  keyCacheReset();
  uint8_t salts[5][8];
  uint8_t firstKey[16], key[16], iv[16];
  for (int s = 0; s < 5; s++) {
    std::memcpy(salts[s], kSalt, 8);
    salts[s][0] = uint8_t(s);
    deriveKey("secret", salts[s], true, s == 0 ? firstKey : key, iv);
  }
  EXPECT_EQ(keyCache().derivations, 5u);
  // Four slots are filled in turn, so the fifth entry went into slot 0 and slot 1 is next.
  EXPECT_EQ(keyCache().nextSlot, 1u);
  // Salts 2 to 5 are still cached.
  for (int s = 1; s < 5; s++) deriveKey("secret", salts[s], true, key, iv);
  EXPECT_EQ(keyCache().derivations, 5u);
  // The first was overwritten by the fifth and is derived again, into slot 1.
  deriveKey("secret", salts[0], true, key, iv);
  EXPECT_EQ(keyCache().derivations, 6u);
  EXPECT_EQ(hex16(key), hex16(firstKey));
  EXPECT_EQ(keyCache().nextSlot, 2u);
  // Deriving the first salt again took slot 1 from this one, so it misses as well.
  deriveKey("secret", salts[1], true, key, iv);
  EXPECT_EQ(keyCache().derivations, 7u);
}

TEST(KeyCache, EmptyPasswordIsNeverCachedOrMatched) {
  keyCacheReset();
  uint8_t key[16], iv[16];
  deriveKey("", kSalt, true, key, iv);
  deriveKey("", kSalt, true, key, iv);
  EXPECT_EQ(keyCache().derivations, 2u);
  // The slot index has not moved, so neither result was stored.
  EXPECT_EQ(keyCache().nextSlot, 0u);
}

TEST(KeyCache, ChosenRoundsServeEveryDerivationUntilRestored) {
  uint8_t fullKey[16], fullIv[16], key[16], iv[16], fewKey[16], fewIv[16];
  deriveKeyUncached("secret", kSalt, true, fullKey, fullIv);
  crypto_detail::deriveKeyRounds("secret", kSalt, true, 64, fewKey, fewIv);

  // Puts a full-round entry in the cache, which would be returned below if changing the rounds did
  // not empty it.
  deriveKey("secret", kSalt, true, key, iv);
  crypto_detail::setDerivationRounds(64);
  // The cache was emptied: the full-round key cached above is not returned.
  EXPECT_EQ(keyCache().derivations, 0u);
  deriveKey("secret", kSalt, true, key, iv);
  EXPECT_EQ(hex16(key), hex16(fewKey));
  EXPECT_EQ(hex16(iv), hex16(fewIv));
  deriveKeyUncached("secret", kSalt, true, key, iv);
  EXPECT_EQ(hex16(key), hex16(fewKey));

  // Counts the derivation cannot take change nothing.
  for (uint32_t bad : {0u, 8u, 100u, kKeyDerivationRounds + 16}) {
    crypto_detail::setDerivationRounds(bad);
    deriveKeyUncached("secret", kSalt, true, key, iv);
    EXPECT_EQ(hex16(key), hex16(fewKey)) << bad;
  }

  // The setting outlives the test, so it must be restored. The checks above are EXPECT, since a
  // failing ASSERT would return before this line.
  crypto_detail::setDerivationRounds(kKeyDerivationRounds);
  deriveKey("secret", kSalt, true, key, iv);
  EXPECT_EQ(hex16(key), hex16(fullKey));
  EXPECT_EQ(hex16(iv), hex16(fullIv));
}

}  // namespace
