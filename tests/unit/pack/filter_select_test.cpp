// Content detection and filter-block planning.
#include "pack/filter_select.h"

#include <gtest/gtest.h>

#include <random>

#include "support/corpus.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(FilterSelect, DetectsContentFromItsHeader) {
  Bytes bmp = corpus::bmp24(101, 20, 1);  // 303 bytes of pixels per row, padded to 304
  ContentInfo i = detectContent(bmp.data(), bmp.size());
  EXPECT_EQ(i.kind, ContentInfo::Bitmap24);
  EXPECT_EQ(i.start, 54u);
  EXPECT_EQ(i.param, 304u);
  EXPECT_EQ(i.length, 304u * 20);

  Bytes wav = corpus::wav16(2, 1000, 2);
  i = detectContent(wav.data(), wav.size());
  EXPECT_EQ(i.kind, ContentInfo::Pcm16);
  EXPECT_EQ(i.start, 44u);
  EXPECT_EQ(i.length, 4000u);
  EXPECT_EQ(i.param, 2u);

  Bytes code = corpus::x86Code(20000);
  EXPECT_EQ(detectContent(code.data(), code.size()).kind, ContentInfo::X86Image);
  Bytes text = corpus::englishText(20000);
  EXPECT_EQ(detectContent(text.data(), text.size()).kind, ContentInfo::Unknown);
}

TEST(FilterSelect, DamagedHeadersStayInsideTheFile) {
  Bytes bmp = corpus::bmp24(64, 64, 3);
  Bytes wav = corpus::wav16(1, 4000, 4);
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; round++) {
    Bytes d = (round & 1) ? bmp : wav;
    d.resize(20 + rng() % (d.size() - 20));  // truncated
    for (int k = 0; k < 3; k++) d[rng() % 60] = uint8_t(rng());
    ContentInfo i = detectContent(d.data(), d.size());
    ASSERT_LE(i.start + i.length, d.size());
    std::vector<FilterBlock> blocks;
    Bytes t;
    planFilters(d.data(), d.size(), FilterMode::Auto, blocks, t);
    for (const FilterBlock& b : blocks) ASSERT_LE(b.start + b.length, d.size());
  }
}

struct PlanCase {
  const char* name;
  Bytes data;
  FilterMode mode;
  FilterProgram program;
  uint32_t maxBlock;
};

TEST(FilterSelect, BlocksFitTheMachineAndKeepUnitsWhole) {
  PlanCase cases[] = {
      {"bitmap", corpus::bmp24(400, 300, 1), FilterMode::Auto, FilterProgram::Rgb, kMaxOutsideBlock},
      {"audio", corpus::wav16(3, 70000, 2), FilterMode::Auto, FilterProgram::Audio, kMaxOutsideBlock},
      {"code", corpus::x86Code(600000), FilterMode::Auto, FilterProgram::X86, kMaxInPlaceBlock},
      {"table", corpus::recordTable(30000, 3), FilterMode::Auto, FilterProgram::Delta, kMaxOutsideBlock},
      {"text as audio", corpus::englishText(300000), FilterMode::Audio, FilterProgram::Audio, kMaxOutsideBlock},
  };
  for (const PlanCase& c : cases) {
    std::vector<FilterBlock> blocks;
    Bytes t;
    planFilters(c.data.data(), c.data.size(), c.mode, blocks, t);
    ASSERT_GT(blocks.size(), 1u) << c.name;
    ASSERT_EQ(t.size(), c.data.size());
    uint64_t end = blocks[0].start;
    for (const FilterBlock& b : blocks) {
      EXPECT_EQ(b.program, c.program) << c.name;
      EXPECT_EQ(b.start, end) << c.name;  // contiguous
      EXPECT_GT(b.length, 0u);
      EXPECT_LE(b.length, c.maxBlock) << c.name;
      uint32_t unit = c.program == FilterProgram::Audio   ? 2 * b.regs[0]
                      : c.program == FilterProgram::Rgb   ? b.regs[0]
                      : c.program == FilterProgram::Delta ? b.regs[0]
                                                          : 1;
      EXPECT_EQ(b.length % unit, 0u) << c.name;
      end = b.start + b.length;
    }
    EXPECT_LE(end, c.data.size());
  }
}

TEST(FilterSelect, PlainTextAndNoneGetNoFilter) {
  Bytes text = corpus::englishText(200000);
  Bytes noise = corpus::pseudoRandom(100000, 1);
  Bytes bmp = corpus::bmp24(100, 100, 2);
  std::vector<FilterBlock> blocks;
  Bytes t;
  planFilters(text.data(), text.size(), FilterMode::Auto, blocks, t);
  EXPECT_TRUE(blocks.empty());
  planFilters(noise.data(), noise.size(), FilterMode::Auto, blocks, t);
  EXPECT_TRUE(blocks.empty());
  planFilters(bmp.data(), bmp.size(), FilterMode::None, blocks, t);
  EXPECT_TRUE(blocks.empty());
}

}  // namespace
