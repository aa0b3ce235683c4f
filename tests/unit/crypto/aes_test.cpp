/*
 * Checks AES-128 against published vectors and checks its CBC paths against each other. The tests
 * on the Aes128 fixture go through the public functions while the fixture has one path selected,
 * so the same vectors run once for each path. The comparison with the tables calls the functions
 * of both paths directly, on generated data that is the same in every run. CBC works in place and
 * updates the chain value it is given, so the tests set the chain back to the IV before each new
 * pass and then check both the data and the chain.
 */
#include "crypto/aes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/aes_internal.h"
#include "tests/unit/crypto/aes_path.h"

namespace {

// Takes two digits at a time; an odd digit at the end is dropped, and std::stoul throws when a
// pair does not start with a hexadecimal digit.
std::vector<uint8_t> fromHex(const std::string& s) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < s.size(); i += 2) v.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
  return v;
}

// Each field is 32 hexadecimal digits, which fromHex turns into 16 bytes.
struct BlockCase {
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 appendix B and C.1.
const BlockCase kFips197[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
};

class Aes128 : public AesPathTest {};

TEST_P(Aes128, Fips197VectorsBothDirections) {
  for (const auto& c : kFips197) {
    std::vector<uint8_t> key = fromHex(c.key), plain = fromHex(c.plain), cipher = fromHex(c.cipher);
    // Encryption and decryption each need their own schedule; the two are expanded separately from
    // the same key.
    uint32_t enc[kAesRoundKeyWords], dec[kAesRoundKeyWords];
    aesExpandEncryptKey(key.data(), enc);
    aesExpandDecryptKey(key.data(), dec);
    uint8_t out[16];
    aesEncryptBlock(enc, plain.data(), out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), cipher) << c.key;
    aesDecryptBlock(dec, cipher.data(), out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), plain) << c.key;
    // In place.
    std::vector<uint8_t> block = cipher;
    // Source and destination are the same block here, so the function must not write a byte that
    // it still has to read.
    aesDecryptBlock(dec, block.data(), block.data());
    EXPECT_EQ(block, plain);
  }
}

// The key schedule is checked without a choice of path, so this is a plain TEST.
TEST(Aes128Schedule, KeyExpansionMatchesFips197AppendixA) {
  std::vector<uint8_t> key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
  uint32_t w[kAesRoundKeyWords];
  aesExpandEncryptKey(key.data(), w);
  // Column words hold byte 0 in the low bits: w[4] = a0fafe17, w[43] = b6630ca6.
  EXPECT_EQ(w[4], 0x17FEFAA0u);
  // The standard writes the bytes in order, b6 63 0c a6; with the first in the low bits the word
  // reads A60C63B6. It is the last of the 44 words, so a mistake in any round before it would
  // normally show here.
  EXPECT_EQ(w[43], 0xA60C63B6u);
}

// SP 800-38A F.2.1 / F.2.2, CBC-AES128.
TEST_P(Aes128, CbcVectorsAndChainAcrossCalls) {
  std::vector<uint8_t> key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
  std::vector<uint8_t> iv = fromHex("000102030405060708090a0b0c0d0e0f");
  std::vector<uint8_t> plain = fromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  std::vector<uint8_t> cipher = fromHex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  uint32_t enc[kAesRoundKeyWords], dec[kAesRoundKeyWords];
  aesExpandEncryptKey(key.data(), enc);
  aesExpandDecryptKey(key.data(), dec);

  std::vector<uint8_t> data = plain;
  uint8_t chain[16];
  std::copy(iv.begin(), iv.end(), chain);
  // One block and then three: the second call is right only if the first left its last ciphertext
  // block in chain.
  aesCbcEncrypt(enc, chain, data.data(), 1);
  aesCbcEncrypt(enc, chain, data.data() + 16, 3);
  EXPECT_EQ(data, cipher);
  EXPECT_EQ(std::vector<uint8_t>(chain, chain + 16), std::vector<uint8_t>(cipher.end() - 16, cipher.end()));

  // Encrypting has moved the chain on, so decryption has to start from the IV again.
  std::copy(iv.begin(), iv.end(), chain);
  // Split differently from the encryption, three blocks and then one, with the second call
  // starting at byte 48.
  aesCbcDecrypt(dec, chain, data.data(), 3);
  aesCbcDecrypt(dec, chain, data.data() + 48, 1);
  EXPECT_EQ(data, plain);
}

INSTANTIATE_AES_PATHS(Aes128);

// A fixed seed gives the same bytes in every run, so a failure can be repeated. The multiplication
// wraps at 32 bits as intended, and the top byte is taken because the low bits of such a generator
// repeat quickly.
std::vector<uint8_t> pseudoRandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return v;
}

