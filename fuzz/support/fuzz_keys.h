// The key derivation of the fuzz targets and their seeds: 64 rounds instead
// of 2^18, so that an input whose salt a mutation changed costs microseconds
// instead of tens of milliseconds. Seeds, the targets' own encryption and
// the reader all derive this way, so every key still fits its ciphertext.
#pragma once
#include "crypto/key_derivation_internal.h"

inline constexpr uint32_t kFuzzDerivationRounds = 64;

inline void useFuzzKeyDerivation() { crypto_detail::setDerivationRounds(kFuzzDerivationRounds); }
