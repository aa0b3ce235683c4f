#include "pack/filter_programs.h"

#include "pack/vm_assembler.h"

using namespace vmasm;

namespace {

// Machine addresses the programs use. The first 64 bytes of the global area
// are the fixed globals; our records carry no user data, so the bytes after
// them are free scratch space for the run.
constexpr uint32_t kGlobals = 0x3C000;
constexpr uint32_t kBlockLength = kGlobals + 0x1C;  // also the result length
constexpr uint32_t kResultPos = kGlobals + 0x20;
constexpr uint32_t kScratch = kGlobals + 0x40;
// R7 is used as a plain register; the return the machine appends to every
// program ends the run only when R7 is back at the top of the stack.
constexpr uint32_t kStackTop = 0x40000;
constexpr uint32_t kMinusThree = 0xFFFFFFFDu;  // offset -3; addresses wrap at 0x40000

std::vector<uint8_t> buildX86() {
  constexpr uint32_t kUnroll = 8;
  Assembler a;
  auto fast = a.newLabel(), tail = a.newLabel(), found = a.newLabel(), skip = a.newLabel(), end = a.newLabel();
  a.cmp(reg(4), imm(5));
  a.jump(Jb, end);
  a.mov(reg(5), imm(0xFF));
  a.sub(reg(5), reg(0));  // marker mask: E8 only, or E8 and E9
  a.sub(reg(4), imm(4));  // markers lie before this: an address needs four bytes
  a.mov(reg(0), imm(0));
  // Eight bytes a round, two steps each: only bytes from E8 up are looked
  // at closely.
  a.bind(fast);
  a.mov(reg(2), reg(0));
  a.add(reg(2), imm(kUnroll));
  a.cmp(reg(2), reg(4));
  a.jump(Ja, tail);
  Assembler::LabelId candidate[kUnroll], resume[kUnroll];
  for (uint32_t k = 0; k < kUnroll; k++) candidate[k] = a.newLabel(), resume[k] = a.newLabel();
  for (uint32_t k = 0; k < kUnroll; k++) {
    a.cmpb(mem(0, k), imm(0xE8));
    a.jump(Jae, candidate[k]);
    a.bind(resume[k]);
  }
  a.add(reg(0), imm(kUnroll));
  a.jump(Jmp, fast);
  for (uint32_t k = 0; k < kUnroll; k++) {
    a.bind(candidate[k]);
    a.movzx(reg(1), mem(0, k));
    a.and_(reg(1), reg(5));
    a.cmp(reg(1), imm(0xE8));
    a.jump(Jnz, resume[k]);
    a.add(reg(0), imm(k + 1));
    a.jump(Jmp, found);
  }
  // The last few bytes one at a time.
  a.bind(tail);
  a.cmp(reg(0), reg(4));
  a.jump(Jae, end);
  a.movzx(reg(1), mem(0));
  a.inc(reg(0));
  a.and_(reg(1), reg(5));
  a.cmp(reg(1), imm(0xE8));
  a.jump(Jnz, tail);
  // R0 is just past a marker. Addresses whose top byte is 00 or FF were made
  // absolute modulo 2^25 by the encoder; everything else was left alone.
  a.bind(found);
  a.mov(reg(2), mem(0));
  a.add(reg(2), imm(0x1000000));
  a.cmp(reg(2), imm(0x2000000));
  a.jump(Jae, skip);
  a.mov(reg(1), reg(0));
  a.add(reg(1), reg(6));
  a.sub(reg(2), reg(1));
  a.and_(reg(2), imm(0x1FFFFFF));
  a.sub(reg(2), imm(0x1000000));
  a.mov(mem(0), reg(2));
  a.bind(skip);
  a.add(reg(0), imm(4));
  a.jump(Jmp, fast);
  a.bind(end);
  return a.finish();
}

std::vector<uint8_t> buildDelta() {
  Assembler a;
  auto chan = a.newLabel(), inner = a.newLabel(), nextChan = a.newLabel(), end = a.newLabel();
  a.mov(memAt(kResultPos), reg(4));
  a.mov(reg(6), reg(4));
  a.add(reg(6), reg(4));  // end of the output
  a.mov(reg(1), imm(0));  // source: channel after channel
  a.mov(reg(2), imm(0));  // channel
  a.bind(chan);
  a.cmp(reg(2), reg(0));
  a.jump(Jae, end);
  a.mov(reg(3), reg(4));
  a.add(reg(3), reg(2));
  a.mov(reg(5), imm(0));
  a.cmp(reg(3), reg(6));
  a.jump(Jae, nextChan);
  a.bind(inner);
  a.addb(reg(5), mem(1));
  a.movb(mem(3), reg(5));
  a.inc(reg(1));
  a.add(reg(3), reg(0));
  a.cmp(reg(3), reg(6));
  a.jump(Jb, inner);
  a.bind(nextChan);
  a.inc(reg(2));
  a.jump(Jmp, chan);
  a.bind(end);
  return a.finish();
}

std::vector<uint8_t> buildRgb() {
  constexpr uint32_t kEnd = kScratch;              // end of the output
  constexpr uint32_t kPredictFrom = kScratch + 4;  // first output address with a row above
  constexpr uint32_t kLeftFrom = kScratch + 8;     // first output address with a left neighbour
  constexpr uint32_t kDecorrelate = kScratch + 12;
  Assembler a;
  auto loop = a.newLabel(), post = a.newLabel(), dloop = a.newLabel(), end = a.newLabel();
  a.mov(memAt(kResultPos), reg(4));
  a.mov(memAt(kDecorrelate), reg(1));
  a.mov(reg(6), reg(4));
  a.add(reg(6), reg(4));
  a.mov(memAt(kEnd), reg(6));
  a.mov(reg(6), reg(4));
  a.add(reg(6), reg(0));
  a.add(reg(6), imm(3));
  a.mov(memAt(kPredictFrom), reg(6));
  a.mov(reg(6), reg(4));
  a.add(reg(6), imm(3));
  a.mov(memAt(kLeftFrom), reg(6));
  // The source holds three planes, bytes 0, 3, 6..., then 1, 4, 7..., then
  // 2, 5, 8...; R1, R6 and R7 walk them while the output is made in order,
  // so every neighbour a prediction reads is already decoded.
  a.mov(reg(1), imm(0));
  a.mov(reg(6), reg(4));
  a.add(reg(6), imm(2));
  a.div(reg(6), imm(3));
  a.mov(reg(7), reg(4));
  a.add(reg(7), imm(1));
  a.div(reg(7), imm(3));
  a.add(reg(7), reg(6));
  a.mov(reg(2), reg(4));  // output address
  a.cmp(reg(2), memAt(kEnd));
  a.jump(Jae, post);
  a.bind(loop);
  for (int plane : {1, 6, 7}) {
    auto full = a.newLabel(), aGeB = a.newLabel(), predAbc = a.newLabel(), predB = a.newLabel();
    auto store = a.newLabel();
    a.cmp(reg(2), memAt(kPredictFrom));
    a.jump(Jae, full);
    a.mov(reg(5), imm(0));
    a.cmp(reg(2), memAt(kLeftFrom));
    a.jump(Jb, store);
    a.movzx(reg(5), mem(2, kMinusThree));
    a.jump(Jmp, store);
    // Median edge predictor over left (R5), above (R4) and above-left (R3).
    a.bind(full);
    a.movzx(reg(5), mem(2, kMinusThree));
    a.mov(reg(3), reg(2));
    a.sub(reg(3), reg(0));
    a.movzx(reg(4), mem(3));
    a.movzx(reg(3), mem(3, kMinusThree));
    a.cmp(reg(5), reg(4));
    a.jump(Jae, aGeB);
    a.cmp(reg(3), reg(4));
    a.jump(Jae, store);  // left is the smaller one
    a.cmp(reg(3), reg(5));
    a.jump(Jbe, predB);
    a.jump(Jmp, predAbc);
    a.bind(aGeB);
    a.cmp(reg(3), reg(5));
    a.jump(Jae, predB);
    a.cmp(reg(3), reg(4));
    a.jump(Jbe, store);  // left is the larger one
    a.bind(predAbc);
    a.add(reg(4), reg(5));
    a.sub(reg(4), reg(3));
    a.bind(predB);
    a.mov(reg(5), reg(4));
    a.bind(store);
    a.addb(reg(5), mem(plane));
    a.movb(mem(2), reg(5));
    a.inc(reg(plane));
    a.inc(reg(2));
    a.cmp(reg(2), memAt(kEnd));
    a.jump(Jae, post);
  }
  a.jump(Jmp, loop);
  // The outer bytes of each pixel were coded as differences to the middle one.
  a.bind(post);
  a.cmp(memAt(kDecorrelate), imm(0));
  a.jump(Jnz, end);
  a.mov(reg(2), memAt(kBlockLength));
  a.mov(reg(6), memAt(kEnd));
  a.sub(reg(6), imm(2));
  a.cmp(reg(2), reg(6));
  a.jump(Jae, end);
  a.bind(dloop);
  a.movzx(reg(3), mem(2, 1));
  a.addb(mem(2), reg(3));
  a.addb(mem(2, 2), reg(3));
  a.add(reg(2), imm(3));
  a.cmp(reg(2), reg(6));
  a.jump(Jb, dloop);
  a.bind(end);
  a.mov(reg(7), imm(kStackTop));  // the closing return pops from R7
  return a.finish();
}

std::vector<uint8_t> buildAudio() {
  constexpr uint32_t kFrame = kScratch;          // bytes per sample frame
  constexpr uint32_t kSamples = kScratch + 4;    // samples per channel
  constexpr uint32_t kHalf = kScratch + 8;       // offset of the high-byte plane
  constexpr uint32_t kChannels = kScratch + 12;
  constexpr uint32_t kOrder = kScratch + 16;
  constexpr uint32_t kChannel = kScratch + 20;   // current channel
  constexpr uint32_t kLowEnd = kScratch + 24;    // end of the channel's low bytes
  Assembler a;
  auto chan = a.newLabel(), inner = a.newLabel(), order1 = a.newLabel(), order3 = a.newLabel();
  auto predicted = a.newLabel(), nextChan = a.newLabel(), end = a.newLabel();
  a.mov(memAt(kResultPos), reg(4));
  a.mov(reg(2), reg(0));
  a.add(reg(2), reg(0));
  a.mov(memAt(kFrame), reg(2));
  a.mov(reg(3), reg(4));
  a.div(reg(3), reg(2));
  a.mov(memAt(kSamples), reg(3));
  a.mul(reg(3), reg(0));
  a.mov(memAt(kHalf), reg(3));
  a.mov(memAt(kChannels), reg(0));
  a.mov(memAt(kOrder), reg(1));
  a.mov(memAt(kChannel), imm(0));
  a.bind(chan);
  a.mov(reg(5), memAt(kChannel));
  a.cmp(reg(5), memAt(kChannels));
  a.jump(Jae, end);
  a.mov(reg(0), reg(5));
  a.mul(reg(0), memAt(kSamples));  // low bytes of this channel
  a.mov(reg(1), reg(0));
  a.add(reg(1), memAt(kHalf));     // high bytes
  a.mov(reg(2), reg(5));
  a.add(reg(2), reg(5));
  a.add(reg(2), memAt(kBlockLength));  // first output sample
  a.mov(reg(6), reg(0));
  a.add(reg(6), memAt(kSamples));
  a.mov(memAt(kLowEnd), reg(6));
  a.mov(reg(3), imm(0));  // the last three samples s1, s2, s3
  a.mov(reg(4), imm(0));
  a.mov(reg(7), imm(0));
  a.cmp(reg(0), memAt(kLowEnd));
  a.jump(Jae, nextChan);
  a.bind(inner);
  // The residual is stored zigzag-coded: 2r for r >= 0, -2r-1 below.
  a.movzx(reg(5), mem(1));
  a.shl(reg(5), imm(8));
  a.movzx(reg(6), mem(0));
  a.or_(reg(5), reg(6));
  a.mov(reg(6), reg(5));
  a.and_(reg(6), imm(1));
  a.neg(reg(6));
  a.shr(reg(5), imm(1));
  a.xor_(reg(5), reg(6));
  a.cmp(memAt(kOrder), imm(kAudioOrder1));
  a.jump(Jz, order1);
  a.jump(Ja, order3);
  a.mov(reg(6), reg(3));
  a.add(reg(6), reg(3));
  a.sub(reg(6), reg(4));
  a.jump(Jmp, predicted);
  a.bind(order1);
  a.mov(reg(6), reg(3));
  a.jump(Jmp, predicted);
  a.bind(order3);
  a.mov(reg(6), reg(3));
  a.sub(reg(6), reg(4));
  a.mul(reg(6), imm(3));
  a.add(reg(6), reg(7));
  a.bind(predicted);
  a.add(reg(6), reg(5));
  a.shl(reg(6), imm(16));
  a.sar(reg(6), imm(16));  // the sample, sign-extended
  a.movb(mem(2), reg(6));
  a.mov(reg(5), reg(6));
  a.shr(reg(5), imm(8));
  a.movb(mem(2, 1), reg(5));
  a.mov(reg(7), reg(4));
  a.mov(reg(4), reg(3));
  a.mov(reg(3), reg(6));
  a.inc(reg(0));
  a.inc(reg(1));
  a.add(reg(2), memAt(kFrame));
  a.cmp(reg(0), memAt(kLowEnd));
  a.jump(Jb, inner);
  a.bind(nextChan);
  a.inc(memAt(kChannel));
  a.jump(Jmp, chan);
  a.bind(end);
  a.mov(reg(7), imm(kStackTop));  // the closing return pops from R7
  return a.finish();
}

}  // namespace

const std::vector<uint8_t>& filterProgramCode(FilterProgram program) {
  static const std::vector<uint8_t> codes[] = {buildX86(), buildDelta(), buildRgb(), buildAudio()};
  return codes[static_cast<uint32_t>(program)];
}
