// Our filter programs run in the decoder's filter machine must undo the
// encoder's forward transforms exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "pack/filter_programs.h"
#include "pack/filter_transforms.h"
#include "unpack/filter_stack.h"
#include "unpack/std_filters.h"
#include "vm_runner.h"

namespace {

// Encodes generated bytes with a forward transform, runs the matching program in the filter
// machine and demands the original bytes back. The x86 transform works in place and depends on the
// block's file offset, while delta, RGB and audio write to a second buffer. Parameters reach a
// program through its registers, which must agree with what the transform was given. Fixed seeds
// make a failing block repeatable. Further tests bound the steps a run takes, keep the programs
// apart from the standard filters and check which audio order is picked.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Code-like bytes: many E8/E9 markers followed by addresses of every kind
// (small positive and negative, top byte 00/FF, and far out of range).
std::vector<uint8_t> x86Like(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) {
    uint32_t r = rng() % 16;
    // Three draws in sixteen start a marker, one E9 to two E8, and only where the marker and its
    // four address bytes still fit in the buffer.
    if (r < 3 && i + 5 <= n) {
      v[i] = r == 0 ? 0xE9 : 0xE8;
      static const uint32_t kAddr[] = {0x00000010u, 0xFFFFFFFBu, 0x00FFFFFFu, 0xFF000000u, 0x01000000u, 0x7FFFFFFFu};
      // Half the addresses come from the table of extremes, the others lie between -100000 and
      // 99999.
      uint32_t a = (rng() & 1) ? kAddr[rng() % 6] : uint32_t(int32_t(rng() % 200000) - 100000);
      for (int k = 0; k < 4; k++) v[i + 1 + k] = uint8_t(a >> (8 * k));
      // Skips the address just written; the loop's own step accounts for the marker byte.
      i += 4;
    } else {
      v[i] = uint8_t(rng());
    }
  }
  return v;
}

// The filter stack lets the machine spend a credit earned per byte of the
// blocks it filters; our programs, interpreted at their largest blocks with
// every parameter the encoder chooses, must never run out of it even with
// no credit left over from earlier runs.
TEST(FilterPrograms, InterpretedRunsStayWithinTheStepCreditPerByte) {
  struct Case {
    FilterProgram program;
    uint32_t size;
    // What the two registers hold depends on the program: the jump flag for x86, the channel count
    // for delta, the stride and a decorrelation flag for RGB, the channel count and predictor
    // order for audio.
    uint32_t r0, r1;
  };
  const Case cases[] = {
      {FilterProgram::X86, kMaxInPlaceBlock, 0, 0},   {FilterProgram::X86, kMaxInPlaceBlock, 1, 0},
      {FilterProgram::Delta, kMaxOutsideBlock, 1, 0}, {FilterProgram::Delta, kMaxOutsideBlock, 32, 0},
      {FilterProgram::Rgb, kMaxOutsideBlock, 3, 0},   {FilterProgram::Rgb, kMaxOutsideBlock, 3 * 640, 1},
      {FilterProgram::Rgb, kMaxOutsideBlock, 3 * 4096 + 3, 0},
      {FilterProgram::Audio, kMaxOutsideBlock, 1, kAudioOrder1},
      {FilterProgram::Audio, kMaxOutsideBlock, 2, kAudioOrder2},
      {FilterProgram::Audio, kMaxOutsideBlock, 16, kAudioOrder3},
      {FilterProgram::Audio, 64, 2, kAudioOrder3},
  };
  FilterVm vm;
  for (const Case& c : cases) {
    // E8/E9 everywhere makes the x86 program translate at every chance.
    std::vector<uint8_t> block = c.program == FilterProgram::X86 ? x86Like(c.size, 3) : randomBytes(c.size, 5);
    uint32_t regs[7] = {c.r0, c.r1};
    // The block is fed in without a forward transform, since only the number of steps counts here
    // and the output is ignored.
    runFilterCode(vm, filterProgramCode(c.program), block, regs);
    uint64_t earned = FilterStack::kStepsPerRun + FilterStack::kStepsPerByte * c.size;
    // Demands a fourfold margin: a run that earns 4000 steps fails if it takes more than 1000.
    EXPECT_LE(uint64_t(vm.lastSteps) * 4, earned)
        << unsigned(c.program) << " size " << c.size << ": " << vm.lastSteps << " steps";
    // A program that did not run at all would pass the upper bound, so zero steps must fail.
    EXPECT_GT(vm.lastSteps, 0u);
  }
}

TEST(FilterPrograms, NoProgramIsMistakenForAStandardOne) {
  // Walks the enum by value up to kCount, which needs the programs numbered from 0 without gaps.
  for (uint32_t p = 0; p < uint32_t(FilterProgram::kCount); p++) {
    const auto& code = filterProgramCode(FilterProgram(p));
    EXPECT_GT(code.size(), 1u);
    EXPECT_LT(code.size(), 65536u);
    EXPECT_EQ(recognizeStandardFilter(code.data(), uint32_t(code.size())), StdFilterKind::None) << p;
  }
}

