// Round trips through the real decoder: every level, solid and not, every
// filter kind, the edge sizes, and a stream longer than the window.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "pack/filter_select.h"
#include "roundtrip_util.h"
#include "support/corpus.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint64_t expectRoundTrip(const std::vector<Bytes>& entries, const CompressOptions& o, bool solid, const char* what,
                         int readChunk = 1 << 30) {
  PackedEntries p = packEntries(entries, o, solid);
  std::vector<size_t> sizes;
  for (const Bytes& e : entries) sizes.push_back(e.size());
  std::vector<Bytes> out = unpackEntries(p, sizes, solid, readChunk);
  EXPECT_EQ(out.size(), entries.size());
  for (size_t i = 0; i < entries.size() && i < out.size(); i++) {
    EXPECT_EQ(out[i].size(), entries[i].size()) << what << " level " << o.level << " entry " << i;
    EXPECT_EQ(crcOf(out[i]), crcOf(entries[i])) << what << " level " << o.level << " entry " << i;
    EXPECT_TRUE(out[i] == entries[i]) << what << " level " << o.level << " entry " << i;
  }
  return p.totalPacked;
}

// The LZ path only: PPMd blocks are not chosen by content here.
CompressOptions options(int level, FilterMode filters = FilterMode::Auto) {
  CompressOptions o;
  o.level = level;
  o.filters = filters;
  o.ppmd.enabled = false;
  o.ppmd.automatic = false;
  return o;
}

TEST(LzRoundTrip, EveryKindOfContentAtEveryLevel) {
  bool machineText = false, machineCode = false;
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"text", corpus::englishText(60000, &machineText)},
      {"code", corpus::x86Code(90000, &machineCode)},
      {"bitmap", corpus::bmp24(150, 100, 1)},
      {"audio", corpus::wav16(2, 16000, 2)},
      {"table", corpus::recordTable(5000, 3)},
      {"noise", corpus::pseudoRandom(20000, 4)},
  };
  if (!machineText) std::printf("note: no licence texts on this machine, generated text used\n");
  if (!machineCode) std::printf("note: no i386 libraries on this machine, generated x86-like code used\n");
  for (const Case& c : cases) {
    uint64_t first = 0, last = 0;
    for (int level = 1; level <= 5; level++) {
      uint64_t size = expectRoundTrip({c.data}, options(level), false, c.name);
      if (level == 1) first = size;
      last = size;
    }
    // The best level beats the fastest on anything compressible, and
    // nothing grows by more than the table overhead.
    if (std::string(c.name) != "noise") {
      EXPECT_LE(last, first) << c.name;
    }
    EXPECT_LT(last, c.data.size() + c.data.size() / 50 + 64) << c.name;
  }
}

TEST(LzRoundTrip, SolidFolderAtEveryLevel) {
  std::vector<Bytes> entries;
  for (corpus::File& f : corpus::mixedFolder()) entries.push_back(std::move(f.data));
  for (int level = 1; level <= 5; level++) {
    uint64_t solid = expectRoundTrip(entries, options(level), true, "solid folder");
    if (level == 1 || level == 5) {
      uint64_t separate = expectRoundTrip(entries, options(level), false, "folder");
      // The second text repeats phrases of the first: the solid stream finds them.
      EXPECT_LT(solid, separate) << level;
    }
  }
  // With the default options (PPMd may take text entries) as well.
  CompressOptions defaults;
  defaults.level = 5;
  expectRoundTrip(entries, defaults, true, "solid folder, default options");
}

TEST(LzRoundTrip, EveryFilterKindForcedOrDetected) {
  Bytes code = corpus::x86Code(80000);
  Bytes bitmap = corpus::bmp24(181, 100, 7);  // rows padded to a multiple of 4
  Bytes audio = corpus::wav16(2, 16000, 8);
  Bytes mono = corpus::pcm16(1, 24000, 9);
  Bytes table = corpus::recordTable(5000, 10);
  Bytes text = corpus::englishText(30000);
  struct Case {
    const char* name;
    const Bytes* data;
    FilterMode mode;
    bool shrinks;  // the filter must pay off against no filter
  } cases[] = {
      {"code auto", &code, FilterMode::Auto, true},    {"code x86", &code, FilterMode::X86, true},
      {"bitmap auto", &bitmap, FilterMode::Auto, true}, {"bitmap rgb", &bitmap, FilterMode::Rgb, true},
      {"bitmap delta", &bitmap, FilterMode::Delta, true}, {"audio auto", &audio, FilterMode::Auto, true},
      {"audio delta", &audio, FilterMode::Delta, true}, {"raw pcm audio", &mono, FilterMode::Audio, true},
      {"table auto", &table, FilterMode::Auto, true},   {"table delta", &table, FilterMode::Delta, true},
      {"text x86", &text, FilterMode::X86, false},      {"text rgb", &text, FilterMode::Rgb, false},
      {"text audio", &text, FilterMode::Audio, false},  {"text delta", &text, FilterMode::Delta, false},
  };
  for (const Case& c : cases) {
    for (int level : {2, 4}) {
      uint64_t filtered = expectRoundTrip({*c.data}, options(level, c.mode), false, c.name);
      if (c.shrinks) {
        uint64_t plain = expectRoundTrip({*c.data}, options(level, FilterMode::None), false, c.name);
        EXPECT_LT(filtered, plain) << c.name << " level " << level;
      }
    }
  }
}

