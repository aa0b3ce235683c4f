/*
 * Builds filter records and tracks what the decoder will remember from them, so repeated lengths,
 * numbers and program code can be left out. body() encodes a record without touching the state;
 * write() emits it and then updates the state, while bits() measures the same encoding. Records
 * must therefore be written in the order the decoder meets them, with reset() where the decoder
 * resets.
 */
#include "pack/filter_record.h"

#include <vector>

#include "unpack/stream_format.h"

namespace lzenc {

static_assert(uint32_t(FilterProgram::kCount) == 4, "one definition slot per program");

void FilterRecordWriter::reset() {
  // lastLength_ can keep its old values, because a new definition sends its length without looking
  // at them.
  for (uint32_t& d : definitionOf_) d = kNone;
  definitions_ = 0;
  lastDefinition_ = 0;
}

void FilterRecordWriter::body(BitWriter& b, uint8_t& flags, const FilterRequest& r, uint32_t& index, bool& isNew) const {
  uint32_t p = uint32_t(r.program);
  isNew = definitionOf_[p] == kNone;
  index = isNew ? definitions_ : definitionOf_[p];
  flags = 0;
  // A new definition always names its number, although the decoder would
  // also take an unnamed first record as a new one.
  if (isNew || index != lastDefinition_) {
    flags |= stream::kFilterNumbered;
    b.putNumber(index + 1);
  }
  uint32_t start = r.startOffset;
  if (start >= stream::kFarStartBonus) {
    flags |= stream::kFilterFarStart;
    start -= stream::kFarStartBonus;
  }
  b.putNumber(start);
  if (isNew || lastLength_[p] != r.length) {
    flags |= stream::kFilterNewLength;
    b.putNumber(r.length);
  }
  if (r.regMask & 0x7F) {
    flags |= stream::kFilterRegisters;
    b.putBits(r.regMask & 0x7F, 7);
    for (int i = 0; i < 7; i++) {
      if (r.regMask & (1u << i)) b.putNumber(r.regs[i]);
    }
  }
  if (isNew) {
    const std::vector<uint8_t>& code = filterProgramCode(r.program);
    b.putNumber(uint32_t(code.size()));
    for (uint8_t c : code) b.putByte(c);
  }
}

namespace {

// Flags byte with the record-length code, then the length field.
uint32_t lengthFieldBits(uint32_t n) { return n <= 6 ? 0 : n <= 262 ? 8 : 16; }

// The low three flag bits hold n - 1 for 1 to 6 bytes, 6 for a length in one byte, or 7 for one in
// 16 bits: 100 bytes give code 6 and the byte 93. n must be 1 to 65535; body() writes at least the
// start number, so it is not 0.
void putRecord(BitWriter& w, uint8_t flags, const std::vector<uint8_t>& bytes) {
  uint32_t n = uint32_t(bytes.size());
  if (n <= 6) {
    w.putByte(uint8_t(flags | (n - 1)));
  } else if (n <= 262) {
    w.putByte(uint8_t(flags | 6));
    w.putBits(n - 7, 8);
  } else {
    w.putByte(uint8_t(flags | 7));
    w.putBits(n, 16);
  }
  for (uint8_t b : bytes) w.putByte(b);
}

}  // namespace

void FilterRecordWriter::write(BitWriter& w, const FilterRequest& r) {
  BitWriter b;
  uint8_t flags;
  uint32_t index;
  bool isNew;
  body(b, flags, r, index, isNew);
  putRecord(w, flags, b.finish());
  uint32_t p = uint32_t(r.program);
  if (isNew) {
    definitionOf_[p] = index;
    definitions_++;
  }
  lastLength_[p] = r.length;
  lastDefinition_ = index;
}

uint64_t FilterRecordWriter::bits(const FilterRequest& r) const {
  BitWriter b;
  uint8_t flags;
  uint32_t index;
  bool isNew;
  body(b, flags, r, index, isNew);
  // Rounds up to whole bytes as finish() does for write(): 50 bits count as 7 bytes.
  uint32_t n = uint32_t((b.bitCount() + 7) / 8);
  return 8 + lengthFieldBits(n) + 8ull * n;
}

}  // namespace lzenc
