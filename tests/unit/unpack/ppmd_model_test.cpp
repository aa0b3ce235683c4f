#include "unpack/ppmd_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/ppmd_encoder.h"
#include "support/memory_unpack_io.h"
#include "unpack/bit_reader.h"
#include "unpack/ppmd_model_internal.h"
#include "unpack/range_coder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace ppmd;

// A decoder over bytes in memory, as the LZ decoder drives it.
struct Feed {
  explicit Feed(Bytes bytes) : io(std::move(bytes)), reader(&io) { reader.refillInput(); }
  bool start() { return model.startBlock(reader, escape); }
  int next() {
    if (reader.nearEnd()) reader.refillInput();
    return model.decodeByte();
  }
  MemoryUnpackIo io;
  StreamBitReader reader;
  PpmModel model;
  int32_t escape = 2;
};

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Four range-coder bytes that make the first count of a fresh model `count`
// (the root's total is 257, so each count is range / 257 wide).
Bytes codeForRootCount(uint32_t count) {
  uint32_t code = count * (0xFFFFFFFFu / 257);
  return {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code), 0, 0, 0, 0};
}

TEST(PpmModel, OrderCodesOfTheHeader) {
  struct Case {
    uint8_t code;
    int order;
  } cases[] = {{0x01, 2}, {0x05, 6}, {0x0F, 16}, {0x10, 19}, {0x11, 22}, {0x1E, 61}, {0x1F, 64}};
  for (const Case& c : cases) {
    Feed f(cat({uint8_t(0xA0 | c.code), 0}, Bytes(8, 0)));
    ASSERT_TRUE(f.start()) << int(c.code);
    EXPECT_EQ(f.model.core().modelOrder, c.order) << int(c.code);
  }
}

TEST(PpmModel, OrderOneIsRefusedAndDropsTheModel) {
  Feed f(cat({0xA5, 0}, Bytes(8, 0)));
  ASSERT_TRUE(f.start());
  EXPECT_EQ(f.model.core().heap.heapSize, 1u << 20);
  Feed g(cat({0xA0, 0}, Bytes(8, 0)));
  EXPECT_FALSE(g.start());
  EXPECT_EQ(g.model.core().heap.heapSize, 0u);
  // The same model object: a restart with order code 0 releases its heap.
  f.reader.bytePos = 0;
  f.io.setInput(cat({0xA0, 0}, Bytes(8, 0)));
  f.reader.resetCursor();
  f.reader.refillInput();
  EXPECT_FALSE(f.start());
  EXPECT_EQ(f.model.core().heap.heapSize, 0u);
  EXPECT_EQ(f.next(), -1);
}

TEST(PpmModel, ContinuingNeedsAModel) {
  Feed f(Bytes(12, 0));
  f.io.input[0] = 0x80;
  EXPECT_FALSE(f.start());
  EXPECT_EQ(f.next(), -1);
}

TEST(PpmModel, HeaderFieldsInOrderThenTheCoder) {
  // flags, memory byte (3: a 4 MiB heap), escape byte, then four coder bytes.
  Feed f({0xE5, 3, 0x7E, 0x12, 0x34, 0x56, 0x78, 0, 0, 0});
  ASSERT_TRUE(f.start());
  EXPECT_EQ(f.escape, 0x7E);
  EXPECT_EQ(f.model.core().heap.heapSize, 4u << 20);
  EXPECT_EQ(f.reader.bytePos, 7);
  EXPECT_EQ(f.model.core().modelOrder, 6);

  // Continuing: only the flags byte (and an escape byte) before the coder.
  uint32_t context = f.model.core().currentContext;
  f.io.setInput({0xC0, 0x33, 1, 2, 3, 4, 0, 0});
  f.reader.resetCursor();
  f.reader.refillInput();
  ASSERT_TRUE(f.start());
  EXPECT_EQ(f.escape, 0x33);
  EXPECT_EQ(f.reader.bytePos, 6);
  EXPECT_EQ(f.model.core().currentContext, context);
  EXPECT_EQ(f.model.core().modelOrder, 6);
}

