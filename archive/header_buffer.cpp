/*
 * Gathers header bytes from the reader's file and hands them out through a moving parse position.
 * A parser calls fill for the bytes it needs next, then takes them with the getters, which stay
 * below dataSize. With a decryptor, bytes can run ahead of dataSize, since whole 16-byte blocks
 * are read and the surplus waits for the next fill.
 */
#include "archive/header_buffer.h"

#include <cstring>

#include "archive/reader.h"
#include "crypto/crc32.h"
#include "crypto/decrypt_context.h"

HeaderBuffer::HeaderBuffer(ArchiveReader& reader, DecryptContext* crypt) : owner(reader), decryptor(crypt) {}

void HeaderBuffer::fill(int32_t n) {
  if (n <= 0) return;
  if (decryptor == nullptr) {
    const int32_t at = dataSize;
    bytes.addItems(n);
    int32_t got = owner.read(bytes.items + at, n);
    if (got > 0) dataSize += got;
    return;
  }
  const int32_t spare = bytes.size - dataSize;
  if (n <= spare) {
    dataSize += n;
    return;
  }
  // After a first fill of 7, one block of 16 leaves 9 spare; a fill of 20 then uses those and
  // reads (11 + 15) & ~15 = 16 more.
  const int32_t want = (n - spare + 15) & ~15;
  const int32_t at = bytes.size;
  bytes.addItems(want);
  // A short read leaves zeros rather than stale heap bytes behind the data.
  std::memset(bytes.items + at, 0, static_cast<size_t>(want));
  const int32_t got = owner.read(bytes.items + at, want);
  if (got > 0) {
    decryptor->decryptBlocks(bytes.items + at, got);
    dataSize += n;
  }
}

uint8_t HeaderBuffer::getByte() {
  if (readPos + 1 > dataSize) return 0;
  return bytes.items[readPos++];
}

uint16_t HeaderBuffer::getWord() {
  // A value that does not fit whole yields 0 and leaves readPos in place, so a shorter getter can
  // still succeed afterwards.
  if (readPos + 2 > dataSize) return 0;
  const uint8_t* p = bytes.items + readPos;
  readPos += 2;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t HeaderBuffer::getDword() {
  if (readPos + 4 > dataSize) return 0;
  const uint8_t* p = bytes.items + readPos;
  readPos += 4;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void HeaderBuffer::getBytes(void* destination, int32_t n) {
  if (n <= 0) return;
  if (readPos + n > dataSize) {
    std::memset(destination, 0, static_cast<size_t>(n));
    return;
  }
  std::memcpy(destination, bytes.items + readPos, static_cast<size_t>(n));
  readPos += n;
}

uint32_t HeaderBuffer::crc(bool toReadPos) const {
  // With nothing beyond byte 1 the register keeps its start value, which checksum() turns into 0.
  if (dataSize <= 2) return 0xFFFFFFFFu;
  const int32_t end = toReadPos ? readPos : dataSize;
  if (end <= 2) return 0xFFFFFFFFu;
  return crc32Update(0xFFFFFFFFu, bytes.items + 2, static_cast<size_t>(end - 2));
}
