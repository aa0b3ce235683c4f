// LZ streams whose filters try to make the decoder work without end, hold on
// to memory or write far more than the entry declares, and the archives that
// carry them: for the regression tests of those bounds and for the
// measurements of time and memory (the generator test writes them to files).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace hostile {

// `count` definitions whose programs loop for ever, each run once over a
// one-byte block.
Bytes endlessLoops(uint32_t count);
// One definition, then `count` records of it for blocks that start far
// ahead in the window, so that they all stay pending; one literal at the end.
Bytes waitingRecords(uint32_t count);
// `count` definitions of about `codeSize` bytes of code each (one command
// per 6 bits), each run once over a one-byte block.
Bytes largePrograms(uint32_t count, uint32_t codeSize);
// A program that turns every one-byte block into `resultSize` bytes, run
// over `blocks` blocks.
Bytes expandingBlocks(uint32_t blocks, uint32_t resultSize = 0x3FFF0);

// A filter over a block longer than the window, at the start of the output,
// then one byte and `matches` matches of 258 bytes.
Bytes blockLongerThanTheWindow(uint32_t matches);
// `count` PPM blocks with nothing in them, each restarting the model with a
// heap of `mibA` or `mibB` MiB in turn (order 2), then the end of the entry.
Bytes ppmRestarts(uint32_t count, int mibA, int mibB);

// An archive with one entry "f.bin" packed as `stream` (method 2.9),
// declaring unpSize (or no size) and the CRC given.
Bytes archiveOf(const Bytes& stream, uint64_t unpSize, uint32_t fileCrc, bool sizeUnknown = false);

}  // namespace hostile
