// PPMd variant H context model with its range decoder and unit allocator:
// the decoding side of PPM blocks, driven by the LZ decoder.
#pragma once
#include <cstdint>
#include <memory>

class StreamBitReader;
class PpmCore;
struct PpmDecoderState;

class PpmModel {
 public:
  // Empty model: no heap, no contexts.
  PpmModel();
  ~PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a PPM block header from the byte-aligned reader, (re)starts the
  // model if asked and starts the range decoder; may change escapeSymbol.
  // False without a model to continue, and for order 1 (which also drops
  // the model).
  bool startBlock(StreamBitReader& reader, int32_t& escapeSymbol);
  // Next byte 0..255, or -1 when the stream is inconsistent with the model.
  int decodeByte();
  // Decodes bytes into out[0..room) until one equals `stop` (-1: none),
  // which is not stored, or until the reader's cursor passes its refill border (after
  // the byte that got it there). Returns the bytes stored; `ended` is 1 when
  // the stop byte was decoded, -1 when the stream is inconsistent with the
  // model, else 0.
  uint32_t decodeLiterals(uint8_t* out, uint32_t room, int stop, int& ended);

  // No model, as in a new PpmModel (a continuing block is refused), but the
  // heap's block is kept for the next restart instead of allocated again.
  void reset();

  // The model itself, for tests and tools that inspect its state.
  PpmCore& core();

 private:
  std::unique_ptr<PpmDecoderState> state_;
};
