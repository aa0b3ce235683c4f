/*
 * Encodes LZ symbols, matches and filter records into a bit stream, turning tables of code lengths
 * into canonical prefix codes. header() writes a table as differences from the previous one and
 * then adopts it through setTables(), so the symbols that follow use the codes just described in
 * the stream. Before any header the default tables are in force, though the stream does not carry
 * them. A symbol without a code, or a length outside the slots, aborts the program.
 */
#include "lz_stream_builder.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// The tables lie end to end in one array: 299 main symbols, 60 distances, 17 low offsets and 28
// repeat lengths, 404 in all.
constexpr int kDistanceOffset = 299, kLowOffsetOffset = 359, kRepeatOffset = 376;

// base is the smallest distance of a slot minus 1, and a slot covers 2^extra distances, so the
// bases are running sums: 0 to 3 for the four slots without extra bits, then 4 and 6 with one bit,
// 8 and 12 with two.
struct DistanceSlots {
  uint32_t base[60];
  uint8_t extra[60];
  DistanceSlots() {
    const uint8_t groups[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t total = 0;
    int slot = 0;
    for (int e = 0; e < 19; e++)
      for (int k = 0; k < groups[e]; k++) {
        base[slot] = total;
        extra[slot++] = uint8_t(e);
        total += 1u << e;
      }
  }
};
const DistanceSlots kSlots;

[[noreturn]] void builderFault(const char* what) {
  std::fprintf(stderr, "LzStreamBuilder: %s\n", what);
  std::abort();
}

// Scans from the top, so the first base that fits is the largest. With bias 3, length 258 leaves
// 255: slot 27 (base 224) with 31 in its 5 extra bits. Length 259 would leave 32 and fault.
int lengthSlot(uint32_t value, uint32_t bias) {
  for (int i = 27; i >= 0; i--)
    if (value >= kLengthBase[i] + bias) {
      if (value - kLengthBase[i] - bias >= (1u << kLengthExtra[i])) builderFault("length out of range");
      return i;
    }
  builderFault("length too small");
}

}  // namespace

// setTables() also fills previous, but no header has been written yet, so it goes back to zeros.
LzStreamBuilder::LzStreamBuilder() { setTables(defaultLengths()); previous.assign(kTableLengths, 0); }

std::vector<uint8_t> LzStreamBuilder::defaultLengths() {
  std::vector<uint8_t> l(kTableLengths, 0);
  for (int i = 0; i < 299; i++) l[i] = 9;
  for (int i = 0; i < 60; i++) l[kDistanceOffset + i] = 6;
  for (int i = 0; i < 17; i++) l[kLowOffsetOffset + i] = 5;
  for (int i = 0; i < 28; i++) l[kRepeatOffset + i] = 5;
  return l;
}

void LzStreamBuilder::headerStart(bool keepPrevious) {
  bits.alignToByte();
  bits.putBits(0, 1);
  bits.putBits(keepPrevious ? 1 : 0, 1);
  if (!keepPrevious) previous.assign(kTableLengths, 0);
}

void LzStreamBuilder::levelLengthsRaw(const std::vector<uint32_t>& nibbles) {
  for (uint32_t n : nibbles) bits.putBits(n, 4);
}

void LzStreamBuilder::levelSymbol(uint32_t t) { putCode(canonical(levelLens.data(), 20), t); }

void LzStreamBuilder::setTables(const std::vector<uint8_t>& tableLengths) {
  lengths = tableLengths;
  previous = tableLengths;
  mainCodes_ = canonical(lengths.data(), kMainSymbols);
  distanceCodes_ = canonical(lengths.data() + kDistanceOffset, 60);
  lowOffsetCodes_ = canonical(lengths.data() + kLowOffsetOffset, 17);
  repeatCodes_ = canonical(lengths.data() + kRepeatOffset, 28);
}

void LzStreamBuilder::header(const std::vector<uint8_t>& tableLengths, bool keepPrevious) {
  headerStart(keepPrevious);
  // These lengths must agree with levelLens, from which levelSymbol() takes its codes.
  levelLengthsRaw(std::vector<uint32_t>(20, 5));
  // Differences are taken modulo 16: going from 5 to 2 writes 13. They need the old previous, so
  // setTables() has to come after the loop.
  for (int i = 0; i < kTableLengths; i++) levelSymbol((tableLengths[i] - previous[i]) & 15);
  setTables(tableLengths);
}

// Lengths {2, 1, 3, 3} give the codes 10, 0, 110 and 111. A symbol of length 0 keeps an empty
// Code, which putCode() rejects.
std::vector<LzStreamBuilder::Code> LzStreamBuilder::canonical(const uint8_t* lens, int count) {
  // Codes in order of length, ties by symbol value: the decoder's order.
  std::vector<Code> codes(static_cast<size_t>(count));
  uint32_t n[16] = {};
  for (int i = 0; i < count; i++) n[lens[i] & 15]++;
  n[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int l = 1; l < 16; l++) {
    next[l] = code;
    code = (code + n[l]) << 1;
  }
  for (int s = 0; s < count; s++) {
    uint32_t l = lens[s] & 15;
    if (l) codes[size_t(s)] = Code{next[l]++, uint8_t(l)};
  }
  return codes;
}

