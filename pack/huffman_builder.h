// Length-limited Huffman codes for the encoder: optimal code lengths under a
// maximum length (package-merge), and the canonical codes the decoder's
// tables assign to those lengths.
#pragma once
#include <cstdint>

namespace huff {

constexpr int kMaxCodeLength = 15;
constexpr int kMaxAlphabet = 512;

// Optimal lengths for count symbols (count <= kMaxAlphabet) with no code
// longer than maxLength (1..15). Unused symbols get 0; a lone used symbol
// gets length 1, because the decoder always consumes at least one bit.
// Returns false only when the used symbols do not fit in maxLength bits.
bool buildLengths(const uint32_t* freqs, int count, int maxLength, uint8_t* lengths);

// Codes in the decoder's canonical order: shorter codes first, ties by
// symbol value, each code MSB-first in its low `length` bits.
void assignCodes(const uint8_t* lengths, int count, uint16_t* codes);

// Sum of freq * length over the alphabet, in bits.
uint64_t codedBits(const uint32_t* freqs, const uint8_t* lengths, int count);

}  // namespace huff
