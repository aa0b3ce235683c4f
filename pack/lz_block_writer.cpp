/*
 * Turns LZ items into Huffman-coded bits, pricing a block under new tables and, where allowed,
 * under the open ones, and writing the cheaper form. Calls run beginEntry, then writeBlock as
 * often as needed, then endEntry. Each block is planned first (low offsets, symbol counts, code
 * lengths, header) and only then written, and the writing pass must meet the items in the planned
 * order. The tables, the previous lengths and the last low offset carry over between calls and
 * must change exactly when the written bits make the decoder change its own.
 */
#include "pack/lz_block_writer.h"

#include <cmath>
#include <cstring>

#include "pack/huffman_builder.h"

namespace lzenc {

// current_ and codes_ keep their old contents; with open_ false they are not used for output until
// useTables replaces them.
void LzBlockWriter::fullReset() {
  std::memset(previous_, 0, sizeof(previous_));
  valid_ = open_ = false;
  lastLow_ = 0;
  filters_.reset();
}

void LzBlockWriter::beginEntry(bool solid) {
  if (!solid) fullReset();
  open_ = valid_;
}

// With lastLow 5 and twenty lows of 5, the first gets the repeat symbol, the next 15 are implied
// and the last 4 are coded as 5. With lastLow 0, the first 5 is coded plainly and the repeat
// starts at the second.
void LzBlockWriter::planLowOffsets(const Item* items, size_t count, uint32_t lastLow, LowPlan& plan) const {
  std::vector<uint8_t> lows;
  for (size_t i = 0; i < count; i++) {
    const Item& it = items[i];
    if (it.kind == ItemKind::NewMatch && distanceSlot(it.value - 1) >= 10) lows.push_back(uint8_t((it.value - 1) & 15));
  }
  size_t m = lows.size();
  std::vector<uint32_t> run(m + 1, 0);
  // run[j] is the number of equal lows from j onwards, filled from the back so that each entry
  // extends the one after it.
  for (size_t j = m; j-- > 0;) run[j] = (j + 1 < m && lows[j + 1] == lows[j]) ? run[j + 1] + 1 : 1;
  plan.codes.resize(m);
  // The repeat symbol makes this and the next 15 low offsets equal to the
  // last one; it is used only when all 16 are in this block, so that no
  // repeat is left pending when the block ends.
  uint32_t repeats = 0;
  for (size_t j = 0; j < m; j++) {
    if (repeats > 0) {
      plan.codes[j] = kImplied;
      repeats--;
    } else if (lows[j] == lastLow && run[j] >= 16) {
      plan.codes[j] = uint8_t(kLowRepeatSymbol);
      repeats = 15;
    } else {
      plan.codes[j] = lows[j];
      lastLow = lows[j];
    }
  }
  plan.lastLow = lastLow;
}

void LzBlockWriter::countSymbols(const Item* items, size_t count, const LowPlan& plan, SymbolStats& stats) const {
  stats.clear();
  size_t j = 0;
  for (size_t i = 0; i < count; i++) {
    const Item& it = items[i];
    if (it.kind == ItemKind::NewMatch) {
      uint32_t coded = it.length - kMinNewLength - lengthBonus(it.value);
      stats.main[kSymNew + kLengthSlots.slot[coded]]++;
      uint32_t s = distanceSlot(it.value - 1);
      stats.dist[s]++;
      // This test must match the one in planLowOffsets and the slot split in writeItems, or j
      // would pair matches with the wrong codes.
      if (s >= 10) {
        uint8_t c = plan.codes[j++];
        if (c != kImplied) stats.low[c]++;
      }
    } else {
      stats.add(it);
    }
  }
  stats.main[kSymEndOfBlock]++;  // every block ends with it
}

void LzBlockWriter::useTables(const TableLengths& t) {
  current_ = t;
  huff::assignCodes(t.len + kMainOffset, lz::kMainSymbols, codes_ + kMainOffset);
  huff::assignCodes(t.len + kDistOffset, lz::kDistanceSymbols, codes_ + kDistOffset);
  huff::assignCodes(t.len + kLowOffset, lz::kLowOffsetSymbols, codes_ + kLowOffset);
  huff::assignCodes(t.len + kRepLenOffset, lz::kRepeatLengthSymbols, codes_ + kRepLenOffset);
}

namespace {

// Ideal code lengths (-log2 of each symbol's share, at most 15 bits) and the
// bits they cost: close enough to the Huffman code for weighing block
// splits, and much cheaper to form.
double idealBits(const uint32_t* freqs, uint32_t n, uint8_t* lengths) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; i++) total += freqs[i];
  double bits = 0;
  double logTotal = total ? std::log2(double(total)) : 0;
  for (uint32_t i = 0; i < n; i++) {
    if (!freqs[i]) {
      lengths[i] = 0;
      continue;
    }
    double l = logTotal - std::log2(double(freqs[i]));
    // A symbol holding more than half of the total would come out below one bit, which no Huffman
    // code can reach. Counts 6 and 2 therefore cost 6 * 1 + 2 * 2 = 10 bits.
    if (l < 1) l = 1;
    if (l > 15) l = 15;
    lengths[i] = uint8_t(l + 0.5);
    bits += l * freqs[i];
  }
  return bits;
}

}  // namespace

uint64_t LzBlockWriter::estimateBlockBits(const SymbolStats& stats) const {
  TableLengths t;
  uint32_t main[lz::kMainSymbols];
  std::memcpy(main, stats.main, sizeof(main));
  // Statistics gathered from items alone lack the end symbol, yet the block's table must have a
  // code for it.
  if (!main[kSymEndOfBlock]) main[kSymEndOfBlock] = 1;
  double bits = idealBits(main, lz::kMainSymbols, t.len + kMainOffset) +
                idealBits(stats.dist, lz::kDistanceSymbols, t.len + kDistOffset) +
                idealBits(stats.low, lz::kLowOffsetSymbols, t.len + kLowOffset) +
                idealBits(stats.rep, lz::kRepeatLengthSymbols, t.len + kRepLenOffset);
  return estimateHeaderBits(t.len, previous_) + uint64_t(bits);
}

