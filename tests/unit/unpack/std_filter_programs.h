// The standard filters written as ordinary filter code for the machine, to
// check each native routine against code run instruction by instruction.
#pragma once
#include <vector>

#include "unpack/vm_memory.h"
#include "vm_program_writer.h"

namespace stdprog {

using namespace vmw;

// Scratch words for programs short of registers (far below the stack top).
inline Arg var(int k) { return A(0x3F000 + 4 * uint32_t(k)); }

// Emits code that makes a register non-negative in place. The flags of the caller's earlier
// operations are lost, and each call takes a fresh label, so it can be used many times in one
// program.
inline void absOf(Writer& w, uint32_t reg) {
  int done = w.label();
  w.op(kOpTest, R(reg), R(reg));
  w.op(kOpJns, L(done));
  w.op(kOpNeg, R(reg));
  w.bind(done);
}

// Turns absolute targets after 0xE8 (and 0xE9 if jumpsToo) back into relative ones. R4 is the
// block length and R6 the offset of the block's first byte. A block of 0x3C000 bytes or more is
// left as it is.
inline std::vector<uint8_t> x86(bool jumpsToo) {
  Writer w;
  int done = w.label(), loop = w.label(), found = w.label(), positive = w.label(), skip = w.label();
  w.op(kOpCmp, R(4), I(0x3C000));
  w.op(kOpJae, L(done));
  w.op(kOpMov, R(0), I(0));
  w.bind(loop);
  // An opcode needs its four operand bytes inside the block, so the scan ends once R0 + 4 reaches
  // R4. This also covers blocks shorter than five bytes.
  w.op(kOpMov, R(1), R(0));
  w.op(kOpAdd, R(1), I(4));
  w.op(kOpCmp, R(1), R(4));
  w.op(kOpJae, L(done));
  w.op(kOpMovzx, R(2), M(0));
  w.op(kOpInc, R(0));
  w.op(kOpCmp, R(2), I(0xE8));
  w.op(kOpJz, L(found));
  if (jumpsToo) {
    w.op(kOpCmp, R(2), I(0xE9));
    w.op(kOpJz, L(found));
  }
  w.op(kOpJmp, L(loop));
  w.bind(found);
  // R0 is already past the opcode, so R1 is the position of the operand. With the opcode at 0x10
  // and R6 = 0, R1 is 0x11 and a stored 0x100 becomes 0xEF.
  w.op(kOpMov, R(1), R(0));
  w.op(kOpAdd, R(1), R(6));
  w.op(kOpMov, R(2), M(0));
  w.op(kOpTest, R(2), I(0x80000000));
  w.op(kOpJns, L(positive));
  // A negative value is changed only if adding the position makes it non-negative: -8 at position
  // 0x11 gives 9, so 0xFFFFF8 is stored. If the sum stays negative, the operand is kept.
  w.op(kOpMov, R(3), R(2));
  w.op(kOpAdd, R(3), R(1));
  w.op(kOpJs, L(skip));
  w.op(kOpAdd, R(2), I(0x1000000));
  w.op(kOpMov, M(0), R(2));
  w.op(kOpJmp, L(skip));
  w.bind(positive);
  w.op(kOpCmp, R(2), I(0x1000000));
  w.op(kOpJae, L(skip));
  w.op(kOpSub, R(2), R(1));
  w.op(kOpMov, M(0), R(2));
  w.bind(skip);
  // The operand is stepped over whether or not it changed, so its bytes are never taken for
  // opcodes.
  w.op(kOpAdd, R(0), I(4));
  w.op(kOpJmp, L(loop));
  w.bind(done);
  return w.code();
}

// Rebuilds R0 interleaved channels from input that holds them one after another. Each output byte
// is the channel's previous byte minus the input byte. With 5 bytes and 2 channels, the first
// three inputs go to offsets 0, 2 and 4, the last two to 1 and 3.
inline std::vector<uint8_t> delta() {
  Writer w;
  int done = w.label(), chan = w.label(), inner = w.label(), next = w.label();
  w.op(kOpMov, A(vm::kResultPosAddress), R(4));
  // The output follows the input at R4, so input and output together must stay below 0x3C000
  // bytes.
  w.op(kOpCmp, R(4), I(0x1E000));
  w.op(kOpJae, L(done));
  w.op(kOpMov, R(1), I(0));
  w.op(kOpMov, R(2), I(0));
  w.op(kOpMov, R(6), R(4));
  w.op(kOpAdd, R(6), R(4));
  w.bind(chan);
  w.op(kOpCmp, R(2), R(0));
  w.op(kOpJae, L(done));
  // Channels past the block length have no bytes, so a huge channel count ends here instead of
  // looping idly. A count of zero already ended at the test before, so the inner step is never
  // zero.
  w.op(kOpCmp, R(2), R(4));
  w.op(kOpJae, L(done));
  w.op(kOpMov, R(3), R(4));
  w.op(kOpAdd, R(3), R(2));
  w.op(kOpMov, R(5), I(0));
  w.bind(inner);
  w.op(kOpCmp, R(3), R(6));
  w.op(kOpJae, L(next));
  w.opb(kOpSub, R(5), M(1));
  w.op(kOpInc, R(1));
  w.opb(kOpMov, M(3), R(5));
  w.op(kOpAdd, R(3), R(0));
  w.op(kOpJmp, L(inner));
  w.bind(next);
  w.op(kOpInc, R(2));
  w.op(kOpJmp, L(chan));
  w.bind(done);
  return w.code();
}

// Undoes an escape coding in which 2 is the marker: 2 2 stands for a plain 2, and 2 followed by
// another byte for that byte minus 32. So 02 61 62 02 02 becomes 41 62 02.
inline std::vector<uint8_t> caseRestore() {
  Writer w;
  int done = w.label(), loop = w.label(), store = w.label(), finish = w.label();
  w.op(kOpCmp, R(4), I(0x1E000));
  w.op(kOpJae, L(done));
  w.op(kOpMov, R(0), I(0));
  w.op(kOpMov, R(1), R(4));
  w.bind(loop);
  w.op(kOpCmp, R(0), R(4));
  w.op(kOpJae, L(finish));
  w.op(kOpMovzx, R(2), M(0));
  w.op(kOpInc, R(0));
  w.op(kOpCmp, R(2), I(2));
  w.op(kOpJnz, L(store));
  w.op(kOpMovzx, R(2), M(0));
  w.op(kOpInc, R(0));
  w.op(kOpCmp, R(2), I(2));
  w.op(kOpJz, L(store));
  w.op(kOpSub, R(2), I(32));
  w.bind(store);
  w.opb(kOpMov, M(1), R(2));
  w.op(kOpInc, R(1));
  w.op(kOpJmp, L(loop));
  w.bind(finish);
  // Each escape shortens the output, so its real length must be reported along with its position.
  w.op(kOpSub, R(1), R(4));
  w.op(kOpMov, A(vm::kResultLengthAddress), R(1));
  w.op(kOpMov, A(vm::kResultPosAddress), R(4));
  w.bind(done);
  return w.code();
}

// Decodes three colour planes into interleaved pixels after the input, predicting each byte from
// its neighbours, then adds the middle byte of each pixel to the other two. R0 - 3 is the row
// stride and R1 the offset where that second pass starts.
inline std::vector<uint8_t> rgb() {
  enum { VA, VB, VPA, VPB, VPOSR };
  Writer w;
  int done = w.label(), chan = w.label(), inner = w.label(), nextc = w.label(), noPredict = w.label();
  int havePred = w.label(), notPrev = w.label(), useB = w.label(), pass2 = w.label(), p2loop = w.label();
  w.op(kOpMov, A(vm::kResultPosAddress), R(4));
  w.op(kOpCmp, R(4), I(0x1E000));
  w.op(kOpJae, L(done));
  w.op(kOpTest, R(1), R(1));
  w.op(kOpJs, L(done));
  // R1 is needed as a work register below, so the start offset is parked until the second pass.
  w.op(kOpMov, var(VPOSR), R(1));
  w.op(kOpSub, R(0), I(3));
  w.op(kOpMov, R(6), I(0));
  w.op(kOpMov, R(2), I(0));
  w.bind(chan);
  w.op(kOpCmp, R(2), I(3));
  w.op(kOpJae, L(pass2));
  w.op(kOpMov, R(5), I(0));
  w.op(kOpMov, R(3), R(2));
  w.bind(inner);
  w.op(kOpCmp, R(3), R(4));
  w.op(kOpJae, L(nextc));
  // R7 becomes the output offset of the upper-left byte; the byte above is 3 further on. A
  // negative offset means there is no such neighbour, and the previous byte of the plane, at first
  // 0, is the prediction.
  w.op(kOpMov, R(7), R(3));
  w.op(kOpSub, R(7), R(0));
  w.op(kOpSub, R(7), I(3));
  w.op(kOpJs, L(noPredict));
  w.op(kOpAdd, R(7), R(4));
  w.op(kOpMovzx, R(1), M(7));
  w.op(kOpMovzx, R(7), M(7, 3));
  w.op(kOpMov, var(VB), R(1));
  w.op(kOpMov, var(VA), R(7));
  // With the guess previous + above - upper left, the three distances to it reduce to |above -
  // upper left|, |previous - upper left| and |previous + above - 2 * upper left|. The nearest
  // neighbour wins, ties going to previous, then above. For 100, 120 and 110 the distances are 10,
  // 10 and 0, so 110 is used.
  w.op(kOpMov, R(1), R(7));
  w.op(kOpSub, R(1), var(VB));
  absOf(w, 1);
  w.op(kOpMov, var(VPA), R(1));
  w.op(kOpMov, R(1), R(5));
  w.op(kOpSub, R(1), var(VB));
  absOf(w, 1);
  w.op(kOpMov, var(VPB), R(1));
  w.op(kOpMov, R(1), R(5));
  w.op(kOpAdd, R(1), var(VA));
  w.op(kOpSub, R(1), var(VB));
  w.op(kOpSub, R(1), var(VB));
  absOf(w, 1);
  w.op(kOpMov, R(7), var(VPA));
  w.op(kOpCmp, R(7), var(VPB));
  w.op(kOpJa, L(notPrev));
  w.op(kOpCmp, R(7), R(1));
  w.op(kOpJa, L(notPrev));
  w.op(kOpMov, R(7), R(5));
  w.op(kOpJmp, L(havePred));
  w.bind(notPrev);
  w.op(kOpMov, R(7), var(VPB));
  w.op(kOpCmp, R(7), R(1));
  w.op(kOpJa, L(useB));
  w.op(kOpMov, R(7), var(VA));
  w.op(kOpJmp, L(havePred));
  w.bind(useB);
  w.op(kOpMov, R(7), var(VB));
  w.op(kOpJmp, L(havePred));
  w.bind(noPredict);
  w.op(kOpMov, R(7), R(5));
  w.bind(havePred);
  w.opb(kOpSub, R(7), M(6));
  w.op(kOpInc, R(6));
  // R5 must stay in 0..255, since the next distances are computed from it in full words.
  w.op(kOpAnd, R(7), I(0xFF));
  w.op(kOpMov, R(5), R(7));
  w.op(kOpMov, R(1), R(4));
  w.op(kOpAdd, R(1), R(3));
  w.opb(kOpMov, M(1), R(5));
  w.op(kOpAdd, R(3), I(3));
  w.op(kOpJmp, L(inner));
  w.bind(nextc);
  w.op(kOpInc, R(2));
  w.op(kOpJmp, L(chan));
  w.bind(pass2);
  w.op(kOpMov, R(3), var(VPOSR));
  w.op(kOpMov, R(2), R(4));
  w.op(kOpSub, R(2), I(2));
  w.bind(p2loop);
  // The difference is tested by sign because R4 - 2 is negative for a block under two bytes. The
  // bound keeps all three bytes of a pixel inside the output.
  w.op(kOpMov, R(7), R(3));
  w.op(kOpSub, R(7), R(2));
  w.op(kOpJns, L(done));
  w.op(kOpMov, R(1), R(4));
  w.op(kOpAdd, R(1), R(3));
  w.op(kOpMovzx, R(7), M(1, 1));
  w.opb(kOpAdd, M(1), R(7));
  w.opb(kOpAdd, M(1, 2), R(7));
  w.op(kOpAdd, R(3), I(3));
  w.op(kOpJmp, L(p2loop));
  w.bind(done);
  return w.code();
}

// Decodes R0 interleaved channels with an adaptive predictor: the last output byte plus three
// weighted differences. Input is one channel after another, and each channel starts from cleared
// state.
inline std::vector<uint8_t> audio() {
  // The order matters: the loops below address VD1, VK1 and VE0 by index and clear everything from
  // VPB on. VCH stands before that range so that the channel count survives.
  enum { VCH, VPB, VPD, VD1, VD2, VD3, VK1, VK2, VK3, VN, VE0 };  // VE0..VE0+6
  Writer w;
  int done = w.label(), chan = w.label(), inner = w.label(), nextc = w.label(), skipAdapt = w.label();
  w.op(kOpMov, A(vm::kResultPosAddress), R(4));
  w.op(kOpCmp, R(4), I(0x1E000));
  w.op(kOpJae, L(done));
  w.op(kOpMov, var(VCH), R(0));
  w.op(kOpMov, R(6), I(0));
  w.op(kOpMov, R(2), I(0));
  w.bind(chan);
  w.op(kOpCmp, R(2), var(VCH));
  w.op(kOpJae, L(done));
  w.op(kOpCmp, R(2), R(4));
  w.op(kOpJae, L(done));
  for (int v = VPB; v <= VE0 + 6; v++) w.op(kOpMov, var(v), I(0));
  w.op(kOpMov, R(3), R(2));
  w.bind(inner);
  w.op(kOpCmp, R(3), R(4));
  w.op(kOpJae, L(nextc));
  // The history is shifted oldest first: VD3 takes the old VD2, and VD2 needs the old VD1 before
  // it is overwritten.
  w.op(kOpMov, R(0), var(VD2));
  w.op(kOpMov, var(VD3), R(0));
  w.op(kOpMov, R(0), var(VPD));
  w.op(kOpSub, R(0), var(VD1));
  w.op(kOpMov, var(VD2), R(0));
  w.op(kOpMov, R(0), var(VPD));
  w.op(kOpMov, var(VD1), R(0));
  w.op(kOpMov, R(1), var(VPB));
  w.op(kOpShl, R(1), I(3));
  for (int k = 0; k < 3; k++) {
    w.op(kOpMov, R(0), var(VK1 + k));
    w.op(kOpMul, R(0), var(VD1 + k));
    w.op(kOpAdd, R(1), R(0));
  }
  // A logical shift is enough even for a negative sum, since only bits 3 to 10 are kept.
  w.op(kOpShr, R(1), I(3));
  w.op(kOpAnd, R(1), I(0xFF));
  w.op(kOpMovzx, R(0), M(6));
  w.op(kOpInc, R(6));
  w.op(kOpSub, R(1), R(0));
  w.op(kOpAnd, R(1), I(0xFF));
  w.op(kOpMov, R(5), R(4));
  w.op(kOpAdd, R(5), R(3));
  w.opb(kOpMov, M(5), R(1));
  w.op(kOpMov, R(5), R(1));
  w.op(kOpSub, R(5), var(VPB));
  w.op(kOpMovsx, R(5), R(5));
  w.op(kOpMov, var(VPD), R(5));
  w.op(kOpMov, var(VPB), R(1));
  // The input byte, signed and scaled by 8 like the prediction sum, is the error. VE0 totals its
  // size as it is; each later pair totals it with one difference subtracted and added, to show
  // which weight change would have helped.
  w.op(kOpMovsx, R(0), R(0));
  w.op(kOpShl, R(0), I(3));
  w.op(kOpMov, R(5), R(0));
  absOf(w, 5);
  w.op(kOpAdd, var(VE0), R(5));
  for (int k = 0; k < 3; k++) {
    w.op(kOpMov, R(5), R(0));
    w.op(kOpSub, R(5), var(VD1 + k));
    absOf(w, 5);
    w.op(kOpAdd, var(VE0 + 1 + 2 * k), R(5));
    w.op(kOpMov, R(5), R(0));
    w.op(kOpAdd, R(5), var(VD1 + k));
    absOf(w, 5);
    w.op(kOpAdd, var(VE0 + 2 + 2 * k), R(5));
  }
  // Weights adapt on the channel's first sample and every 32 after it. The smallest total wins, a
  // tie keeping the earlier one, so on the first sample, with all differences zero, nothing
  // changes.
  w.op(kOpMov, R(5), var(VN));
  w.op(kOpAnd, R(5), I(31));
  w.op(kOpJnz, L(skipAdapt));
  w.op(kOpMov, R(1), var(VE0));
  w.op(kOpMov, R(5), I(0));
  for (int j = 1; j < 7; j++) {
    int keep = w.label();
    w.op(kOpCmp, var(VE0 + j), R(1));
    w.op(kOpJae, L(keep));
    w.op(kOpMov, R(1), var(VE0 + j));
    w.op(kOpMov, R(5), I(uint32_t(j)));
    w.bind(keep);
  }
  for (int j = 0; j < 7; j++) w.op(kOpMov, var(VE0 + j), I(0));
  // R5 names the winner: 0 leaves the weights alone, 1 and 2 lower and raise the first, 3 and 4
  // the second, 5 and 6 the third. The tests keep weights within -17..16.
  for (int j = 1; j < 7; j++) {
    int next = w.label();
    int k = VK1 + (j - 1) / 2;
    w.op(kOpCmp, R(5), I(uint32_t(j)));
    w.op(kOpJnz, L(next));
    w.op(kOpMov, R(1), var(k));
    if (j % 2 == 1) {  // decrease while >= -16
      w.op(kOpAdd, R(1), I(16));
      w.op(kOpJs, L(next));
      w.op(kOpDec, var(k));
    } else {  // increase while < 16
      w.op(kOpSub, R(1), I(16));
      w.op(kOpJns, L(next));
      w.op(kOpInc, var(k));
    }
    w.bind(next);
  }
  w.bind(skipAdapt);
  w.op(kOpInc, var(VN));
  w.op(kOpAdd, R(3), var(VCH));
  w.op(kOpJmp, L(inner));
  w.bind(nextc);
  w.op(kOpInc, R(2));
  w.op(kOpJmp, L(chan));
  w.bind(done);
  return w.code();
}

// The slot table travels as static data, which the machine places right
// after the 64 fixed global bytes.
inline std::vector<uint8_t> itanium() {
  Writer w;
  int done = w.label(), loop = w.label(), next = w.label();
  w.op(kOpCmp, R(4), I(0x3C000));
  w.op(kOpJae, L(done));
  w.op(kOpMov, R(0), I(0));
  // R5 counts 16-byte bundles from the block's offset in R6 and goes up by one per bundle, changed
  // or not.
  w.op(kOpMov, R(5), R(6));
  w.op(kOpShr, R(5), I(4));
  w.bind(loop);
  w.op(kOpMov, R(1), R(0));
  w.op(kOpAdd, R(1), I(21));
  w.op(kOpCmp, R(1), R(4));
  w.op(kOpJae, L(done));
  w.op(kOpMovzx, R(2), M(0));
  w.op(kOpAnd, R(2), I(0x1F));
  w.op(kOpCmp, R(2), I(16));
  w.op(kOpJb, L(next));
  // The low five bits, here 16 to 31, pick a table byte whose bit i tells whether slot i is to be
  // examined.
  w.op(kOpMovzx, R(2), M(2, vm::kGlobalAddress + 64 - 16));
  for (uint32_t i = 0; i < 3; i++) {
    int skip = w.label();
    // Slots are 41 bits wide after a 5-bit head. For i = 1, s is 46, so the 4-bit test field
    // starts at bit 83 (byte 10, bit 3) and the 20-bit value at bit 59 (byte 7, bit 3).
    uint32_t s = 41 * i + 5;
    uint32_t op = s + 37, val = s + 13;
    w.op(kOpTest, R(2), I(1u << i));
    w.op(kOpJz, L(skip));
    w.op(kOpMov, R(3), M(0, op / 8));
    w.op(kOpShr, R(3), I(op % 8));
    w.op(kOpAnd, R(3), I(15));
    w.op(kOpCmp, R(3), I(5));
    w.op(kOpJnz, L(skip));
    w.op(kOpMov, R(3), M(0, val / 8));
    w.op(kOpShr, R(3), I(val % 8));
    w.op(kOpSub, R(3), R(5));
    // Cuts off the neighbouring bits above the field and any borrow from the subtraction, so the
    // merge below changes only these 20 bits.
    w.op(kOpAnd, R(3), I(0xFFFFF));
    w.op(kOpShl, R(3), I(val % 8));
    w.op(kOpMov, R(1), M(0, val / 8));
    w.op(kOpAnd, R(1), I(~(0xFFFFFu << (val % 8))));
    w.op(kOpOr, R(1), R(3));
    w.op(kOpMov, M(0, val / 8), R(1));
    w.bind(skip);
  }
  w.bind(next);
  w.op(kOpAdd, R(0), I(16));
  w.op(kOpInc, R(5));
  w.op(kOpJmp, L(loop));
  w.bind(done);
  return w.code({4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0});
}

}  // namespace stdprog
