// Password and salt to AES-128 key and IV, with the process-wide cache.
#include "crypto/key_derivation.h"

#include <cstring>

#include "crypto/key_derivation_internal.h"
#include "crypto/sha1.h"
#include "crypto/wipe.h"
#include "platform/encoding.h"


namespace {

KeyCache gCache;
uint32_t gRounds = kKeyDerivationRounds;

size_t passwordLength(const char* password) {
  size_t n = 0;
  while (n < kMaxPasswordBytes && password[n] != 0) n++;
  return n;
}

bool sameRequest(const KeyCacheEntry& e, const char* password, size_t length, const uint8_t* salt,
                 bool protectInput) {
  if (e.password[0] == 0) return false;
  if (std::memcmp(e.password, password, length) != 0 || e.password[length] != 0) return false;
  if (e.saltPresent != (salt != nullptr) || e.protectInput != protectInput) return false;
  return salt == nullptr || std::memcmp(e.salt, salt, kSaltBytes) == 0;
}

}  // namespace

bool crypto_detail::deriveKeyRounds(const char* password, const uint8_t* salt, bool protectInput,
                                    uint32_t rounds, uint8_t key[16], uint8_t iv[16]) {
  // At most 127 UTF-16 units take part. A password the code page cannot
  // convert is hashed as an empty one (so decryption simply fails its
  // checksums) and reported, so that nothing is encrypted with it.
  char ansi[kMaxPasswordBytes + 1];
  size_t length = passwordLength(password);
  std::memcpy(ansi, password, length);
  ansi[length] = 0;
  char16_t wide[2 * (kMaxPasswordBytes + 1)] = {};
  // A generous destination: a code page gives at most one unit per byte, and
  // a too-small destination would leave the content undefined.
  bool converted = ansiToWide(ansi, wide, int(sizeof wide / sizeof wide[0]));
  if (!converted) std::memset(wide, 0, sizeof wide);
  wide[kMaxPasswordBytes] = 0;
  size_t units = 0;
  while (wide[units] != 0) units++;

  uint8_t buffer[2 * kMaxPasswordBytes + kSaltBytes + 2];
  wideToBytes(wide, buffer, int(units));
  size_t bufferLength = 2 * units;
  if (salt != nullptr) {
    std::memcpy(buffer + bufferLength, salt, kSaltBytes);
    bufferLength += kSaltBytes;
  }

  Sha1Context context;
  sha1Init(context);
  uint32_t digest[5];
  const uint32_t ivStep = rounds / 16;
  for (uint32_t i = 0; i < rounds; i++) {
    // Unprotected, this may rewrite `buffer`; the next round hashes the
    // rewritten bytes. Older archives depend on exactly that.
    sha1Update(context, buffer, bufferLength, protectInput);
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    sha1Update(context, counter, 3, protectInput);
    if (i % ivStep == 0) {
      Sha1Context partial = context;
      sha1Final(partial, digest, protectInput);
      iv[i / ivStep] = uint8_t(digest[4]);
    }
  }
  sha1Final(context, digest, protectInput);
  // Each digest word least significant byte first.
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = uint8_t(digest[k] >> (8 * j));

  secureWipe(ansi, sizeof ansi);
  secureWipe(wide, sizeof wide);
  secureWipe(buffer, sizeof buffer);
  secureWipe(digest, sizeof digest);
  return converted;
}

bool deriveKeyUncached(const char* password, const uint8_t* salt, bool protectInput,
                       uint8_t key[16], uint8_t iv[16]) {
  return crypto_detail::deriveKeyRounds(password, salt, protectInput, gRounds, key, iv);
}

void crypto_detail::setDerivationRounds(uint32_t rounds) {
  if (rounds == 0 || rounds % 16 != 0 || rounds > kKeyDerivationRounds) return;
  gRounds = rounds;
  keyCacheReset();
}

bool deriveKey(const char* password, const uint8_t* salt, bool protectInput, uint8_t key[16],
               uint8_t iv[16]) {
  size_t length = passwordLength(password);
  if (length == 0) {
    gCache.derivations++;
    return deriveKeyUncached(password, salt, protectInput, key, iv);
  }
  for (const KeyCacheEntry& e : gCache.entries) {
    if (sameRequest(e, password, length, salt, protectInput)) {
      std::memcpy(key, e.derivedKey, 16);
      std::memcpy(iv, e.derivedIv, 16);
      return true;
    }
  }
  gCache.derivations++;
  if (!deriveKeyUncached(password, salt, protectInput, key, iv)) return false;
  KeyCacheEntry& e = gCache.entries[gCache.nextSlot];
  std::memcpy(e.derivedKey, key, 16);
  std::memcpy(e.derivedIv, iv, 16);
  std::memcpy(e.password, password, length);
  e.password[length] = 0;
  e.saltPresent = salt != nullptr;
  if (salt != nullptr)
    std::memcpy(e.salt, salt, kSaltBytes);
  else
    std::memset(e.salt, 0, kSaltBytes);
  e.protectInput = protectInput;
  gCache.nextSlot = (gCache.nextSlot + 1) & 3;
  return true;
}

const KeyCache& keyCache() { return gCache; }

void keyCacheReset() { secureWipe(&gCache, sizeof gCache); }
