/*
 * Builds filter records, feeds them to the filter stack and compares the bytes that come out. The
 * stream tests go the whole way: an LzStreamBuilder mixes records with literals and matches, and
 * decodeStream runs an LzDecoder over the result. The fixture tests at the end skip the decoder,
 * hand records straight to the stack, move the window's write position themselves and call
 * flushWindow. In both, a record's start counts from the write position at the moment it is added,
 * so a record has to come before the bytes of its block.
 */
#include "unpack/filter_stack.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/lz_stream_builder.h"
#include "support/memory_unpack_io.h"
#include "unpack/lz_decoder.h"
#include "unpack/vm_memory.h"
#include "vm_program_writer.h"

namespace {

using namespace vmw;
using Bytes = std::vector<uint8_t>;

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Adds `delta` to every byte of the block, in place.
Bytes addProgram(uint32_t delta) {
  Writer w;
  int loop = w.label(), done = w.label();
  w.op(kOpMov, R(0), I(0));
  w.bind(loop);
  // R4 holds the block length. The test comes before the first write, so an empty block is left
  // untouched.
  w.op(kOpCmp, R(0), R(4));
  w.op(kOpJae, L(done));
  // The byte form wraps within eight bits, so a large delta subtracts: 0x62 + 0xE0 = 0x142 is
  // stored as 0x42.
  w.opb(kOpAdd, M(0), I(delta));
  w.op(kOpInc, R(0));
  w.op(kOpJmp, L(loop));
  w.bind(done);
  return w.code();
}

// Fields of one filter record, written by bytes() in the order the stack reads them. The flags are
// not part of those bytes: the caller passes them separately, and they must agree with the fields
// that are filled in.
struct Record {
  uint32_t flags = 0;
  uint32_t number = 0;  // with 0x80
  uint32_t start = 0;
  uint32_t length = 0;  // with 0x20
  uint32_t regMask = 0; // with 0x10
  std::vector<uint32_t> regs;
  Bytes code;           // for a new filter
  Bytes userGlobals;    // with 0x08
  Bytes bytes() const {
    RecordWriter w;
    if (flags & 0x80) w.number(number);
    w.number(start);
    if (flags & 0x20) w.number(length);
    // The mask takes seven bits, and one value follows for each bit set in it, so regs needs
    // exactly that many entries. Nothing here checks that.
    if (flags & 0x10) {
      w.putBits(regMask, 7);
      for (uint32_t r : regs) w.number(r);
    }
    // No flag announces the code. Leave it empty in a record that reuses a definition.
    if (!code.empty()) {
      w.number(uint32_t(code.size()));
      w.bytes(code);
    }
    if (flags & 0x08) {
      w.number(uint32_t(userGlobals.size()));
      w.bytes(userGlobals);
    }
    return w.finish();
  }
};

// Sets the flags for an explicit number and length, 0x80 | 0x20 = 0xA0, the value the fixture
// tests pass by hand.
Record newFilter(uint32_t number, uint32_t start, uint32_t length, Bytes code) {
  Record r;
  r.flags = 0x80 | 0x20;
  r.number = number;
  r.start = start;
  r.length = length;
  r.code = std::move(code);
  return r;
}

// Decodes one complete stream with a fresh decoder. The expected size has to be set before decode,
// because it caps what is written.
Bytes decodeStream(LzStreamBuilder& b, uint64_t expected) {
  MemoryUnpackIo io(b.finish());
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = expected;
  d.decode(29, false);
  return io.output;
}

TEST(FilterStack, FilterRunsOverItsBlock) {
  LzStreamBuilder b;
  b.header();
  b.literals("ab");
  // Two bytes are out when the record arrives, so the block starts at offset 2 + 1 = 3 and covers
  // 3 to 5.
  Record r = newFilter(1, 1, 3, addProgram(1));
  b.filterRecord(r.flags, r.bytes());
  b.literals("cdefgh");
  b.endOfEntry();
  // The block starts one byte after the record's position: "def".
  EXPECT_EQ(decodeStream(b, 8), toBytes("abcefggh"));
}

TEST(FilterStack, OneByteProgramPassesTheBlockThrough) {
  LzStreamBuilder b;
  b.header();
  // The single byte 0x00 parses to a bare return, so the block keeps its content and its length.
  Record r = newFilter(1, 0, 4, {0x00});
  b.filterRecord(r.flags, r.bytes());
  b.literals("same");
  b.endOfEntry();
  EXPECT_EQ(decodeStream(b, 4), toBytes("same"));
}

TEST(FilterStack, RecordsReuseLastDefinitionAndLength) {
  LzStreamBuilder b;
  b.header();
  Record first = newFilter(1, 0, 3, addProgram(1));
  b.filterRecord(first.flags, first.bytes());
  b.literals("aaa");
  Record again;  // no number, no length: filter 1 over 3 bytes again
  again.flags = 0;
  // The position is 3 here, so start 1 puts the block at 4 to 6 and leaves the x on either side
  // alone.
  again.start = 1;
  b.filterRecord(again.flags, again.bytes());
  b.literals("xbbbx");
  b.endOfEntry();
  EXPECT_EQ(decodeStream(b, 8), toBytes("bbbxcccx"));
}

TEST(FilterStack, FilterNumberZeroClearsAndDefinesFilterOne) {
  LzStreamBuilder b;
  b.header();
  Record a = newFilter(1, 0, 2, addProgram(1));
  b.filterRecord(a.flags, a.bytes());
  b.literals("aa");
  // The first filter is still waiting when this record arrives, since nothing has been flushed.
  // Clearing drops it, and the first "aa" comes out unchanged.
  Record clear = newFilter(0, 0, 2, addProgram(2));  // new definition at index 0
  b.filterRecord(clear.flags, clear.bytes());
  b.literals("aa");
  // Carries no length, so the 2 from the definition's earlier record applies again.
  Record reuse;  // filter number 1 now means the +2 program
  reuse.flags = 0x80;
  reuse.number = 1;
  b.filterRecord(reuse.flags, reuse.bytes());
  b.literals("aa");
  b.endOfEntry();
  // The first pending filter was discarded along with its definition.
  EXPECT_EQ(decodeStream(b, 6), toBytes("aacccc"));
}

TEST(FilterStack, ChainOnTheSameBlockWritesOnlyTheLastResult) {
  LzStreamBuilder b;
  b.header();
  Record a = newFilter(1, 0, 4, addProgram(1));
  // Both records name the same four bytes, so the second program gets the first one's result: 'a'
  // (0x61) becomes 0x62, then 0x42, which is 'B'. The intermediate "bcde" must not reach the
  // output.
  Record c = newFilter(2, 0, 4, addProgram(0xE0));  // -0x20 on the first's result
  b.filterRecord(a.flags, a.bytes());
  b.filterRecord(c.flags, c.bytes());
  b.literals("abcd");
  b.endOfEntry();
  EXPECT_EQ(decodeStream(b, 4), toBytes("BCDE"));
}

TEST(FilterStack, IncompleteBlockHoldsBackTheOutputUntilItIsComplete) {
  LzStreamBuilder first;
  first.header();
  first.literals("xy");
  // The block needs six bytes and this entry supplies only three, so "abc" stays in the window
  // when the entry ends.
  Record r = newFilter(1, 0, 6, addProgram(1));
  first.filterRecord(r.flags, r.bytes());
  first.literals("abc");
  first.endOfEntry();
  LzStreamBuilder second;
  // The second stream sends no header, so it has to be coded with the tables the decoder still has
  // from the first.
  second.setTables(first.lengths);
  second.literals("def!");
  second.endOfEntry();

  MemoryUnpackIo io(first.finish());
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = 5;
  d.decode(29, false);
  EXPECT_EQ(io.output, toBytes("xy"));
  io.setInput(second.finish());
  // The withheld bytes count towards the entry that completes them: six filtered bytes and the '!'
  // make 7.
  d.expectedSize = 7;
  // Passing true continues from the state of the previous call, including the window and the
  // waiting filter.
  d.decode(29, true);
  EXPECT_EQ(io.output, toBytes("xybcdefg!"));
}

// Output of `n` bytes made of matches, to move the window position cheaply.
void fillWith(LzStreamBuilder& b, Bytes& want, uint32_t n) {
  // The 300 pseudo-random literals come first so that the match distance of 299 always points at
  // existing output. For the same reason n must be at least 300, or the result is longer than
  // asked.
  uint32_t seed = 99;
  while (want.size() < 300) {
    seed = seed * 69069 + 1;
    b.literal(uint8_t(seed >> 24));
    want.push_back(uint8_t(seed >> 24));
  }
  while (want.size() + 258 <= n) {
    b.match(258, 299);
    for (int i = 0; i < 258; i++) want.push_back(want[want.size() - 299]);
  }
  // Fewer than 258 bytes are left, so literals bring the size to exactly n.
  while (want.size() < n) {
    b.literal(uint8_t(want.size()));
    want.push_back(uint8_t(want.size()));
  }
}

TEST(FilterStack, BlockWrappingAroundTheWindowEndIsFilteredAsOne) {
  LzStreamBuilder b;
  b.header();
  Bytes want;
  fillWith(b, want, (1u << 22) - 3);
  // The block starts three bytes before the end of the 4 MiB window: "ABC" lies at its end and
  // "DEFGH" at its start. The program must still see eight bytes in a row.
  Record r = newFilter(1, 0, 8, addProgram(1));
  b.filterRecord(r.flags, r.bytes());
  b.literals("ABCDEFGHij");
  b.endOfEntry();
  for (char c : std::string("BCDEFGHIij")) want.push_back(uint8_t(c));
  Bytes out = decodeStream(b, want.size());
  ASSERT_EQ(out.size(), want.size());
  EXPECT_TRUE(out == want);
}

TEST(FilterStack, BlockOfTheWindowsNextPassIsDeferred) {
  // 1,000 bytes before the unflushed data the window would reach flushPos;
  // a block 2,000 bytes ahead lies in the next pass and must not be matched
  // against the old bytes at its ring position.
  LzStreamBuilder b;
  b.header();
  Bytes want;
  fillWith(b, want, (1u << 22) - 1000);
  // Counted from the start of the output, the block begins at 4,194,304 - 1,000 + 2,000, which is
  // ring position 1,000.
  Record r = newFilter(1, 2000, 10, addProgram(1));
  b.filterRecord(r.flags, r.bytes());
  size_t blockAt = want.size() + 2000;
  for (int i = 0; i < 2010; i++) {
    b.literal(uint8_t('a' + i % 20));
    want.push_back(uint8_t('a' + i % 20));
  }
  // Raised only after the loop, so the literals sent to the decoder stay unfiltered.
  for (size_t i = blockAt; i < blockAt + 10; i++) want[i]++;
  b.endOfEntry();
  Bytes out = decodeStream(b, want.size());
  ASSERT_EQ(out.size(), want.size());
  EXPECT_TRUE(out == want);
}

TEST(FilterStack, ProgramSeesTheBlocksFileOffsetAndItsRegisters) {
  Writer v;
  // The three moves overwrite the three block bytes, which makes the register values readable as
  // output.
  v.opb(kOpMov, A(0), R(6));
  v.opb(kOpMov, A(1), R(2));
  v.opb(kOpMov, A(2), R(5));
  LzStreamBuilder b;
  b.header();
  b.literals("abcde");
  Record r = newFilter(1, 0, 3, v.code());
  // This flag puts the mask and the register values between the length and the code.
  r.flags |= 0x10;
  r.regMask = 0x04;  // R2
  r.regs = {0x41};
  b.filterRecord(r.flags, r.bytes());
  b.literals("xyz");
  Record again;
  again.flags = 0;
  again.start = 0;
  b.filterRecord(again.flags, again.bytes());
  b.literals("uvw");
  b.endOfEntry();
  // R6: bytes before the block (5, then 8); R2 from the record (0 in the
  // second, which has no mask); R5: the definition's run count.
  Bytes want = toBytes("abcde");
  want.insert(want.end(), {5, 0x41, 0, 8, 0, 1});
  EXPECT_EQ(decodeStream(b, 11), want);
}

TEST(FilterStack, KeptGlobalsReachTheNextRunOfTheSameDefinition) {
  // Filter 1 keeps 100 bytes and counts its runs in the first of them;
  // filter 2 scribbles over that memory in between.
  Writer counter;
  // Asks for 100 bytes to be kept beyond the 64 fixed ones. The counter is the first of them, at
  // offset 64.
  counter.op(kOpMov, A(vm::kKeepGlobalsAddress), I(100));
  counter.opb(kOpAdd, A(vm::kGlobalAddress + 64), I(1));
  counter.opb(kOpMov, A(0), A(vm::kGlobalAddress + 64));
  Writer scribble;
  scribble.opb(kOpMov, A(vm::kGlobalAddress + 64), I(0x70));
  LzStreamBuilder b;
  b.header();
  Record r1 = newFilter(1, 0, 1, counter.code());
  b.filterRecord(r1.flags, r1.bytes());
  b.literal('a');
  Record r2 = newFilter(2, 0, 1, scribble.code());
  b.filterRecord(r2.flags, r2.bytes());
  b.literal('b');
  Record r3;
  r3.flags = 0x80;
  r3.number = 1;
  b.filterRecord(r3.flags, r3.bytes());
  b.literal('c');
  b.endOfEntry();
  Bytes out = decodeStream(b, 3);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], 'b');
  // Comparing the two runs with each other avoids relying on the counter's first value. Had the
  // 0x70 of filter 2 survived, an out[0] of 1 would be followed by 0x71.
  EXPECT_EQ(out[2], out[0] + 1);
}

