// Writes LZ blocks: chooses the block's Huffman tables (or keeps the ones the
// decoder already has), writes the header and the items' symbols, and ends
// entries. It mirrors the decoder state that outlives a block: the previous
// code lengths, whether tables are valid, the low-offset repeat state and
// the filter definitions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/filter_record.h"
#include "pack/lz_item.h"
#include "pack/lz_prices.h"
#include "pack/table_header.h"

namespace lzenc {

class LzBlockWriter {
 public:
  // The decoder's full reset: no tables, previous lengths zero, no filters.
  void fullReset();
  // Starts an entry. A solid entry continues with the tables of the last
  // one, if it left them valid; otherwise the entry starts with a header.
  void beginEntry(bool solid);

  // Writes one block of items. filters holds the records Filter items refer
  // to. The block gets tables of its own, unless the decoder's current
  // tables can code it (allowReuse) and that is cheaper.
  void writeBlock(BitWriter& w, const Item* items, size_t count, const std::vector<FilterRequest>& filters,
                  bool allowReuse);
  // Ends the entry's data (end-of-block symbol, tables kept for a solid
  // continuation) and pads to a byte.
  void endEntry(BitWriter& w);

  // Estimated bits of a block with these statistics written with its own
  // tables: header (against the current previous lengths) and symbols,
  // without extra bits, which do not depend on the tables.
  uint64_t estimateBlockBits(const SymbolStats& stats) const;
  bool hasOpenTables() const { return open_; }
  const TableLengths& tables() const { return current_; }

 private:
  struct LowPlan {
    std::vector<uint8_t> codes;  // per low-coded match: 0..15, kLowRepeatSymbol, or kImplied
    uint32_t lastLow;
  };
  static constexpr uint8_t kImplied = 0xFF;
  void planLowOffsets(const Item* items, size_t count, uint32_t lastLow, LowPlan& plan) const;
  void countSymbols(const Item* items, size_t count, const LowPlan& plan, SymbolStats& stats) const;
  void useTables(const TableLengths& t);
  void writeItems(BitWriter& w, const Item* items, size_t count, const LowPlan& plan,
                  const std::vector<FilterRequest>& filters);
  void putMain(BitWriter& w, uint32_t sym) { w.putBits(codes_[kMainOffset + sym], current_.len[kMainOffset + sym]); }

  TableLengths current_{};
  uint16_t codes_[lz::kTableLengths] = {};
  uint8_t previous_[lz::kTableLengths] = {};
  bool valid_ = false;   // the decoder's haveTables
  bool open_ = false;    // the decoder is reading symbols with current_
  uint32_t lastLow_ = 0; // the decoder's lastLowOffset (its repeat count is 0 between blocks)
  FilterRecordWriter filters_;
};

}  // namespace lzenc
