// Filter records as the LZ stream carries them after symbol 257: the
// encoder-side mirror of the decoder's filter definitions (which program has
// which filter number, the last block length of each, the last one used),
// so that records name a program by number and leave out what the decoder
// can take from before.
#pragma once
#include <cstdint>

#include "pack/bit_writer.h"
#include "pack/filter_programs.h"

namespace lzenc {

struct FilterRequest {
  FilterProgram program;
  uint32_t startOffset;  // block start, bytes after the record's stream position
  uint32_t length;       // block length
  uint32_t regs[7];      // initial registers, those set in regMask
  uint8_t regMask;       // bit i: regs[i] is sent
};

class FilterRecordWriter {
 public:
  // Forgets every definition, as the decoder's full reset does.
  void reset();
  // Writes the record (flags, length field, record bytes); the caller has
  // written symbol 257 before it. The first use of a program defines it and
  // carries its code.
  void write(BitWriter& w, const FilterRequest& request);
  // Bits write() would spend, without changing the state.
  uint64_t bits(const FilterRequest& request) const;

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  void body(BitWriter& body, uint8_t& flags, const FilterRequest& r, uint32_t& index, bool& isNew) const;

  uint32_t definitionOf_[uint32_t(FilterProgram::kCount)] = {kNone, kNone, kNone, kNone};
  uint32_t lastLength_[uint32_t(FilterProgram::kCount)] = {};
  uint32_t definitions_ = 0;
  uint32_t lastDefinition_ = 0;
};

}  // namespace lzenc
