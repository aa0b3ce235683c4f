// Our filter programs, written for the filter machine's own instruction set.
// Each one undoes the forward transform of filter_transforms.h over one
// filter block; any conforming decoder runs them instruction by instruction.
//
// What they expect when they start (machine state set up by the decoder):
// the block at address 0 with its length in R4, R6 = the block's offset in
// the entry, and the parameters below in R0/R1 (registers a record does not
// set are 0). Results: X86 in place; Delta, Rgb and Audio write the block
// after itself (address R4) and store that position as the result position,
// so their blocks must be at most kMaxOutsideBlock bytes.
#pragma once
#include <cstdint>
#include <vector>

enum class FilterProgram : uint8_t {
  X86,    // R0: 0 = calls (E8) only, 1 = calls and jumps (E8, E9)
  Delta,  // R0: number of interleaved byte channels
  Rgb,    // R0: bytes per image row (at least 1); R1: 0 = pixels decorrelated, 1 = not
  Audio,  // R0: channels of 16-bit samples; R1: predictor (kAudioOrder...)
  kCount
};

constexpr uint32_t kMaxInPlaceBlock = 0x3A000;   // stays clear of the global area
constexpr uint32_t kMaxOutsideBlock = 0x1E000;   // block and result both fit below it

// Audio predictor codes carried in R1.
constexpr uint32_t kAudioOrder2 = 0;  // 2*s1 - s2
constexpr uint32_t kAudioOrder1 = 1;  // s1
constexpr uint32_t kAudioOrder3 = 2;  // 3*(s1 - s2) + s3

// The program's filter code (checksum byte first), built once.
const std::vector<uint8_t>& filterProgramCode(FilterProgram program);
