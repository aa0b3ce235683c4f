/*
 * Checks PPM encoding at three levels: the block encoder with its header bytes and limits, the
 * entry coder's choice between PPM and LZ, and whole streams from the stream encoder. Generated
 * text and binary data go in, and what comes out is compared with expected header bytes or run
 * through LzDecoder and compared with the input. Entries of one stream share one encoder and one
 * decoder, so they must be decoded in the order they were packed and with the same solid flags.
 */
#include "pack/ppmd_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/stream_encoder.h"
#include "support/corpus.h"
#include "support/memory_unpack_io.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Picks words and separators from a linear congruential sequence, so the same seed gives the same
// bytes on every run. The last word may be cut to reach exactly n bytes, and two of the words hold
// bytes above 0x7F, which text detection has to accept.
Bytes text(size_t n, uint32_t seed) {
  static const char* words[] = {"setup", "install", "the", "folder", "program", "files", "of", "and", "shortcut",
                                "license", "a", "to", "destination", "archive", "\xC4\xFA\xBA\xC3", "\xCE\xC4\xBC\xFE"};
  std::string s;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    s += words[(seed >> 16) % 16];
    s += (seed >> 8) % 11 == 0 ? ".\r\n" : " ";
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// Every fourth byte is zero, 750 of them in 3000 bytes, far more than text detection lets through.
Bytes binary(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 69069u + 1;
    b[i] = i % 4 == 0 ? 0 : uint8_t(seed >> 24);
  }
  return b;
}

// A block that doesn't restart needs a model to continue. With haveModel a first block is opened
// and closed to leave one in enc, and the writer is then replaced so that only the second header
// is returned.
Bytes blockHeader(const PpmBlockParams& p, bool haveModel = false) {
  BitWriter w;
  PpmBlockEncoder enc;
  if (haveModel) {
    EXPECT_TRUE(enc.beginBlock(w, {2, 1, true, -1}));
    enc.endBlock();
    w = BitWriter();
  }
  EXPECT_TRUE(enc.beginBlock(w, p));
  Bytes b = w.bytes;
  return b;
}

// {6, 16, true, -1} gives 0x80 for PPM, 0x20 for a restart and 5 for order 6, together 0xA5, then
// 0x0F for 16 MiB less one. An escape byte adds 0x40 and follows last. Without a restart the order
// and memory are left out, so the 6 and 16 of the last two cases don't show up.
TEST(PpmBlockEncoder, HeaderBytes) {
  EXPECT_EQ(blockHeader({2, 1, true, -1}), (Bytes{0xA1, 0x00}));
  EXPECT_EQ(blockHeader({6, 16, true, -1}), (Bytes{0xA5, 0x0F}));
  EXPECT_EQ(blockHeader({16, 1, true, -1}), (Bytes{0xAF, 0x00}));
  EXPECT_EQ(blockHeader({19, 1, true, -1}), (Bytes{0xB0, 0x00}));
  EXPECT_EQ(blockHeader({64, 256, true, 7}), (Bytes{0xFF, 0xFF, 0x07}));
  EXPECT_EQ(blockHeader({6, 16, false, -1}, true), (Bytes{0x80}));
  EXPECT_EQ(blockHeader({6, 16, false, 0}, true), (Bytes{0xC0, 0x00}));
}

// Five bits hold the order: 2 to 16 exactly, then steps of three up to 64. Orders in between round
// down, so 18 becomes 16 and 63 becomes 61 = 16 + 3 * 15; those outside the range are clamped.
TEST(PpmBlockEncoder, OrdersTheHeaderCanCarry) {
  struct Case {
    int asked, got;
  } cases[] = {{1, 2}, {2, 2}, {16, 16}, {17, 16}, {18, 16}, {19, 19}, {20, 19}, {32, 31}, {63, 61}, {64, 64}, {99, 64}};
  for (const Case& c : cases) EXPECT_EQ(PpmBlockEncoder::representableOrder(c.asked), c.got) << c.asked;
}

TEST(PpmBlockEncoder, RefusesWhatTheFormatCannotSay) {
  BitWriter w;
  PpmBlockEncoder enc;
  EXPECT_FALSE(enc.beginBlock(w, {6, 16, false, -1})) << "nothing to continue";
  EXPECT_FALSE(enc.beginBlock(w, {1, 16, true, -1}));
  EXPECT_FALSE(enc.beginBlock(w, {65, 16, true, -1}));
  EXPECT_FALSE(enc.beginBlock(w, {6, 0, true, -1}));
  EXPECT_FALSE(enc.beginBlock(w, {6, 257, true, -1}));
  EXPECT_FALSE(enc.beginBlock(w, {6, 16, true, 256}));
  // A refused header must leave no trace, neither bytes in the writer nor an open block.
  EXPECT_TRUE(w.bytes.empty());
  EXPECT_FALSE(enc.inBlock());
  EXPECT_FALSE(enc.encodeMatch(100, 40)) << "no open block";
}