TEST(PpmModel, RestartWithTheSameHeapSizeKeepsTheHeap) {
  Feed f(cat({0xA3, 1}, Bytes(8, 0)));
  ASSERT_TRUE(f.start());
  const uint8_t* heap = f.model.core().heap.base;
  f.io.setInput(cat({0xA7, 1}, Bytes(8, 0)));
  f.reader.resetCursor();
  f.reader.refillInput();
  ASSERT_TRUE(f.start());
  EXPECT_EQ(f.model.core().heap.base, heap);
  EXPECT_EQ(f.model.core().modelOrder, 8);
}

TEST(PpmModel, ResetLeavesNoModelButKeepsTheHeapBlock) {
  Feed f(cat({0xA5, 1}, Bytes(8, 0)));
  ASSERT_TRUE(f.start());
  const uint8_t* heap = f.model.core().heap.base;
  f.model.reset();
  EXPECT_FALSE(f.model.core().hasModel());
  EXPECT_EQ(f.model.core().heap.heapSize, 0u);
  // A continuing block is refused as by a new model: before its escape
  // byte and the coder's bytes are read.
  f.io.setInput({0xC0, 0x33, 1, 2, 3, 4, 0, 0});
  f.reader.resetCursor();
  f.reader.refillInput();
  f.escape = 2;
  EXPECT_FALSE(f.start());
  EXPECT_EQ(f.escape, 2);
  EXPECT_EQ(f.reader.bytePos, 1);
  EXPECT_EQ(f.next(), -1);
  // The next restart of a size the block holds lays the heap out in it.
  f.io.setInput(cat({0xA7, 0}, Bytes(8, 0)));
  f.reader.resetCursor();
  f.reader.refillInput();
  ASSERT_TRUE(f.start());
  EXPECT_EQ(f.model.core().heap.base, heap);
  EXPECT_EQ(f.model.core().heap.heapSize, 1u << 20);
  EXPECT_EQ(f.model.core().modelOrder, 8);
}

TEST(PpmModel, TablesAndInitialEstimatesOfAFreshModel) {
  PpmCore m;
  ASSERT_TRUE(m.heap.reserveHeap(1));
  m.startModel(20);
  // Rows by unmasked states: 0, 1, 2, then 3 once, 4 twice, 5 three times...
  const uint8_t rows[] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 6, 6, 6, 6, 7};
  for (size_t i = 0; i < sizeof(rows); i++) EXPECT_EQ(m.statesToRow[i], rows[i]) << i;
  EXPECT_EQ(m.statesToRow[255], 24);
  EXPECT_EQ(m.statesToRow[254], 24);
  EXPECT_EQ(m.statesToRow[234], 24);
  EXPECT_EQ(m.statesToRow[233], 23);
  const uint8_t columns[] = {0, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 6, 6};
  for (size_t i = 0; i < sizeof(columns); i++) EXPECT_EQ(m.statesToBinColumn[i], columns[i]) << i;
  EXPECT_EQ(m.statesToBinColumn[255], 6);
  EXPECT_EQ(m.highSymbolFlag[63], 0);
  EXPECT_EQ(m.highSymbolFlag[64], 8);
  EXPECT_EQ(m.highSymbolFlag[255], 8);
  EXPECT_EQ(m.rootEstimator.shift, 7);
  EXPECT_EQ(m.maskGeneration, 1);
  EXPECT_EQ(m.runScoreStart, -13);
  EXPECT_EQ(m.runScore, -13);
  EXPECT_EQ(m.orderDrop, 20);
  // 16,384 - escape / (row + 2), the same for every eighth column.
  EXPECT_EQ(m.binaryProb[0][0], 16384 - 15581 / 2);
  EXPECT_EQ(m.binaryProb[0][8 + 1], 16384 - 7999 / 2);
  EXPECT_EQ(m.binaryProb[127][56 + 7], 16384 - 24657 / 129);
  EXPECT_EQ(m.binaryProb[5][3], 16384 - 18675 / 7);
  EXPECT_EQ(m.escapeEstimators[0][0].summ, 80);
  EXPECT_EQ(m.escapeEstimators[24][15].summ, (5 * 24 + 10) * 8);
  EXPECT_EQ(m.escapeEstimators[7][3].shift, 3);
  EXPECT_EQ(m.escapeEstimators[7][3].count, 4);
  m.startModel(3);
  EXPECT_EQ(m.runScoreStart, -4);
}

