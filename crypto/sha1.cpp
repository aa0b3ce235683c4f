// SHA-1 (FIPS 180) absorption and completion, and the portable block transform.
#include "crypto/sha1.h"

#include <cstring>
#include <utility>

#include "crypto/byte_order.h"
#include "crypto/cpu_features.h"
#include "crypto/sha1_internal.h"
#include "crypto/wipe.h"

namespace crypto_detail {
namespace {

// Step T works on five registers whose roles move by one slot per step
// instead of the values moving: the a-slot of step t is 0, 4, 3, 2, 1, 0, ...
// and b..e are the next four slots cyclically. The message schedule is a
// ring of sixteen words: W[t] replaces W[t - 16] in slot t & 15.
template <int T>
inline __attribute__((always_inline)) void sha1Step(uint32_t (&r)[5], uint32_t (&w)[16],
                                                    const uint8_t* block) {
  constexpr int a = (5 - T % 5) % 5, b = (a + 1) % 5, c = (a + 2) % 5, d = (a + 3) % 5,
                e = (a + 4) % 5;
  uint32_t word;
  if constexpr (T < 16) {
    word = loadBe32(block + 4 * T);
    w[T] = word;
  } else {
    word = rotl32(w[(T + 13) & 15] ^ w[(T + 8) & 15] ^ w[(T + 2) & 15] ^ w[T & 15], 1);
    w[T & 15] = word;
  }
  uint32_t f, k;
  if constexpr (T < 20) {
    f = r[d] ^ (r[b] & (r[c] ^ r[d]));
    k = 0x5A827999u;
  } else if constexpr (T < 40) {
    f = r[b] ^ r[c] ^ r[d];
    k = 0x6ED9EBA1u;
  } else if constexpr (T < 60) {
    f = (r[b] & r[c]) | (r[d] & (r[b] | r[c]));
    k = 0x8F1BBCDCu;
  } else {
    f = r[b] ^ r[c] ^ r[d];
    k = 0xCA62C1D6u;
  }
  r[e] += rotl32(r[a], 5) + f + k + word;
  r[b] = rotl32(r[b], 30);
}

template <size_t... T>
inline __attribute__((always_inline)) void sha1Steps(uint32_t (&r)[5], uint32_t (&w)[16],
                                                     const uint8_t* block,
                                                     std::index_sequence<T...>) {
  (sha1Step<int(T)>(r, w, block), ...);
}

Sha1BlocksFn gBlocks = nullptr;

}  // namespace

void sha1BlocksPortable(uint32_t state[5], uint8_t* blocks, size_t count, bool writeBack) {
  for (; count != 0; count--, blocks += 64) {
    uint32_t r[5] = {state[0], state[1], state[2], state[3], state[4]};
    uint32_t w[16];
    sha1Steps(r, w, blocks, std::make_index_sequence<80>());
    // After 80 steps the a-slot is back at 0, so slot i holds working value i.
    for (int i = 0; i < 5; i++) state[i] += r[i];
    // Slot i of the ring now holds W[64 + i].
    if (writeBack)
      for (int i = 0; i < 16; i++) storeLe32(blocks + 4 * i, w[i]);
  }
}

Sha1BlocksFn sha1Blocks() {
  if (gBlocks == nullptr) {
    const CpuFeatures& cpu = cpuFeatures();
    gBlocks = cpu.shaExtensions ? sha1BlocksShaExt : cpu.byteShuffles ? sha1BlocksSsse3 : sha1BlocksPortable;
  }
  return gBlocks;
}

void sha1UseBlocks(Sha1BlocksFn fn) { gBlocks = fn; }

}  // namespace crypto_detail

void sha1Init(Sha1Context& context) {
  context.state[0] = 0x67452301u;
  context.state[1] = 0xEFCDAB89u;
  context.state[2] = 0x98BADCFEu;
  context.state[3] = 0x10325476u;
  context.state[4] = 0xC3D2E1F0u;
  context.bitCount = 0;
}

void sha1Update(Sha1Context& context, void* data, size_t length, bool protectInput) {
  if (length == 0) return;
  uint8_t* p = static_cast<uint8_t*>(data);
  size_t j = size_t(context.bitCount >> 3) & 63;
  context.bitCount += uint64_t(length) << 3;
  if (j + length < 64) {
    std::memcpy(context.block + j, p, length);
    return;
  }
  crypto_detail::Sha1BlocksFn blocks = crypto_detail::sha1Blocks();
  size_t first = 64 - j;
  std::memcpy(context.block + j, p, first);
  // What passes through `block` never reaches the caller, so it needs no write-back.
  blocks(context.state, context.block, 1, false);
  size_t whole = (length - first) / 64;
  if (whole != 0) blocks(context.state, p + first, whole, !protectInput);
  size_t done = first + whole * 64;
  std::memcpy(context.block, p + done, length - done);
}

void sha1Update(Sha1Context& context, const void* data, size_t length) {
  // With protection the transform only reads the caller's bytes.
  sha1Update(context, const_cast<void*>(data), length, true);
}

void sha1Final(Sha1Context& context, uint32_t digest[5], bool protectInput) {
  // Padding only ever passes through `block`, so the protect flag changes
  // nothing here; it is taken so that callers state it like for the updates.
  (void)protectInput;
  uint64_t bits = context.bitCount;
  size_t j = size_t(bits >> 3) & 63;
  crypto_detail::Sha1BlocksFn blocks = crypto_detail::sha1Blocks();
  context.block[j++] = 0x80;
  if (j > 56) {
    std::memset(context.block + j, 0, 64 - j);
    blocks(context.state, context.block, 1, false);
    j = 0;
  }
  std::memset(context.block + j, 0, 56 - j);
  crypto_detail::storeBe32(context.block + 56, uint32_t(bits >> 32));
  crypto_detail::storeBe32(context.block + 60, uint32_t(bits));
  blocks(context.state, context.block, 1, false);
  for (int i = 0; i < 5; i++) digest[i] = context.state[i];
  // The context held key material during the derivation.
  secureWipe(&context, sizeof context);
}

void sha1DigestBytes(const uint32_t digest[5], uint8_t out[20]) {
  for (int i = 0; i < 5; i++) crypto_detail::storeBe32(out + 4 * i, digest[i]);
}
