// SHA-1 with a protect-input switch.
//
// With protection off, every complete 64-byte stretch of the caller's data
// that is transformed where it lies (not through `block`) is left holding
// words 64..79 of its message schedule, as 32-bit little-endian values. The
// older key derivation hashes its buffer that way and depends on the changed
// bytes, so this effect is part of the archive format. The digest is the
// standard one either way.
#pragma once
#include <cstddef>
#include <cstdint>

struct Sha1Context {
  uint32_t state[5];  // chaining words H0..H4
  uint64_t bitCount;  // message bits hashed so far
  uint8_t block[64];  // partial block not yet transformed
};

void sha1Init(Sha1Context& context);

// protectInput = false lets the transform work in place on `data` (see above).
void sha1Update(Sha1Context& context, void* data, size_t length, bool protectInput);
// Read-only data is always hashed with protection.
void sha1Update(Sha1Context& context, const void* data, size_t length);

// Completes the message and gives the five state words (not bytes); the
// context is wiped and must be initialised again before reuse.
void sha1Final(Sha1Context& context, uint32_t digest[5], bool protectInput);

// The standard 20-byte form of a digest (each word big-endian).
void sha1DigestBytes(const uint32_t digest[5], uint8_t out[20]);
