// The window never overwrites output it has not written: a filter block
// that cannot be complete before the window is full up to it stops the
// decoder, blocks that do fit decode as before, symbols and solid entries
// that write nothing cost no walk of the pending filters, and a PPM block
// that fills the whole window flushes it like any other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/ppmd_encoder.h"
#include "support/lz_stream_builder.h"
#include "support/memory_unpack_io.h"
#include "unpack/lz_decoder.h"
#include "unpack/lz_decoder_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kWindow = lz::kWindowSize;
constexpr uint32_t kNumbered = 0x80, kLength = 0x20;

// Record of a new filter 1 with code of its checksum byte alone (no
// commands: its result is the block as it was, cut to the machine's memory)
// over [writePos + start, + length).
Bytes plainFilter(uint32_t start, uint32_t length) {
  RecordWriter w;
  w.number(1);
  w.number(start);
  w.number(length);
  w.number(1);
  w.bytes({0x00});
  return w.finish();
}

// A filter over [0, blockLength), then 'a' and `matches` matches of 258
// bytes at distance 1, then `literals` more 'a'.
Bytes blockThenFill(uint32_t blockLength, uint32_t matches, uint32_t literals, int extraHeaders = 0) {
  LzStreamBuilder b;
  b.header();
  b.filterRecord(kNumbered | kLength, plainFilter(0, blockLength));
  b.literal('a');
  for (uint32_t i = 0; i < matches; i++) b.match(258, 1);
  for (int i = 0; i < extraHeaders; i++) {
    b.newTables();
    b.header(LzStreamBuilder::defaultLengths(), true);
  }
  for (uint32_t i = 0; i < literals; i++) b.literal('a');
  b.endOfEntry();
  return b.finishPadded();
}

struct Decoded {
  uint64_t written;
  uint64_t walks;
  uint32_t writePos;
};

Decoded decode(const Bytes& stream) {
  MemoryUnpackIo io(stream);
  LzDecoderCore core(io);
  core.initWindow();
  core.win.expectedSize = uint64_t(1) << 40;
  core.decode(29, false);
  return {io.output.size(), core.filters.flushWalks(), core.win.writePos};
}

// 16,256 matches after the first byte leave 255 bytes free before the
// block's start; the next match of 258 cannot fit.
constexpr uint32_t kMatchesToFull = 16256;

TEST(WindowBounds, FilterBlocksThatCannotBeCompleteStopTheDecoder) {
  struct Case {
    uint32_t blockLength;
    uint32_t matches, literals;
    bool stops;
  };
  const uint32_t filled = 1 + 258 * kMatchesToFull;
  const Case cases[] = {
      // Complete before the window is full: filtered, then the rest.
      {kWindow - 300, kMatchesToFull + 20, 0, false},
      // Complete when one byte is left free, literal by literal.
      {kWindow - 1, kMatchesToFull, kWindow - 1 - filled + 10, false},
      // Never complete: the literal that would fill the last free byte stops.
      {kWindow, kMatchesToFull, kWindow - filled + 10, true},
      {0xFFFFFFFFu, kMatchesToFull, kWindow - filled + 10, true},
      // Complete only once 100 bytes are free, but a match of 258 into 255
      // would overwrite the block's start.
      {kWindow - 100, kMatchesToFull + 20, 0, true},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(blockThenFill(c.blockLength, c.matches, c.literals));
    const uint64_t total = 1 + uint64_t(258) * c.matches + c.literals;
    if (c.stops) {
      // Nothing before the block, which holds back everything: no output,
      // the rest of the stream is not decoded, and the window was flushed
      // only a few times on the way (it used to be at every symbol).
      EXPECT_EQ(d.written, 0u) << c.blockLength;
      EXPECT_NE(d.writePos, total % kWindow) << c.blockLength;
      EXPECT_LE(d.walks, 300u) << c.blockLength;
    } else {
      EXPECT_EQ(d.written, (c.blockLength & 0x3FFFF) + (total - c.blockLength)) << c.blockLength;
      EXPECT_EQ(d.writePos, total % kWindow) << c.blockLength;
    }
  }
}

// Block headers while the output waits for a filter block, the window all
// but full: every symbol asks for a flush, and the second one at the same
// write position returns at once instead of walking the pending list.
TEST(WindowBounds, SymbolsThatWriteNothingCostNoFlushWalk) {
  const Decoded d = decode(blockThenFill(kWindow, kMatchesToFull, 2, 2000));
  EXPECT_EQ(d.written, 0u);
  EXPECT_LE(d.walks, 10u);
}

// Filters that wait for blocks far ahead stay from one entry of a solid
// stream to the next; entries that write nothing each end with a flush,
// which must not walk the whole list every time.
TEST(WindowBounds, EmptySolidEntriesCostNoFlushWalk) {
  LzStreamBuilder first;
  first.header();
  first.filterRecord(kNumbered | kLength, plainFilter(0x300000, 1));
  for (int i = 1; i < 8000; i++) {
    RecordWriter w;
    w.number(1);
    w.number(0x300000);
    w.number(1);
    first.filterRecord(kNumbered | kLength, w.finish());
  }
  first.literal('a');
  first.endOfEntry();
  LzStreamBuilder empty;  // the tables carry over: the entry ends at once
  empty.endOfEntry();
  const Bytes emptyStream = empty.finishPadded();

  MemoryUnpackIo io(first.finishPadded());
  LzDecoderCore core(io);
  core.initWindow();
  core.win.expectedSize = 1;
  core.decode(29, false);
  ASSERT_EQ(io.output.size(), 1u);
  ASSERT_EQ(core.filters.pendingCount(), 8000u);
  const uint64_t walks = core.filters.flushWalks();
  for (int i = 0; i < 10000; i++) {
    io.setInput(emptyStream);
    core.win.expectedSize = 0;
    core.decode(29, true);
  }
  EXPECT_EQ(io.output.size(), 1u);
  EXPECT_EQ(core.filters.pendingCount(), 8000u);
  EXPECT_LE(core.filters.flushWalks() - walks, 2u);
}

// 5 MB of one byte value in a PPM block: the model codes it in a few bytes,
// so a single batch of literals could fill the whole window. It must stop
// short of the output waiting there (it used to wrap onto it, and the
// window then counted as written: the CRC failed on a valid stream).
TEST(WindowBounds, PpmLiteralsThatFillTheWindowAreFlushed) {
  LzStreamBuilder b;
  PpmBlockEncoder ppm;
  PpmBlockParams p;
  p.order = 6;
  p.memoryMiB = 1;
  p.restart = true;
  ASSERT_TRUE(ppm.beginBlock(b.bits, p));
  const Bytes want(5000000, 0);
  ppm.encodeBytes(want.data(), want.size());
  ppm.endEntry();
  ASSERT_FALSE(ppm.failed());
  MemoryUnpackIo io(b.finishPadded());
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = want.size();
  d.decode(29, false);
  EXPECT_EQ(io.output.size(), want.size());
  EXPECT_TRUE(io.output == want);
}

}  // namespace
