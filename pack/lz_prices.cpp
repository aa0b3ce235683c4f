/*
 * Counts the symbols that items are coded with and turns the counts into Huffman code lengths and
 * into prices in bits. Block tables are built from the exact counts, and their cost is summed over
 * code bits alone, without the extra bits. Parser prices come from smoothed counts, so that
 * symbols not seen yet still have a usable price, and they include the extra bits. Before any
 * statistics exist, counts made up from the data's byte histogram take the same route.
 */
#include "pack/lz_prices.h"

#include <cstring>

#include "pack/huffman_builder.h"

namespace lzenc {

void SymbolStats::clear() {
  std::memset(main, 0, sizeof(main));
  std::memset(dist, 0, sizeof(dist));
  std::memset(low, 0, sizeof(low));
  std::memset(rep, 0, sizeof(rep));
}

void SymbolStats::add(const Item& it) {
  switch (it.kind) {
    case ItemKind::Literal:
      main[it.value]++;
      break;
    case ItemKind::NewMatch: {
      // The length must be at least kMinNewLength plus the distance's bonus, or this unsigned
      // subtraction wraps and indexes past the slot table.
      uint32_t coded = it.length - kMinNewLength - lengthBonus(it.value);
      main[kSymNew + kLengthSlots.slot[coded]]++;
      uint32_t dm = it.value - 1;
      uint32_t s = distanceSlot(dm);
      dist[s]++;
      // From slot 10 on, the low four bits of dm have a table of their own: a dm of 1000 in such a
      // slot counts low[8].
      if (s >= 10) low[dm & 15]++;
      break;
    }
    case ItemKind::Recent:
      main[kSymRecent + it.recent]++;
      // The length of a recent match goes to the rep table, apart from the lengths of new matches,
      // which are part of main.
      rep[kLengthSlots.slot[it.length - kMinRecentLength]]++;
      break;
    case ItemKind::Short:
      main[kSymShort + shortSlot(it.value - 1)]++;
      break;
    case ItemKind::RepeatLast:
      main[kSymRepeatLast]++;
      break;
    case ItemKind::Filter:
      main[kSymFilter]++;
      break;
  }
}

void SymbolStats::add(const SymbolStats& o) {
  for (uint32_t i = 0; i < lz::kMainSymbols; i++) main[i] += o.main[i];
  for (uint32_t i = 0; i < lz::kDistanceSymbols; i++) dist[i] += o.dist[i];
  for (uint32_t i = 0; i < lz::kLowOffsetSymbols; i++) low[i] += o.low[i];
  for (uint32_t i = 0; i < lz::kRepeatLengthSymbols; i++) rep[i] += o.rep[i];
}

uint32_t SymbolStats::items() const {
  // Summing main is enough, because an item of whichever kind adds exactly one symbol there.
  uint32_t n = 0;
  for (uint32_t v : main) n += v;
  return n;
}

void buildTableLengths(const SymbolStats& stats, TableLengths& out) {
  uint32_t main[lz::kMainSymbols];
  std::memcpy(main, stats.main, sizeof(main));
  // No item counts the end-of-block symbol, so it is given a count here to make sure it gets a
  // code. The change is made on a copy, as stats belongs to the caller.
  if (main[kSymEndOfBlock] == 0) main[kSymEndOfBlock] = 1;
  huff::buildLengths(main, lz::kMainSymbols, huff::kMaxCodeLength, out.len + kMainOffset);
  huff::buildLengths(stats.dist, lz::kDistanceSymbols, huff::kMaxCodeLength, out.len + kDistOffset);
  huff::buildLengths(stats.low, lz::kLowOffsetSymbols, huff::kMaxCodeLength, out.len + kLowOffset);
  huff::buildLengths(stats.rep, lz::kRepeatLengthSymbols, huff::kMaxCodeLength, out.len + kRepLenOffset);
}

uint64_t symbolBits(const SymbolStats& stats, const TableLengths& t) {
  uint64_t bits = 0;
  auto sum = [&](const uint32_t* f, const uint8_t* l, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
      if (!f[i]) continue;
      // A symbol in use without a code means the tables cannot express these items; the caller
      // then gets UINT64_MAX, which loses any comparison of costs. Unused symbols may lack a code.
      if (!l[i]) return false;
      bits += uint64_t(f[i]) * l[i];
    }
    return true;
  };
  if (!sum(stats.main, t.len + kMainOffset, lz::kMainSymbols)) return UINT64_MAX;
  if (!sum(stats.dist, t.len + kDistOffset, lz::kDistanceSymbols)) return UINT64_MAX;
  if (!sum(stats.low, t.len + kLowOffset, lz::kLowOffsetSymbols)) return UINT64_MAX;
  if (!sum(stats.rep, t.len + kRepLenOffset, lz::kRepeatLengthSymbols)) return UINT64_MAX;
  return bits;
}

