#include "unpack/lz_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lz_stream_builder.h"
#include "support/memory_unpack_io.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes decodeOnce(const Bytes& packed, uint64_t expected, int chunk = 1 << 30, int method = 29) {
  MemoryUnpackIo io(packed, chunk);
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = expected;
  d.decode(method, false);
  return io.output;
}

// What the decoder must produce for a copy, byte after byte.
void refCopy(Bytes& out, uint32_t length, uint32_t distance) {
  for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
}

Bytes pseudoRandom(size_t n, uint32_t seed) {
  Bytes b(n);
  for (auto& x : b) {
    seed = seed * 1103515245u + 12345u;
    x = uint8_t(seed >> 16);
  }
  return b;
}

TEST(LzDecoder, LiteralsAndEndOfEntry) {
  LzStreamBuilder b;
  b.header();
  b.literals("hello, world");
  b.endOfEntry();
  EXPECT_EQ(decodeOnce(b.finish(), 12), toBytes("hello, world"));
}

TEST(LzDecoder, MethodsOtherThan29And36DecodeNothing) {
  LzStreamBuilder b;
  b.header();
  b.literals("abc");
  b.endOfEntry();
  Bytes packed = b.finish();
  EXPECT_EQ(decodeOnce(packed, 3, 1 << 30, 36), toBytes("abc"));
  EXPECT_TRUE(decodeOnce(packed, 3, 1 << 30, 20).empty());
  EXPECT_TRUE(decodeOnce(packed, 3, 1 << 30, 30).empty());
}

TEST(LzDecoder, RepeatOfLastMatchOnFreshStreamWritesNothing) {
  LzStreamBuilder b;
  b.header();
  b.lastMatch();
  b.literal('a');
  b.endOfEntry();
  EXPECT_EQ(decodeOnce(b.finish(), 10), toBytes("a"));
}

TEST(LzDecoder, OverlappingCopiesRepeatThePattern) {
  LzStreamBuilder b;
  b.header();
  b.literal(0x61);
  b.shortMatch(1);  // aaa
  b.literals("b");
  b.match(3, 2);    // aaab + ab a
  b.lastMatch();    // the same match again: bab
  b.repeatMatch(0, 7);
  b.endOfEntry();
  Bytes want = toBytes("aaab");
  refCopy(want, 3, 2);
  refCopy(want, 3, 2);
  refCopy(want, 7, 2);
  EXPECT_EQ(decodeOnce(b.finish(), 100), want);
}

TEST(LzDecoder, CopiesOfEveryLengthClassAtSmallAndLargeGaps) {
  // Chunked copies: gaps below, at and above the 8- and 16-byte chunks, for
  // lengths below, at and past a chunk and its multiples, each checked
  // against the byte-by-byte copy.
  const uint32_t lengths[] = {3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 47, 100, 200, 258};
  for (uint32_t distance = 1; distance <= 40; distance++) {
    LzStreamBuilder b;
    b.header();
    Bytes want = pseudoRandom(64, distance);
    b.literals(want);
    for (uint32_t length : lengths) {
      b.match(length, distance);
      refCopy(want, length, distance);
      // A literal between the copies, so that each starts on new bytes.
      b.literal(uint8_t(length));
      want.push_back(uint8_t(length));
    }
    if (distance <= 32) {
      b.shortMatch(distance);
      refCopy(want, 2, distance);
    }
    b.endOfEntry();
    EXPECT_EQ(decodeOnce(b.finish(), want.size()), want) << "distance " << distance;
  }
}

TEST(LzDecoder, ShortAndRecentDistances) {
  LzStreamBuilder b;
  b.header();
  Bytes want = pseudoRandom(300, 7);
  b.literals(want);
  b.shortMatch(200);       // recent: 200
  refCopy(want, 2, 200);
  b.match(10, 100);        // recent: 100 200
  refCopy(want, 10, 100);
  b.shortMatch(5);         // recent: 5 100 200
  refCopy(want, 2, 5);
  b.repeatMatch(2, 4);     // 200 moves to the front: 200 5 100
  refCopy(want, 4, 200);
  b.repeatMatch(1, 257);   // 5: 5 200 100
  refCopy(want, 257, 5);
  b.repeatMatch(3, 3);     // never set: distance 0 leaves the (fresh, zero) window bytes
  want.insert(want.end(), 3, 0);
  b.endOfEntry();
  EXPECT_EQ(decodeOnce(b.finish(), want.size()), want);
}