struct X86Case {
  uint32_t size;
  // Position of the block's first byte in the file, given to both the transform and the program.
  // The offset 0xFFFFF000 passes 32 bits after 4096 bytes, so the 70000-byte case also covers
  // wrapped positions.
  uint32_t fileOffset;
  bool jumps;
};

TEST(FilterPrograms, X86RestoresCallsAndJumps) {
  const X86Case cases[] = {{0, 0, false},       {4, 0, false},        {5, 0, true},
                           {4096, 0, false},    {4096, 12345, true},  {70000, 0xFFFFF000u, true},
                           {kMaxInPlaceBlock, 0x3000000, false}};
  FilterVm vm;
  for (const X86Case& c : cases) {
    std::vector<uint8_t> orig = x86Like(c.size, c.size + c.fileOffset);
    std::vector<uint8_t> enc = orig;
    filters::x86Forward(enc.data(), c.size, c.fileOffset, c.jumps);
    // The tiny blocks may hold no marker that can be translated, so a change is demanded only of
    // the large ones.
    if (c.size > 1000) {
      EXPECT_NE(enc, orig);
    }
    uint32_t regs[7] = {c.jumps ? 1u : 0u};
    EXPECT_EQ(runFilterCode(vm, filterProgramCode(FilterProgram::X86), enc, regs, c.fileOffset).output, orig)
        << c.size << " " << c.fileOffset;
  }
}

TEST(FilterPrograms, WorstCaseBlocksStayWithinTheStepBudget) {
  // A run over the budget would be cut off and leave the block unrestored.
  FilterVm vm;
  // E8 and E9 put a marker at every byte, and with jumps on both kinds count; a block of FF holds
  // none.
  for (uint8_t fill : {uint8_t(0xE8), uint8_t(0xFF), uint8_t(0xE9)}) {
    std::vector<uint8_t> orig(kMaxInPlaceBlock, fill);
    std::vector<uint8_t> enc = orig;
    filters::x86Forward(enc.data(), kMaxInPlaceBlock, 7, true);
    uint32_t regs[7] = {1};
    EXPECT_EQ(runFilterCode(vm, filterProgramCode(FilterProgram::X86), enc, regs, 7).output, orig) << int(fill);
  }
  std::vector<uint8_t> noise = randomBytes(kMaxOutsideBlock, 9);
  std::vector<uint8_t> enc(kMaxOutsideBlock);
  filters::rgbForward(noise.data(), kMaxOutsideBlock, 3 * 17, true, enc.data());
  // Register 1 stays 0, which is the value that goes with a forward transform called with true.
  uint32_t rgbRegs[7] = {3 * 17};
  EXPECT_EQ(runFilterCode(vm, filterProgramCode(FilterProgram::Rgb), enc, rgbRegs).output, noise);
  filters::audioForward(noise.data(), kMaxOutsideBlock, 1, kAudioOrder3, enc.data());
  uint32_t audioRegs[7] = {1, kAudioOrder3};
  EXPECT_EQ(runFilterCode(vm, filterProgramCode(FilterProgram::Audio), enc, audioRegs).output, noise);
  filters::deltaForward(noise.data(), kMaxOutsideBlock, 1, enc.data());
  uint32_t deltaRegs[7] = {1};
  EXPECT_EQ(runFilterCode(vm, filterProgramCode(FilterProgram::Delta), enc, deltaRegs).output, noise);
}

TEST(FilterPrograms, X86LeavesMarkersInTheLastFourBytes) {
  std::vector<uint8_t> block = {0x90, 0x90, 0xE8, 0x01, 0x00, 0x00};
  std::vector<uint8_t> enc = block;
  // The marker at index 2 has only three bytes behind it, too few for an address, so the block
  // must stay as it is.
  filters::x86Forward(enc.data(), uint32_t(enc.size()), 0, true);
  EXPECT_EQ(enc, block);
  block = {0xE8, 0x10, 0x00, 0x00, 0x00};  // call +0x10 at offset 0 becomes absolute 0x11
  // Five bytes are the smallest block with a whole address. The amount added is 1, the position
  // just after the marker, and not 5, the end of the instruction: 0x10 + 1 = 0x11.
  filters::x86Forward(block.data(), 5, 0, false);
  EXPECT_EQ(block, (std::vector<uint8_t>{0xE8, 0x11, 0x00, 0x00, 0x00}));
}

TEST(FilterPrograms, DeltaRestoresInterleavedChannels) {
  FilterVm vm;
  for (uint32_t channels : {1u, 2u, 3u, 4u, 7u, 16u, 32u}) {
    // These sizes leave channels uneven: 31 bytes give the last of 32 channels nothing, and 1000
    // bytes over 7 channels give six of them 143 bytes and the last one 142.
    for (uint32_t size : {0u, 1u, 31u, 1000u, kMaxOutsideBlock}) {
      std::vector<uint8_t> orig = randomBytes(size, channels * 7 + size);
      std::vector<uint8_t> enc(size);
      filters::deltaForward(orig.data(), size, channels, enc.data());
      uint32_t regs[7] = {channels};
      EXPECT_EQ(runFilterCode(vm, filterProgramCode(FilterProgram::Delta), enc, regs).output, orig)
          << channels << " " << size;
    }
  }
}

