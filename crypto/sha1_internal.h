// The SHA-1 block transforms behind sha1Update, visible to the tests so that
// each can be checked against the other.
#pragma once
#include <cstddef>
#include <cstdint>

namespace crypto_detail {

// Transforms `count` consecutive 64-byte blocks into `state`. With writeBack
// each block is left holding its schedule words 64..79, little-endian.
using Sha1BlocksFn = void (*)(uint32_t state[5], uint8_t* blocks, size_t count, bool writeBack);

void sha1BlocksPortable(uint32_t state[5], uint8_t* blocks, size_t count, bool writeBack);
// Only to be called when cpuFeatures().shaExtensions is set.
void sha1BlocksShaExt(uint32_t state[5], uint8_t* blocks, size_t count, bool writeBack);
// The schedule expanded in SSE registers; only to be called when
// cpuFeatures().byteShuffles is set.
void sha1BlocksSsse3(uint32_t state[5], uint8_t* blocks, size_t count, bool writeBack);

// The transform sha1Update and sha1Final use: the fastest this processor has,
// unless a test or benchmark chose one (null goes back to the automatic choice).
Sha1BlocksFn sha1Blocks();
void sha1UseBlocks(Sha1BlocksFn fn);

}  // namespace crypto_detail
