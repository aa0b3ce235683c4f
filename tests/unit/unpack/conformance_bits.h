// Hand encoder for the conformance tests of the filter records, the filter
// machine and the standard filters. It is written from the format's own
// description of the bit fields, apart from the encoder under pack/ and the
// other test writers, so that a misreading shared by a writer and the decoder
// does not hide itself. Every number form can be chosen explicitly.
#pragma once
#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"

namespace conf {

using Bytes = std::vector<uint8_t>;

// The five forms of a variable-length number.
enum class Form { Shortest, Nibble, Byte, NegativeByte, Half, Word };

inline void putNumber(BitWriter& w, uint32_t v, Form f = Form::Shortest) {
  if (f == Form::Shortest)
    f = v < 16 ? Form::Nibble : v < 256 ? Form::Byte : v >= 0xFFFFFF00u ? Form::NegativeByte : v < 0x10000 ? Form::Half : Form::Word;
  switch (f) {
    case Form::Nibble:  // 00 vvvv
      w.putBits(0, 2);
      w.putBits(v, 4);
      break;
    case Form::Byte:  // 01 vvvvvvvv, the first four of them not all zero
      w.putBits(1, 2);
      w.putBits(v, 8);
      break;
    case Form::NegativeByte:  // 01 0000 vvvvvvvv: 0xFFFFFF00 | v
      w.putBits(1, 2);
      w.putBits(0, 4);
      w.putBits(v & 0xFF, 8);
      break;
    case Form::Half:  // 10 + 16 bits
      w.putBits(2, 2);
      w.putBits(v & 0xFFFF, 16);
      break;
    case Form::Word:  // 11 + high half + low half
    case Form::Shortest:
      w.putBits(3, 2);
      w.putBits(v >> 16, 16);
      w.putBits(v & 0xFFFF, 16);
      break;
  }
}

// One operand of a machine instruction.
struct Opd {
  enum Kind { None, Reg, Imm, Mem, MemOff, MemAbs } kind = None;
  uint32_t reg = 0;
  uint32_t value = 0;
  Form form = Form::Shortest;
};
inline Opd reg(uint32_t r) { return {Opd::Reg, r, 0, Form::Shortest}; }
inline Opd imm(uint32_t v, Form f = Form::Shortest) { return {Opd::Imm, 0, v, f}; }
inline Opd mem(uint32_t r) { return {Opd::Mem, r, 0, Form::Shortest}; }
inline Opd mem(uint32_t r, uint32_t offset) { return {Opd::MemOff, r, offset, Form::Shortest}; }
inline Opd at(uint32_t address, Form f = Form::Shortest) { return {Opd::MemAbs, 0, address, f}; }

// Opcodes of the machine, in their coded numbering.
enum Op : uint32_t {
  Mov = 0, Cmp, Add, Sub, Jz, Jnz, Inc, Dec, Jmp, Xor, And, Or, Test, Js, Jns, Jb, Jbe, Ja, Jae, Push,
  Pop, Call, Ret, Not, Shl, Shr, Sar, Neg, Pusha, Popa, Pushf, Popf, Movzx, Movsx, Xchg, Mul, Div, Adc, Sbb, Nop,
};

inline int operandCount(uint32_t op) {
  switch (op) {
    case Ret: case Pusha: case Popa: case Pushf: case Popf: case Nop:
      return 0;
    case Jz: case Jnz: case Inc: case Dec: case Jmp: case Js: case Jns: case Jb: case Jbe: case Ja: case Jae:
    case Push: case Pop: case Call: case Not: case Neg:
      return 1;
    default:
      return 2;
  }
}

inline bool hasByteModeBit(uint32_t op) {
  switch (op) {
    case Mov: case Cmp: case Add: case Sub: case Inc: case Dec: case Xor: case And: case Or: case Test:
    case Not: case Shl: case Shr: case Sar: case Neg: case Xchg: case Mul: case Div: case Adc: case Sbb:
      return true;
    default:
      return false;
  }
}

// Assembles filter code: the checksum byte, the static-data flag (and data),
// then the instructions.
class Asm {
 public:
  Asm& op(uint32_t opcode, Opd a = {}, Opd b = {}) { return add(opcode, false, a, b); }
  Asm& opb(uint32_t opcode, Opd a = {}, Opd b = {}) { return add(opcode, true, a, b); }
  int size() const { return int(ins_.size()); }