void LzBlockWriter::writeBlock(BitWriter& w, const Item* items, size_t count, const std::vector<FilterRequest>& filters,
                               bool allowReuse) {
  LowPlan fresh;
  // A block with new tables plans its lows from 0, while one that reuses tables continues from
  // lastLow_. The two plans can differ, so each is counted and priced separately.
  planLowOffsets(items, count, 0, fresh);
  SymbolStats stats;
  countSymbols(items, count, fresh, stats);
  TableLengths t;
  buildTableLengths(stats, t);
  HeaderPlan header;
  planHeader(t.len, previous_, header);
  // Leaving open tables costs their end symbol plus one flag bit; with none open, the header
  // follows directly.
  uint64_t switchBits = open_ ? current_.len[kSymEndOfBlock] + 1u : 0u;
  uint64_t newBits = switchBits + 4 + header.bits + symbolBits(stats, t);

  if (allowReuse && open_) {
    LowPlan cont;
    planLowOffsets(items, count, lastLow_, cont);
    SymbolStats contStats;
    countSymbols(items, count, cont, contStats);
    uint64_t reuseBits = symbolBits(contStats, current_);
    // Both totals include one end symbol for whatever closes the tables later, so the comparison
    // is even. A tie keeps the open tables.
    if (reuseBits <= newBits) {
      writeItems(w, items, count, cont, filters);
      lastLow_ = cont.lastLow;
      return;
    }
  }
  if (open_) {
    // This symbol must go out before useTables, since it is still coded with the old tables.
    putMain(w, kSymEndOfBlock);
    w.putBits(1, 1);  // new tables follow
  }
  writeHeader(w, header);
  // Replaced only after planHeader has used the old lengths as its base; the next header is
  // planned against these.
  std::memcpy(previous_, t.len, sizeof(previous_));
  useTables(t);
  valid_ = open_ = true;
  writeItems(w, items, count, fresh, filters);
  lastLow_ = fresh.lastLow;
}

void LzBlockWriter::writeItems(BitWriter& w, const Item* items, size_t count, const LowPlan& plan,
                               const std::vector<FilterRequest>& filters) {
  size_t j = 0;
  for (size_t i = 0; i < count; i++) {
    const Item& it = items[i];
    switch (it.kind) {
      case ItemKind::Literal:
        putMain(w, it.value);
        break;
      case ItemKind::Filter:
        putMain(w, kSymFilter);
        // it.value is an index into filters here, not a distance or a literal.
        filters_.write(w, filters[it.value]);
        break;
      case ItemKind::RepeatLast:
        putMain(w, kSymRepeatLast);
        break;
      case ItemKind::Recent: {
        putMain(w, kSymRecent + it.recent);
        uint32_t c = it.length - kMinRecentLength;
        uint32_t s = kLengthSlots.slot[c];
        w.putBits(codes_[kRepLenOffset + s], current_.len[kRepLenOffset + s]);
        w.putBits(c - kLengthBase[s], kLengthExtra[s]);
        break;
      }
      case ItemKind::Short: {
        uint32_t dm = it.value - 1;
        uint32_t k = shortSlot(dm);
        putMain(w, kSymShort + k);
        w.putBits(dm - kShortBase[k], kShortExtra[k]);
        break;
      }
      case ItemKind::NewMatch: {
        uint32_t c = it.length - kMinNewLength - lengthBonus(it.value);
        uint32_t s = kLengthSlots.slot[c];
        putMain(w, kSymNew + s);
        w.putBits(c - kLengthBase[s], kLengthExtra[s]);
        uint32_t dm = it.value - 1;
        uint32_t ds = distanceSlot(dm);
        w.putBits(codes_[kDistOffset + ds], current_.len[kDistOffset + ds]);
        uint32_t n = kDistance.extra[ds];
        uint32_t v = dm - kDistance.base[ds];
        if (ds <= 9) {
          w.putBits(v, int(n));
        } else {
          // The low four bits go through the low-offset table, so only the n - 4 bits above them
          // are written raw: 2 of them for n = 6, none for n = 4.
          if (n > 4) w.putBits(v >> 4, int(n - 4));
          uint8_t low = plan.codes[j++];
          // An implied low writes nothing, as an earlier repeat symbol already covers it, but j
          // still moves on.
          if (low != kImplied) w.putBits(codes_[kLowOffset + low], current_.len[kLowOffset + low]);
        }
        break;
      }
    }
  }
}

// If tables are open, the end symbol alone closes them. valid_ stays true while open_ drops, which
// lets beginEntry(true) reopen the same tables without a header.
void LzBlockWriter::endEntry(BitWriter& w) {
  if (!open_) {
    // Nothing was written with tables yet: the smallest table set that
    // codes the end symbol.
    SymbolStats stats;
    stats.main[kSymEndOfBlock] = 1;
    TableLengths t;
    buildTableLengths(stats, t);
    HeaderPlan header;
    planHeader(t.len, previous_, header);
    writeHeader(w, header);
    std::memcpy(previous_, t.len, sizeof(previous_));
    useTables(t);
    valid_ = true;
    lastLow_ = 0;
  }
  putMain(w, kSymEndOfBlock);
  w.putBits(0, 2);  // end of the entry's data; the tables stay valid
  w.alignToByte();
  open_ = false;
}

}  // namespace lzenc
