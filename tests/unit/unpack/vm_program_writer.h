// Test-side assembler for the filter machine: writes programs in the
// machine's own bit encoding (checksum byte, static-data flag, commands), so
// tests can run real code instruction by instruction.
#pragma once
#include <cstdint>
#include <vector>

#include "support/lz_stream_builder.h"
#include "unpack/filter_vm.h"

namespace vmw {

// One operand before encoding. `reg` counts for Reg, Mem and MemOff; `value` is the immediate, the
// offset, the address or, for Label, an index into labels_.
struct Arg {
  enum Kind { None, Reg, Imm, Mem, MemOff, MemAbs, Label } kind = None;
  uint32_t reg = 0;
  uint32_t value = 0;
};
inline Arg R(uint32_t n) { return {Arg::Reg, n, 0}; }
inline Arg I(uint32_t v) { return {Arg::Imm, 0, v}; }
inline Arg M(uint32_t reg) { return {Arg::Mem, reg, 0}; }
// An offset of 0 still uses the longer form with an offset field, unlike M(reg).
inline Arg M(uint32_t reg, uint32_t offset) { return {Arg::MemOff, reg, offset}; }
inline Arg A(uint32_t address) { return {Arg::MemAbs, 0, address}; }
inline Arg L(int label) { return {Arg::Label, 0, uint32_t(label)}; }

class Writer {
 public:
  // Returns an index whose target is -1 until bind(). Jumps may use it earlier, since code() looks
  // targets up only when writing; every label used must be bound by then.
  int label() {
    labels_.push_back(-1);
    return int(labels_.size() - 1);
  }
  void bind(int l) { labels_[size_t(l)] = int(ins_.size()); }
  int here() const { return int(ins_.size()); }

  void op(uint32_t opcode, Arg a = {}, Arg b = {}) { ins_.push_back({opcode, false, a, b}); }
  // Byte mode cuts immediates to 8 bits, so use it only with opcodes that have the mode bit in
  // kInfo.
  void opb(uint32_t opcode, Arg a = {}, Arg b = {}) { ins_.push_back({opcode, true, a, b}); }

  // Raw immediate for a jump operand, written as it stands (tests of the
  // relative encodings).
  void jumpRaw(uint32_t opcode, uint32_t immediate) { ins_.push_back({opcode, false, I(immediate), {}}); }

  std::vector<uint8_t> code(const std::vector<uint8_t>& staticData = {}) const {
    RecordWriter w;
    // Room for the checksum, which is known only once all the other bytes are written.
    w.putBits(0, 8);
    if (staticData.empty()) {
      w.putBits(0, 1);
    } else {
      w.putBits(1, 1);
      // The length is stored less one, as empty data is already expressed by the flag.
      w.number(uint32_t(staticData.size() - 1));
      for (uint8_t b : staticData) w.putBits(b, 8);
    }
    for (const Ins& in : ins_) {
      // Opcodes 0 to 7 take 4 bits with a leading 0. The others take 6 bits with a leading 1: 8
      // becomes 32 and 39 becomes 63.
      if (in.opcode < 8)
        w.putBits(in.opcode, 4);
      else
        w.putBits(in.opcode + 24, 6);
      uint8_t info = kInfo[in.opcode];
      if (info & 4) w.putBits(in.byteMode ? 1 : 0, 1);
      if ((info & 3) >= 1) arg(w, in.a, in.byteMode);
      if ((info & 3) == 2) arg(w, in.b, in.byteMode);
    }
    std::vector<uint8_t> out = w.finish();
    uint8_t sum = 0;
    for (size_t i = 1; i < out.size(); i++) sum ^= out[i];
    out[0] = sum;
    return out;
  }

 private:
  struct Ins {
    uint32_t opcode;
    bool byteMode;
    Arg a, b;
  };
  // operands | 4 when a byte-mode bit follows the opcode
  static constexpr uint8_t kInfo[40] = {6, 6, 6, 6, 1, 1, 5, 5, 1, 6, 6, 6, 6, 1, 1, 1, 1, 1, 1, 1,
                                        1, 1, 0, 5, 6, 6, 6, 5, 0, 0, 0, 0, 2, 2, 6, 6, 6, 6, 6, 0};

  // The leading bits tell the forms apart: 1 register, 00 immediate, 010 memory by register, 0110
  // with offset, 0111 absolute address.
  void arg(RecordWriter& w, const Arg& a, bool byteMode) const {
    switch (a.kind) {
      case Arg::Reg:
        w.putBits(8 | a.reg, 4);
        break;
      case Arg::Imm:
      case Arg::Label: {
        // A label is written as its instruction index plus 256, so index 3 becomes 259. jumpRaw()
        // adds nothing and can therefore write values below 256.
        uint32_t v = a.kind == Arg::Label ? uint32_t(labels_[a.value]) + 256 : a.value;
        w.putBits(0, 2);
        if (byteMode)
          w.putBits(v & 0xFF, 8);
        else
          w.number(v);
        break;
      }
      case Arg::Mem:
        w.putBits(2, 3);
        w.putBits(a.reg, 3);
        break;
      case Arg::MemOff:
        w.putBits(6, 4);
        w.putBits(a.reg, 3);
        w.number(a.value);
        break;
      case Arg::MemAbs:
        w.putBits(7, 4);
        w.number(a.value);
        break;
      case Arg::None:
        break;
    }
  }

  std::vector<Ins> ins_;
  std::vector<int> labels_;
};

}  // namespace vmw
