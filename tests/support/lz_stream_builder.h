// Writes method 2.9 LZ streams bit by bit for decoder tests: block headers
// with chosen code lengths, every symbol kind with its extra bits, filter
// records and the end-of-block codes. It encodes exactly what it is told;
// choosing sensible symbols is the test's business.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/bit_writer.h"

class LzStreamBuilder {
 public:
  static constexpr int kTableLengths = 404;
  static constexpr int kMainSymbols = 299;

  LzStreamBuilder();

  BitWriter bits;
  // Code lengths the next header is coded against (what the decoder keeps).
  std::vector<uint8_t> previous = std::vector<uint8_t>(kTableLengths, 0);
  // Lengths of the tables in force.
  std::vector<uint8_t> lengths = std::vector<uint8_t>(kTableLengths, 0);

  // Flat tables good for any symbol: main 9 bits, distance 6, low offset 5,
  // repeat lengths 5.
  static std::vector<uint8_t> defaultLengths();

  // Block header: byte alignment, the LZ flag bits, a level code giving all
  // 20 level symbols 5 bits, then the 404 lengths as plain deltas. keepPrevious
  // codes them relative to the last table set instead of to zeros.
  void header(const std::vector<uint8_t>& tableLengths, bool keepPrevious = false);
  void header() { header(defaultLengths()); }
  // Pieces of a header for tests that need odd level codes.
  void headerStart(bool keepPrevious);
  void levelLengthsRaw(const std::vector<uint32_t>& nibbles);  // 4-bit fields as given
  // Level code used by levelSymbol (all 5 bits unless a test sets it).
  std::vector<uint8_t> levelLens = std::vector<uint8_t>(20, 5);
  void levelSymbol(uint32_t t);
  // Adopt the given lengths as the decoder will after the header.
  void setTables(const std::vector<uint8_t>& tableLengths);

  void symbol(uint32_t s);  // main table
  void literal(uint8_t b) { symbol(b); }
  void literals(const std::string& s);
  void literals(const std::vector<uint8_t>& s);
  // Match with a new distance (symbols 271..298), distance as the decoder
  // computes it before the length bonus; length likewise before the bonus.
  // lowOffsetSymbol >= 0 forces that low-offset symbol (16 = repeat);
  // writeLowOffset = false writes none (the decoder is repeating).
  void match(uint32_t length, uint32_t distance, int lowOffsetSymbol = -1, bool writeLowOffset = true);
  void shortMatch(uint32_t distance);                // length 2, distance 1..255
  void repeatMatch(uint32_t index, uint32_t length); // symbols 259..262, length 2..257
  void lastMatch() { symbol(258); }
  void endOfEntry(bool keepTables = true);           // 256, 0, !keepTables
  void newTables() {                                  // 256, 1
    symbol(256);
    bits.putBits(1, 1);
  }
  // Symbol 257 and the record: flags byte, length in the short or long form
  // implied by the record size, then the record bytes.
  void filterRecord(uint32_t flags, const std::vector<uint8_t>& record);

  std::vector<uint8_t> finish() { return bits.finish(); }
  // Padding so that the decoder's look-ahead never meets the end of data.
  std::vector<uint8_t> finishPadded(size_t pad = 64) {
    auto out = bits.finish();
    out.resize(out.size() + pad, 0);
    return out;
  }

 private:
  struct Code {
    uint32_t bits = 0;
    uint8_t length = 0;
  };
  static std::vector<Code> canonical(const uint8_t* lens, int count);
  void putCode(const std::vector<Code>& codes, uint32_t symbol);
  std::vector<Code> mainCodes_, distanceCodes_, lowOffsetCodes_, repeatCodes_;
};

// Writes filter-record fields with the decoder's variable-length numbers.
class RecordWriter {
 public:
  BitWriter bits;
  void number(uint32_t v);
  void putBits(uint32_t v, int n) { bits.putBits(v, n); }
  void bytes(const std::vector<uint8_t>& b) {
    for (uint8_t x : b) bits.putByte(x);
  }
  std::vector<uint8_t> finish() { return bits.finish(); }
};