// A long match copies up to 287 bytes, more than the 260 free bytes the
// decoder keeps before output it has not written yet. Runs fill the window
// until `free` bytes are left before the entry's first byte; then a long
// match wraps into them. The waiting output must be written before it.
// Then a match from the whole window back, the farthest one.
TEST(PpmBlockEncoder, LongMatchIntoTheLastFreeBytesOfTheWindow) {
  constexpr uint32_t kWindow = 1u << 22;
  constexpr uint32_t kRun = PpmBlockEncoder::kMaxRunLength;
  // The values surround both limits, 260 and 287. With 270 bytes free the match runs 17 bytes past
  // them, over the entry's first bytes; with 287 it ends exactly there, and with 288 one byte
  // stays free.
  for (uint32_t free : {259u, 260u, 270u, 287u, 288u}) {
    SCOPED_TRACE(free);
    BitWriter w;
    PpmBlockEncoder enc;
    ASSERT_TRUE(enc.beginBlock(w, {2, 1, true, -1}));
    Bytes want = text(1000, 7);
    enc.encodeBytes(want.data(), want.size());
    const uint32_t fill = kWindow - free;
    uint8_t b = 'a';
    // Each turn adds a literal and a run that repeats it, and stops before it would pass fill. The
    // letter changes every turn so that neighbouring runs differ; single '#' bytes then make up
    // the exact remainder.
    while (want.size() + 1 + kRun <= fill) {
      enc.encodeByte(b);
      ASSERT_TRUE(enc.encodeRun(kRun));
      want.insert(want.end(), 1 + kRun, b);
      b = b == 'z' ? 'a' : uint8_t(b + 1);
    }
    while (want.size() < fill) {
      enc.encodeByte('#');
      want.push_back('#');
    }
    // From near the start: text first, then run bytes.
    const uint32_t distance = fill - 10;
    ASSERT_TRUE(enc.encodeMatch(distance, PpmBlockEncoder::kMaxMatchLength));
    for (uint32_t i = 0; i < PpmBlockEncoder::kMaxMatchLength; i++) want.push_back(want[want.size() - distance]);
    // These 500 bytes bring the history to at least kWindow + 499 bytes, even with 288 free. Both
    // distances below therefore point at data that was written, and only the window limit can
    // refuse the longer one.
    Bytes tail = text(500, 8);
    enc.encodeBytes(tail.data(), tail.size());
    want.insert(want.end(), tail.begin(), tail.end());
    // The whole window back is as far as a match reaches; one byte more
    // would wrap to the byte just written.
    EXPECT_FALSE(enc.encodeMatch(kWindow + 1, PpmBlockEncoder::kMinMatchLength));
    ASSERT_TRUE(enc.encodeMatch(kWindow, PpmBlockEncoder::kMinMatchLength));
    for (uint32_t i = 0; i < PpmBlockEncoder::kMinMatchLength; i++) want.push_back(want[want.size() - kWindow]);
    enc.endEntry();
    // Also shows that the match refused above doesn't count as a failure of the encoder.
    ASSERT_FALSE(enc.failed());

    MemoryUnpackIo io(w.finish());
    LzDecoder d(io);
    d.initWindow();
    d.expectedSize = want.size();
    d.decode(29, false);
    ASSERT_EQ(io.output.size(), want.size());
    // The sizes are known to be equal here, so one bound serves both buffers. Searching for the
    // index makes a failure report a position instead of only that 4 MiB differ.
    size_t firstDifference = 0;
    while (firstDifference < want.size() && io.output[firstDifference] == want[firstDifference]) firstDifference++;
    EXPECT_EQ(firstDifference, want.size());
  }
}

