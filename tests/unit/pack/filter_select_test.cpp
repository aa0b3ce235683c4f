// Content detection and filter-block planning.
#include "pack/filter_select.h"

#include <gtest/gtest.h>

#include <random>

#include "support/corpus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks that a header leads to the right kind, range and parameter, and that planning turns such
// content into filter blocks. detectContent reports a start, a length and a parameter such as the
// row stride or channel count; planFilters takes the same bytes with a mode and fills a block list
// and an output buffer. The inputs are generated samples, a hand-built executable and damaged
// copies of valid files.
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
  // 1000 frames of 2 channels at 2 bytes a sample.
  EXPECT_EQ(i.length, 4000u);
  EXPECT_EQ(i.param, 2u);

  Bytes code = corpus::x86Code(400000);
  i = detectContent(code.data(), code.size());
  EXPECT_EQ(i.kind, ContentInfo::X86Image);
  EXPECT_LE(i.start + i.length, code.size());
  EXPECT_GT(i.length, 0u);
  Bytes text = corpus::englishText(20000);
  EXPECT_EQ(detectContent(text.data(), text.size()).kind, ContentInfo::Unknown);
}

TEST(FilterSelect, X86StretchIsTheCodeOfAPortableExecutable) {
  // MZ stub, PE header for i386, a code and a data section.
  Bytes pe(0x3400, 0x90);
  auto put16 = [&](size_t at, uint32_t v) { pe[at] = uint8_t(v), pe[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  pe[0] = 'M', pe[1] = 'Z';
  // The field at 0x3C of the MZ header holds the offset of the PE signature.
  put32(0x3C, 0x80);
  pe[0x80] = 'P', pe[0x81] = 'E', pe[0x82] = 0, pe[0x83] = 0;
  put16(0x84, 0x14C);
  put16(0x86, 2);
  put16(0x94, 0xE0);
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header, whose size was set to 0xE0 above: 0x80 + 24 + 0xE0 = 0x178.
  size_t table = 0x80 + 24 + 0xE0;
  // In a 40-byte section header, offset 16 is the size in the file, 20 the position there and 36
  // the flags, here code that can be read and executed. The code ends at 0x400 + 0x2000 = 0x2400,
  // where the data section begins, and that one ends at 0x3400, the size of the file.
  put32(table + 16, 0x2000), put32(table + 20, 0x400), put32(table + 36, 0x60000020);
  put32(table + 40 + 16, 0x1000), put32(table + 40 + 20, 0x2400), put32(table + 40 + 36, 0xC0000040);
  ContentInfo i = detectContent(pe.data(), pe.size());
  EXPECT_EQ(i.kind, ContentInfo::X86Image);
  EXPECT_EQ(i.start, 0x400u);
  EXPECT_EQ(i.length, 0x2000u);
  // Another machine is not ours to translate.
  put16(0x84, 0x8664);
  EXPECT_EQ(detectContent(pe.data(), pe.size()).kind, ContentInfo::Unknown);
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
  size_t minBlocks;
};

TEST(FilterSelect, BlocksFitTheMachineAndKeepUnitsWhole) {
  PlanCase cases[] = {
      {"bitmap", corpus::bmp24(400, 300, 1), FilterMode::Auto, FilterProgram::Rgb, kMaxOutsideBlock, 2},
      {"audio", corpus::wav16(3, 70000, 2), FilterMode::Auto, FilterProgram::Audio, kMaxOutsideBlock, 2},
      {"code", corpus::x86Code(600000), FilterMode::Auto, FilterProgram::X86, kMaxInPlaceBlock, 1},
      {"table", corpus::recordTable(30000, 3), FilterMode::Auto, FilterProgram::Delta, kMaxOutsideBlock, 2},
      {"text as audio", corpus::englishText(300000), FilterMode::Audio, FilterProgram::Audio, kMaxOutsideBlock, 2},
  };
  for (const PlanCase& c : cases) {
    std::vector<FilterBlock> blocks;
    Bytes t;
    planFilters(c.data.data(), c.data.size(), c.mode, blocks, t);
    // Must stop the test on failure, because blocks[0] is read just below.
    ASSERT_GE(blocks.size(), c.minBlocks) << c.name;
    ASSERT_EQ(t.size(), c.data.size());
    // Filtering may begin behind a header, so the chain starts at the first block and not at 0.
    uint64_t end = blocks[0].start;
    for (const FilterBlock& b : blocks) {
      EXPECT_EQ(b.program, c.program) << c.name;
      EXPECT_EQ(b.start, end) << c.name;  // contiguous
      EXPECT_GT(b.length, 0u);
      EXPECT_LE(b.length, c.maxBlock) << c.name;
      // Smallest piece a block may not split: one frame for audio (3 channels make 6 bytes), one
      // row for RGB (400 pixels make 1200 bytes), one record for delta. A cut inside it would
      // start the next block on the wrong channel or column.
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
  // Bitmaps do get blocks under Auto in the test above, so the mode must win over the detected
  // content here.
  planFilters(bmp.data(), bmp.size(), FilterMode::None, blocks, t);
  EXPECT_TRUE(blocks.empty());
}

}  // namespace