TEST(LzRoundTrip, FilteredEntriesInOneSolidStream) {
  // Filter definitions carry over between solid entries and are reused.
  std::vector<Bytes> entries = {corpus::x86Code(60000), corpus::bmp24(64, 64, 1), corpus::x86Code(50000),
                                corpus::wav16(1, 20000, 2), corpus::bmp24(80, 40, 3), corpus::englishText(5000)};
  expectRoundTrip(entries, options(3), true, "solid filtered");
  expectRoundTrip(entries, options(5), true, "solid filtered");
}

TEST(LzRoundTrip, EmptyAndOneByteEntries) {
  Bytes empty, one = {0x41};
  Bytes text = corpus::englishText(3000);
  for (int level : {1, 3, 5}) {
    expectRoundTrip({empty}, options(level), false, "empty");
    expectRoundTrip({one}, options(level), false, "one byte");
    expectRoundTrip({empty, one, empty, text, empty, one, text}, options(level), true, "solid small");
    expectRoundTrip({empty, one, text, empty}, options(level), false, "separate small");
  }
}

TEST(LzRoundTrip, SmallPackedReads) {
  Bytes text = corpus::englishText(50000);
  Bytes code = corpus::x86Code(40000);
  for (int chunk : {16, 1000}) expectRoundTrip({text, code}, options(3), true, "small reads", chunk);
}

TEST(LzRoundTrip, StatisticsThatShiftGetTablesOfTheirOwn) {
  // Text, noise, text, runs: each stretch wants different codes.
  Bytes data = corpus::englishText(40000);
  Bytes noise = corpus::pseudoRandom(40000, 5);
  data.insert(data.end(), noise.begin(), noise.end());
  Bytes more = corpus::englishText(20000);
  data.insert(data.end(), more.begin(), more.end());
  data.insert(data.end(), 30000, 'x');
  for (int level : {1, 4}) {
    uint64_t size = expectRoundTrip({data}, options(level, FilterMode::None), false, "shifting");
    EXPECT_LT(size, 40000u + 20000u) << level;
  }
}

TEST(LzRoundTrip, LongDistancesWithRepeatedLowBits) {
  // Records copied from far back at distances that are all 1 mod 16, so that
  // the low-offset repeat code has long runs to use.
  std::mt19937 rng(4);
  Bytes data = corpus::pseudoRandom(70000, 11);
  while (data.size() < 400000) {
    size_t dist = 16 * (2 + rng() % 3000) + 1;
    size_t len = 5 + rng() % 40;
    if (dist > data.size()) continue;
    for (size_t i = 0; i < len; i++) data.push_back(data[data.size() - dist]);
    data.push_back(uint8_t(rng()));
  }
  for (int level = 1; level <= 5; level++) expectRoundTrip({data}, options(level, FilterMode::None), false, "low bits");
}

TEST(LzRoundTrip, StreamLongerThanTheWindow) {
  Bytes big = corpus::largeMixed(9u << 20);
  expectRoundTrip({big}, options(1), false, "9 MiB");
  // A solid pair that together passes the window size; the second entry
  // repeats stretches of the first.
  Bytes a(big.begin(), big.begin() + (3u << 20)), b(big.begin() + (2u << 20), big.begin() + (4u << 20));
  expectRoundTrip({a, b}, options(2), true, "solid 3+2 MiB");
}

TEST(LzRoundTrip, FilterBlocksAcrossTheWindowEnd) {
  // Each filtered entry follows a filler in one solid stream, sized so that
  // the entry's first filter block starts shortly before a multiple of the
  // window size: the decoder finds the block wrapping around its window end.
  constexpr uint64_t kWindow = 1u << 22;
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"bitmap", corpus::bmp24(300, 200, 5)},
      {"audio", corpus::wav16(2, 60000, 6)},
      {"code", corpus::x86Code(300000)},
  };
  Bytes text = corpus::englishText(1u << 20);
  std::vector<Bytes> entries;
  uint64_t streamPos = 0;
  for (const Case& c : cases) {
    std::vector<FilterBlock> blocks;
    Bytes transformed;
    planFilters(c.data.data(), c.data.size(), FilterMode::Auto, blocks, transformed);
    ASSERT_FALSE(blocks.empty()) << c.name;
    const FilterBlock& first = blocks.front();
    ASSERT_GE(first.length, 64u) << c.name;
    uint64_t blockStart = kWindow * (streamPos / kWindow + 1) - first.length / 2;
    uint64_t fill = blockStart - first.start - streamPos;
    Bytes filler;
    while (filler.size() < fill) filler.insert(filler.end(), text.begin(), text.end());
    filler.resize(fill);
    entries.push_back(std::move(filler));
    entries.push_back(c.data);
    streamPos += fill + c.data.size();
  }
  uint64_t filtered = 0;
  for (int level : {1, 4}) {
    uint64_t size = expectRoundTrip(entries, options(level), true, "filter blocks across the window end");
    if (level == 1) filtered = size;
  }
  // The filters were really applied: the fillers pack alike either way.
  EXPECT_LT(filtered, packEntries(entries, options(1, FilterMode::None), true).totalPacked);
}

}  // namespace
