// Symbol statistics of parsed items, and the prices (in bits) the parsers
// use, taken from Huffman code lengths built over such statistics.
#pragma once
#include <cstdint>

#include "pack/lz_item.h"

namespace lzenc {

struct SymbolStats {
  uint32_t main[lz::kMainSymbols];
  uint32_t dist[lz::kDistanceSymbols];
  uint32_t low[lz::kLowOffsetSymbols];
  uint32_t rep[lz::kRepeatLengthSymbols];

  SymbolStats() { clear(); }
  void clear();
  // Counts the symbols of an item; low offsets are counted without the
  // repeat symbol, which is decided when the block is written.
  void add(const Item& it);
  void add(const SymbolStats& other);
  uint32_t items() const;  // number of main symbols
};

// The 404 code lengths of one table set, laid out as in a block header.
struct TableLengths {
  uint8_t len[lz::kTableLengths];
};

// Optimal lengths (max 15 bits) for the four alphabets; symbol 256 always
// gets a code, because every block ends with it.
void buildTableLengths(const SymbolStats& stats, TableLengths& out);
// Bits the symbols (with their extra bits) cost under the given lengths;
// UINT64_MAX when a counted symbol has no code.
uint64_t symbolBits(const SymbolStats& stats, const TableLengths& lengths);

struct Prices {
  uint16_t literal[256];
  uint16_t repeatLast;
  uint16_t recentSymbol[4];
  uint16_t recentLength[256];  // by length - 2: slot code plus extra bits
  uint16_t shortDistance[256]; // by distance - 1: main symbol plus extra bits
  uint16_t newLength[256];     // by length - 3 - bonus: main symbol plus extra bits
  uint16_t distSlot[lz::kDistanceSymbols];  // slot code plus the extra bits sent as bits
  uint16_t lowOffset[16];

  uint32_t distance(uint32_t d) const {
    uint32_t dm = d - 1;
    uint32_t s = distanceSlot(dm);
    return distSlot[s] + (s >= 10 ? lowOffset[dm & 15] : 0);
  }
  uint32_t newMatch(uint32_t length, uint32_t d) const { return newLength[length - 3 - lengthBonus(d)] + distance(d); }
  uint32_t recentMatch(uint32_t k, uint32_t length) const { return recentSymbol[k] + recentLength[length - 2]; }
};

// Prices from the Huffman lengths of stats, smoothed so that unseen symbols
// get a finite price.
void pricesFromStats(const SymbolStats& stats, Prices& out);
// Prices for a stream without history: literals after the byte histogram of
// the data ahead, matches after a typical mix.
void defaultPrices(const uint8_t* data, uint32_t size, Prices& out);

}  // namespace lzenc
