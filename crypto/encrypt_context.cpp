/*
 * Encrypts in place with a CBC chain that runs on from one encryptBlocks call to the next and
 * restarts at the IV whenever a key is set. The constructor only builds the AES tables, so keyed()
 * stays false until then.
 */
#include "crypto/encrypt_context.h"

#include <cstring>

#include "crypto/key_derivation.h"
#include "crypto/wipe.h"

EncryptContext::EncryptContext() { aesBuildTables(); }

EncryptContext::~EncryptContext() {
  secureWipe(chainValue_, sizeof chainValue_);
  secureWipe(roundKeys_, sizeof roundKeys_);
  secureWipe(derivedKey_, sizeof derivedKey_);
  secureWipe(derivedIv_, sizeof derivedIv_);
}

bool EncryptContext::setKey(const char* password, const uint8_t* salt, bool protectInput) {
  if (password == nullptr || password[0] == 0) return false;
  // Locals take the result first because deriveKey fills its outputs even when it returns false,
  // and the members must then keep their earlier key.
  uint8_t key[16], iv[16];
  if (!deriveKey(password, salt, protectInput, key, iv)) return false;
  std::memcpy(derivedKey_, key, 16);
  std::memcpy(derivedIv_, iv, 16);
  secureWipe(key, sizeof key);
  secureWipe(iv, sizeof iv);
  prepare();
  return true;
}

void EncryptContext::setRawKey(const uint8_t key[16], const uint8_t iv[16]) {
  std::memcpy(derivedKey_, key, 16);
  std::memcpy(derivedIv_, iv, 16);
  prepare();
}

void EncryptContext::prepare() {
  keyed_ = true;
  std::memcpy(chainValue_, derivedIv_, 16);
  aesExpandEncryptKey(derivedKey_, roundKeys_);
}

int64_t EncryptContext::encryptBlocks(void* buffer, int64_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  uint64_t blocks = uint64_t(length) / 16;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (uint64_t left = blocks; left != 0;) {
    // SIZE_MAX / 16 is the largest block count whose byte count n * 16 still fits in size_t.
    size_t n = left > (SIZE_MAX / 16) ? SIZE_MAX / 16 : size_t(left);
    aesCbcEncrypt(roundKeys_, chainValue_, p, n);
    p += n * 16;
    left -= n;
  }
  return int64_t(blocks * 16);
}