TEST(PpmModel, FirstByteOfAFreshModelComesFromTheRootWithTotal257) {
  for (uint32_t symbol : {0u, 1u, 65u, 200u, 255u}) {
    Feed f(cat({0xA5, 0}, codeForRootCount(symbol)));
    ASSERT_TRUE(f.start());
    EXPECT_EQ(f.next(), int(symbol));
    const PpmCore& m = f.model.core();
    const uint8_t* root = m.heap.base + m.currentContext;
    EXPECT_EQ(ld16(root + kNumStats), 256u);
    EXPECT_EQ(ld16(root + kSummFreq), 261u);
    // The found state has count 5 and moved one place to the front; its
    // successor is the text position after the byte.
    const uint8_t* stats = m.heap.base + ld32(root + kStats);
    uint32_t at = symbol == 0 ? 0 : symbol - 1;
    EXPECT_EQ(stats[at * kStateSize + kSymbol], symbol);
    EXPECT_EQ(stats[at * kStateSize + kFreq], 5);
    EXPECT_EQ(ld32(stats + at * kStateSize + kSuccessor), 1u);
    EXPECT_EQ(m.heap.base[0], symbol);
    EXPECT_EQ(m.heap.textPos, 1u);
  }
}

TEST(PpmModel, EscapeFromTheRootAndCountAtTheTotalFail) {
  // Count 256 is the root's escape (nothing is shorter); 257 is past the total.
  for (uint32_t count : {256u, 257u}) {
    Feed f(cat({0xA5, 0}, codeForRootCount(count)));
    ASSERT_TRUE(f.start());
    EXPECT_EQ(f.next(), -1) << count;
  }
}

// A decoding coder that always takes the last interval: every context
// escapes, down to and past the root.
struct AlwaysEscape {
  static constexpr bool kDecodes = true;
  uint32_t total = 0, lowCount = 0, highCount = 0;
  bool setTotal(uint32_t t) {
    total = t;
    return true;
  }
  void setTotal14() { total = kBinScale; }
  uint32_t count() const { return total - 1; }
  bool countBelow(uint32_t c) const { return count() < c; }
  void consume() {}
  void normalize() {}
};

TEST(PpmModel, EscapingPastTheRootAfterLongerContextsFails) {
  // Learn some contexts first, then escape through all of them.
  BitWriter w;
  PpmBlockEncoder enc;
  ASSERT_TRUE(enc.beginBlock(w, {4, 1, true, -1}));
  std::string text = "abracadabra abracadabra";
  enc.encodeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  enc.endEntry();
  Feed f(cat(w.finish(), Bytes(8, 0)));
  ASSERT_TRUE(f.start());
  for (char ch : text) ASSERT_EQ(f.next(), uint8_t(ch));
  PpmCore& m = f.model.core();
  ASSERT_NE(ld16(m.heap.base + m.currentContext), 256u) << "not at the root";
  int32_t drop = m.orderDrop;
  AlwaysEscape esc;
  EXPECT_EQ(m.codeSymbol(esc, 0), -1);
  EXPECT_GT(m.orderDrop, drop + 1);
  EXPECT_EQ(m.lastState, 0u);
}

// A heap for the side-by-side models. The model never reads heap bytes it
// has not written, but the comparison below covers the spare bytes of odd
// state arrays too; malloc may hand out memory with any content, so both
// heaps start with the same bytes (the spare end past heapSize stays zero).
bool reserveComparableHeap(PpmCore& m, uint32_t mib) {
  if (!m.heap.reserveHeap(mib)) return false;
  std::memset(m.heap.base, 0xA5, m.heap.heapSize);
  return true;
}