  Bytes code(const Bytes& staticData = {}, bool badChecksum = false) const {
    BitWriter w;
    w.putBits(0, 8);
    w.putBits(staticData.empty() ? 0 : 1, 1);
    if (!staticData.empty()) {
      putNumber(w, uint32_t(staticData.size() - 1));
      for (uint8_t b : staticData) w.putBits(b, 8);
    }
    for (const In& in : ins_) {
      if (in.opcode < 8)
        w.putBits(in.opcode, 4);  // leading 0, then three bits
      else
        w.putBits(in.opcode + 24, 6);  // leading 1, five bits holding opcode + 24
      if (hasByteModeBit(in.opcode)) w.putBits(in.byteMode ? 1 : 0, 1);
      int n = operandCount(in.opcode);
      if (n >= 1) operand(w, in.a, in.byteMode);
      if (n == 2) operand(w, in.b, in.byteMode);
    }
    Bytes out = w.finish();
    uint8_t sum = 0;
    for (size_t i = 1; i < out.size(); i++) sum ^= out[i];
    out[0] = uint8_t(sum ^ (badChecksum ? 1 : 0));
    return out;
  }

 private:
  struct In {
    uint32_t opcode;
    bool byteMode;
    Opd a, b;
  };
  Asm& add(uint32_t opcode, bool byteMode, Opd a, Opd b) {
    ins_.push_back({opcode, byteMode, a, b});
    return *this;
  }
  static void operand(BitWriter& w, const Opd& o, bool byteMode) {
    switch (o.kind) {
      case Opd::Reg:  // 1 rrr
        w.putBits(1, 1);
        w.putBits(o.reg, 3);
        break;
      case Opd::Imm:  // 00, then 8 bits in byte mode, else a number
        w.putBits(0, 2);
        if (byteMode)
          w.putBits(o.value, 8);
        else
          putNumber(w, o.value, o.form);
        break;
      case Opd::Mem:  // 01 0 rrr
        w.putBits(2, 3);
        w.putBits(o.reg, 3);
        break;
      case Opd::MemOff:  // 01 1 0 rrr offset
        w.putBits(6, 4);
        w.putBits(o.reg, 3);
        putNumber(w, o.value, o.form);
        break;
      case Opd::MemAbs:  // 01 1 1 offset
        w.putBits(7, 4);
        putNumber(w, o.value, o.form);
        break;
      case Opd::None:
        break;
    }
  }
  std::vector<In> ins_;
};

// A filter record's fields, laid out in their order in the record.
struct Rec {
  uint32_t flags = 0;          // 0x80 number, 0x40 +258, 0x20 length, 0x10 registers, 0x08 user data
  uint32_t number = 0;         // with 0x80
  uint32_t start = 0;
  uint32_t length = 0;         // with 0x20
  uint32_t regMask = 0;        // with 0x10: bit i for register i
  std::vector<uint32_t> regs;  // with 0x10, in register order
  Bytes code;                  // only for a record that defines a new filter
  Bytes user;                  // with 0x08
  Form form = Form::Shortest;  // form of every number
  Bytes bytes() const {
    BitWriter w;
    if (flags & 0x80) putNumber(w, number, form);
    putNumber(w, start, form);
    if (flags & 0x20) putNumber(w, length, form);
    if (flags & 0x10) {
      w.putBits(regMask, 7);  // bit 6 first
      for (uint32_t r : regs) putNumber(w, r, form);
    }
    if (!code.empty()) {
      putNumber(w, uint32_t(code.size()), form);
      for (uint8_t b : code) w.putBits(b, 8);
    }
    if (flags & 0x08) {
      putNumber(w, uint32_t(user.size()), form);
      for (uint8_t b : user) w.putBits(b, 8);
    }
    return w.finish();
  }
};

}  // namespace conf