TEST(LzDecoder, LengthBonusAtDistanceThresholds) {
  struct Case {
    uint32_t distance;
    uint32_t bonus;
  } cases[] = {{8191, 0}, {8192, 1}, {262143, 1}, {262144, 2}};
  for (const Case& c : cases) {
    LzStreamBuilder b;
    b.header();
    Bytes want = pseudoRandom(c.distance + 10, c.distance);
    b.literals(want);
    b.match(3, c.distance);
    refCopy(want, 3 + c.bonus, c.distance);
    b.literal('z');
    want.push_back('z');
    b.endOfEntry();
    EXPECT_EQ(decodeOnce(b.finish(), want.size()), want) << "distance " << c.distance;
  }
}

TEST(LzDecoder, LowOffsetRepeatsReuseTheLastLowBitsFifteenTimes) {
  LzStreamBuilder b;
  b.header();
  Bytes want = pseudoRandom(5000, 3);
  b.literals(want);
  // Slot 10 and up code the low four bits separately: 0x105 = base 0x100 + 5.
  b.match(4, 0x105 + 1);   // low offset 6
  refCopy(want, 4, 0x106);
  b.match(4, 0x306, 16);   // symbol 16: reuse 6, then 15 more without a symbol
  refCopy(want, 4, 0x306);
  for (int i = 0; i < 15; i++) {
    uint32_t d = 0x206 + uint32_t(i) * 0x10;
    b.match(5, d, -1, false);
    refCopy(want, 5, d);
  }
  b.match(6, 0x1003);      // the sixteenth reads a symbol again
  refCopy(want, 6, 0x1003);
  b.endOfEntry();
  EXPECT_EQ(decodeOnce(b.finish(), want.size()), want);
}

TEST(LzDecoder, OutputStopsAtExpectedSize) {
  LzStreamBuilder b;
  b.header();
  b.literals("abcdefghijkl");
  b.endOfEntry();
  EXPECT_EQ(decodeOnce(b.finish(), 10), toBytes("abcdefghij"));
}

TEST(LzDecoder, DecodingEndsOnceAFlushPassesTheExpectedSize) {
  LzStreamBuilder b;
  b.header();
  b.literals(pseudoRandom(300, 1));
  for (int i = 0; i < 20000; i++) b.match(258, 299);  // about 5 MiB
  b.endOfEntry();
  MemoryUnpackIo io(b.finish());
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = 1000;
  d.decode(29, false);
  EXPECT_EQ(io.output.size(), 1000u);
  // The first flush (window nearly full) already passed the size: no more.
  EXPECT_GT(d.producedSize(), 1000u);
  EXPECT_LT(d.producedSize(), uint64_t(1) << 22);
}

TEST(LzDecoder, SmallReadChunksGiveTheSameOutput) {
  LzStreamBuilder b;
  b.header();
  Bytes want = pseudoRandom(70000, 11);
  b.literals(want);
  for (int i = 0; i < 200; i++) {
    b.match(50, 1000 + uint32_t(i));
    refCopy(want, 50, 1000 + uint32_t(i));
  }
  b.endOfEntry();
  Bytes packed = b.finish();
  for (int chunk : {16, 48, 1000, 1 << 30}) EXPECT_EQ(decodeOnce(packed, want.size(), chunk), want) << chunk;
}

TEST(LzDecoder, ReadsAreMultiplesOf16AndFillTheBuffer) {
  LzStreamBuilder b;
  b.header();
  b.literals(pseudoRandom(100000, 5));
  b.endOfEntry();
  MemoryUnpackIo io(b.finish(), 1000);
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = 100000;
  d.decode(29, false);
  ASSERT_EQ(io.output.size(), 100000u);
  ASSERT_FALSE(io.requests.empty());
  EXPECT_EQ(io.requests[0], 32768);
  for (int r : io.requests) {
    EXPECT_EQ(r % 16, 0);
    EXPECT_LE(r, 32768);
  }
}

TEST(LzDecoder, NewTablesInsideAnEntry) {
  LzStreamBuilder b;
  b.header();
  b.literals("one ");
  b.newTables();
  std::vector<uint8_t> lens = LzStreamBuilder::defaultLengths();
  // A different main code: literals 'a'..'z' get 5 bits, the rest 10 bits.
  for (int i = 0; i < 299; i++) lens[size_t(i)] = (i >= 'a' && i <= 'z') ? 5 : 10;
  b.header(lens, true);
  b.literals("two");
  b.endOfEntry();
  EXPECT_EQ(decodeOnce(b.finish(), 7), toBytes("one two"));
}

