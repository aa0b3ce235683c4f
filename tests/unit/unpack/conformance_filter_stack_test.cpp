// Conformance of the filter records and of the filter stack with the format:
// every record field and flag, the registers and fixed globals a run sees,
// the kept globals, the limits of the record reader and the three forms of a
// record's length in the LZ stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conformance_bits.h"
#include "support/lz_stream_builder.h"
#include "support/memory_unpack_io.h"
#include "unpack/filter_stack.h"
#include "unpack/lz_decoder.h"
#include "unpack/vm_memory.h"

namespace {

using namespace conf;

constexpr uint32_t kWindow = 1u << 22;
constexpr uint32_t kDumpSize = 32 + 64 + 16;

// Writes what the run sees as its result: R0..R7, the 64 fixed global bytes
// and the first 16 bytes of user globals, as words at 0x1000.
Bytes dumpProgram() {
  Asm a;
  for (uint32_t i = 0; i < 8; i++) a.op(Mov, at(0x1000 + 4 * i), reg(i));
  for (uint32_t k = 0; k < 20; k++) a.op(Mov, at(0x1020 + 4 * k), at(0x3C000 + 4 * k));
  a.op(Mov, at(0x3C020), imm(0x1000)).op(Mov, at(0x3C01C), imm(kDumpSize));
  return a.code();
}

class StackConformance : public ::testing::Test {
 protected:
  StackConformance() : window(kWindow, 0) {
    for (uint32_t i = 0; i < kWindow; i++) window[i] = uint8_t(i * 7 + 3);
    win.data = window.data();
    win.io = &io;
    win.expectedSize = 1ull << 40;
  }
  bool add(const Rec& r) {
    Bytes b = r.bytes();
    return stack.addFilter(r.flags, b.data(), uint32_t(b.size()), win);
  }
  // Moves the write position on by n bytes and flushes.
  void advanceAndFlush(uint32_t n) {
    win.writePos = (win.writePos + n) & (kWindow - 1);
    stack.flushWindow(win);
  }
  uint32_t dumpWord(size_t outputOffset, uint32_t index) const {
    return vm::load32(io.output.data() + outputOffset + 4 * index);
  }
  // Word i of the fixed globals as the run saw them.
  uint32_t global(size_t outputOffset, uint32_t byteOffset) const { return dumpWord(outputOffset, 8 + byteOffset / 4); }

  Bytes window;
  MemoryUnpackIo io;
  LzWindow win;
  FilterStack stack;
};

TEST_F(StackConformance, RegistersAndFixedGlobalsOfARun) {
  Rec r;
  r.flags = 0x80 | 0x20 | 0x10;
  r.number = 1;
  r.length = 8;
  r.regMask = 0x55;  // registers 0, 2, 4 and 6
  r.regs = {0x111, 0x333, 0x444, 0x666};
  r.code = dumpProgram();
  ASSERT_TRUE(add(r));
  win.producedSize = 0x100000005ull;
  advanceAndFlush(8);
  ASSERT_EQ(io.output.size(), kDumpSize);
  const uint32_t regs[8] = {0x111, 0, 0x333, 0x3C000, 0x444, 0, 5, 0x40000};
  for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(dumpWord(0, i), regs[i]) << "R" << i;
  // The record's registers, R6 included, are in the globals as read; R6
  // itself is the low word of the bytes produced so far.
  const uint32_t globals[16] = {0x111, 0, 0x333, 0x3C000, 0x444, 0, 0x666, 8, 0, 5, 1, 0, 0, 0, 0, 0};
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(global(0, 4 * i), globals[i]) << "global " << 4 * i;
  EXPECT_EQ(win.producedSize, 0x100000005ull + kDumpSize);
}

TEST_F(StackConformance, RecordsReuseTheirDefinitionAndLengthAndCountRuns) {
  Rec def;
  def.flags = 0x80 | 0x20;
  def.number = 1;
  def.length = 8;
  def.code = dumpProgram();
  ASSERT_TRUE(add(def));
  advanceAndFlush(8);
  EXPECT_EQ(global(0, 0x2C), 0u);

  struct Step {
    Rec rec;
    uint32_t runCount, length;
  };
  Rec plain;  // neither number nor length: filter 1 with its last length
  Rec second;
  second.flags = 0x80 | 0x20;
  second.number = 2;
  second.length = 3;
  second.code = dumpProgram();
  Rec firstAgain;
  firstAgain.flags = 0x80;
  firstAgain.number = 1;
  Rec newWithoutLength;
  newWithoutLength.flags = 0x80;
  newWithoutLength.number = 3;
  newWithoutLength.code = dumpProgram();
  const Step steps[] = {
      {plain, 1, 8}, {plain, 2, 8}, {second, 0, 3}, {plain, 1, 3}, {firstAgain, 3, 8}, {newWithoutLength, 0, 0},
  };
  for (const Step& s : steps) {
    io.output.clear();
    win.flushPos = win.writePos;
    ASSERT_TRUE(add(s.rec));
    advanceAndFlush(16);
    ASSERT_GE(io.output.size(), kDumpSize);
    EXPECT_EQ(dumpWord(0, 5), s.runCount);
    EXPECT_EQ(global(0, 0x2C), s.runCount);
    EXPECT_EQ(dumpWord(0, 4), s.length);
    EXPECT_EQ(global(0, 0x1C), s.length);
  }
  EXPECT_EQ(stack.definitionCount(), 3u);
}

TEST_F(StackConformance, BlockStartIsRelativeToTheWritePosition) {
  struct Case {
    uint32_t flags, start, writePos, plainBefore;
  } cases[] = {
      {0x80 | 0x20, 5, 1000, 5},
      {0x80 | 0x20 | 0x40, 5, 1000, 263},  // 0x40 adds 258
      {0x80 | 0x20, 20, kWindow - 10, 20},  // wraps at the window's end
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.start);
    stack.clearFilters();
    io.output.clear();
    win.writePos = win.flushPos = k.writePos;
    Rec r;
    r.flags = k.flags;
    r.number = 1;
    r.start = k.start;
    r.length = 8;
    r.code = dumpProgram();
    ASSERT_TRUE(add(r));
    advanceAndFlush(k.plainBefore + 8 + 2);
    ASSERT_EQ(io.output.size(), k.plainBefore + kDumpSize + 2);
    for (uint32_t i = 0; i < k.plainBefore; i++)
      ASSERT_EQ(io.output[i], uint8_t((k.writePos + i) % kWindow * 7 + 3)) << i;
    EXPECT_EQ(global(k.plainBefore, 0x1C), 8u);
  }
}

