// The CBC implementations behind aesCbcEncrypt and aesCbcDecrypt (and the
// single-block helpers), visible to the tests so that each can be checked
// against the others.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/aes.h"

namespace crypto_detail {

// CBC in place over `blocks` blocks, with the chain rule of aesCbcEncrypt.
using AesCbcFn = void (*)(const uint32_t roundKeys[kAesRoundKeyWords], uint8_t chain[16],
                          uint8_t* data, size_t blocks);

struct AesCbcPath {
  AesCbcFn encrypt;  // takes the schedule of aesExpandEncryptKey
  AesCbcFn decrypt;  // takes the schedule of aesExpandDecryptKey
};

void aesCbcEncryptPortable(const uint32_t roundKeys[kAesRoundKeyWords], uint8_t chain[16],
                           uint8_t* data, size_t blocks);
void aesCbcDecryptPortable(const uint32_t roundKeys[kAesRoundKeyWords], uint8_t chain[16],
                           uint8_t* data, size_t blocks);
// Only to be called when cpuFeatures().aesInstructions is set.
void aesCbcEncryptAesNi(const uint32_t roundKeys[kAesRoundKeyWords], uint8_t chain[16],
                        uint8_t* data, size_t blocks);
void aesCbcDecryptAesNi(const uint32_t roundKeys[kAesRoundKeyWords], uint8_t chain[16],
                        uint8_t* data, size_t blocks);
// Byte shuffles instead of tables; only to be called when
// cpuFeatures().byteShuffles is set. Encryption keeps the T-tables: each CBC
// block waits for the one before, so no run of blocks shares the rounds.
void aesCbcDecryptSsse3(const uint32_t roundKeys[kAesRoundKeyWords], uint8_t chain[16],
                        uint8_t* data, size_t blocks);

// Defined here, not in aes.cpp, so that a program which only decrypts links
// no encryption code: each direction is chosen on its own.
inline constexpr AesCbcPath kAesCbcPortable = {aesCbcEncryptPortable, aesCbcDecryptPortable};
inline constexpr AesCbcPath kAesCbcAesNi = {aesCbcEncryptAesNi, aesCbcDecryptAesNi};
inline constexpr AesCbcPath kAesCbcSsse3 = {aesCbcEncryptPortable, aesCbcDecryptSsse3};

// The implementations the public AES operations use: the fastest this
// processor has, unless a test or benchmark chose a path (null goes back to
// the automatic choice).
AesCbcFn aesCbcEncryptFn();
AesCbcFn aesCbcDecryptFn();
void aesUseCbcPath(const AesCbcPath* path);

}  // namespace crypto_detail
