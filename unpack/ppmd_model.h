// PPMd variant H context model with its range decoder and unit allocator.
// (Public interface used by the LZ decoder; the model's internals are private.)
#pragma once
#include <cstdint>

class StreamBitReader;

class PpmModel {
 public:
  PpmModel();
  ~PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a PPM block header from the byte-aligned reader, (re)starts the
  // model if asked and starts the range decoder; may change escapeSymbol.
  bool startBlock(StreamBitReader& reader, int32_t& escapeSymbol);
  // Next byte 0..255, or -1 when the stream is inconsistent with the model.
  int decodeByte();
};
