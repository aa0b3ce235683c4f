// The derivation with a chosen number of rounds, so that tests can compare it
// with a slow model in little time. The format always uses kKeyDerivationRounds.
#pragma once
#include <cstdint>

namespace crypto_detail {

// `rounds` is a positive multiple of 16; one IV byte is taken every rounds / 16.
bool deriveKeyRounds(const char* password, const uint8_t* salt, bool protectInput, uint32_t rounds,
                     uint8_t key[16], uint8_t iv[16]);

// Rounds of every later derivation (deriveKey, deriveKeyUncached, and so
// the encrypting and decrypting contexts); empties the key cache. Only the
// fuzz targets and their seed maker call it: a target reaches the decrypted
// headers and data of thousands of inputs a second only when a salt that a
// mutation changed costs a few rounds, not 2^18 of them. Writer and reader
// of one process then agree on every key, and results stay a function of
// the input alone. `rounds` is a positive multiple of 16, at most
// kKeyDerivationRounds; anything else is ignored.
void setDerivationRounds(uint32_t rounds);

}  // namespace crypto_detail
