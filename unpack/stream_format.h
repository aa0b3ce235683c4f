// Facts of the packed stream that its decoder and its encoder both state:
// the unpacking versions it is written for and the flag bits of its block
// headers, PPM blocks and filter records. Everything else that reads or
// writes these bits uses the names here.
#pragma once
#include <cstdint>

namespace stream {

// Unpacking versions of entries whose data is this stream; both decode the
// same way. An entry of any other version is not decoded.
constexpr int kVersion29 = 29;
constexpr int kVersion36 = 36;
constexpr bool decodableVersion(int version) { return version == kVersion29 || version == kVersion36; }

// First two bits of a block header, read from the byte it is aligned to.
constexpr uint32_t kBlockIsPpm = 0x8000;         // a PPM block; else LZ tables follow
constexpr uint32_t kBlockKeepsLengths = 0x4000;  // LZ: lengths are coded against the previous block's

// After the end-of-block symbol of an LZ block: a 1 bit starts a new block
// header; 0x ends the entry's data, where x = 0 lets the next entry of a
// solid stream keep the tables.
constexpr uint32_t kEndNewBlock = 0x8000;
constexpr uint32_t kEndDropsTables = 0x4000;

// What follows the escape byte in a PPM block; any other byte stands for
// the escape byte itself as a literal.
constexpr int kPpmSelectNewBlock = 0;
constexpr int kPpmSelectEndOfEntry = 2;
constexpr int kPpmSelectFilter = 3;
constexpr int kPpmSelectMatch = 4;
constexpr int kPpmSelectRun = 5;
constexpr int kPpmSelectLiteralEscape = 1;  // what the writer sends for that literal

// The flags byte that starts a PPM block (its top bit is kBlockIsPpm).
constexpr uint32_t kPpmBlock = 0x80;
constexpr uint32_t kPpmEscapeFollows = 0x40;  // the escape byte of the block follows
constexpr uint32_t kPpmRestart = 0x20;        // a new model: the heap size byte follows
constexpr uint32_t kPpmOrderMask = 0x1F;      // with kPpmRestart: the model order, coded

// The flags byte of a filter record.
constexpr uint32_t kFilterNumbered = 0x80;    // the definition number follows (0 clears them all)
constexpr uint32_t kFilterFarStart = 0x40;    // the block starts kFarStartBonus later than its field says
constexpr uint32_t kFilterNewLength = 0x20;   // the block length follows; else the definition's last one
constexpr uint32_t kFilterRegisters = 0x10;   // a 7-bit mask of initial registers follows, then those
constexpr uint32_t kFilterGlobals = 0x08;     // user global data follows
constexpr uint32_t kFilterLengthMask = 0x07;  // the record's length code
constexpr uint32_t kFarStartBonus = 258;

}  // namespace stream
