/*
 * Packs a long run of 'x' into a tiny LZ stream and supplies the checksum and entry header for
 * such data. The size that lzRepeatStream reports and the CRC from crcOfRun are values a caller
 * can pass to lzEntry.
 */
#include "support/hostile_streams.h"

#include <vector>

#include "crypto/crc32.h"
#include "support/lz_stream_builder.h"

namespace {
constexpr int kDistanceTable = 299, kLowOffsetTable = 359, kRepeatTable = 376;
}  // namespace

Bytes lzRepeatStream(uint64_t repeats, uint64_t* produced) {
  std::vector<uint8_t> lengths(LzStreamBuilder::kTableLengths, 0);
  // The four code lengths fill the code space exactly, 1/4 + 1/8 + 1/2 + 1/8 = 1, and the single
  // bit goes to 258, the repeat.
  lengths['x'] = 2;
  lengths[256] = 3;
  lengths[258] = 1;
  lengths[271 + 27] = 3;  // the longest match lengths
  for (int t : {kDistanceTable, kLowOffsetTable, kRepeatTable}) lengths[t] = lengths[t + 1] = 1;
  LzStreamBuilder b;
  b.header(lengths);
  b.literal('x');
  b.match(258, 1);
  for (uint64_t i = 0; i < repeats; ++i) b.lastMatch();
  b.endOfEntry();
  *produced = 1 + 258 * (repeats + 1);
  return b.finishPadded();
}

uint32_t crcOfRun(uint8_t byte, uint64_t count) {
  // Feeding pieces of at most 1 MiB keeps memory constant however large count is.
  std::vector<uint8_t> chunk(1 << 20, byte);
  uint32_t crc = 0xFFFFFFFFu;
  while (count > 0) {
    size_t n = count < chunk.size() ? size_t(count) : chunk.size();
    crc = crc32Update(crc, chunk.data(), n);
    count -= n;
  }
  return ~crc;
}

WriterEntry lzEntry(const std::string& name, uint64_t unpSize, uint32_t crc) {
  WriterEntry e = storedEntry(name, "");
  e.method = 0x33;
  e.unpSize = unpSize;
  e.largeSizes = unpSize > 0xFFFFFFFFu;
  e.fileCrc = crc;
  return e;
}
