// The LZ side of the stream encoder: keeps the window buffer (the last
// 4 MiB of the stream and the entry being coded), runs the match finder and
// parser of the chosen level over it segment by segment, cuts the items into
// blocks where the statistics change, and writes them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/filter_select.h"
#include "pack/lz_block_writer.h"
#include "pack/lz_parser.h"
#include "unpack/aligned_buffer.h"

namespace lzenc {

struct LevelConfig {
  FinderConfig finder;
  bool optimal;
  int lookahead;        // lazy parser: 0 greedy, 1 or 2 positions
  int passes;           // optimal parser
  uint32_t segment;     // bytes parsed with one set of prices
  uint32_t splitChunk;  // items weighed at a time for a new block
};
LevelConfig levelConfig(int level);

class LzEncoder {
 public:
  explicit LzEncoder(int level) : LzEncoder(levelConfig(level)) {}
  explicit LzEncoder(const LevelConfig& config);
  ~LzEncoder();

  // Starts a new entry: without solid, a stream of its own (the decoder's
  // full reset); with it, the continuation of the previous entry. Nothing is
  // written to the entry's writer before its first block.
  void beginEntry(bool solid, BitWriter& out);
  // Codes the entry's bytes (already transformed by its filters), adding the
  // filter records of blocks in order. May be called once per entry.
  void encode(const uint8_t* data, size_t size, const std::vector<FilterBlock>& blocks, BitWriter& out);
  // Writes the entry's end.
  void endEntry(BitWriter& out);

 private:
  void shiftWindow();
  // Adds parsed items to the open block, starting new blocks where that
  // pays; total receives their statistics.
  void addItems(const std::vector<Item>& items, SymbolStats& total, BitWriter& out);
  void flushBlock(BitWriter& out);

  LevelConfig config_;
  AlignedBuffer windowMemory_;
  uint8_t* window_;
  uint32_t dataEnd_ = 0;     // bytes in window_
  uint32_t cursor_ = 0;      // next position to parse
  uint32_t validStart_ = 0;  // start of the current stream in window_
  std::unique_ptr<MatchFinder> finder_;
  LazyParser lazy_;
  OptimalParser optimal_;
  LzState state_;
  Prices prices_{};
  bool havePrices_ = false;
  LzBlockWriter writer_;

  std::vector<Item> segmentItems_;
  std::vector<Item> blockItems_;
  SymbolStats blockStats_;
  uint64_t blockBits_ = 0;  // estimate for blockStats_
  bool firstBlock_ = true;  // no block of the entry written yet
  std::vector<FilterRequest> filterRequests_;
};

}  // namespace lzenc
