/*
 * Decrypts CBC data in place from a key schedule and a running chain value. Both ways of keying
 * end in prepare(), which restarts the chain at the IV, while successive decryptBlocks calls carry
 * it on.
 */
#include "crypto/decrypt_context.h"

#include <cstring>

#include "crypto/key_derivation.h"
#include "crypto/wipe.h"

DecryptContext::DecryptContext() {
  aesBuildTables();
  prepare();
  // prepare() sets mode_ to 1, so this reset has to follow it; mode() then stays 0 until a key is
  // given.
  mode_ = 0;
}

DecryptContext::~DecryptContext() {
  secureWipe(chainValue_, sizeof chainValue_);
  secureWipe(roundKeys_, sizeof roundKeys_);
  secureWipe(derivedKey_, sizeof derivedKey_);
  secureWipe(derivedIv_, sizeof derivedIv_);
}

void DecryptContext::setKey(const char* password, const uint8_t* salt, bool protectInput,
                            bool skip) {
  if (skip || password == nullptr || password[0] == 0) return;
  deriveKey(password, salt, protectInput, derivedKey_, derivedIv_);
  prepare();
}

void DecryptContext::setRawKey(const uint8_t key[16], const uint8_t iv[16]) {
  std::memcpy(derivedKey_, key, 16);
  std::memcpy(derivedIv_, iv, 16);
  prepare();
}

void DecryptContext::prepare() {
  mode_ = 1;
  std::memcpy(chainValue_, derivedIv_, 16);
  aesExpandDecryptKey(derivedKey_, roundKeys_);
}

int64_t DecryptContext::decryptBlocks(void* buffer, int64_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  // Rounds down to whole blocks: a length of 40 gives 2 blocks, returns 32 and leaves the last 8
  // bytes alone.
  uint64_t blocks = uint64_t(length) / 16;
  // size_t is 32 bits on win32; a length beyond it is done in slices.
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (uint64_t left = blocks; left != 0;) {
    size_t n = left > (SIZE_MAX / 16) ? SIZE_MAX / 16 : size_t(left);
    aesCbcDecrypt(roundKeys_, chainValue_, p, n);
    p += n * 16;
    left -= n;
  }
  return int64_t(blocks * 16);
}
