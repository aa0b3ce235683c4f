/*
 * Drives the encrypting and decrypting contexts in place over whole 16-byte blocks, with raw keys
 * and with keys derived from passwords. Each context carries a chain value from call to call, so
 * the way a buffer is split must not change the result, and setting a key again must restart the
 * chain from the IV. The password tests also use the process-wide key cache, which they reset
 * first so that its derivation count starts from a known state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/decrypt_context.h"
#include "crypto/encrypt_context.h"
#include "crypto/key_derivation.h"
#include "tests/unit/crypto/aes_path.h"

namespace {

std::vector<uint8_t> pseudoRandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return v;
}

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIv[16] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                         0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};

class CryptContext : public AesPathTest {};

TEST_P(CryptContext, RoundTripAcrossSeparateCalls) {
  // The 37 blocks are encrypted as 5, 31 and 1 but decrypted as 20 and 17, so the two directions
  // share no inner call boundary.
  const std::vector<uint8_t> plain = pseudoRandomBytes(16 * 37, 11);
  std::vector<uint8_t> data = plain;
  EncryptContext enc;
  enc.setRawKey(kKey, kIv);
  // Uneven runs of whole blocks: the chain continues from call to call.
  EXPECT_EQ(enc.encryptBlocks(data.data(), 16 * 5), 16 * 5);
  EXPECT_EQ(enc.encryptBlocks(data.data() + 16 * 5, 16 * 31), 16 * 31);
  EXPECT_EQ(enc.encryptBlocks(data.data() + 16 * 36, 16), 16);
  EXPECT_NE(data, plain);

  std::vector<uint8_t> oneCall = data;
  EncryptContext again;
  again.setRawKey(kKey, kIv);
  std::vector<uint8_t> whole = plain;
  // A fresh context given everything at once must produce the bytes that the three calls produced.
  again.encryptBlocks(whole.data(), int64_t(whole.size()));
  EXPECT_EQ(whole, data);

  DecryptContext dec;
  dec.setRawKey(kKey, kIv);
  EXPECT_EQ(dec.mode(), 1);
  EXPECT_EQ(dec.decryptBlocks(data.data(), 16 * 20), 16 * 20);
  EXPECT_EQ(dec.decryptBlocks(data.data() + 16 * 20, 16 * 17), 16 * 17);
  EXPECT_EQ(data, plain);
}

TEST_P(CryptContext, OneCallOfThirtyTwoEqualsTwoOfSixteen) {
  // Any bytes serve as ciphertext here, because no padding or checksum is examined.
  const std::vector<uint8_t> cipher = pseudoRandomBytes(32, 5);
  std::vector<uint8_t> a = cipher, b = cipher;
  DecryptContext one, two;
  one.setRawKey(kKey, kIv);
  two.setRawKey(kKey, kIv);
  EXPECT_EQ(one.decryptBlocks(a.data(), 32), 32);
  EXPECT_EQ(two.decryptBlocks(b.data(), 16), 16);
  EXPECT_EQ(two.decryptBlocks(b.data() + 16, 16), 16);
  EXPECT_EQ(a, b);
  // The chain value is the last ciphertext block. It is compared with the untouched copy because
  // decryption has already overwritten that block in the working buffer.
  EXPECT_EQ(std::memcmp(one.chainValue(), cipher.data() + 16, 16), 0);
}

TEST_P(CryptContext, PartialBlocksAndEmptyCalls) {
  std::vector<uint8_t> data = pseudoRandomBytes(20, 9);
  const std::vector<uint8_t> before = data;
  DecryptContext dec;
  dec.setRawKey(kKey, kIv);
  // Twenty bytes hold one whole block: 16 are processed and reported, and the last 4 stay as they
  // were.
  EXPECT_EQ(dec.decryptBlocks(data.data(), 20), 16);
  EXPECT_NE(std::vector<uint8_t>(data.begin(), data.begin() + 16),
            std::vector<uint8_t>(before.begin(), before.begin() + 16));
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 16, data.end()),
            std::vector<uint8_t>(before.begin() + 16, before.end()));

  // The chain value is copied out because a comparison through the returned pointer alone could
  // compare storage with itself.
  uint8_t chain[16];
  std::memcpy(chain, dec.chainValue(), 16);
  // Zero, negative, null and shorter than one block all report 0 bytes and must leave the chain
  // where it was.
  EXPECT_EQ(dec.decryptBlocks(data.data(), 0), 0);
  EXPECT_EQ(dec.decryptBlocks(data.data(), -16), 0);
  EXPECT_EQ(dec.decryptBlocks(nullptr, 16), 0);
  EXPECT_EQ(dec.decryptBlocks(data.data(), 15), 0);
  EXPECT_EQ(std::memcmp(chain, dec.chainValue(), 16), 0);

  EncryptContext enc;
  enc.setRawKey(kKey, kIv);
  EXPECT_EQ(enc.encryptBlocks(data.data(), 20), 16);
  EXPECT_EQ(enc.encryptBlocks(nullptr, 16), 0);
  EXPECT_EQ(enc.encryptBlocks(data.data(), -1), 0);
}

TEST(CryptContextKeying, EmptyPasswordOrSkipLeavesTheContextAsItWas) {
  keyCacheReset();
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  DecryptContext dec;
  dec.setKey("secret", salt, true, false);
  std::vector<uint8_t> first = pseudoRandomBytes(16, 3);
  // Decrypting one block moves the chain away from the IV, so an unwanted restart would show in
  // the comparison below.
  dec.decryptBlocks(first.data(), 16);
  uint8_t key[16], chain[16];
  std::memcpy(key, dec.derivedKey(), 16);
  std::memcpy(chain, dec.chainValue(), 16);
  uint32_t derivations = keyCache().derivations;

  dec.setKey("", salt, true, false);
  dec.setKey("other", salt, true, true);  // an entry of unpack version 20
  // An equal count proves that neither call reached the derivation.
  EXPECT_EQ(keyCache().derivations, derivations);
  EXPECT_EQ(std::memcmp(key, dec.derivedKey(), 16), 0);
  EXPECT_EQ(std::memcmp(chain, dec.chainValue(), 16), 0);

  EncryptContext enc;
  // Without an earlier key, an empty password is refused and the context stays unkeyed.
  EXPECT_FALSE(enc.setKey("", salt, true));
  EXPECT_FALSE(enc.keyed());
}

TEST_P(CryptContext, PasswordRoundTripAndNewKeyRestartsTheChain) {
  keyCacheReset();
  const uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  const std::vector<uint8_t> plain = pseudoRandomBytes(64, 21);
  for (bool protect : {false, true}) {
    std::vector<uint8_t> data = plain;
    EncryptContext enc;
    ASSERT_TRUE(enc.setKey("pass word", salt, protect));
    enc.encryptBlocks(data.data(), 64);

    DecryptContext dec;
    dec.setKey("pass word", salt, protect, false);
    EXPECT_EQ(std::memcmp(dec.derivedKey(), enc.derivedKey(), 16), 0);
    EXPECT_EQ(std::memcmp(dec.derivedIv(), enc.derivedIv(), 16), 0);
    // The ciphertext must survive this first decryption, since it is decrypted again after the
    // second setKey.
    std::vector<uint8_t> copy = data;
    dec.decryptBlocks(copy.data(), 64);
    EXPECT_EQ(copy, plain);
    // A second setKey starts over from the IV.
    dec.setKey("pass word", salt, protect, false);
    // Before any block is processed the chain is the IV itself, no longer the last ciphertext
    // block of the previous run.
    EXPECT_EQ(std::memcmp(dec.chainValue(), dec.derivedIv(), 16), 0);
    dec.decryptBlocks(data.data(), 64);
    EXPECT_EQ(data, plain);
  }
}

INSTANTIATE_AES_PATHS(CryptContext);

}  // namespace