// A block that starts at or beyond flushPos, counted from writePos, belongs
// to the window's next pass: the flush that follows leaves it alone.
TEST_F(StackConformance, DeferredFromTheFreeSpaceOn) {
  win.flushPos = 100;
  win.writePos = 50;  // 50 free bytes before the unflushed data
  Rec r;
  r.flags = 0x80 | 0x20;
  r.number = 1;
  r.start = 50;  // block at 100, right where the unflushed data starts
  r.length = 8;
  r.code = dumpProgram();
  ASSERT_TRUE(add(r));
  advanceAndFlush(0);
  EXPECT_EQ(io.output.size(), kWindow - 50u);  // all plain
  EXPECT_EQ(stack.pendingCount(), 1u);
  io.output.clear();
  advanceAndFlush(100);  // writePos 150: the block's second pass is complete
  ASSERT_EQ(io.output.size(), 50 + kDumpSize + 42);
  EXPECT_EQ(global(50, 0x1C), 8u);
}

TEST_F(StackConformance, UserGlobalsAndKeptGlobals) {
  // Shows the first eight user-global bytes, then leaves R1 at 0x3C040 and
  // keeps R0 bytes of user globals.
  Asm a;
  a.op(Mov, at(0x1000), at(0x3C040))
      .op(Mov, at(0x1004), at(0x3C044))
      .op(Mov, at(0x3C040), reg(1))
      .op(Mov, at(0x3C030), reg(0))
      .op(Mov, at(0x3C020), imm(0x1000))
      .op(Mov, at(0x3C01C), imm(8));
  auto record = [&](bool isNew, uint32_t keep, uint32_t marker, Bytes user) {
    Rec r;
    r.flags = 0x80 | 0x20 | 0x10 | 0x08;
    r.number = 1;
    r.length = 4;
    r.regMask = 0x03;
    r.regs = {keep, marker};
    if (isNew) r.code = a.code();
    r.user = std::move(user);
    return r;
  };
  ASSERT_TRUE(add(record(true, 4, 0xAAAAAAAA, {1, 2, 3, 4, 5, 6, 7, 8})));
  advanceAndFlush(4);
  ASSERT_EQ(io.output.size(), 8u);
  EXPECT_EQ(dumpWord(0, 0), 0x04030201u);  // the record's user data at 0x3C040
  EXPECT_EQ(dumpWord(0, 1), 0x08070605u);

  // The definition kept four bytes; they replace the record's own data.
  io.output.clear();
  ASSERT_TRUE(add(record(false, 0, 0xBBBBBBBB, {9, 10, 11, 12, 13, 14, 15, 16})));
  advanceAndFlush(4);
  ASSERT_EQ(io.output.size(), 8u);
  EXPECT_EQ(dumpWord(0, 0), 0xAAAAAAAAu);

  // That run kept nothing, so the definition's data is gone again.
  io.output.clear();
  ASSERT_TRUE(add(record(false, 0, 0, {17, 18, 19, 20, 21, 22, 23, 24})));
  advanceAndFlush(4);
  ASSERT_EQ(io.output.size(), 8u);
  EXPECT_EQ(dumpWord(0, 0), 0x14131211u);

  // More than 8,128 user bytes fail the record; 8,128 are fine.
  EXPECT_TRUE(add(record(false, 0, 0, Bytes(8128, 1))));
  EXPECT_FALSE(add(record(false, 0, 0, Bytes(8129, 1))));
}