void LzStreamBuilder::putCode(const std::vector<Code>& codes, uint32_t symbol) {
  if (symbol >= codes.size() || codes[symbol].length == 0) builderFault("symbol has no code");
  bits.putBits(codes[symbol].bits, codes[symbol].length);
}

void LzStreamBuilder::symbol(uint32_t s) { putCode(mainCodes_, s); }

void LzStreamBuilder::literals(const std::string& s) {
  for (unsigned char c : s) literal(c);
}

void LzStreamBuilder::literals(const std::vector<uint8_t>& s) {
  for (uint8_t c : s) literal(c);
}

// From slot 10 on, the low four bits of the distance go through their own table and only the bits
// above them are written raw. Distance 120 falls in slot 13 (base 96, 5 extra bits): rest is 23,
// so a raw 1 is followed by low-offset symbol 7.
void LzStreamBuilder::match(uint32_t length, uint32_t distance, int lowOffsetSymbol, bool writeLowOffset) {
  int i = lengthSlot(length, 3);
  symbol(271 + uint32_t(i));
  if (kLengthExtra[i]) bits.putBits(length - kLengthBase[i] - 3, kLengthExtra[i]);
  int slot = 59;
  while (slot > 0 && distance < kSlots.base[slot] + 1) slot--;
  // Distance 0 ends in slot 0, where the subtraction below would wrap.
  if (distance == 0) builderFault("distance 0");
  putCode(distanceCodes_, uint32_t(slot));
  uint32_t rest = distance - kSlots.base[slot] - 1;
  uint32_t extra = kSlots.extra[slot];
  if (extra == 0) return;
  if (slot <= 9) {
    bits.putBits(rest, int(extra));
    return;
  }
  if (extra > 4) bits.putBits(rest >> 4, int(extra - 4));
  if (!writeLowOffset) return;
  uint32_t low = lowOffsetSymbol >= 0 ? uint32_t(lowOffsetSymbol) : (rest & 15);
  putCode(lowOffsetCodes_, low);
}

void LzStreamBuilder::shortMatch(uint32_t distance) {
  int k = 7;
  while (k > 0 && distance < kShortBase[k] + 1u) k--;
  uint32_t rest = distance - kShortBase[k] - 1;
  // Distance 0 wraps rest to a huge value, so this one check catches both ends; 257 gives 64 and
  // faults too.
  if (rest >= (1u << kShortExtra[k])) builderFault("short distance out of range");
  symbol(263 + uint32_t(k));
  bits.putBits(rest, kShortExtra[k]);
}

void LzStreamBuilder::repeatMatch(uint32_t index, uint32_t length) {
  symbol(259 + index);
  int t = lengthSlot(length, 2);
  putCode(repeatCodes_, uint32_t(t));
  if (kLengthExtra[t]) bits.putBits(length - kLengthBase[t] - 2, kLengthExtra[t]);
}

void LzStreamBuilder::endOfEntry(bool keepTables) {
  symbol(256);
  bits.putBits(0, 1);
  bits.putBits(keepTables ? 0 : 1, 1);
}

// The low three bits of the flags byte carry the size: 0 to 5 mean 1 to 6 bytes, 6 adds a byte
// holding n - 7, and 7 adds a 16-bit size, which an empty record also uses. The caller's low bits
// are therefore masked off.
void LzStreamBuilder::filterRecord(uint32_t flags, const std::vector<uint8_t>& record) {
  symbol(257);
  uint32_t n = uint32_t(record.size());
  flags &= 0xF8;
  if (n >= 1 && n <= 6) {
    bits.putBits(flags | (n - 1), 8);
  } else if (n >= 7 && n <= 7 + 255) {
    bits.putBits(flags | 6, 8);
    bits.putBits(n - 7, 8);
  } else {
    bits.putBits(flags | 7, 8);
    bits.putBits(n, 16);
  }
  for (uint8_t b : record) bits.putByte(b);
}

void RecordWriter::number(uint32_t v) {
  if (v < 16) {
    bits.putBits(0, 2);
    bits.putBits(v, 4);
  } else if (v < 256) {
    bits.putBits(1, 2);
    bits.putBits(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    // The 8-bit form above holds 16 or more, so its top four bits are never all zero; four zero
    // bits can thus mark a small negative number. 0xFFFFFFFE takes 14 bits this way instead of 34.
    bits.putBits(1, 2);
    bits.putBits(0, 4);
    bits.putBits(v & 0xFF, 8);
  } else if (v < 65536) {
    bits.putBits(2, 2);
    bits.putBits(v, 16);
  } else {
    bits.putBits(3, 2);
    bits.putBits(v >> 16, 16);
    bits.putBits(v & 0xFFFF, 16);
  }
}
