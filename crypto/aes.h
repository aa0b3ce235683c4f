// AES-128 (FIPS-197) block cipher with T-tables, and CBC over runs of blocks.
//
// Round keys are 44 column words, byte r of a column in bits 8r..8r+7. The
// decryption schedule is the one of the equivalent inverse cipher: round keys
// 1 to 9 have InvMixColumns applied.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kAesRoundKeyWords = 44;

// Builds the process-wide tables once; every other operation here calls it
// when needed, so callers only use it to move the cost to start-up.
void aesBuildTables();

void aesExpandEncryptKey(const uint8_t key[16], uint32_t roundKeys[kAesRoundKeyWords]);
void aesExpandDecryptKey(const uint8_t key[16], uint32_t roundKeys[kAesRoundKeyWords]);

// `in` and `out` may be the same block.
void aesEncryptBlock(const uint32_t roundKeys[kAesRoundKeyWords], const uint8_t in[16], uint8_t out[16]);
void aesDecryptBlock(const uint32_t roundKeys[kAesRoundKeyWords], const uint8_t in[16], uint8_t out[16]);

// CBC in place over `blocks` 16-byte blocks; `chain` is the IV at the start
// of a chain and is left holding the last ciphertext block, so consecutive
// calls continue one chain.
void aesCbcEncrypt(const uint32_t roundKeys[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                   size_t blocks);
void aesCbcDecrypt(const uint32_t roundKeys[kAesRoundKeyWords], uint8_t chain[16], uint8_t* data,
                   size_t blocks);
