// The derivation with a chosen number of rounds, so that tests can compare it
// with a slow model in little time. The format always uses kKeyDerivationRounds.
#pragma once
#include <cstdint>

namespace crypto_detail {

// `rounds` is a positive multiple of 16; one IV byte is taken every rounds / 16.
bool deriveKeyRounds(const char* password, const uint8_t* salt, bool protectInput, uint32_t rounds,
                     uint8_t key[16], uint8_t iv[16]);

}  // namespace crypto_detail