// Every faster path against the T-table path, byte for byte: the others work
// in runs of several blocks and then single ones, so every count from 0 to 40
// meets each combination of runs, and an odd offset gives unaligned blocks.
class Aes128AgainstTables : public AesPathTest {};

TEST_P(Aes128AgainstTables, MatchesTablesForEveryRunLength) {
  using namespace crypto_detail;
  const AesCbcPath& path = aesPathFunctions(GetParam());
  const std::vector<uint8_t> key = pseudoRandomBytes(16, 77), iv = pseudoRandomBytes(16, 78);
  uint32_t enc[kAesRoundKeyWords], dec[kAesRoundKeyWords];
  aesExpandEncryptKey(key.data(), enc);
  aesExpandDecryptKey(key.data(), dec);
  for (size_t offset : {size_t(0), size_t(3)}) {
    for (size_t blocks = 0; blocks <= 40; blocks++) {
      // Five bytes more than the blocks need, to catch writes past the end. With offset 3 and two
      // blocks the buffer has 40 bytes, the blocks fill 3 to 34, and 35 to 39 must stay untouched.
      const std::vector<uint8_t> input =
          pseudoRandomBytes(offset + 16 * blocks + 5, uint32_t(blocks));
      for (bool decrypt : {false, true}) {
        const uint32_t* schedule = decrypt ? dec : enc;
        AesCbcFn tables = decrypt ? kAesCbcPortable.decrypt : kAesCbcPortable.encrypt;
        AesCbcFn other = decrypt ? path.decrypt : path.encrypt;
        std::vector<uint8_t> a = input, b = input;
        uint8_t chainA[16], chainB[16];
        std::memcpy(chainA, iv.data(), 16);
        std::memcpy(chainB, iv.data(), 16);
        // Both calls start from equal data and equal chains, so any difference afterwards comes
        // from the path.
        tables(schedule, chainA, a.data() + offset, blocks);
        other(schedule, chainB, b.data() + offset, blocks);
        EXPECT_EQ(a, b) << blocks << " blocks at offset " << offset
                        << (decrypt ? " decrypting" : " encrypting");
        // The bytes before the blocks and the tail after them stay as they were.
        const size_t end = offset + 16 * blocks;
        EXPECT_TRUE(std::equal(b.begin(), b.begin() + ptrdiff_t(offset), input.begin()));
        EXPECT_TRUE(std::equal(b.begin() + ptrdiff_t(end), b.end(), input.begin() + ptrdiff_t(end)));
        EXPECT_EQ(std::memcmp(chainA, chainB, 16), 0) << blocks << " blocks";
        // The chain ends on the last ciphertext block, input or output.
        if (blocks > 0) {
          // Decrypting overwrites the ciphertext in place, so its last block must come from the
          // untouched input; when encrypting it is in the output. With no blocks there is no such
          // block, hence the condition above.
          const uint8_t* last = (decrypt ? input.data() : a.data()) + end - 16;
          EXPECT_EQ(std::memcmp(chainB, last, 16), 0) << blocks << " blocks";
        }
      }
    }
  }
}

// The portable path is left out, as it would only be compared with itself.
INSTANTIATE_TEST_SUITE_P(Paths, Aes128AgainstTables,
                         ::testing::Values(AesPath::ByteShuffles, AesPath::AesInstructions),
                         aesPathName);

// A chain split anywhere continues exactly: one call over 21 blocks equals
// two calls at every split point.
TEST_P(Aes128, SplitCallsContinueTheChain) {
  const std::vector<uint8_t> key = pseudoRandomBytes(16, 5), iv = pseudoRandomBytes(16, 6);
  uint32_t dec[kAesRoundKeyWords];
  aesExpandDecryptKey(key.data(), dec);
  const size_t kBlocks = 21;
  const std::vector<uint8_t> cipher = pseudoRandomBytes(16 * kBlocks, 7);
  std::vector<uint8_t> whole = cipher;
  uint8_t chain[16];
  std::memcpy(chain, iv.data(), 16);
  aesCbcDecrypt(dec, chain, whole.data(), kBlocks);
  // Compared with cipher, because whole holds plaintext by now.
  EXPECT_EQ(std::memcmp(chain, cipher.data() + 16 * (kBlocks - 1), 16), 0);
  // Splits 0 and 21 make one of the two calls empty; such a call must leave both data and chain
  // alone.
  for (size_t split = 0; split <= kBlocks; split++) {
    std::vector<uint8_t> parts = cipher;
    std::memcpy(chain, iv.data(), 16);
    aesCbcDecrypt(dec, chain, parts.data(), split);
    aesCbcDecrypt(dec, chain, parts.data() + 16 * split, kBlocks - split);
    EXPECT_EQ(parts, whole) << "split after " << split << " blocks";
  }
}

}  // namespace
