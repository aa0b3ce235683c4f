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
#include <vector>

#include "pack/stream_encoder.h"

class BitWriter;
struct PpmEncoderState;
namespace lzenc {
class LzEncoder;
}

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
  // The stream could say up to 2^24 + 1, but the decoder takes distances
  // modulo its 4 MiB window: a longer one would copy other bytes.
  static constexpr uint32_t kMaxMatchDistance = 1u << 22;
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
  // Copy of `length` bytes from `distance` back (32..287 from 2..4 MiB).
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
  // The decoder's escape byte is this one (a block that changed it was
  // never sent).
  void assumeEscapeSymbol(int escape);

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

// The PPM path of the stream encoder: which entries it codes and how.
//
// A stream (a non-solid entry and the solid entries after it) is a PPM
// stream when its first entry is coded here: forced by the options, or text
// at levels 4 and 5 that PPM codes smaller than LZ would. Its solid entries continue the model without the
// restart flag; with PPM forced that holds for all of them, their filters
// carried as records in the PPM bytes. In automatic mode the first solid
// entry that is not text goes to LZ instead, starting a fresh LZ state (no
// earlier matches, tables or filters): in a PPM stream the decoder's LZ
// state is still the one of its full reset, since PPM blocks leave
// distances, tables and filters alone. The stream then stays LZ: the LZ side
// ends its entries keeping its tables, so no later solid entry can open with
// a PPM block, and it never saw the bytes coded here.
class PpmEntryCoder {
 public:
  explicit PpmEntryCoder(const CompressOptions& options);
  ~PpmEntryCoder();
  PpmEntryCoder(const PpmEntryCoder&) = delete;
  PpmEntryCoder& operator=(const PpmEntryCoder&) = delete;

  // Codes the entry when it belongs to a PPM stream. False: the entry goes
  // to LZ, which may continue its own state only when lzSolid is true.
  bool encodeEntry(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out, bool& lzSolid);

  // The filter mode the LZ side may use for the entry it is given.
  FilterMode lzFilterMode(FilterMode mode) const;

  // Text in one of the encodings detectText knows.
  static bool looksLikeText(const uint8_t* data, size_t size);

 private:
  // Codes a stretch of the entry both ways, each coder starting afresh, and
  // tells whether PPM's is the smaller.
  bool ppmCodesSmaller(const uint8_t* data, size_t size);
  bool tryBlock(const uint8_t* data, size_t size, bool restart, bool filters, std::vector<uint8_t>& out);

  CompressOptions options_;
  bool automatic_;
  PpmBlockEncoder encoder_;
  PpmBlockEncoder trialPpm_;
  std::unique_ptr<lzenc::LzEncoder> trialLz_;  // made for the first text entry
  std::unique_ptr<struct PpmFilterRecords> records_;
  bool streamIsPpm_ = false;       // the current stream is coded here
  bool lzWithoutFilters_ = false;  // the decoder holds definitions the LZ side does not know
};
