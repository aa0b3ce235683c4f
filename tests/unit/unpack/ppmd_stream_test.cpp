// PPM blocks inside method 2.9 streams: written by the block encoder (and LZ
// parts by the test stream builder), read back by the LZ decoder.
#include <gtest/gtest.h>

#include <cstdio>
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

Bytes readFile(const char* path, size_t limit) {
  Bytes out;
  FILE* f = std::fopen(path, "rb");
  if (!f) return out;
  uint8_t buf[16384];
  size_t n;
  while (out.size() < limit && (n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  if (out.size() > limit) out.resize(limit);
  return out;
}

uint32_t nextRandom(uint32_t& x) {
  x = x * 1103515245u + 12345u;
  return x >> 8;
}

// Words in sentences: the stand-in when the machine has no licence texts.
Bytes madeUpText(size_t n, uint32_t seed) {
  static const char* words[] = {"archive", "entry", "model", "the", "of", "and", "block", "filter",
                                "window", "context", "symbol", "a", "to", "is", "data", "escape"};
  std::string s;
  while (s.size() < n) {
    s += words[nextRandom(seed) % 16];
    s += nextRandom(seed) % 9 == 0 ? ".\n" : " ";
  }
  s.resize(n);
  return toBytes(s);
}

// English text from the machine: the licence texts, repeated up to n bytes.
const Bytes& licenceTexts() {
  static const char* files[] = {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/GPL-2",
                                "/usr/share/common-licenses/Apache-2.0", "/usr/share/common-licenses/LGPL-2.1",
                                "/usr/share/common-licenses/MPL-2.0", "/usr/share/common-licenses/Artistic"};
  static Bytes all;
  if (!all.empty()) return all;
  for (const char* f : files) {
    Bytes b = readFile(f, 1 << 20);
    all.insert(all.end(), b.begin(), b.end());
  }
  if (all.size() < 4096) all = madeUpText(300000, 1);
  return all;
}

Bytes englishText(size_t n) {
  const Bytes& all = licenceTexts();
  Bytes out;
  while (out.size() < n) out.insert(out.end(), all.begin(), all.end());
  out.resize(n);
  return out;
}

// Text, little-endian tables, noise and runs: a mix that makes every kind of
// context and the allocator's slow paths work.
Bytes mixedData(size_t n, uint32_t seed) {
  Bytes out = madeUpText(n / 3, seed);
  for (uint32_t i = 0; out.size() < 2 * n / 3; i++) {
    uint32_t v = i * 40503u;
    for (int k = 0; k < 4; k++) out.push_back(uint8_t(v >> (8 * k)));
  }
  while (out.size() < n) {
    uint32_t r = nextRandom(seed);
    if (r % 17 == 0)
      out.insert(out.end(), 5 + r % 50, uint8_t(r >> 8));
    else
      out.push_back(uint8_t(r >> 4));
  }
  out.resize(n);
  return out;
}

struct Entry {
  Bytes packed;
  uint64_t size;
  bool solid;
};

// Decodes the entries in order with one decoder, as an extraction does.
std::vector<Bytes> decodeEntries(const std::vector<Entry>& entries, int chunk = 1 << 30) {
  MemoryUnpackIo io({}, chunk);
  LzDecoder d(io);
  d.initWindow();
  std::vector<Bytes> out;
  for (const Entry& e : entries) {
    io.output.clear();
    io.setInput(e.packed);
    d.expectedSize = e.size;
    d.decode(29, e.solid);
    out.push_back(io.output);
  }
  return out;
}

Bytes decodeOne(const Bytes& packed, uint64_t size, int chunk = 1 << 30) {
  return decodeEntries({{packed, size, false}}, chunk)[0];
}

Bytes ppmEntry(const Bytes& data, PpmBlockParams params) {
  BitWriter w;
  PpmBlockEncoder enc;
  EXPECT_TRUE(enc.beginBlock(w, params));
  enc.encodeBytes(data.data(), data.size());
  enc.endEntry();
  EXPECT_FALSE(enc.failed());
  return w.finish();
}

// ---------------------------------------------------------------------------

struct RoundTrip {
  int order;
  int memoryMiB;
  size_t textBytes;
  size_t mixedBytes;
};

class PpmRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(PpmRoundTrip, TextAndMixedData) {
  const RoundTrip& c = GetParam();
  Bytes data = englishText(c.textBytes);
  Bytes mixed = mixedData(c.mixedBytes, uint32_t(c.order));
  data.insert(data.end(), mixed.begin(), mixed.end());
  Bytes packed = ppmEntry(data, {c.order, c.memoryMiB, true, -1});
  EXPECT_LT(packed.size(), data.size() / 2);
  Bytes out = decodeOne(packed, data.size());
  ASSERT_EQ(out.size(), data.size());
  EXPECT_TRUE(out == data);
}

// A 1 MiB heap runs out on a few hundred KiB of this input and the model
// restarts (on both sides at the same symbol); larger heaps keep learning.
INSTANTIATE_TEST_SUITE_P(Orders, PpmRoundTrip,
                         ::testing::Values(RoundTrip{2, 1, 400000, 100000}, RoundTrip{4, 1, 400000, 100000},
                                           RoundTrip{8, 1, 1200000, 200000}, RoundTrip{16, 1, 400000, 100000},
                                           RoundTrip{32, 1, 400000, 100000}, RoundTrip{64, 1, 400000, 100000},
                                           RoundTrip{4, 16, 600000, 100000}, RoundTrip{16, 16, 600000, 100000},
                                           RoundTrip{64, 16, 300000, 50000}, RoundTrip{6, 64, 300000, 50000},
                                           RoundTrip{64, 64, 200000, 50000}),
                         [](const ::testing::TestParamInfo<RoundTrip>& i) {
                           return "Order" + std::to_string(i.param.order) + "Mem" + std::to_string(i.param.memoryMiB);
                         });

TEST(PpmStream, SmallReadChunksGiveTheSameOutput) {
  Bytes data = englishText(100000);
  Bytes packed = ppmEntry(data, {6, 2, true, -1});
  // Reads of 16 bytes make the coder refill in every possible position.
  EXPECT_TRUE(decodeOne(packed, data.size(), 16) == data);
}

TEST(PpmStream, EscapeByteInTheDataIsDoubled) {
  for (int escape : {-1, 0, 0x65, 255}) {
    Bytes data = toBytes("\x02\x02 ee \x00\xff e\x02");
    data.push_back(0);
    for (int i = 0; i < 600; i++) data.push_back(uint8_t(i * 7));
    Bytes packed = ppmEntry(data, {4, 1, true, escape});
    EXPECT_TRUE(decodeOne(packed, data.size()) == data) << escape;
  }
}

TEST(PpmStream, LongMatchesAndRunsByEscape) {
  Bytes data = mixedData(5000, 3);
  Bytes expected = data;
  auto copy = [&expected](uint32_t distance, uint32_t length) {
    for (uint32_t i = 0; i < length; i++) expected.push_back(expected[expected.size() - distance]);
  };
  BitWriter w;
  PpmBlockEncoder enc;
  ASSERT_TRUE(enc.beginBlock(w, {5, 1, true, -1}));
  enc.encodeBytes(data.data(), data.size());
  struct Copy {
    uint32_t distance, length;
  } matches[] = {{4000, 32}, {2, 287}, {4999, 100}, {5400, 33}, {5, 40}};
  for (const Copy& m : matches) {
    ASSERT_TRUE(enc.encodeMatch(m.distance, m.length));
    copy(m.distance, m.length);
  }
  ASSERT_TRUE(enc.encodeRun(4));
  copy(1, 4);
  enc.encodeByte('q');
  expected.push_back('q');
  ASSERT_TRUE(enc.encodeRun(259));
  copy(1, 259);
  // Out of range: refused, nothing written.
  EXPECT_FALSE(enc.encodeMatch(1, 40));
  EXPECT_FALSE(enc.encodeMatch(100, 31));
  EXPECT_FALSE(enc.encodeMatch(100, 288));
  EXPECT_FALSE(enc.encodeRun(3));
  EXPECT_FALSE(enc.encodeRun(260));
  enc.encodeBytes(data.data(), 100);
  expected.insert(expected.end(), data.begin(), data.begin() + 100);
  enc.endEntry();
  Bytes out = decodeOne(w.finish(), expected.size());
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
}

TEST(PpmStream, MatchFromTheFarEndOfTheWindow) {
  // A distance beyond 2^16 needs all three distance bytes.
  Bytes data = mixedData(300000, 9);
  Bytes expected = data;
  BitWriter w;
  PpmBlockEncoder enc;
  ASSERT_TRUE(enc.beginBlock(w, {3, 1, true, -1}));
  enc.encodeBytes(data.data(), data.size());
  ASSERT_TRUE(enc.encodeMatch(299990, 287));
  for (uint32_t i = 0; i < 287; i++) expected.push_back(expected[expected.size() - 299990]);
  enc.endEntry();
  EXPECT_TRUE(decodeOne(w.finish(), expected.size()) == expected);
}

// Filter record helpers (the record layout of the filter stack).
Bytes addProgram(uint32_t delta) {
  using namespace vmw;
  Writer w;
  int loop = w.label(), done = w.label();
  w.op(kOpMov, R(0), I(0));
  w.bind(loop);
  w.op(kOpCmp, R(0), R(4));
  w.op(kOpJae, L(done));
  w.opb(kOpAdd, M(0), I(delta));
  w.op(kOpInc, R(0));
  w.op(kOpJmp, L(loop));
  w.bind(done);
  return w.code();
}

TEST(PpmStream, FilterRecordsCarriedByPpmBytes) {
  // New filter 1 (+1 over 3 bytes), with 300 bytes of user globals so that
  // the record needs the two-byte length form.
  RecordWriter def;
  def.number(1);
  def.number(1);
  def.number(3);
  Bytes code = addProgram(1);
  def.number(uint32_t(code.size()));
  def.bytes(code);
  def.number(300);
  def.bytes(Bytes(300, 0x5A));
  Bytes defBytes = def.finish();
  ASSERT_GT(defBytes.size(), 262u);
  // The same filter again, same length: a one-byte record.
  RecordWriter again;
  again.number(0);
  Bytes againBytes = again.finish();
  ASSERT_EQ(againBytes.size(), 1u);
  // A new filter 2 (+2 over 2 bytes): a record of 7..262 bytes.
  RecordWriter second;
  second.number(2);
  second.number(0);
  second.number(2);
  Bytes code2 = addProgram(2);
  second.number(uint32_t(code2.size()));
  second.bytes(code2);
  Bytes secondBytes = second.finish();
  ASSERT_GE(secondBytes.size(), 7u);
  ASSERT_LE(secondBytes.size(), 262u);

  BitWriter w;
  PpmBlockEncoder enc;
  ASSERT_TRUE(enc.beginBlock(w, {6, 1, true, -1}));
  enc.encodeBytes(toBytes("ab").data(), 2);
  ASSERT_TRUE(enc.encodeFilterRecord(0x80 | 0x20 | 0x08, defBytes.data(), uint32_t(defBytes.size())));
  enc.encodeBytes(toBytes("cdefgh").data(), 6);
  ASSERT_TRUE(enc.encodeFilterRecord(0x00, againBytes.data(), 1));
  enc.encodeBytes(toBytes("ijkl").data(), 4);
  ASSERT_TRUE(enc.encodeFilterRecord(0x80 | 0x20, secondBytes.data(), uint32_t(secondBytes.size())));
  enc.encodeBytes(toBytes("mnop").data(), 4);
  EXPECT_FALSE(enc.encodeFilterRecord(0, againBytes.data(), 0));
  enc.endEntry();
  // "def" +1 (one byte after the first record), "ijk" +1 (reusing filter 1
  // and its length), "mn" +2.
  EXPECT_EQ(decodeOne(w.finish(), 16), toBytes("abcefgghjkllopop"));
}

// A filter record is read byte by byte with no check of the input between
// its bytes; one with 8,000 bytes of noise as user globals packs to about as
// many bytes, far more than one read of 16 bytes brings. The coder must
// refill as it takes them instead of reading on past the input it has.
TEST(PpmStream, LongFilterRecordSpansManySmallReads) {
  uint32_t seed = 7;
  Bytes noise(8000);
  for (uint8_t& b : noise) b = uint8_t(nextRandom(seed) >> 8);
  RecordWriter def;
  def.number(1);
  def.number(1);
  def.number(3);
  Bytes code = addProgram(1);
  def.number(uint32_t(code.size()));
  def.bytes(code);
  def.number(uint32_t(noise.size()));
  def.bytes(noise);
  Bytes defBytes = def.finish();

  BitWriter w;
  PpmBlockEncoder enc;
  ASSERT_TRUE(enc.beginBlock(w, {6, 1, true, -1}));
  enc.encodeBytes(toBytes("ab").data(), 2);
  ASSERT_TRUE(enc.encodeFilterRecord(0x80 | 0x20 | 0x08, defBytes.data(), uint32_t(defBytes.size())));
  enc.encodeBytes(toBytes("cdefgh").data(), 6);
  enc.endEntry();
  Bytes packed = w.finish();
  ASSERT_GT(packed.size(), 4000u);
  for (int chunk : {1 << 30, 16}) EXPECT_EQ(decodeOne(packed, 8, chunk), toBytes("abcefggh")) << chunk;
}

TEST(PpmStream, LzAndPpmBlocksInOneEntry) {
  Bytes text = englishText(30000);
  Bytes more = mixedData(20000, 5);
  LzStreamBuilder b;
  PpmBlockEncoder enc;
  Bytes expected;

  b.header();
  b.literals("LZ first. ");
  b.match(5, 10);  // "LZ fi"
  expected = toBytes("LZ first. LZ fi");
  b.newTables();
  ASSERT_TRUE(enc.beginBlock(b.bits, {6, 2, true, -1}));
  enc.encodeBytes(text.data(), text.size());
  expected.insert(expected.end(), text.begin(), text.end());
  enc.endBlock();
  b.header();
  b.literals("back in LZ");
  b.match(4, 10);
  expected.insert(expected.end(), {'b', 'a', 'c', 'k', ' ', 'i', 'n', ' ', 'L', 'Z', 'b', 'a', 'c', 'k'});
  b.newTables();
  // The model continues; the escape byte changes on the way.
  ASSERT_TRUE(enc.beginBlock(b.bits, {6, 2, false, 'e'}));
  enc.encodeBytes(text.data(), 5000);
  expected.insert(expected.end(), text.begin(), text.begin() + 5000);
  // A PPM block straight after a PPM block, restarting with other settings.
  ASSERT_TRUE(enc.beginBlock(b.bits, {3, 1, true, -1}));
  enc.encodeBytes(more.data(), more.size());
  expected.insert(expected.end(), more.begin(), more.end());
  enc.endEntry();
  Bytes out = decodeOne(b.finish(), expected.size());
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
}

TEST(PpmStream, SolidEntriesContinueTheModel) {
  Bytes first = englishText(60000);
  Bytes second(first.begin() + 1000, first.begin() + 41000);
  second.push_back(2);  // the default escape byte, doubled on the way

  PpmBlockEncoder enc;
  BitWriter w1;
  ASSERT_TRUE(enc.beginBlock(w1, {8, 4, true, 0x7F}));
  enc.encodeBytes(first.data(), first.size());
  enc.endEntry();
  BitWriter w2;
  ASSERT_TRUE(enc.beginBlock(w2, {8, 4, false, -1}));
  enc.encodeBytes(second.data(), second.size());
  enc.endEntry();
  // A non-solid entry: the decoder forgets the escape byte, and the model
  // must restart since nothing before this entry needs to be decoded.
  enc.resetStream();
  EXPECT_EQ(enc.escapeSymbol(), 2);
  BitWriter w3;
  ASSERT_TRUE(enc.beginBlock(w3, {8, 4, true, -1}));
  enc.encodeBytes(second.data(), second.size());
  enc.endEntry();

  Bytes p1 = w1.finish(), p2 = w2.finish(), p3 = w3.finish();
  // What the continued model knew pays off: the same text costs much less
  // than it does from a fresh model.
  EXPECT_LT(p2.size() * 3, p3.size());
  std::vector<Bytes> out = decodeEntries({{p1, first.size(), false}, {p2, second.size(), true}, {p3, second.size(), false}});
  EXPECT_TRUE(out[0] == first);
  EXPECT_TRUE(out[1] == second);
  EXPECT_TRUE(out[2] == second);
}

TEST(PpmStream, DamagedStreamsStopWithinTheExpectedSize) {
  Bytes data = englishText(40000);
  Bytes good = ppmEntry(data, {6, 1, true, -1});
  uint32_t x = 5;
  for (int trial = 0; trial < 30; trial++) {
    Bytes bad = good;
    size_t at = 2 + nextRandom(x) % (bad.size() - 2);
    bad[at] = uint8_t(bad[at] ^ (1 + nextRandom(x) % 255));
    if (trial % 3 == 0) bad.resize(at);  // truncated as well
    Bytes out = decodeOne(bad, data.size());
    EXPECT_LE(out.size(), data.size());
  }
}

}  // namespace