TEST(LzDecoder, SolidEntryContinuesWindowAndTables) {
  LzStreamBuilder first;
  first.header();
  first.literals("solid ");
  first.endOfEntry(true);
  LzStreamBuilder second;
  second.setTables(first.lengths);
  second.match(5, 6);  // reaches into the previous entry
  second.literals("!");
  second.endOfEntry(true);

  MemoryUnpackIo io(first.finish());
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = 6;
  d.decode(29, false);
  io.setInput(second.finish());
  d.expectedSize = 6;
  d.decode(29, true);
  EXPECT_EQ(io.output, toBytes("solid solid!"));
  EXPECT_EQ(d.producedSize(), 6u);
}

TEST(LzDecoder, EndWithNewTablesFlagMakesTheSolidEntryReadAHeader) {
  LzStreamBuilder first;
  first.header();
  first.literals("xy");
  first.endOfEntry(false);
  LzStreamBuilder second;
  std::vector<uint8_t> lens = LzStreamBuilder::defaultLengths();
  for (int i = 0; i < 299; i++) lens[size_t(i)] = i < 256 ? 8 : 10;
  second.header(lens);
  second.literals("z");
  second.endOfEntry();
  MemoryUnpackIo io(first.finish());
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = 2;
  d.decode(29, false);
  io.setInput(second.finish());
  d.expectedSize = 1;
  d.decode(29, true);
  EXPECT_EQ(io.output, toBytes("xyz"));
}

TEST(LzDecoder, NonSolidEntryStartsAfresh) {
  LzStreamBuilder first;
  first.header();
  first.literals("abc");
  first.match(3, 3);
  first.endOfEntry();
  MemoryUnpackIo io(first.finish());
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = 6;
  d.decode(29, false);
  // Not solid: distances and the window position restart, the window's old
  // bytes stay (distance 0 copies each byte onto itself).
  LzStreamBuilder second;
  second.header();
  second.literals("d");
  second.repeatMatch(0, 2);  // distance 0 after a full reset
  second.endOfEntry();
  io.setInput(second.finish());
  d.expectedSize = 3;
  d.decode(29, false);
  EXPECT_EQ(io.output, toBytes("abcabcdbc"));
}

TEST(LzDecoder, LevelRunStopsAtTheLastLevelSymbol) {
  // Level lengths 0..17 get 5 bits, then "15, 5" would zero 7 entries from 18:
  // it must stop at 19 and the table must follow right after it.
  LzStreamBuilder b;
  b.headerStart(false);
  b.levelLengthsRaw(std::vector<uint32_t>(18, 5));
  b.levelLengthsRaw({15, 5});
  b.levelLens = std::vector<uint8_t>(20, 5);
  b.levelLens[18] = b.levelLens[19] = 0;
  std::vector<uint8_t> lens = LzStreamBuilder::defaultLengths();
  for (int i = 0; i < 404; i++) b.levelSymbol(lens[size_t(i)]);
  b.setTables(lens);
  b.literals("ok");
  b.endOfEntry();
  EXPECT_EQ(decodeOnce(b.finish(), 2), toBytes("ok"));
}

TEST(LzDecoder, LevelValueFifteenAfterEscape) {
  // "15, 0" is a real length of 15 for that level symbol.
  LzStreamBuilder b;
  b.headerStart(false);
  std::vector<uint32_t> nib;
  std::vector<uint8_t> level(20, 0);
  for (int i = 0; i < 10; i++) {
    nib.push_back(4);
    level[size_t(i)] = 4;
  }
  nib.push_back(15);
  nib.push_back(0);  // symbol 10: length 15
  level[10] = 15;
  for (int i = 11; i < 16; i++) {
    nib.push_back(4);
    level[size_t(i)] = 4;
  }
  for (int i = 16; i < 20; i++) nib.push_back(0);
  b.levelLengthsRaw(nib);
  b.levelLens = level;
  std::vector<uint8_t> lens = LzStreamBuilder::defaultLengths();
  lens['q'] = 10;
  for (int i = 0; i < 404; i++) b.levelSymbol(lens[size_t(i)]);
  b.setTables(lens);
  b.literals("qqa");
  b.endOfEntry();
  EXPECT_EQ(decodeOnce(b.finish(), 3), toBytes("qqa"));
}

