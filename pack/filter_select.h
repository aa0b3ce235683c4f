// Filter selection: finds the stretches of an entry that one of our filter
// programs makes more compressible (32-bit x86 code, 24-bit pixels, 16-bit
// PCM samples, interleaved byte channels), cuts them into filter blocks the
// filter machine can hold, and applies the forward transforms.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/filter_programs.h"
#include "pack/stream_encoder.h"

struct FilterBlock {
  uint64_t start;  // offset in the entry
  uint32_t length;
  FilterProgram program;
  uint32_t regs[7];
  uint8_t regMask;  // registers the record sends
};

// Kinds of content the detectors recognise, with the parameters they read
// from the file's own header.
struct ContentInfo {
  enum Kind { Unknown, X86Image, Bitmap24, Pcm16 } kind = Unknown;
  uint64_t start = 0;   // the stretch to filter
  uint64_t length = 0;
  uint32_t param = 0;   // bitmap: bytes per row; PCM: channels
};
ContentInfo detectContent(const uint8_t* data, size_t size);

// Plans the filter blocks of an entry under the given mode. When there are
// any, transformed receives the entry with each block transformed; blocks
// are in order and do not overlap.
void planFilters(const uint8_t* data, size_t size, FilterMode mode, std::vector<FilterBlock>& blocks,
                 std::vector<uint8_t>& transformed);