TEST(PpmEntryCoder, TextDetection) {
  EXPECT_TRUE(PpmEntryCoder::looksLikeText(text(5000, 1).data(), 5000));
  Bytes withNul = text(5000, 2);
  // Three zero bytes in 5000 are enough to rule out text.
  for (size_t at : {1000, 2000, 4000}) withNul[at] = 0;
  EXPECT_FALSE(PpmEntryCoder::looksLikeText(withNul.data(), withNul.size()));
  Bytes someControls = text(5000, 3);
  // Other control bytes are tolerated in small numbers: 20 in 5000 pass. The next loop hits
  // different positions, which makes 220, or 4.4 percent, and that is refused.
  for (size_t i = 0; i < 20; i++) someControls[i * 200] = 0x01;
  EXPECT_TRUE(PpmEntryCoder::looksLikeText(someControls.data(), someControls.size()));
  for (size_t i = 0; i < 200; i++) someControls[i * 20 + 1] = 0x02;
  EXPECT_FALSE(PpmEntryCoder::looksLikeText(someControls.data(), someControls.size()));
  EXPECT_FALSE(PpmEntryCoder::looksLikeText(nullptr, 0));
}

// Packs entries with one stream encoder and decodes them in order with one
// decoder, as an archive's extraction does.
struct Packed {
  Bytes data;
  Bytes packed;
  // Given to the encoder and the decoder alike; if set, the entry continues from the state the
  // previous one left.
  bool solid;
};

std::vector<Packed> pack(const CompressOptions& options, const std::vector<std::pair<Bytes, bool>>& entries) {
  StreamEncoder enc(options);
  std::vector<Packed> out;
  for (const auto& [data, solid] : entries) out.push_back({data, enc.encodeEntry(data.data(), data.size(), solid), solid});
  return out;
}

// The decoder is never reset between entries, only its input and output are replaced. A wrong
// entry can therefore make later solid ones fail too, so look at the first reported index.
void expectDecodes(const std::vector<Packed>& entries) {
  MemoryUnpackIo io;
  LzDecoder d(io);
  d.initWindow();
  for (size_t i = 0; i < entries.size(); i++) {
    io.output.clear();
    io.setInput(entries[i].packed);
    d.expectedSize = entries[i].data.size();
    d.decode(29, entries[i].solid);
    EXPECT_TRUE(io.output == entries[i].data) << "entry " << i;
  }
}

bool isPpmStart(const Bytes& packed) { return !packed.empty() && (packed[0] & 0x80); }
// Bit 0x20 means a restart only in a PPM header, so the top bit is tested first.
bool restarts(const Bytes& packed) { return isPpmStart(packed) && (packed[0] & 0x20); }

// Text that starts a stream takes PPM, and solid text or an empty entry stays with it. Solid
// binary data after PPM goes to LZ with lzSolid cleared, as in the third step, because LZ has
// nothing to continue. Solid text after that stays in LZ until a non-solid entry comes.
TEST(PpmEntryCoder, WhichEntriesTakeThePpmPath) {
  enum Kind { Text, Binary, Empty };
  struct Step {
    Kind kind;
    bool solid;
    bool ppm;
    bool lzSolid;  // when not PPM
  } steps[] = {
      {Text, false, true, false},   {Text, true, true, false},    {Binary, true, false, false},
      {Text, true, false, true},    {Text, false, true, false},   {Empty, true, true, false},
      {Text, true, true, false},    {Binary, false, false, false}, {Binary, true, false, true},
      {Text, true, false, true},    {Empty, false, false, false},
  };
  CompressOptions o;
  o.level = 4;
  PpmEntryCoder coder(o);
  int i = 0;
  for (const Step& s : steps) {
    Bytes data = s.kind == Text ? text(3000, uint32_t(i)) : s.kind == Binary ? binary(3000, uint32_t(i)) : Bytes();
    Bytes out;
    // Passed in as the entry's own flag; the coder may clear it when it leaves the entry to LZ.
    bool lzSolid = s.solid;
    bool ppm = coder.encodeEntry(data.data(), data.size(), s.solid, out, lzSolid);
    EXPECT_EQ(ppm, s.ppm) << "step " << i;
    if (ppm) {
      EXPECT_TRUE(isPpmStart(out)) << "step " << i;
      EXPECT_EQ(restarts(out), !s.solid) << "step " << i;
    } else {
      EXPECT_EQ(lzSolid, s.lzSolid) << "step " << i;
    }
    i++;
  }
}

TEST(StreamEncoderPpm, MixedSolidStreamsDecode) {
  for (int level : {4, 5}) {
    CompressOptions o;
    o.level = level;
    // Entry 2 switches from PPM to LZ inside a solid stream, and entry 5 is empty between two PPM
    // texts.
    auto entries = pack(o, {{text(40000, 1), false}, {text(30000, 2), true}, {binary(30000, 3), true},
                            {text(30000, 4), true}, {text(20000, 5), false}, {Bytes(), true}, {text(500, 6), true},
                            {binary(20000, 7), false}, {text(9000, 8), true}});
    EXPECT_TRUE(restarts(entries[0].packed));
    EXPECT_TRUE(restarts(entries[4].packed));
    EXPECT_FALSE(isPpmStart(entries[7].packed)) << "LZ, starting with a table header";
    expectDecodes(entries);
  }
}