// Encoder and decoder models side by side: after every symbol the decoder's
// model is the encoder's, field by field and byte by byte of the used heap.
void expectSameModel(const PpmCore& a, const PpmCore& b) {
  ASSERT_EQ(a.currentContext, b.currentContext);
  ASSERT_EQ(a.longestContext, b.longestContext);
  ASSERT_EQ(a.lastState, b.lastState);
  ASSERT_EQ(a.orderDrop, b.orderDrop);
  ASSERT_EQ(a.runScore, b.runScore);
  ASSERT_EQ(a.maskGeneration, b.maskGeneration);
  ASSERT_EQ(a.heap.textPos, b.heap.textPos);
  ASSERT_EQ(a.heap.lowUnit, b.heap.lowUnit);
  ASSERT_EQ(a.heap.highUnit, b.heap.highUnit);
  ASSERT_EQ(0, std::memcmp(a.heap.base, b.heap.base, a.heap.textPos));
  ASSERT_EQ(0, std::memcmp(a.heap.base + a.heap.unitsBase, b.heap.base + b.heap.unitsBase,
                           a.heap.lowUnit - a.heap.unitsBase));
  ASSERT_EQ(0, std::memcmp(a.heap.base + a.heap.highUnit, b.heap.base + b.heap.highUnit,
                           a.heap.heapSize - a.heap.highUnit));
  ASSERT_EQ(0, std::memcmp(a.binaryProb, b.binaryProb, sizeof(a.binaryProb)));
  ASSERT_EQ(0, std::memcmp(a.escapeEstimators, b.escapeEstimators, sizeof(a.escapeEstimators)));
}

TEST(PpmModel, MaskGenerationWrapsFrom255ToZeroAndIsClearedToOne) {
  std::string text = "the cat sat on the mat; the rat ate the hat. ";
  for (int i = 0; i < 3; i++) text += text;
  Bytes data(text.begin(), text.end());

  PpmCore enc;
  ASSERT_TRUE(reserveComparableHeap(enc, 1));
  enc.startModel(4);
  std::vector<uint8_t> packed;
  RangeEncoder coder;
  coder.start(packed);
  // Run both sides one symbol at a time, pushing the generation to the edge
  // before every symbol, so the first symbol found after an escape wraps it.
  std::vector<int> generations;
  for (uint8_t b : data) {
    enc.maskGeneration = 255;
    std::memset(enc.maskStamp, 0, sizeof(enc.maskStamp));
    ASSERT_EQ(enc.codeSymbol(coder, b), b);
    generations.push_back(enc.maskGeneration);
  }
  coder.flush();

  Feed f({});
  f.io.setInput(cat(packed, Bytes(8, 0)));
  f.reader.refillInput();
  PpmCore& dec = f.model.core();
  ASSERT_TRUE(reserveComparableHeap(dec, 1));
  dec.startModel(4);
  RangeDecoder rd;
  rd.start(f.reader);
  size_t wrapped = 0;
  for (size_t i = 0; i < data.size(); i++) {
    dec.maskGeneration = 255;
    std::memset(dec.maskStamp, 0, sizeof(dec.maskStamp));
    ASSERT_EQ(dec.codeSymbol(rd, 0), data[i]) << i;
    ASSERT_EQ(dec.maskGeneration, generations[i]);
    if (dec.maskGeneration != 255) {
      // Only a symbol found after an escape moves the generation; it wrapped
      // to 0, and the learning step cleared every stamp and made it 1.
      EXPECT_EQ(dec.maskGeneration, 1);
      for (uint8_t s : dec.maskStamp) ASSERT_EQ(s, 0);
      wrapped++;
    }
  }
  EXPECT_GT(wrapped, 10u);
  expectSameModel(enc, dec);
}

std::string sampleText() {
  std::string s;
  const char* words[] = {"model", "context", "symbol", "escape", "order", "heap", "unit", "state", "the", "a"};
  uint32_t x = 1;
  while (s.size() < 60000) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 10];
    s += (x >> 8) % 7 == 0 ? ".\n" : " ";
  }
  return s;
}