TEST(FilterPrograms, RgbRestoresPixels) {
  FilterVm vm;
  struct Case {
    // Strides of 1 and 2 are shorter than a pixel, 32 and 4100 are no multiple of three, and the
    // single-row cases have no row above to predict from.
    uint32_t stride, rows;
  } cases[] = {{1, 7}, {2, 9}, {3, 1}, {6, 5}, {30, 40}, {32, 40}, {1920, 30}, {4100, 29}, {kMaxOutsideBlock, 1}};
  for (const Case& c : cases) {
    uint32_t size = c.stride * c.rows;
    // The cap can cut the last row short, so the row count is only an upper bound.
    if (size > kMaxOutsideBlock) size = kMaxOutsideBlock;
    // A smooth picture with noise, so every branch of the predictor is taken.
    std::mt19937 rng(size);
    std::vector<uint8_t> orig(size);
    for (uint32_t i = 0; i < size; i++) {
      uint32_t x = i % c.stride, y = i / c.stride;
      // The value climbs slowly along x and y, the three colours sit 40 apart, and the noise adds
      // 0 to 8.
      orig[i] = uint8_t(x / 3 + 2 * y + (i % 3) * 40 + rng() % 9);
    }
    for (uint32_t decorrelate : {0u, 1u}) {
      std::vector<uint8_t> enc(size);
      // The loop value is the one for register 1, and its sense is reversed here: 0 means the
      // transform ran with true, 1 with false.
      filters::rgbForward(orig.data(), size, c.stride, decorrelate == 0, enc.data());
      uint32_t regs[7] = {c.stride, decorrelate};
      EXPECT_EQ(runFilterCode(vm, filterProgramCode(FilterProgram::Rgb), enc, regs).output, orig) << c.stride;
    }
  }
  // Random pixels reach every predictor case as well.
  std::vector<uint8_t> noise = randomBytes(3000, 5);
  std::vector<uint8_t> enc(noise.size());
  filters::rgbForward(noise.data(), 3000, 300, true, enc.data());
  uint32_t regs[7] = {300};
  EXPECT_EQ(runFilterCode(vm, filterProgramCode(FilterProgram::Rgb), enc, regs).output, noise);
}

TEST(FilterPrograms, AudioRestoresSamplesWithEveryPredictor) {
  FilterVm vm;
  for (uint32_t channels : {1u, 2u, 6u}) {
    for (uint32_t order : {kAudioOrder1, kAudioOrder2, kAudioOrder3}) {
      uint32_t frames = 4000;
      std::vector<uint8_t> orig(frames * channels * 2);
      std::mt19937 rng(channels * 10 + order);
      for (uint32_t n = 0; n < frames; n++) {
        for (uint32_t c = 0; c < channels; c++) {
          // Loud tones that clip and wrap, plus noise.
          double v = 40000.0 * std::sin(n * 0.01 * (c + 1)) + int(rng() % 2001) - 1000;
          int32_t s = int32_t(v);
          s = s > 32767 ? 32767 : s < -32768 ? -32768 : s;
          // Samples are interleaved and stored low byte first: in stereo, frame 1 of channel 1 is
          // sample 3 and takes bytes 6 and 7.
          orig[2 * (n * channels + c)] = uint8_t(s);
          orig[2 * (n * channels + c) + 1] = uint8_t(s >> 8);
        }
      }
      std::vector<uint8_t> enc(orig.size());
      filters::audioForward(orig.data(), uint32_t(orig.size()), channels, order, enc.data());
      uint32_t regs[7] = {channels, order};
      EXPECT_EQ(runFilterCode(vm, filterProgramCode(FilterProgram::Audio), enc, regs).output, orig)
          << channels << " " << order;
    }
  }
}

TEST(FilterPrograms, AudioOrderFollowsTheSignal) {
  std::vector<uint8_t> smooth(2 * 4096), noisy(2 * 4096);
  std::mt19937 rng(1);
  int32_t walk = 0;
  for (int n = 0; n < 4096; n++) {
    // Neighbouring samples differ by up to about 160, but those differences change by only about 3
    // from one to the next, so a predictor that follows the slope gains much.
    int32_t s = int32_t(8000 * std::sin(n * 0.02));
    // Steps of -1000 to 1000 are drawn independently, so the last slope says nothing about the
    // next one and a higher order only adds noise.
    walk += int32_t(rng() % 2001) - 1000;
    walk = walk > 30000 ? 30000 : walk < -30000 ? -30000 : walk;
    smooth[2 * n] = uint8_t(s), smooth[2 * n + 1] = uint8_t(s >> 8);
    noisy[2 * n] = uint8_t(walk), noisy[2 * n + 1] = uint8_t(walk >> 8);
  }
  EXPECT_NE(filters::audioBestOrder(smooth.data(), uint32_t(smooth.size()), 1), kAudioOrder1);
  EXPECT_EQ(filters::audioBestOrder(noisy.data(), uint32_t(noisy.size()), 1), kAudioOrder1);
}

}  // namespace
