#include "pack/vm_assembler.h"

#include <cassert>
#include <cstddef>

namespace vmasm {

namespace {

constexpr OpcodeInfo kInfo[kOpcodeCount] = {
    {2, true, false},   // mov
    {2, true, false},   // cmp
    {2, true, false},   // add
    {2, true, false},   // sub
    {1, false, true},   // jz
    {1, false, true},   // jnz
    {1, true, false},   // inc
    {1, true, false},   // dec
    {1, false, true},   // jmp
    {2, true, false},   // xor
    {2, true, false},   // and
    {2, true, false},   // or
    {2, true, false},   // test
    {1, false, true},   // js
    {1, false, true},   // jns
    {1, false, true},   // jb
    {1, false, true},   // jbe
    {1, false, true},   // ja
    {1, false, true},   // jae
    {1, false, false},  // push
    {1, false, false},  // pop
    {1, false, true},   // call
    {0, false, false},  // ret
    {1, true, false},   // not
    {2, true, false},   // shl
    {2, true, false},   // shr
    {2, true, false},   // sar
    {1, true, false},   // neg
    {0, false, false},  // pusha
    {0, false, false},  // popa
    {0, false, false},  // pushf
    {0, false, false},  // popf
    {2, false, false},  // movzx
    {2, false, false},  // movsx
    {2, true, false},   // xchg
    {2, true, false},   // mul
    {2, true, false},   // div
    {2, true, false},   // adc
    {2, true, false},   // sbb
    {0, false, false},  // nop
};

// The immediate that makes the machine jump from command `from` to `to`:
// short relative forms where they reach, else the absolute form (to + 256).
uint32_t jumpImmediate(uint32_t from, uint32_t to) {
  int64_t delta = int64_t(to) - int64_t(from);
  if (delta >= 0 && delta <= 7) return uint32_t(delta);
  if (delta >= -8 && delta <= -1) return uint32_t(delta + 16);
  if (delta >= 8 && delta <= 127) return uint32_t(delta + 8);
  if (delta >= -128 && delta <= -9) return uint32_t(delta + 264);
  return to + 256;
}

}  // namespace

const OpcodeInfo& opcodeInfo(uint32_t opcode) {
  assert(opcode < kOpcodeCount);
  return kInfo[opcode];
}

Assembler::LabelId Assembler::newLabel() {
  labels_.push_back(-1);
  return LabelId(labels_.size() - 1);
}

void Assembler::bind(LabelId label) {
  assert(label < labels_.size() && labels_[label] < 0);
  labels_[label] = int64_t(instrs_.size());
}

void Assembler::emit(uint32_t opcode, bool byteMode, Operand a, Operand b) {
  const OpcodeInfo& info = opcodeInfo(opcode);
  assert(!byteMode || info.hasByteMode);
  assert((info.operands >= 1) == (a.kind != Operand::None));
  assert((info.operands >= 2) == (b.kind != Operand::None));
  assert(a.kind != Operand::Label || info.relativeTarget);
  instrs_.push_back(Instr{uint8_t(opcode), byteMode && info.hasByteMode, a, b});
}

void Assembler::jump(uint32_t opcode, LabelId label) {
  emit(opcode, false, Operand{Operand::Label, 0, false, label});
}

void Assembler::putOperand(BitWriter& w, const Operand& op, bool byteMode, uint32_t index) const {
  switch (op.kind) {
    case Operand::None:
      break;
    case Operand::Register:
      w.putBits(8u | op.reg, 4);
      break;
    case Operand::Immediate:
      w.putBits(0, 2);
      if (byteMode) {
        w.putBits(op.value & 0xFF, 8);
      } else {
        w.putNumber(op.value);
      }
      break;
    case Operand::Label: {
      assert(op.value < labels_.size() && labels_[op.value] >= 0);
      w.putBits(0, 2);
      w.putNumber(jumpImmediate(index, uint32_t(labels_[op.value])));
      break;
    }
    case Operand::Memory:
      if (!op.hasBase) {
        w.putBits(7, 4);  // 0111: [offset]
        w.putNumber(op.value);
      } else if (op.value == 0) {
        w.putBits(0x10u | op.reg, 6);  // 010rrr: [Rr]
      } else {
        w.putBits(0x30u | op.reg, 7);  // 0110rrr: [Rr + offset]
        w.putNumber(op.value);
      }
      break;
  }
}

std::vector<uint8_t> Assembler::finish() const {
  BitWriter w;
  w.putByte(0);     // checksum, filled in below
  w.putBits(0, 1);  // no static data
  for (uint32_t i = 0; i < instrs_.size(); i++) {
    const Instr& in = instrs_[i];
    if (in.opcode < 8) {
      w.putBits(in.opcode, 4);
    } else {
      w.putBits(in.opcode + 24u, 6);
    }
    const OpcodeInfo& info = kInfo[in.opcode];
    if (info.hasByteMode) w.putBits(in.byteMode ? 1 : 0, 1);
    if (info.operands >= 1) putOperand(w, in.a, in.byteMode, i);
    if (info.operands >= 2) putOperand(w, in.b, in.byteMode, i);
  }
  // The machine parses instructions while unread code bytes remain, so a
  // partly used last byte would start another instruction that reads past
  // the code. Harmless fillers (nop: 6 bits, mov r0,r0: 13 bits) make the
  // code end exactly on a byte boundary.
  static constexpr uint8_t kFillers[8][2] = {{0, 0}, {1, 2}, {0, 3}, {1, 1}, {0, 2}, {1, 0}, {0, 1}, {1, 3}};
  uint32_t pad = uint32_t(8 - w.bitCount() % 8) % 8;
  if (kFillers[pad][0]) w.putBits(0x88, 13);  // mov r0, r0
  for (int i = 0; i < kFillers[pad][1]; i++) w.putBits(Nop + 24u, 6);
  assert(w.aligned());
  std::vector<uint8_t> code = w.finish();
  uint8_t sum = 0;
  for (size_t i = 1; i < code.size(); i++) sum ^= code[i];
  code[0] = sum;
  return code;
}

}  // namespace vmasm
