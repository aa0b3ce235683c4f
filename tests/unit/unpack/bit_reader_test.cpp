#include "unpack/bit_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/lz_stream_builder.h"
#include "support/memory_unpack_io.h"

namespace {

TEST(BitReader, ReadsMostSignificantBitFirst) {
  BitReader r;
  const uint8_t data[] = {0xA5, 0x3C, 0xFF};
  r.loadBytes(data, 3);
  EXPECT_EQ(r.peek16(), 0xA53Cu);
  EXPECT_EQ(r.readBits(3), 5u);
  EXPECT_EQ(r.readBits(7), 0x14u);
  EXPECT_EQ(r.bytePos, 1);
  EXPECT_EQ(r.bitPos, 2);
  r.skip(0);
  EXPECT_EQ(r.readBits(14), 0x3CFFu);
}

TEST(BitReader, ReadNumberForms) {
  struct Case {
    std::vector<std::pair<uint32_t, int>> fields;
    uint32_t value;
    int consumed;
  } cases[] = {
      {{{0, 2}, {7, 4}}, 7, 6},
      {{{1, 2}, {0x10, 8}}, 16, 10},
      {{{1, 2}, {0xFF, 8}}, 255, 10},
      {{{1, 2}, {0, 4}, {0xFF, 8}}, 0xFFFFFFFFu, 14},
      {{{1, 2}, {0, 4}, {0x00, 8}}, 0xFFFFFF00u, 14},
      {{{2, 2}, {0xBEEF, 16}}, 0xBEEF, 18},
      {{{3, 2}, {0x1234, 16}, {0x5678, 16}}, 0x12345678u, 34},
  };
  for (const Case& c : cases) {
    RecordWriter w;
    for (auto [v, n] : c.fields) w.putBits(v, n);
    w.putBits(0x2AAA, 14);
    std::vector<uint8_t> bytes = w.finish();
    BitReader r;
    r.loadBytes(bytes.data(), int(bytes.size()));
    EXPECT_EQ(r.readNumber(), c.value);
    EXPECT_EQ(r.bytePos * 8 + r.bitPos, c.consumed) << c.value;
  }
}

TEST(BitReader, LoadBytesKeepsAtMostTheBufferAndZerosTheRest) {
  std::vector<uint8_t> big(40000, 0xEE);
  BitReader r;
  r.loadBytes(big.data(), int(big.size()));
  EXPECT_EQ(r.buffer[BitReader::kBufferSize - 1], 0xEE);
  EXPECT_EQ(r.buffer[BitReader::kBufferSize], 0);
  const uint8_t one = 0x80;
  r.loadBytes(&one, 1);
  EXPECT_EQ(r.buffer[1], 0);  // nothing left over from the previous load
  r.bytePos = 70000;          // a program parsed past the loaded bytes
  EXPECT_EQ(r.peek16(), 0u);
}

TEST(StreamBitReader, RefillMovesUnreadBytesOnlyPastHalfTheBuffer) {
  MemoryUnpackIo io(std::vector<uint8_t>(100000, 0x11));
  StreamBitReader r(&io);
  ASSERT_TRUE(r.refillInput());
  EXPECT_EQ(r.inputEnd, 32768);
  EXPECT_EQ(r.inputBorder, 32768 - 30);
  r.bytePos = 16384;  // not past the half: nothing moves, the buffer is full
  ASSERT_TRUE(r.refillInput());
  EXPECT_EQ(io.requests.back(), 0);
  EXPECT_EQ(r.bytePos, 16384);
  r.bytePos = 20000;
  r.bitPos = 3;
  ASSERT_TRUE(r.refillInput());
  EXPECT_EQ(r.bytePos, 0);
  EXPECT_EQ(r.bitPos, 3);
  EXPECT_EQ(io.requests.back(), 20000);  // 32768 - 12768 remaining, multiple of 16
  EXPECT_EQ(r.inputEnd, 32768);
}

TEST(StreamBitReader, RefillEdgeCases) {
  MemoryUnpackIo io(std::vector<uint8_t>(100, 1));
  StreamBitReader r(&io);
  // All consumed just past the half: both positions drop to 0 and the whole
  // buffer is asked for.
  r.inputEnd = r.bytePos = 16385;
  ASSERT_TRUE(r.refillInput());
  EXPECT_EQ(io.requests.back(), 32768);
  EXPECT_EQ(r.bytePos, 0);
  EXPECT_EQ(r.inputEnd, 100);
  // Nearly full buffer: the request rounds down to 0 and still succeeds.
  r.bytePos = 0;
  r.inputEnd = 32760;
  ASSERT_TRUE(r.refillInput());
  EXPECT_EQ(io.requests.back(), 0);
  EXPECT_EQ(r.inputBorder, 32730);
  // Cursor past the data: false, and nothing is read.
  size_t reads = io.requests.size();
  r.bytePos = 32761;
  EXPECT_FALSE(r.refillInput());
  EXPECT_EQ(io.requests.size(), reads);
  // A failing read reports false.
  r.bytePos = 0;
  r.inputEnd = 0;
  io.failReads = true;
  EXPECT_FALSE(r.refillInput());
  EXPECT_EQ(r.inputEnd, 0);
}

}  // namespace
