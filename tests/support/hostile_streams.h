// Streams that cost little to store and much to unpack, for the fault tests
// and the generator of hostile archives.
#pragma once
#include <cstdint>
#include <string>

#include "support/archive_fixtures.h"

// A method 2.9 LZ stream in which the repeat of the last match costs one
// bit: a literal 'x', one 258-byte match at distance 1, then `repeats`
// repeats of it, and the end of the entry. Every bit stands for 258 bytes
// of output; *produced receives the output size (all 'x').
Bytes lzRepeatStream(uint64_t repeats, uint64_t* produced);

// CRC-32 (complemented) of `count` copies of one byte.
uint32_t crcOfRun(uint8_t byte, uint64_t count);

// An entry header for LZ-packed data (method 3, version 29).
WriterEntry lzEntry(const std::string& name, uint64_t unpSize, uint32_t crc);
