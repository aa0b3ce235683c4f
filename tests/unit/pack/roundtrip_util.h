// Packs entries with one StreamEncoder and unpacks them with one LzDecoder,
// as an archive writer and the extraction driver would.
#pragma once
#include <cstdint>
#include <vector>

#include "crypto/crc32.h"
#include "pack/stream_encoder.h"
#include "support/memory_unpack_io.h"
#include "unpack/lz_decoder.h"

struct PackedEntries {
  std::vector<std::vector<uint8_t>> packed;
  uint64_t totalPacked = 0;
};

inline PackedEntries packEntries(const std::vector<std::vector<uint8_t>>& entries, const CompressOptions& options,
                                 bool solid) {
  StreamEncoder enc(options);
  PackedEntries out;
  for (size_t i = 0; i < entries.size(); i++) {
    out.packed.push_back(enc.encodeEntry(entries[i].data(), entries[i].size(), solid && i > 0));
    out.totalPacked += out.packed.back().size();
  }
  return out;
}

// Decoded bytes of every entry; readChunk limits each packed read.
inline std::vector<std::vector<uint8_t>> unpackEntries(const PackedEntries& p, const std::vector<size_t>& sizes,
                                                       bool solid, int readChunk = 1 << 30) {
  MemoryUnpackIo io;
  io.chunk = readChunk;
  LzDecoder dec(io);
  dec.initWindow();
  std::vector<std::vector<uint8_t>> result;
  for (size_t i = 0; i < p.packed.size(); i++) {
    io.setInput(p.packed[i]);
    size_t before = io.output.size();
    dec.expectedSize = sizes[i];
    dec.decode(29, solid && i > 0);
    result.emplace_back(io.output.begin() + long(before), io.output.end());
  }
  return result;
}

inline uint32_t crcOf(const std::vector<uint8_t>& v) { return crc32Of(v.data(), v.size()); }
