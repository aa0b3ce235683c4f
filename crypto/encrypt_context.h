// AES-128 CBC encryption for the archive writer, keyed by the same
// derivation (and key cache) as DecryptContext.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/aes.h"

class EncryptContext {
 public:
  EncryptContext();
  ~EncryptContext();
  EncryptContext(const EncryptContext&) = delete;
  EncryptContext& operator=(const EncryptContext&) = delete;

  // protectInput selects the derivation: true for the newer one (encryption
  // version 36), false for the older one (version 29). `salt` is 8 bytes or
  // null. Returns false, leaving the context as it was, for an empty password
  // or one the ANSI code page cannot convert.
  bool setKey(const char* password, const uint8_t* salt, bool protectInput);
  void setRawKey(const uint8_t key[16], const uint8_t iv[16]);

  // Encrypts floor(length / 16) blocks in place, continuing the chain;
  // returns the bytes encrypted (callers pad to a multiple of 16 first).
  int64_t encryptBlocks(void* buffer, int64_t length);

  bool keyed() const { return keyed_; }
  const uint8_t* derivedKey() const { return derivedKey_; }
  const uint8_t* derivedIv() const { return derivedIv_; }

 private:
  void prepare();

  bool keyed_ = false;
  uint8_t chainValue_[16] = {};
  uint32_t roundKeys_[kAesRoundKeyWords] = {};
  uint8_t derivedKey_[16] = {};
  uint8_t derivedIv_[16] = {};
};