TEST(FilterStack, UserGlobalsFromTheRecord) {
  Writer w;
  // The record's data starts right after the 64 fixed bytes, so offset 64 + 2 reads the third
  // byte, 9.
  w.opb(kOpMov, A(0), A(vm::kGlobalAddress + 64 + 2));
  LzStreamBuilder b;
  b.header();
  Record r = newFilter(1, 0, 1, w.code());
  r.flags |= 0x08;
  r.userGlobals = {7, 8, 9};
  b.filterRecord(r.flags, r.bytes());
  b.literal('a');
  b.endOfEntry();
  EXPECT_EQ(decodeStream(b, 1), Bytes{9});
}

TEST(FilterStack, FilterOutputIsCappedByTheExpectedSize) {
  LzStreamBuilder b;
  b.header();
  // Six bytes against a declared size of 3 make the cut fall inside a single filter result.
  Record r = newFilter(1, 0, 6, addProgram(1));
  b.filterRecord(r.flags, r.bytes());
  b.literals("abcdefgh");
  b.endOfEntry();
  // The filter's result is cut at the declared size like unfiltered bytes.
  EXPECT_EQ(decodeStream(b, 3), toBytes("bcd"));
}

// Runs a FilterStack on a hand-made window without a decoder. win.data points into the vector, so
// the vector must not be resized.
class FilterStackDirect : public ::testing::Test {
 protected:
  FilterStackDirect() : window(1u << 22, 0) {
    win.data = window.data();
    win.io = &io;
    win.expectedSize = 1u << 30;
  }
  bool add(uint32_t flags, const Bytes& record) { return stack.addFilter(flags, record.data(), uint32_t(record.size()), win); }