TEST(StreamEncoderPpm, LowerLevelsStayLz) {
  CompressOptions o;
  o.level = 3;
  auto entries = pack(o, {{text(20000, 1), false}});
  EXPECT_FALSE(isPpmStart(entries[0].packed));
  expectDecodes(entries);
  o.level = 5;
  o.ppmd.automatic = false;
  EXPECT_FALSE(isPpmStart(pack(o, {{text(20000, 1), false}})[0].packed));
}

TEST(StreamEncoderPpm, EnabledTakesEveryEntryWithItsOrderAndMemory) {
  CompressOptions o;
  o.level = 1;
  o.ppmd.enabled = true;
  o.ppmd.order = 10;
  o.ppmd.memoryMiB = 3;
  auto entries = pack(o, {{binary(20000, 1), false}, {text(20000, 2), true}, {binary(5000, 3), true}});
  ASSERT_TRUE(restarts(entries[0].packed));
  EXPECT_EQ(entries[0].packed[0] & 0x1F, 9);
  EXPECT_EQ(entries[0].packed[1], 2);
  EXPECT_TRUE(isPpmStart(entries[1].packed));
  EXPECT_TRUE(isPpmStart(entries[2].packed));
  expectDecodes(entries);
}

// Above order 16 the code is 15 plus the number of steps of three: order 32 becomes 31 = 16 + 3 *
// 5, code 20 or 0x14. A memory size of 0 is raised to 1 MiB, stored as 0.
TEST(StreamEncoderPpm, SettingsTheHeaderCannotCarryAreBroughtIntoRange) {
  struct Case {
    int order, memoryMiB;
    uint8_t orderCode, memoryByte;
  } cases[] = {
      {1, 1, 0x01, 0},    // order 2
      {17, 0, 0x0F, 0},   // order 16, 1 MiB
      {32, 2, 0x14, 1},   // order 31
      {40, 2, 0x17, 1},   // 40 = 16 + 3 * 8
      {99, 2, 0x1F, 1},   // order 64
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    CompressOptions o;
    o.ppmd.enabled = true;
    o.ppmd.order = c.order;
    o.ppmd.memoryMiB = c.memoryMiB;
    auto entries = pack(o, {{text(5000, 3), false}});
    ASSERT_TRUE(restarts(entries[0].packed));
    EXPECT_EQ(entries[0].packed[0] & 0x1F, c.orderCode);
    EXPECT_EQ(entries[0].packed[1], c.memoryByte);
    expectDecodes(entries);
  }
}

TEST(StreamEncoderPpm, ForcedPpmCarriesFilterRecordsForBinaryEntries) {
  Bytes code = corpus::x86Code(150000);
  Bytes picture = corpus::bmp24(160, 100, 4);
  Bytes sound = corpus::wav16(2, 20000, 5);
  CompressOptions o;
  o.level = 5;
  o.ppmd.enabled = true;
  auto entries = pack(o, {{code, false}, {picture, true}, {sound, true}, {text(9000, 6), true}, {code, false}});
  for (const Packed& p : entries) EXPECT_TRUE(isPpmStart(p.packed));
  expectDecodes(entries);
  // The filters pay off inside PPM blocks as well.
  o.filters = FilterMode::None;
  // The same first two entries with the same solid flags, so that sizes at equal indexes differ
  // only by the filters.
  auto plain = pack(o, {{code, false}, {picture, true}});
  EXPECT_LT(entries[0].packed.size(), plain[0].packed.size());
  EXPECT_LT(entries[1].packed.size(), plain[1].packed.size());
}

TEST(StreamEncoderPpm, TextBeatsTheLzPath) {
  Bytes t = text(200000, 9);
  CompressOptions lz;
  lz.level = 3;
  CompressOptions ppm;
  ppm.level = 4;
  size_t viaLz = pack(lz, {{t, false}})[0].packed.size();
  auto viaPpm = pack(ppm, {{t, false}});
  EXPECT_LT(viaPpm[0].packed.size(), viaLz);
  // A smaller size counts only if the text still comes back whole.
  expectDecodes(viaPpm);
}

}  // namespace
