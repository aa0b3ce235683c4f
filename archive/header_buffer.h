// The bytes of one header being parsed: read from the reader's file on
// demand (decrypted in 16-byte blocks for encrypted headers) and taken apart
// with bounds-checked little-endian getters that yield zeros past the end.
#pragma once
#include <cstdint>

#include "platform/memory.h"

class ArchiveReader;
class DecryptContext;

class HeaderBuffer {
 public:
  HeaderBuffer(ArchiveReader& owner, DecryptContext* decryptor);

  // Makes n more header bytes available (as far as the file has them).
  void fill(int32_t n);
  uint8_t getByte();
  uint16_t getWord();
  uint32_t getDword();
  // Copies n bytes; past the available data the destination gets n zeros.
  void getBytes(void* destination, int32_t n);
  // CRC-32 register from byte 2 to readPos (toReadPos) or to dataSize.
  uint32_t crc(bool toReadPos) const;
  // The stored 16-bit form of crc().
  uint16_t checksum(bool toReadPos) const { return static_cast<uint16_t>(~crc(toReadPos)); }

  DynArray<uint8_t> bytes;
  ArchiveReader& owner;
  int32_t dataSize = 0;
  int32_t readPos = 0;
  DecryptContext* decryptor = nullptr;
};