  Bytes window;
  MemoryUnpackIo io;
  LzWindow win;
  FilterStack stack;
};

TEST_F(FilterStackDirect, DefinitionIndexLimit) {
  // A number one past the existing definitions creates a new one, so the numbers have to rise
  // without gaps.
  for (uint32_t n = 1; n <= 1025; n++) ASSERT_TRUE(add(0xA0, newFilter(n, 0, 1, {0x00}).bytes())) << n;
  EXPECT_EQ(stack.definitionCount(), 1025u);
  EXPECT_FALSE(add(0xA0, newFilter(1026, 0, 1, {0x00}).bytes()));
  EXPECT_EQ(stack.definitionCount(), 1025u);
  // Existing definitions stay usable.
  Record again;
  again.flags = 0x80;
  again.number = 1025;
  EXPECT_TRUE(add(again.flags, again.bytes()));
}

TEST_F(FilterStackDirect, MalformedRecordsFailAndQueueNothing) {
  // With no definitions yet, 1 is the only new number that is accepted.
  EXPECT_FALSE(add(0xA0, newFilter(2, 0, 1, {0x00}).bytes()));  // skips number 1
  Record noCode = newFilter(1, 0, 1, {});
  Bytes bytes = noCode.bytes();
  RecordWriter zero;
  zero.number(1);
  zero.number(0);
  zero.number(1);
  zero.number(0);  // code size 0
  EXPECT_FALSE(add(0xA0, zero.finish()));
  // Code announced longer than the record can hold.
  RecordWriter big;
  // Number 2 is the next new one because the failed definition 1 still counts. The later record
  // uses 3 for the same reason.
  big.number(2);
  big.number(0);
  big.number(1);
  big.number(40000);
  EXPECT_FALSE(add(0xA0, big.finish()));
  // User data over 8,128 bytes.
  Record user = newFilter(3, 0, 1, {0x00});
  user.flags |= 0x08;
  RecordWriter w;
  w.number(3);
  w.number(0);
  w.number(1);
  w.number(1);
  w.bytes({0x00});
  // One byte over the limit, after code that is valid by itself, so only the user data can cause
  // the failure.
  w.number(8129);
  EXPECT_FALSE(add(0xA8, w.finish()));
  EXPECT_EQ(stack.pendingCount(), 0u);
  // The failed definitions exist without commands; running one passes the
  // block through instead of running nothing.
  Record use;
  use.flags = 0x80;
  use.number = 1;
  // Set before the record is added, so that its block begins at offset 4.
  win.writePos = 4;
  ASSERT_TRUE(add(use.flags, use.bytes()));
  std::memcpy(window.data(), "\x01\x02\x03\x04\x05", 5);
  win.writePos = 5;
  stack.flushWindow(win);
  EXPECT_EQ(io.output.size(), 5u);
}

TEST_F(FilterStackDirect, PendingFiltersRunInOrderOfTheirBlocks) {
  ASSERT_TRUE(add(0xA0, newFilter(1, 0, 2, {0x00}).bytes()));
  Record next;
  // The write position stays 0 while the records are added, so each start is also the block's
  // offset in the window.
  next.start = 4;
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(add(0, next.bytes()));
    next.start += 2;
  }
  EXPECT_EQ(stack.pendingCount(), 3u);
  std::memcpy(window.data(), "0123456789", 10);
  win.writePos = 10;
  stack.flushWindow(win);
  EXPECT_EQ(stack.pendingCount(), 0u);
  EXPECT_EQ(io.output, toBytes("0123456789"));
  // Filtered 0..1, plain 2..3, filtered 4..5 and 6..7, plain tail 8..9.
  EXPECT_EQ(io.writes, (std::vector<int>{2, 2, 2, 2, 2}));
  // Filtered and plain bytes both count: the flush catches up with the write position and all ten
  // are reported as produced.
  EXPECT_EQ(win.flushPos, 10u);
  EXPECT_EQ(win.producedSize, 10u);
}

}  // namespace
