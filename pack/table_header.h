// The block header of an LZ block: the 404 code lengths, coded against the
// lengths of the previous header (or against zeros) with the 20-symbol
// code-length alphabet and its run symbols.
#pragma once
#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/lz_symbols.h"

namespace lzenc {

struct HeaderPlan {
  struct Step {
    uint8_t symbol;  // 0..19
    uint8_t extra;   // run length field of symbols 16..19
  };
  bool keepPrevious = false;  // lengths coded as changes to the previous ones
  uint8_t codeLengths[lz::kCodeLengthSymbols] = {};
  std::vector<Step> steps;
  uint64_t bits = 0;  // everything after the byte alignment
};

// Chooses the cheaper of the two codings (changes to previous, or from
// zeros) and the cheapest run split for it.
void planHeader(const uint8_t* lengths, const uint8_t* previous, HeaderPlan& plan);

// A quick estimate of plan.bits: greedy runs instead of the cheapest split.
uint64_t estimateHeaderBits(const uint8_t* lengths, const uint8_t* previous);

// Aligns to a byte, then writes the LZ block mark, the keep bit, the
// code-length table and the 404 lengths.
void writeHeader(BitWriter& w, const HeaderPlan& plan);

}  // namespace lzenc
