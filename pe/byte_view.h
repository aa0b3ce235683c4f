// Little-endian reads and writes on byte buffers whose offsets come from
// the file being read: every read is checked by has() first.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

struct ByteView {
  std::span<const uint8_t> data;
  bool has(uint64_t offset, uint64_t size) const { return offset <= data.size() && size <= data.size() - offset; }
  uint16_t u16(uint64_t at) const { return uint16_t(data[at] | data[at + 1] << 8); }
  uint32_t u32(uint64_t at) const { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; }
};

inline void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}
inline void append16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void append32(std::vector<uint8_t>& out, uint32_t v) {
  append16(out, v & 0xFFFF);
  append16(out, v >> 16);
}
inline void padTo(std::vector<uint8_t>& out, size_t alignment) {
  while (out.size() % alignment) out.push_back(0);
}
