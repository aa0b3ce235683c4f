// Key and IV of AES-128 from a password and an optional 8-byte salt: 2^18
// rounds of SHA-1 over the password (UTF-16 little-endian, from the ANSI code
// page) and salt, followed by a 3-byte round counter. With protectInput off
// (the older derivation) SHA-1 works in place on the derivation buffer, which
// changes the key for passwords of 29 or more characters when a salt is given.
//
// The four most recent derivations are kept process-wide, because every
// entry of an archive normally repeats the same password and salt.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kMaxPasswordBytes = 127;  // longer passwords are cut here
constexpr size_t kSaltBytes = 8;
constexpr uint32_t kKeyDerivationRounds = 0x40000;

struct KeyCacheEntry {
  uint8_t derivedKey[16];
  uint8_t derivedIv[16];
  char password[kMaxPasswordBytes + 1];  // empty: the entry is unused
  bool saltPresent;
  uint8_t salt[kSaltBytes];
  bool protectInput;
};

struct KeyCache {
  KeyCacheEntry entries[4];
  uint32_t nextSlot;     // the entry the next derivation overwrites
  uint32_t derivations;  // derivations run since the last reset
};

// Key and IV for the password and salt (none when `salt` is null), from the
// cache when it holds them, else derived and cached. An empty password is
// derived every time and never cached. False when the ANSI code page cannot
// convert the password: key and IV are then those of an empty password and
// are not cached; they must not be used to encrypt.
bool deriveKey(const char* password, const uint8_t* salt, bool protectInput, uint8_t key[16],
               uint8_t iv[16]);

// The derivation itself, without the cache; the same result.
bool deriveKeyUncached(const char* password, const uint8_t* salt, bool protectInput,
                       uint8_t key[16], uint8_t iv[16]);

const KeyCache& keyCache();
// Empties the cache (and wipes the keys it held).
void keyCacheReset();
