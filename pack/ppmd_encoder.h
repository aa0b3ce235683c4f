// PPM blocks on the writing side: block headers, literal bytes through the
// shared context model, and the escape sequences the LZ decoder reads in a
// PPM block (matches, runs, filter records, the end of a block or entry).
//
// The encoder mirrors the decoder's lasting state: the model (which survives
// blocks, and entries of a solid stream) and the escape byte (which returns
// to 2 when a non-solid entry starts: call resetStream then).
//
// A block is written into the BitWriter given to beginBlock; that writer
// must outlive the block, and nothing else may write to it until endEntry or
// endBlock closes the block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

class BitWriter;
struct PpmEncoderState;

struct PpmBlockParams {
  int order = 6;          // 2..64; see representableOrder
  int memoryMiB = 16;     // 1..256
  bool restart = true;    // a fresh model; false continues the current one
  int escapeSymbol = -1;  // a new escape byte 0..255, or -1 to keep the current one
};

class PpmBlockEncoder {
 public:
  static constexpr uint32_t kMinMatchLength = 32;
  static constexpr uint32_t kMaxMatchLength = 287;
  static constexpr uint32_t kMinMatchDistance = 2;
  static constexpr uint32_t kMaxMatchDistance = (1u << 24) + 1;
  static constexpr uint32_t kMinRunLength = 4;
  static constexpr uint32_t kMaxRunLength = 259;
  static constexpr int kDefaultEscape = 2;

  PpmBlockEncoder();
  ~PpmBlockEncoder();
  PpmBlockEncoder(const PpmBlockEncoder&) = delete;
  PpmBlockEncoder& operator=(const PpmBlockEncoder&) = delete;

  // The order a header can carry for a requested one: 2..16 as they are,
  // above that 19, 22, ..., 64 (a request in between is rounded down).
  static int representableOrder(int order);

  // Starts a PPM block at the writer's next byte boundary (closing an open
  // block first, as an in-entry switch). False for parameters out of range,
  // or when continuing without a model.
  bool beginBlock(BitWriter& out, const PpmBlockParams& params);

  // Entry bytes; the escape byte is doubled as the decoder expects.
  void encodeByte(uint8_t b);
  void encodeBytes(const uint8_t* data, size_t n);
  // Copy of `length` bytes from `distance` back (32..287 from 2..2^24 + 1).
  bool encodeMatch(uint32_t distance, uint32_t length);
  // Repeat of the last byte, 4..259 times.
  bool encodeRun(uint32_t length);
  // A filter record: the flag bits above the length code (the low three bits
  // are set here from the length) and 1..65,535 record bytes.
  bool encodeFilterRecord(uint8_t flags, const uint8_t* record, uint32_t length);

  // Closes the block and ends the entry's data.
  void endEntry();
  // Closes the block; the caller writes the next block header (LZ or PPM).
  void endBlock();

  // A non-solid entry begins: the decoder's escape byte is back at 2.
  void resetStream();

  bool inBlock() const;
  bool hasModel() const;
  int escapeSymbol() const;
  int order() const;      // of the current model
  int memoryMiB() const;  // of the current model
  // The range coder met a total it cannot represent; the block is unusable
  // and the entry must be written another way.
  bool failed() const;

 private:
  void code(uint32_t symbol);
  void close(uint32_t selector);
  std::unique_ptr<PpmEncoderState> state_;
};