// Every code byte is read only while the record reader stands at least four
// bytes before the end of its 32,768 bytes. With all numbers in the 18-bit
// form the code starts at byte 9, so 32,756 code bytes still fit and 32,757
// do not.
TEST_F(StackConformance, CodeBytesEndFourBytesBeforeTheRecordBuffer) {
  for (uint32_t size : {32756u, 32757u}) {
    stack.clearFilters();
    Rec r;
    r.flags = 0x80 | 0x20;
    r.number = 1;
    r.length = 1;
    r.form = Form::Half;
    r.code = Bytes(size, 0);  // zeros: the checksum holds
    EXPECT_EQ(add(r), size == 32756u) << size;
  }
}

TEST_F(StackConformance, FilterNumberZeroClearsTheDefinitions) {
  Rec r;
  r.flags = 0x80 | 0x20;
  r.length = 1;
  r.code = {0x00};
  for (uint32_t n = 1; n <= 3; n++) {
    r.number = n;
    ASSERT_TRUE(add(r));
  }
  r.number = 0;  // clears, then defines filter 1 (index 0)
  ASSERT_TRUE(add(r));
  EXPECT_EQ(stack.definitionCount(), 1u);
  EXPECT_EQ(stack.pendingCount(), 1u);
  Rec third;
  third.flags = 0x80;
  third.number = 3;
  EXPECT_FALSE(add(third));  // index 2 > 1 definition
  r.number = 2;
  EXPECT_TRUE(add(r));
}

// ---- Records inside the LZ stream ----------------------------------------

Bytes addOneProgram() {
  // 0 mov R0 0; 1 cmp R0 R4; 2 jae out; 3 add byte [R0] 1; 4 inc R0; 5 jmp 1
  Asm a;
  a.op(Mov, reg(0), imm(0))
      .op(Cmp, reg(0), reg(4))
      .op(Jae, imm(256 + 200))
      .opb(Add, mem(0), imm(1))
      .op(Inc, reg(0))
      .op(Jmp, imm(256 + 1));
  return a.code();
}

TEST(StackConformanceStream, RecordLengthForms) {
  LzStreamBuilder b;
  b.header();
  auto emit = [&](uint32_t flags, uint32_t lengthCode, const Bytes& record) {
    b.symbol(257);
    b.bits.putBits((flags & 0xF8) | lengthCode, 8);
    if (lengthCode == 6) b.bits.putBits(uint32_t(record.size() - 7), 8);
    if (lengthCode == 7) b.bits.putBits(uint32_t(record.size()), 16);
    for (uint8_t x : record) b.bits.putBits(x, 8);
  };
  Rec def;
  def.flags = 0x80 | 0x20;
  def.number = 1;
  def.length = 5;
  def.code = addOneProgram();
  Bytes defBytes = def.bytes();
  ASSERT_GE(defBytes.size(), 7u);
  emit(def.flags, 6, defBytes);  // length - 7 in 8 bits
  b.literals("abcde");
  Rec reuse;  // filter 1 again with its length, at the write position
  Bytes reuseBytes = reuse.bytes();
  ASSERT_EQ(reuseBytes.size(), 1u);
  emit(0, 0, reuseBytes);  // length 1 in the flags
  b.literals("fghij");
  emit(0, 7, reuseBytes);  // a 16-bit length, even for one byte
  b.literals("klmno");
  Bytes padded = reuseBytes;
  padded.resize(20, 0);  // bytes beyond the fields are ignored
  emit(0, 6, padded);
  b.literals("pqrst");
  Bytes six = reuseBytes;
  six.resize(6, 0);
  emit(0, 5, six);  // length 6 in the flags
  b.literals("uvwxy");
  b.endOfEntry();
  MemoryUnpackIo io(b.finishPadded());
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = 25;
  d.decode(29, false);
  std::string want = "bcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(io.output, Bytes(want.begin(), want.end()));
}

}  // namespace
