#include "archive/records.h"

#include <cstring>

#include "crypto/crc32.h"

EntryHeader::EntryHeader() {
  std::memset(name, 0, sizeof(name));
  std::memset(wideName, 0, sizeof(wideName));
  std::memset(salt, 0, sizeof(salt));
}

uint16_t headerChecksum(const uint8_t* bytes, int64_t size) {
  if (size <= 2) return 0;
  return static_cast<uint16_t>(~crc32Update(0xFFFFFFFFu, bytes + 2, static_cast<size_t>(size - 2)));
}