TEST(PpmModel, DecoderModelFollowsTheEncoderModelExactly) {
  // A 1 MiB heap with order 16 runs out of memory and restarts several times
  // on this input, and passes the allocator's slow paths on the way.
  std::string text = sampleText();
  uint32_t x = 7;
  for (int i = 0; i < 40000; i++) {
    x = x * 69069u + 1;
    text += char(x >> 24);
  }
  text += sampleText();
  PpmCore enc;
  ASSERT_TRUE(reserveComparableHeap(enc, 1));
  enc.startModel(16);
  std::vector<uint8_t> packed;
  RangeEncoder coder;
  coder.start(packed);
  for (char ch : text) ASSERT_EQ(enc.codeSymbol(coder, uint8_t(ch)), uint8_t(ch));
  coder.flush();
  EXPECT_FALSE(coder.failed);

  PpmCore ref;  // replays the encoder to compare models on the way
  ASSERT_TRUE(reserveComparableHeap(ref, 1));
  ref.startModel(16);
  std::vector<uint8_t> scratch;
  RangeEncoder refCoder;
  refCoder.start(scratch);

  Feed f({});
  f.io.setInput(cat(packed, Bytes(8, 0)));
  f.reader.refillInput();
  PpmCore& dec = f.model.core();
  ASSERT_TRUE(reserveComparableHeap(dec, 1));
  dec.startModel(16);
  RangeDecoder rd;
  rd.start(f.reader);
  int restarts = 0, slowAllocations = 0, textAreaUnits = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (f.reader.nearEnd()) f.reader.refillInput();
    uint32_t before = dec.heap.textPos;
    uint8_t glue = dec.heap.glueCountdown;
    uint32_t unitsBase = dec.heap.unitsBase;
    ASSERT_EQ(dec.codeSymbol(rd, 0), uint8_t(text[i])) << i;
    ref.codeSymbol(refCoder, uint8_t(text[i]));
    if (dec.heap.textPos < before) restarts++;
    slowAllocations += dec.heap.glueCountdown != glue;
    textAreaUnits += dec.heap.unitsBase < unitsBase;
    if (i % 997 == 0 || dec.heap.textPos < before) expectSameModel(ref, dec);
  }
  EXPECT_GE(restarts, 2);
  // Merging and units from the text area happened on the way.
  EXPECT_GT(slowAllocations, 0);
  EXPECT_GT(textAreaUnits, 0);
  expectSameModel(ref, dec);
}

// Damaged input: every outcome is a byte or -1, within the heap (the
// sanitizer builds check the accesses) and in bounded time.
TEST(PpmModel, RandomBlocksEndCleanly) {
  uint32_t x = 12345;
  auto rnd = [&x] {
    x = x * 1103515245u + 12345u;
    return uint8_t(x >> 16);
  };
  for (int trial = 0; trial < 40; trial++) {
    Bytes bytes(6000);
    for (auto& b : bytes) b = rnd();
    bytes[0] = uint8_t(0xA0 | (1 + trial % 31));
    bytes[1] = 0;
    Feed f(bytes);
    ASSERT_TRUE(f.start());
    // A damaged block may also be followed by a continuing block: the model
    // then resumes from wherever the failure left it.
    for (int block = 0; block < 4; block++) {
      int produced = 0;
      while (produced < 20000 && f.next() >= 0) produced++;
      Bytes more(3000);
      for (auto& b : more) b = rnd();
      more[0] = 0x80;
      f.io.setInput(more);
      f.reader.resetCursor();
      f.reader.refillInput();
      if (f.start()) continue;
      // Without a context to continue from (the failure escaped past the
      // root) the block is refused; a restarting block always starts.
      EXPECT_EQ(f.model.core().currentContext, 0u);
      more[0] = uint8_t(0xA0 | (1 + block));
      more[1] = 0;
      f.io.setInput(more);
      f.reader.resetCursor();
      f.reader.refillInput();
      ASSERT_TRUE(f.start());
    }
  }
}

TEST(PpmModel, MutatedStreamsEndCleanly) {
  std::string text = sampleText().substr(0, 20000);
  BitWriter w;
  PpmBlockEncoder enc;
  ASSERT_TRUE(enc.beginBlock(w, {8, 1, true, -1}));
  enc.encodeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  enc.endEntry();
  Bytes good = w.finish();
  uint32_t x = 99;
  for (int trial = 0; trial < 60; trial++) {
    Bytes bad = good;
    for (int k = 0; k < 1 + trial % 4; k++) {
      x = x * 1103515245u + 12345u;
      size_t at = 2 + (x >> 8) % (bad.size() - 2);
      bad[at] = uint8_t(bad[at] ^ (1u << (x >> 28 & 7)));
    }
    Feed f(bad);
    ASSERT_TRUE(f.start());
    int produced = 0;
    while (produced < 40000 && f.next() >= 0) produced++;
  }
}

}  // namespace