namespace {

// Lengths of a code over freq * 2 + 1: every symbol gets a code, unseen ones
// a long one.
void smoothedLengths(const uint32_t* freqs, uint32_t n, uint8_t* lengths) {
  // Sized for the main table, so n must not exceed kMainSymbols.
  uint32_t f[lz::kMainSymbols];
  // Counts of 0 and 5 become 1 and 11: the order is kept and no symbol is left without a code.
  for (uint32_t i = 0; i < n; i++) f[i] = freqs[i] * 2 + 1;
  huff::buildLengths(f, int(n), huff::kMaxCodeLength, lengths);
}

void fillMatchPrices(const uint8_t* main, const uint8_t* dist, const uint8_t* low, const uint8_t* rep, Prices& p) {
  for (int b = 0; b < 256; b++) p.literal[b] = main[b];
  p.repeatLast = main[kSymRepeatLast];
  for (int k = 0; k < 4; k++) p.recentSymbol[k] = main[kSymRecent + k];
  // Coded lengths and short distances less one both run from 0 to 255, so one loop fills all three
  // tables.
  for (uint32_t c = 0; c < 256; c++) {
    uint32_t s = kLengthSlots.slot[c];
    p.recentLength[c] = uint16_t(rep[s] + kLengthExtra[s]);
    p.newLength[c] = uint16_t(main[kSymNew + s] + kLengthExtra[s]);
    uint32_t k = shortSlot(c);
    p.shortDistance[c] = uint16_t(main[kSymShort + k] + kShortExtra[k]);
  }
  for (uint32_t s = 0; s < lz::kDistanceSymbols; s++) {
    uint32_t extra = kDistance.extra[s];
    // From slot 10 on, four of the extra bits are coded through the low table and priced in
    // lowOffset. A slot with 6 extra bits therefore adds only 2 here.
    p.distSlot[s] = uint16_t(dist[s] + (s >= 10 ? extra - 4 : extra));
  }
  for (int i = 0; i < 16; i++) p.lowOffset[i] = low[i];
}

}  // namespace

void pricesFromStats(const SymbolStats& stats, Prices& out) {
  uint8_t main[lz::kMainSymbols], dist[lz::kDistanceSymbols], low[lz::kLowOffsetSymbols], rep[lz::kRepeatLengthSymbols];
  smoothedLengths(stats.main, lz::kMainSymbols, main);
  smoothedLengths(stats.dist, lz::kDistanceSymbols, dist);
  smoothedLengths(stats.low, lz::kLowOffsetSymbols, low);
  smoothedLengths(stats.rep, lz::kRepeatLengthSymbols, rep);
  fillMatchPrices(main, dist, low, rep, out);
}

void defaultPrices(const uint8_t* data, uint32_t size, Prices& out) {
  // A typical block: half the symbols literals, distances spread over the
  // slots, short lengths common.
  SymbolStats s;
  uint32_t hist[256] = {};
  for (uint32_t i = 0; i < size; i++) hist[data[i]]++;
  uint64_t literals = 0;
  for (int b = 0; b < 256; b++) {
    s.main[b] = hist[b];
    literals += hist[b];
  }
  // The added 1 keeps the match counts above zero for short or empty data. 65536 bytes give 65536
  // / 64 + 1 = 1025.
  uint32_t unit = uint32_t(literals / 64) + 1;
  s.main[kSymRecent] = 6 * unit;
  s.main[kSymRecent + 1] = 2 * unit;
  s.main[kSymRecent + 2] = unit;
  s.main[kSymRecent + 3] = unit;
  s.main[kSymRepeatLast] = unit;
  for (int k = 0; k < 8; k++) s.main[kSymShort + k] = unit;
  // These add 32 + 16 + 12 = 60 units to the 19 set above, so matches hold 79 units against about
  // 64 of literals.
  for (int i = 0; i < 28; i++) s.main[kSymNew + i] = (i < 8 ? 4 : i < 16 ? 2 : 1) * unit;
  // The remaining tables are codes of their own, where only the ratios within each matter, so they
  // are not scaled by unit.
  for (uint32_t d = 0; d < lz::kDistanceSymbols; d++) s.dist[d] = d < 40 ? 4 : 1;
  for (int i = 0; i < 16; i++) s.low[i] = 1;
  for (int i = 0; i < 28; i++) s.rep[i] = i < 8 ? 8 : i < 16 ? 3 : 1;
  pricesFromStats(s, out);
}

}  // namespace lzenc
