#include "crypto/aes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> fromHex(const std::string& s) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < s.size(); i += 2) v.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
  return v;
}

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

TEST(Aes128, Fips197VectorsBothDirections) {
  for (const auto& c : kFips197) {
    std::vector<uint8_t> key = fromHex(c.key), plain = fromHex(c.plain), cipher = fromHex(c.cipher);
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
    aesDecryptBlock(dec, block.data(), block.data());
    EXPECT_EQ(block, plain);
  }
}

TEST(Aes128, KeyExpansionMatchesFips197AppendixA) {
  std::vector<uint8_t> key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
  uint32_t w[kAesRoundKeyWords];
  aesExpandEncryptKey(key.data(), w);
  // Column words hold byte 0 in the low bits: w[4] = a0fafe17, w[43] = b6630ca6.
  EXPECT_EQ(w[4], 0x17FEFAA0u);
  EXPECT_EQ(w[43], 0xA60C63B6u);
}

// SP 800-38A F.2.1 / F.2.2, CBC-AES128.
TEST(Aes128, CbcVectorsAndChainAcrossCalls) {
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
  aesCbcEncrypt(enc, chain, data.data(), 1);
  aesCbcEncrypt(enc, chain, data.data() + 16, 3);
  EXPECT_EQ(data, cipher);
  EXPECT_EQ(std::vector<uint8_t>(chain, chain + 16), std::vector<uint8_t>(cipher.end() - 16, cipher.end()));

  std::copy(iv.begin(), iv.end(), chain);
  aesCbcDecrypt(dec, chain, data.data(), 3);
  aesCbcDecrypt(dec, chain, data.data() + 48, 1);
  EXPECT_EQ(data, plain);
}

}  // namespace