TEST(LzDecoder, LengthRunsAndTheirEdges) {
  // Symbols 16 and 17 at position 0 repeat a length that does not exist:
  // they give zeros. A zero run near the end stops at entry 403.
  LzStreamBuilder b;
  b.headerStart(false);
  b.levelLengthsRaw(std::vector<uint32_t>(20, 5));
  std::vector<uint8_t> lens(404, 0);
  b.levelSymbol(16);
  b.bits.putBits(0, 3);  // 3 repeats of "nothing": lengths 0..2 = 0
  b.levelSymbol(17);
  b.bits.putBits(1, 7);  // 12 more zeros: 3..14
  for (int i = 15; i < 299; i++) {
    b.levelSymbol(9);
    lens[size_t(i)] = 9;
  }
  // 299..358 distance lengths 6 by one value and a repeat run of 59.
  b.levelSymbol(6);
  b.levelSymbol(17);
  b.bits.putBits(48, 7);  // 59 repeats
  for (int i = 299; i < 359; i++) lens[size_t(i)] = 6;
  for (int i = 359; i < 396; i++) {
    b.levelSymbol(5);
    lens[size_t(i)] = 5;
  }
  b.levelSymbol(19);
  b.bits.putBits(127, 7);  // 138 zeros would run far past 403
  b.setTables(lens);
  b.literals("zq");
  b.match(3, 2);
  b.endOfEntry();
  EXPECT_EQ(decodeOnce(b.finish(), 5), toBytes("zqzqz"));
}

TEST(LzDecoder, TruncatedInputStopsWithoutReadingTooFar) {
  LzStreamBuilder b;
  b.header();
  Bytes want = pseudoRandom(3000, 9);
  b.literals(want);
  b.endOfEntry();
  Bytes packed = b.finish();
  for (size_t cut : {size_t(0), size_t(5), size_t(200), packed.size() / 2}) {
    Bytes part(packed.begin(), packed.begin() + long(cut));
    Bytes out = decodeOnce(part, want.size());
    EXPECT_LE(out.size(), want.size());
    // What comes out before the end of the data is right.
    size_t good = cut > 300 ? (cut - 300) * 8 / 9 : 0;
    ASSERT_GE(out.size(), good);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(good), want.begin())) << cut;
  }
}

TEST(LzDecoder, ReadFailureStopsAtOnce) {
  LzStreamBuilder b;
  b.header();
  b.literals("abc");
  b.endOfEntry();
  MemoryUnpackIo io(b.finish());
  io.failReads = true;
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = 3;
  d.decode(29, false);
  EXPECT_TRUE(io.output.empty());
}

TEST(LzDecoder, WindowWrapsAroundWithMatchesAcrossTheEnd) {
  // 4 MiB + a bit: long matches carry the output across the window end.
  LzStreamBuilder b;
  b.header();
  Bytes want = pseudoRandom(1000, 21);
  b.literals(want);
  const uint32_t target = (1u << 22) + 5000;
  uint32_t i = 0;
  while (want.size() < target) {
    uint32_t d = 997 + (i++ % 3);
    b.match(255, d);
    refCopy(want, 255, d);
    b.literal(uint8_t(i));
    want.push_back(uint8_t(i));
  }
  b.match(100, 3000000);  // a far distance after the wrap
  refCopy(want, 102, 3000000);
  b.endOfEntry();
  Bytes out = decodeOnce(b.finish(), want.size());
  ASSERT_EQ(out.size(), want.size());
  EXPECT_TRUE(out == want);
}

TEST(LzDecoder, LongestMatchIntoExactlyThatMuchFreeWindowKeepsTheOutput) {
  // After a flush the window holds 4 MiB of free room; bring it down to
  // exactly 260 free bytes and finish with a 260-byte match.
  LzStreamBuilder b;
  b.header();
  Bytes want = pseudoRandom(300000, 4);
  b.literals(want);
  const uint32_t fill = (1u << 22) - 260;
  while (want.size() + 258 <= fill) {
    b.match(258 - 2, 262144);  // 256 + 2 bonus = 258 bytes
    refCopy(want, 258, 262144);
  }
  while (want.size() < fill) {
    b.literal(uint8_t(want.size()));
    want.push_back(uint8_t(want.size()));
  }
  b.match(258, 262144);  // 260 bytes
  refCopy(want, 260, 262144);
  b.literals("end");
  want.push_back('e');
  want.push_back('n');
  want.push_back('d');
  b.endOfEntry();
  Bytes out = decodeOnce(b.finish(), want.size());
  ASSERT_EQ(out.size(), want.size());
  EXPECT_TRUE(out == want);
}

}  // namespace
