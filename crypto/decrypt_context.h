// AES-128 CBC decryption keyed from a password and a salt: one context per
// encrypted entry stream or encrypted header run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/aes.h"

class DecryptContext {
 public:
  // Builds the AES tables on first use. Until setKey the context decrypts
  // with an all-zero key and IV, which callers' checksums reject.
  DecryptContext();
  ~DecryptContext();
  DecryptContext(const DecryptContext&) = delete;
  DecryptContext& operator=(const DecryptContext&) = delete;

  // Derives (or takes from the key cache) key and IV and restarts the chain.
  // Does nothing at all when the password is empty or skip is set. There is
  // no failure: a wrong (or unconvertible) password gives wrong plaintext,
  // which the callers' checksums reject.
  // `salt` is 8 bytes, or null for none.
  void setKey(const char* password, const uint8_t* salt, bool protectInput, bool skip);
  // Keys the context directly, bypassing the derivation.
  void setRawKey(const uint8_t key[16], const uint8_t iv[16]);

  // Decrypts floor(length / 16) blocks in place; the chain continues from the
  // previous call. Trailing bytes are left as they are. Returns the bytes
  // decrypted; 0 for no buffer or a length of 0 or less.
  int64_t decryptBlocks(void* buffer, int64_t length);

  int32_t mode() const { return mode_; }
  const uint8_t* chainValue() const { return chainValue_; }
  const uint8_t* derivedKey() const { return derivedKey_; }
  const uint8_t* derivedIv() const { return derivedIv_; }

 private:
  void prepare();

  int32_t mode_ = 0;  // 1 once keyed for decryption
  uint8_t chainValue_[16] = {};
  uint32_t roundKeys_[kAesRoundKeyWords] = {};  // equivalent-inverse-cipher schedule
  uint8_t derivedKey_[16] = {};
  uint8_t derivedIv_[16] = {};
};
