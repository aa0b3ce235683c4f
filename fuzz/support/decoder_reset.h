// One decoder serves every input of a target, as one serves a whole
// archive: an input then costs its own decoding, not the allocation and
// first touch of a 4 MiB window, the filter machine's memory and a PPMd heap.
// Between inputs it is brought back to what a new decoder is, so that no
// result depends on an earlier input.
#pragma once
#include <cstdint>

class LzDecoderCore;

// A full reset (filter definitions and records freed), no PPMd model (its
// heap's block is kept), the filters' step credit of a new decoder (with
// the fuzz allowance below), and filter machine memory and a window that
// read as zeros again. The window pages an input wrote are given back to the
// system, which hands out zero pages at the next write: clearing costs what
// the input touched, not 4 MiB.
void resetDecoderForInput(LzDecoderCore& core);

// The filters' step allowance of a decoder in a fuzz target: a sixteenth of
// the engine's (still several steps per byte, and 65,536 to start with), so
// that a program that loops for ever costs an input a millisecond, not tens.
// What runs out of steps and what finishes is the same code either way.
inline constexpr uint32_t kFuzzStepDivisor = 16;
