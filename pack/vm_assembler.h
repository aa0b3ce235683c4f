// A small assembler for the filter machine's own instruction set. Programs
// are written as a list of instructions with labels; finish() turns them into
// filter code: a checksum byte (XOR of all following bytes), a bit saying
// there is no static data, then each instruction in the machine's variable
// bit encoding. Jump targets are command indexes, so label positions are
// known as soon as they are bound and no relaxation pass is needed.
#pragma once
#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"

namespace vmasm {

enum Opcode : uint8_t {
  Mov = 0, Cmp, Add, Sub, Jz, Jnz, Inc, Dec, Jmp, Xor,
  And, Or, Test, Js, Jns, Jb, Jbe, Ja, Jae, Push,
  Pop, Call, Ret, Not, Shl, Shr, Sar, Neg, Pusha, Popa,
  Pushf, Popf, Movzx, Movsx, Xchg, Mul, Div, Adc, Sbb, Nop,
  kOpcodeCount
};

// Encoding facts of one opcode.
struct OpcodeInfo {
  uint8_t operands;     // 0, 1 or 2
  bool hasByteMode;     // a byte-mode bit follows the opcode
  bool relativeTarget;  // an immediate operand is a command index
};
const OpcodeInfo& opcodeInfo(uint32_t opcode);

struct Operand {
  enum Kind : uint8_t { None, Register, Immediate, Memory, Label } kind = None;
  uint8_t reg = 0;      // register, or a memory operand's base register
  bool hasBase = false; // memory: [reg + offset] instead of [offset]
  uint32_t value = 0;   // immediate, memory offset, or label id
};

inline Operand reg(int r) { return Operand{Operand::Register, uint8_t(r), false, 0}; }
inline Operand imm(uint32_t v) { return Operand{Operand::Immediate, 0, false, v}; }
// [Rr + offset]
inline Operand mem(int r, uint32_t offset = 0) { return Operand{Operand::Memory, uint8_t(r), true, offset}; }
// [address]
inline Operand memAt(uint32_t address) { return Operand{Operand::Memory, 0, false, address}; }

class Assembler {
 public:
  using LabelId = uint32_t;

  LabelId newLabel();
  // The label names the next instruction emitted.
  void bind(LabelId label);
  void emit(uint32_t opcode, bool byteMode, Operand a = Operand{}, Operand b = Operand{});
  // Jumps and calls to a label.
  void jump(uint32_t opcode, LabelId label);

  // Two-operand shorthands (word mode; the ...b forms are byte mode).
  void mov(Operand a, Operand b) { emit(Mov, false, a, b); }
  void movb(Operand a, Operand b) { emit(Mov, true, a, b); }
  void cmp(Operand a, Operand b) { emit(Cmp, false, a, b); }
  void cmpb(Operand a, Operand b) { emit(Cmp, true, a, b); }
  void add(Operand a, Operand b) { emit(Add, false, a, b); }
  void addb(Operand a, Operand b) { emit(Add, true, a, b); }
  void sub(Operand a, Operand b) { emit(Sub, false, a, b); }
  void subb(Operand a, Operand b) { emit(Sub, true, a, b); }
  void and_(Operand a, Operand b) { emit(And, false, a, b); }
  void or_(Operand a, Operand b) { emit(Or, false, a, b); }
  void xor_(Operand a, Operand b) { emit(Xor, false, a, b); }
  void shl(Operand a, Operand b) { emit(Shl, false, a, b); }
  void shr(Operand a, Operand b) { emit(Shr, false, a, b); }
  void sar(Operand a, Operand b) { emit(Sar, false, a, b); }
  void movzx(Operand a, Operand b) { emit(Movzx, false, a, b); }
  void mul(Operand a, Operand b) { emit(Mul, false, a, b); }
  void div(Operand a, Operand b) { emit(Div, false, a, b); }
  void inc(Operand a) { emit(Inc, false, a); }
  void dec(Operand a) { emit(Dec, false, a); }
  void neg(Operand a) { emit(Neg, false, a); }

  // Number of instructions so far (the final return the machine appends is
  // not counted).
  uint32_t size() const { return uint32_t(instrs_.size()); }

  // Filter code ready for a filter record. Every label must be bound.
  std::vector<uint8_t> finish() const;

 private:
  struct Instr {
    uint8_t opcode;
    bool byteMode;
    Operand a, b;
  };
  void putOperand(BitWriter& w, const Operand& op, bool byteMode, uint32_t index) const;

  std::vector<Instr> instrs_;
  std::vector<int64_t> labels_;  // bound command index, or -1
};

}  // namespace vmasm
