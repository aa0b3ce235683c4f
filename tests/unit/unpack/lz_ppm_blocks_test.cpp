// The LZ decoder's side of PPM blocks: literals, the escape sequences for
// matches, runs, filter records and the escape byte itself, switches between
// LZ and PPM blocks, and solid continuation. The blocks come from the PPM
// block encoder, so the model is exercised as it is really driven.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/ppmd_encoder.h"
#include "support/lz_stream_builder.h"
#include "support/memory_unpack_io.h"
#include "unpack/lz_decoder.h"
#include "vm_program_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

void refCopy(Bytes& out, uint32_t length, uint32_t distance) {
  for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
}

Bytes decodeOnce(const Bytes& packed, uint64_t expected) {
  MemoryUnpackIo io(packed);
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = expected;
  d.decode(29, false);
  return io.output;
}

PpmBlockParams params(int escape = -1) {
  PpmBlockParams p;
  p.order = 6;
  p.memoryMiB = 1;
  p.restart = true;
  p.escapeSymbol = escape;
  return p;
}

TEST(LzPpmBlocks, LiteralsMatchesRunsAndTheEscapeByte) {
  LzStreamBuilder b;
  PpmBlockEncoder ppm;
  ASSERT_TRUE(ppm.beginBlock(b.bits, params()));
  Bytes want = toBytes("the quick brown fox jumps over the lazy dog; ");
  ppm.encodeBytes(want.data(), want.size());
  ASSERT_TRUE(ppm.encodeMatch(uint32_t(want.size()), 40));  // long match, escape 4
  refCopy(want, 40, uint32_t(want.size()));
  ASSERT_TRUE(ppm.encodeRun(10));  // escape 5: the last byte 10 more times
  refCopy(want, 10, 1);
  const uint8_t esc[] = {2, 'x', 2};  // the escape byte as a literal, twice
  ppm.encodeBytes(esc, 3);
  want.insert(want.end(), esc, esc + 3);
  ppm.endEntry();
  ASSERT_FALSE(ppm.failed());
  EXPECT_EQ(decodeOnce(b.finish(), want.size()), want);
}

TEST(LzPpmBlocks, ChangedEscapeByte) {
  LzStreamBuilder b;
  PpmBlockEncoder ppm;
  ASSERT_TRUE(ppm.beginBlock(b.bits, params(0x41)));
  Bytes want = toBytes("AAB\x02\x02");
  ppm.encodeBytes(want.data(), want.size());
  ASSERT_TRUE(ppm.encodeMatch(5, 32));
  refCopy(want, 32, 5);
  ppm.endEntry();
  EXPECT_EQ(decodeOnce(b.finish(), want.size()), want);
}

TEST(LzPpmBlocks, UnassignedSelectorsStandForTheEscapeByte) {
  // The escape byte followed by a selector without a meaning of its own
  // (1 and 6 to 255) stands for the escape byte; the selector is used up.
  // The encoder is told another escape byte for a moment, so that it codes
  // the pair as two plain bytes.
  LzStreamBuilder b;
  PpmBlockEncoder ppm;
  ASSERT_TRUE(ppm.beginBlock(b.bits, params(0x41)));
  Bytes want;
  for (uint8_t selector : {1, 6, 7, 100, 254, 255}) {
    const uint8_t before[] = {'a', uint8_t('0' + selector % 10)};
    ppm.encodeBytes(before, 2);
    want.insert(want.end(), before, before + 2);
    ppm.assumeEscapeSymbol(0x42);
    const uint8_t pair[] = {0x41, selector};
    ppm.encodeBytes(pair, 2);
    ppm.assumeEscapeSymbol(0x41);
    want.push_back(0x41);
  }
  ppm.endEntry();
  ASSERT_FALSE(ppm.failed());
  EXPECT_EQ(decodeOnce(b.finish(), want.size()), want);
}

TEST(LzPpmBlocks, FilterRecordInPpmBytes) {
  using namespace vmw;
  Writer w;  // adds 1 to every byte of the block
  int loop = w.label(), done = w.label();
  w.op(kOpMov, R(0), I(0));
  w.bind(loop);
  w.op(kOpCmp, R(0), R(4));
  w.op(kOpJae, L(done));
  w.opb(kOpAdd, M(0), I(1));
  w.op(kOpInc, R(0));
  w.op(kOpJmp, L(loop));
  w.bind(done);
  Bytes code = w.code();
  RecordWriter rec;
  rec.number(1);
  rec.number(2);  // two bytes after the current position
  rec.number(3);
  rec.number(uint32_t(code.size()));
  rec.bytes(code);
  Bytes record = rec.finish();

  LzStreamBuilder b;
  PpmBlockEncoder ppm;
  ASSERT_TRUE(ppm.beginBlock(b.bits, params()));
  ASSERT_TRUE(ppm.encodeFilterRecord(0x80 | 0x20, record.data(), uint32_t(record.size())));
  Bytes text = toBytes("abcdefg");
  ppm.encodeBytes(text.data(), text.size());
  ppm.endEntry();
  EXPECT_EQ(decodeOnce(b.finish(), 7), toBytes("abdeffg"));
}

TEST(LzPpmBlocks, SwitchesBetweenLzAndPpmInsideAnEntry) {
  LzStreamBuilder b;
  b.header();
  b.literals("lz one, ");
  b.newTables();
  PpmBlockEncoder ppm;
  ASSERT_TRUE(ppm.beginBlock(b.bits, params()));
  Bytes part = toBytes("ppm two, ");
  ppm.encodeBytes(part.data(), part.size());
  ppm.endBlock();  // escape 0: a block header follows
  b.header(LzStreamBuilder::defaultLengths(), true);
  b.literals("lz three");
  b.match(3, 8);  // reaches back into the PPM block's output
  b.endOfEntry();
  Bytes want = toBytes("lz one, ppm two, lz three");
  refCopy(want, 3, 8);
  EXPECT_EQ(decodeOnce(b.finish(), want.size()), want);
}

TEST(LzPpmBlocks, SolidEntryContinuesTheModel) {
  LzStreamBuilder first;
  PpmBlockEncoder ppm;
  ASSERT_TRUE(ppm.beginBlock(first.bits, params(7)));
  Bytes a = toBytes("solid model text, solid model text. ");
  ppm.encodeBytes(a.data(), a.size());
  ppm.endEntry();
  LzStreamBuilder second;
  PpmBlockParams cont = params();
  cont.restart = false;
  ASSERT_TRUE(ppm.beginBlock(second.bits, cont));
  Bytes c = toBytes("solid \x07 model");
  ppm.encodeBytes(c.data(), c.size());
  ASSERT_TRUE(ppm.encodeMatch(uint32_t(c.size() + a.size()), 36));
  ppm.endEntry();

  MemoryUnpackIo io(first.finish());
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = a.size();
  d.decode(29, false);
  ASSERT_EQ(io.output, a);
  io.setInput(second.finish());
  d.expectedSize = c.size() + 36;
  d.decode(29, true);
  Bytes want = a;
  want.insert(want.end(), c.begin(), c.end());
  refCopy(want, 36, uint32_t(c.size() + a.size()));
  EXPECT_EQ(io.output, want);
}

TEST(LzPpmBlocks, ContinuingWithoutAModelStopsTheEntry) {
  // A PPM header without the restart flag on a fresh decoder: nothing comes out.
  LzStreamBuilder b;
  b.bits.putByte(0x80);
  b.bits.putByte(0);
  b.bits.putByte(0);
  EXPECT_TRUE(decodeOnce(b.finishPadded(), 10).empty());
}

}  // namespace
