// Archives laid out byte by byte for the conformance tests: every field is
// put at its offset by hand, never through the archive writer, so that a
// misreading shared by our reader and our writer cannot hide here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "crypto/encrypt_context.h"

namespace hand {

using Bytes = std::vector<uint8_t>;

inline void put8(Bytes& b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
inline void put16(Bytes& b, uint32_t v) {
  put8(b, v);
  put8(b, v >> 8);
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}
inline void putText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void set16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// "Jox!" 0x1A 0x07 0x00.
inline Bytes marker() { return {0x4A, 0x6F, 0x78, 0x21, 0x1A, 0x07, 0x00}; }

// Low 16 bits of the complemented CRC-32 of header bytes 2 .. end.
inline uint16_t checksum(const Bytes& h, size_t end) {
  return static_cast<uint16_t>(~crc32Update(0xFFFFFFFFu, h.data() + 2, end - 2));
}

// Stores headSize (the real size unless given) and the checksum over bytes
// 2 .. crcEnd (0: the whole header).
inline Bytes& seal(Bytes& h, size_t crcEnd = 0, int headSize = -1) {
  set16(h, 5, headSize >= 0 ? static_cast<uint32_t>(headSize) : static_cast<uint32_t>(h.size()));
  set16(h, 0, checksum(h, crcEnd ? crcEnd : h.size()));
  return h;
}

// Common header with a zero checksum and size, to be sealed.
inline Bytes common(uint8_t type, uint16_t flags) {
  Bytes h;
  put16(h, 0);
  put8(h, type);
  put16(h, flags);
  put16(h, 0);
  return h;
}

// Main header: reserved1, reserved2, then `extra` (the encryption-version
// byte, or an embedded comment block) inside headSize.
inline Bytes mainHeader(uint16_t flags, const Bytes& extra = {}, size_t crcEnd = 0) {
  Bytes h = common(0x73, flags);
  put16(h, 0);
  put32(h, 0);
  append(h, extra);
  return seal(h, crcEnd);
}

inline Bytes endBlock(uint16_t flags, const Bytes& body = {}) {
  Bytes h = common(0x7B, flags);
  append(h, body);
  return seal(h);
}

// A file (0x74) or service (0x7A) header, field by field.
struct Entry {
  uint8_t type = 0x74;
  uint16_t flags = 0x8000;
  uint32_t packSizeLow = 0;
  uint32_t unpSizeLow = 0;
  uint8_t hostOs = 2;
  uint32_t fileCrc = 0;
  uint32_t dosTime = 0;
  uint8_t unpVersion = 29;
  uint8_t method = 0x30;
  int nameSize = -1;  // -1: the size of name
  uint32_t attributes = 0x20;
  uint32_t packSizeHigh = 0;  // stored only with flag 0x0100
  uint32_t unpSizeHigh = 0;
  Bytes name;
  Bytes serviceData;  // service headers: between the name and the salt
  Bytes salt;         // 8 bytes, stored when not empty (set flag 0x0400 yourself)
  Bytes extTime;      // stored as given (set flag 0x1000 yourself)
  Bytes tail;         // after the parsed fields, not covered with flag 0x0008
  int headSize = -1;  // -1: the real size
  bool badCrc = false;

  Bytes bytes() const {
    Bytes h = common(type, flags);
    put32(h, packSizeLow);
    put32(h, unpSizeLow);
    put8(h, hostOs);
    put32(h, fileCrc);
    put32(h, dosTime);
    put8(h, unpVersion);
    put8(h, method);
    put16(h, nameSize >= 0 ? static_cast<uint32_t>(nameSize) : static_cast<uint32_t>(name.size()));
    put32(h, attributes);
    if (flags & 0x0100) {
      put32(h, packSizeHigh);
      put32(h, unpSizeHigh);
    }
    append(h, name);
    append(h, serviceData);
    append(h, salt);
    append(h, extTime);
    const size_t parsedEnd = h.size();
    append(h, tail);
    seal(h, (flags & 0x0008) ? parsedEnd : 0, headSize);
    if (badCrc) set16(h, 0, static_cast<uint16_t>(~(h[0] | h[1] << 8)));
    return h;
  }
};

inline Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A stored entry of `data` named `name`.
inline Entry storedFile(const std::string& name, const std::string& data) {
  Entry e;
  e.name = textBytes(name);
  e.packSizeLow = e.unpSizeLow = static_cast<uint32_t>(data.size());
  e.fileCrc = crc32Of(data.data(), data.size());
  return e;
}

// marker + plain 13-byte main header + blocks.
inline Bytes archive(const std::vector<Bytes>& blocks, uint16_t mainFlags = 0) {
  Bytes out = marker();
  append(out, mainHeader(mainFlags));
  for (const Bytes& b : blocks) append(out, b);
  return out;
}

// The encrypted form of a header: salt, then the header padded with zeros to
// a multiple of 16 and encrypted (AES-128 CBC, key from password and salt).
inline Bytes encryptedHeader(const Bytes& plain, const std::string& password, const Bytes& salt, bool newer) {
  Bytes body = plain;
  body.resize((body.size() + 15) / 16 * 16, 0);
  EncryptContext context;
  context.setKey(password.c_str(), salt.data(), newer);
  context.encryptBlocks(body.data(), static_cast<int64_t>(body.size()));
  Bytes out = salt;
  append(out, body);
  return out;
}

// DOS time of a date and time (local).
constexpr uint32_t dos(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>(second / 2) | static_cast<uint32_t>(minute) << 5 |
         static_cast<uint32_t>(hour) << 11 | static_cast<uint32_t>(day) << 16 |
         static_cast<uint32_t>(month) << 21 | static_cast<uint32_t>(year - 1980) << 25;
}

}  // namespace hand
