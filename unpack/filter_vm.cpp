/*
 * Turns the bit-packed code of a filter into a list of commands and runs that list over one flat
 * block of memory. A program goes through prepare once; each later run needs ensureMemory, the
 * block placed by setMemory and stepBudget set before execute. Parameters travel through the
 * global area of that same memory, and the position and size of the result are read back from it
 * afterwards. Parsed register operands point straight into this machine's regs, so a program can
 * only run on the machine that prepared it. A run goes to a native routine or to the interpreter,
 * and lastSteps then tells the caller what the interpreter spent.
 */
#include "unpack/filter_vm.h"

#include <cstring>

#include "unpack/own_filters.h"
#include "unpack/std_filters.h"
#include "unpack/vm_memory.h"

using vm::load32;
using vm::store32;

namespace {

// The low two bits hold the operand count, which prepare takes out with info & 3, so the flags
// start at 4. An entry of 2 | 4 = 6 means two operands and a byte-mode bit.
enum : uint8_t { kTwoOperands = 2, kOneOperand = 1, kByteModeBit = 4, kRelativeTarget = 8 };

// Per opcode: number of operands, whether a byte-mode bit follows the opcode,
// whether an immediate operand is a command index relative to the command.
constexpr uint8_t kOpInfo[40] = {
    2 | kByteModeBit, 2 | kByteModeBit, 2 | kByteModeBit, 2 | kByteModeBit,  // mov cmp add sub
    1 | kRelativeTarget, 1 | kRelativeTarget,                                // jz jnz
    1 | kByteModeBit, 1 | kByteModeBit,                                      // inc dec
    1 | kRelativeTarget,                                                     // jmp
    2 | kByteModeBit, 2 | kByteModeBit, 2 | kByteModeBit, 2 | kByteModeBit,  // xor and or test
    1 | kRelativeTarget, 1 | kRelativeTarget, 1 | kRelativeTarget,           // js jns jb
    1 | kRelativeTarget, 1 | kRelativeTarget, 1 | kRelativeTarget,           // jbe ja jae
    1, 1,                                                                    // push pop
    1 | kRelativeTarget,                                                     // call
    0,                                                                       // ret
    1 | kByteModeBit,                                                        // not
    2 | kByteModeBit, 2 | kByteModeBit, 2 | kByteModeBit,                    // shl shr sar
    1 | kByteModeBit,                                                        // neg
    0, 0, 0, 0,                                                              // pusha popa pushf popf
    2, 2,                                                                    // movzx movsx
    2 | kByteModeBit, 2 | kByteModeBit, 2 | kByteModeBit,                    // xchg mul div
    2 | kByteModeBit, 2 | kByteModeBit,                                      // adc sbb
    0,                                                                       // nop
};

// Carry is left clear here; handlers that produce one OR it in. The sign flag is the same bit in
// the flags word as in the result, so masking is enough.
inline uint32_t signFlags(uint32_t r) { return r == 0 ? FilterVm::kFlagZero : (r & FilterVm::kFlagSign); }

}  // namespace

void FilterVm::ensureMemory() {
  // Allocated on the first call only; later calls keep the block and its contents. The spare bytes
  // follow the addressable kMemorySize, for 32-bit accesses that start at its very end.
  if (!memory_.data()) memory_.allocate(vm::kMemorySize + vm::kMemorySpare);
}

void FilterVm::setMemory(uint32_t address, const uint8_t* data, uint32_t n) {
  if (address >= vm::kMemorySize) return;
  uint8_t* dst = memory_.data() + address;
  // A chained filter is handed the previous result, which already lies in this memory. When it
  // starts at the target address there is nothing to move.
  if (dst == data) return;
  // Comparing n with the room left, not address + n with the size, keeps a huge n from wrapping
  // around the check.
  uint32_t room = vm::kMemorySize - address;
  if (n > room) n = room;
  // The source may be an earlier result inside this memory that overlaps the target, so memcpy
  // would not do.
  if (n) std::memmove(dst, data, n);
}

// Continues at the cursor prepare left behind the opcode and byte-mode bit. The leading bits
// choose the form: 1rrr is a register, 00 an immediate, 010rrr memory at a register, 0110rrr
// memory at a register plus a number, 0111 memory at a number alone. A peek of 0xB000 starts with
// 1011 and so names register 3 in 4 bits.
void FilterVm::readOperand(VmOperand& op, bool byteMode) {
  BitReader& r = codeReader_;
  uint32_t v = r.peek16();
  if (v & 0x8000) {
    op.kind = VmOperandKind::Register;
    op.value = (v >> 12) & 7;
    op.target = &regs[op.value];
    r.skip(4);
  } else if ((v & 0xC000) == 0) {
    op.kind = VmOperandKind::Immediate;
    if (byteMode) {
      // Two prefix bits and eight value bits are used, so the value sits in bits 13 to 6 of the
      // peek and 10 bits are skipped.
      op.value = (v >> 6) & 0xFF;
      r.skip(10);
    } else {
      r.skip(2);
      op.value = r.readNumber();
    }
  } else {
    op.kind = VmOperandKind::Memory;
    if ((v & 0x2000) == 0) {
      op.value = (v >> 10) & 7;
      op.target = &regs[op.value];
      op.offset = 0;
      r.skip(6);
    } else if ((v & 0x1000) == 0) {
      op.value = (v >> 9) & 7;
      op.target = &regs[op.value];
      r.skip(7);
      op.offset = r.readNumber();
    } else {
      // No target is set here. prepare later aims it at this value, so the zero serves as the base
      // to which the offset is added.
      op.value = 0;
      r.skip(4);
      op.offset = r.readNumber();
    }
  }
}

namespace {

// The filter stack keeps the definition even when its record is refused. Emptied like this, it has
// no commands, and execute runs nothing for a later record that names it.
bool refuseProgram(VmProgram& program) {
  program.commands.reset();
  program.staticData.reset();
  program.commandCount = 0;
  return false;
}

}  // namespace

bool FilterVm::prepare(const uint8_t* code, uint32_t size, VmProgram& program, uint32_t maxCommands) {
  BitReader& r = codeReader_;
  r.loadBytes(code, int(size > uint32_t(BitReader::kBufferSize) ? BitReader::kBufferSize : size));
  program.commands.clear();
  program.staticData.clear();
  program.commandCount = 0;

  // The first byte must equal the XOR of all the others: 03 01 02 passes, as 1 ^ 2 = 3. On a
  // mismatch, or with empty code, the program becomes just the closing return and prepare goes on
  // to succeed.
  uint8_t sum = 0;
  for (uint32_t i = 1; i < size; i++) sum ^= code[i];
  r.skip(8);
  if (size > 0 && sum == code[0]) {
    StdFilterKind kind = recognizeStandardFilter(code, size);
    OwnFilterKind own = kind == StdFilterKind::None ? recognizeOwnFilter(code, size) : OwnFilterKind::None;
    // Code longer than the reader keeps is still parsed up to its declared
    // size; the reader yields zeros past the loaded bytes.
    int32_t end = int32_t(size);
    // A recognized standard program shrinks to one command that carries its kind. With end at 0
    // neither loop below runs, because the cursor is already past the check byte.
    if (kind != StdFilterKind::None) {
      VmCommand c{};
      c.opcode = kOpStdFilter;
      c.operand1.value = uint32_t(kind);
      program.commands.push(c);
      end = 0;
    }
    if (r.readBits(1)) {
      // The stored number is one less than the count, so 0 means one byte. A count larger than the
      // code stops at its end.
      uint32_t n = r.readNumber() + 1;
      for (uint32_t i = 0; i < n && r.bytePos < end; i++) program.staticData.push(uint8_t(r.readBits(8)));
    }
    // The test looks at whole bytes, so a command may start on leftover bits of the last one and
    // finish on what follows. Every pass uses at least 4 bits, so the loop ends.
    while (r.bytePos < end) {
      // This command and the closing return must fit.
      if (program.commands.size() + 2 > maxCommands) return refuseProgram(program);
      VmCommand c{};
      uint32_t v = r.peek16();
      if (v & 0x8000) {
        // A leading 0 gives a 4-bit opcode from 0 to 7. A leading 1 gives a 6-bit one: 32 to 63
        // less 24 is 8 to 39. The 40 entries of kOpInfo thus cover every value, and code can't
        // spell kOpStdFilter, which is 40.
        c.opcode = (v >> 10) - 24;
        r.skip(6);
      } else {
        c.opcode = v >> 12;
        r.skip(4);
      }
      uint8_t info = kOpInfo[c.opcode];
      c.byteMode = (info & kByteModeBit) ? r.readBits(1) != 0 : false;
      uint32_t operands = info & 3;
      if (operands >= 1) readOperand(c.operand1, c.byteMode);
      if (operands == 2) readOperand(c.operand2, c.byteMode);
      if ((info & kRelativeTarget) && c.operand1.kind == VmOperandKind::Immediate) {
        int32_t t = int32_t(c.operand1.value);
        // Values from 256 up are absolute command indexes, so 260 is command 4. Smaller ones are
        // distances from this command: 0..7 stay, 8..15 become -8..-1, 16..135 become 8..127 and
        // 136..255 become -128..-9. At command 20 a value of 10 gives -6 and thus command 14. An
        // index below zero turns into a huge unsigned one, which ends the run when the jump is
        // taken.
        if (t >= 256) {
          t -= 256;
        } else {
          if (t >= 136)
            t -= 264;
          else if (t >= 16)
            t -= 8;
          else if (t >= 8)
            t -= 16;
          t += int32_t(program.commands.size());
        }
        c.operand1.value = uint32_t(t);
      }
      program.commands.push(c);
    }
    // Parsed in full all the same: the machine interprets the program
    // whenever the native routine declines a run.
    if (own != OwnFilterKind::None && !program.commands.empty()) program.commands[0].ownKind = uint8_t(own);
  }
  if (program.commands.size() + 1 > maxCommands) return refuseProgram(program);
  VmCommand ret{};
  ret.opcode = kOpRet;
  program.commands.push(ret);
  program.commandCount = program.commands.size();
  // The list no longer moves, so operands can now refer to their own fields.
  for (uint32_t i = 0; i < program.commands.size(); i++) {
    VmCommand& c = program.commands[i];
    setOpcode(c, c.opcode);
    // An immediate is then read through its target just as a register is. Unused operands need a
    // target too, since the dispatch forms both cells for every command.
    if (!c.operand1.target) c.operand1.target = &c.operand1.value;
    if (!c.operand2.target) c.operand2.target = &c.operand2.value;
  }
  return true;
}

void FilterVm::execute(VmProgram& program) {
  uint8_t* mem = memory_.data();
  std::memcpy(regs, program.initRegs, sizeof(program.initRegs));
  uint32_t globalBytes = program.globals.size();
  // Static data follows directly behind the globals and gets only what they leave of the area.
  // Capping globalBytes first keeps the subtraction below from wrapping.
  if (globalBytes > vm::kGlobalAreaSize) globalBytes = vm::kGlobalAreaSize;
  if (globalBytes) std::memcpy(mem + vm::kGlobalAddress, program.globals.data(), globalBytes);
  const PodArray<uint8_t>& statics = program.sharedStatic ? *program.sharedStatic : program.staticData;
  uint32_t staticBytes = statics.size();
  if (staticBytes > vm::kGlobalAreaSize - globalBytes) staticBytes = vm::kGlobalAreaSize - globalBytes;
  if (staticBytes) std::memcpy(mem + vm::kGlobalAddress + globalBytes, statics.data(), staticBytes);
  // Register 7 is the stack pointer and is not among the initial registers. Starting at
  // kMemorySize marks the stack as empty, which is how a return recognizes the end of the program.
  regs[7] = vm::kMemorySize;
  flags = 0;

  // Native runs and empty programs never reach run(), so this zero is what they are charged.
  lastSteps = 0;
  PodArray<VmCommand>* list = program.sharedCommands ? program.sharedCommands : &program.commands;
  uint32_t count = program.commandCount < list->size() ? program.commandCount : list->size();
  // A definition whose code never arrived has no commands and is not run:
  // the fixed globals then describe the unfiltered block as the result.
  if (count > 0) {
    VmCommand& first = (*list)[0];
    // A failed run turned the first command into a return; from then on the
    // program ends at once, natively or not.
    bool native = first.ownKind != 0 && first.opcode != kOpRet && count == list->size() &&
                  runOwnFilter(OwnFilterKind(first.ownKind), mem, regs);
    // run() fails only when the step budget is used up. A shared list belongs to the definition,
    // so this change also ends its later runs at once.
    if (!native && !run(list->data(), count)) setOpcode(first, kOpRet);
  }

  uint32_t pos = load32(mem + vm::kResultPosAddress) & vm::kAddressMask;
  uint32_t length = load32(mem + vm::kResultLengthAddress) & vm::kAddressMask;
  // Both values are masked first, so the sum can't wrap. A result that reaches kMemorySize, even
  // exactly, is replaced by an empty one.
  if (pos + length >= vm::kMemorySize) pos = length = 0;
  // The result stays in the machine's memory, so the caller must use it before the next setMemory
  // or run overwrites it.
  program.outputData = mem + pos;
  program.outputSize = length;

  program.globals.clear();
  // The program itself says how many bytes behind the fixed globals should survive. The array ends
  // up either empty or longer than kFixedGlobals, and runEntry decides by that size whether the
  // definition keeps data.
  uint32_t keep = load32(mem + vm::kKeepGlobalsAddress);
  if (keep > vm::kMaxUserGlobals) keep = vm::kMaxUserGlobals;
  if (keep > 0) program.globals.assign(mem + vm::kGlobalAddress, vm::kFixedGlobals + keep);
}

namespace {

template <bool kByte>
inline uint32_t readCell(const uint8_t* p) {
  // A byte is widened with zeros, so the handlers can calculate in 32 bits for both widths.
  if constexpr (kByte)
    return *p;
  else
    return load32(p);
}

template <bool kByte>
inline void writeCell(uint8_t* p, uint32_t v) {
  // A byte write leaves the other three bytes of the register or memory word as they were.
  if constexpr (kByte)
    *p = uint8_t(v);
  else
    store32(p, v);
}

}  // namespace

// Threaded dispatch: every handler jumps straight to the next command's
// handler (one indirect branch per handler predicts far better than one
// shared switch). Handlers exist per opcode and operand width.
bool FilterVm::run(VmCommand* commands, uint32_t count) {
  uint8_t* const mem = memory_.data();
  const int32_t granted = stepBudget;
  // Signed, because only transfers check it: a straight stretch of commands may take it below
  // zero. Such a stretch only moves forward and so is bounded by the length of the program.
  int32_t budget = granted;
  VmCommand* c = commands;
  VmCommand* const end = commands + count;
  uint8_t* pa = nullptr;
  uint8_t* pb = nullptr;
  // A local, not the member: stores through operand cells (which may point
  // at the registers) would otherwise force a reload after every write.
  uint32_t flags = this->flags;

  // Written to select rather than branch: every target is a valid cell, so
  // the memory address can be formed whatever the operand's kind.
  auto cellOf = [mem](const VmOperand& op) -> uint8_t* {
    // The mask wraps every address into the machine's memory, whatever the register and offset add
    // up to.
    uint8_t* m = mem + ((*op.target + op.offset) & vm::kAddressMask);
    uint8_t* direct = reinterpret_cast<uint8_t*>(op.target);
    return op.kind == VmOperandKind::Memory ? m : direct;
  };
  auto stackCell = [mem](uint32_t address) { return mem + (address & vm::kAddressMask); };

// Opcodes without a byte form fill both slots with the same label, which keeps the index formula
// uniform: jz is opcode 4 and owns slots 8 and 9.
#define VM_W(name) &&op_##name##_w, &&op_##name##_w
#define VM_WB(name) &&op_##name##_w, &&op_##name##_b
  // Indexed by opcode * 2 + byteMode.
  static void* const kHandlers[] = {
      VM_WB(mov),  VM_WB(cmp),   VM_WB(add),   VM_WB(sub),  VM_W(jz),    VM_W(jnz),   VM_WB(inc),
      VM_WB(dec),  VM_W(jmp),    VM_WB(xor),   VM_WB(and),  VM_WB(or),   VM_WB(test), VM_W(js),
      VM_W(jns),   VM_W(jb),     VM_W(jbe),    VM_W(ja),    VM_W(jae),   VM_W(push),  VM_W(pop),
      VM_W(call),  VM_W(ret),    VM_WB(not),   VM_WB(shl),  VM_WB(shr),  VM_WB(sar),  VM_WB(neg),
      VM_W(pusha), VM_W(popa),   VM_W(pushf),  VM_W(popf),  VM_W(movzx), VM_W(movsx), VM_WB(xchg),
      VM_WB(mul),  VM_WB(div),   VM_WB(adc),   VM_WB(sbb),  VM_W(nop),   VM_W(std),
  };
  static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == 2 * (kOpStdFilter + 1));
#undef VM_W
#undef VM_WB

// The local flags go back to the member on every exit. The subtraction is done in 64 bits as
// budget may be negative: 1000 granted and -5 left make 1005 steps.
#define VM_END(result)                                    \
  do {                                                    \
    this->flags = flags;                                  \
    lastSteps = uint32_t(int64_t(granted) - int64_t(budget)); \
    return result;                                        \
  } while (0)
// Both cells are located before the handler runs, so a handler that changes a register doesn't
// move its own operands, though it may change what they hold.
#define VM_DISPATCH()                                                   \
  do {                                                                  \
    if (c >= end) VM_END(true);                                         \
    pa = cellOf(c->operand1);                                           \
    pb = cellOf(c->operand2);                                           \
    goto* kHandlers[c->handler];                                        \
  } while (0)
// A non-transfer command moves on and spends a step.
#define VM_NEXT() \
  do {            \
    c++;          \
    budget--;     \
    VM_DISPATCH(); \
  } while (0)
// A taken jump, call or return: leaving the program ends the run well; every
// other transfer spends a step and is where the budget is checked.
#define VM_TRANSFER(targetExpr)        \
  do {                                 \
    uint32_t target_ = (targetExpr);   \
    if (target_ >= count) VM_END(true); \
    if (--budget <= 0) VM_END(false);   \
    c = commands + target_;            \
    VM_DISPATCH();                     \
  } while (0)
// The body is variadic because braces don't shield commas from the preprocessor, and some bodies
// declare two variables in one statement.
#define VM_BOTH(name, ...)         \
  op_##name##_w : {                \
    constexpr bool kByte = false;  \
    __VA_ARGS__                    \
  }                                \
  op_##name##_b : {                \
    constexpr bool kByte = true;   \
    __VA_ARGS__                    \
  }
#define VM_JUMP_IF(name, cond)                      \
  op_##name##_w : {                                 \
    if (cond) VM_TRANSFER(load32(pa));              \
    VM_NEXT();                                      \
  }

  VM_DISPATCH();

  VM_BOTH(mov, {
    writeCell<kByte>(pa, readCell<kByte>(pb));
    VM_NEXT();
  })
  VM_BOTH(cmp, {
    uint32_t a = readCell<kByte>(pa);
    uint32_t r = a - readCell<kByte>(pb);
    flags = r == 0 ? kFlagZero : ((a < r ? kFlagCarry : 0) | (r & kFlagSign));
    VM_NEXT();
  })
  VM_BOTH(add, {
    uint32_t a = readCell<kByte>(pa);
    uint32_t r = a + readCell<kByte>(pb);
    if (kByte) {
      // Carry shows as a sum smaller than its first operand, which holds for bytes only after the
      // cut to 8 bits: 0xFF + 2 = 0x101 becomes 1. The sign comes from bit 7 here.
      r &= 0xFF;
      flags = (r < a ? kFlagCarry : 0) | (r == 0 ? kFlagZero : ((r & 0x80) ? kFlagSign : 0));
    } else {
      flags = (r < a ? kFlagCarry : 0) | signFlags(r);
    }
    writeCell<kByte>(pa, r);
    VM_NEXT();
  })
  VM_BOTH(sub, {
    uint32_t a = readCell<kByte>(pa);
    uint32_t r = a - readCell<kByte>(pb);
    flags = r == 0 ? kFlagZero : ((r > a ? kFlagCarry : 0) | (r & kFlagSign));
    writeCell<kByte>(pa, r);
    VM_NEXT();
  })
  VM_JUMP_IF(jz, flags & kFlagZero)
  VM_JUMP_IF(jnz, !(flags & kFlagZero))
  VM_BOTH(inc, {
    uint32_t r = readCell<kByte>(pa) + 1;
    if (kByte) r &= 0xFF;
    writeCell<kByte>(pa, r);
    flags = signFlags(r);
    VM_NEXT();
  })
  VM_BOTH(dec, {
    uint32_t r = readCell<kByte>(pa) - 1;
    writeCell<kByte>(pa, r);
    flags = signFlags(r);
    VM_NEXT();
  })
  op_jmp_w:
    VM_TRANSFER(load32(pa));
  VM_BOTH(xor, {
    uint32_t r = readCell<kByte>(pa) ^ readCell<kByte>(pb);
    flags = signFlags(r);
    writeCell<kByte>(pa, r);
    VM_NEXT();
  })
  VM_BOTH(and, {
    uint32_t r = readCell<kByte>(pa) & readCell<kByte>(pb);
    flags = signFlags(r);
    writeCell<kByte>(pa, r);
    VM_NEXT();
  })
  VM_BOTH(or, {
    uint32_t r = readCell<kByte>(pa) | readCell<kByte>(pb);
    flags = signFlags(r);
    writeCell<kByte>(pa, r);
    VM_NEXT();
  })
  VM_BOTH(test, {
    flags = signFlags(readCell<kByte>(pa) & readCell<kByte>(pb));
    VM_NEXT();
  })
  VM_JUMP_IF(js, flags & kFlagSign)
  VM_JUMP_IF(jns, !(flags & kFlagSign))
  VM_JUMP_IF(jb, flags & kFlagCarry)
  VM_JUMP_IF(jbe, flags & (kFlagCarry | kFlagZero))
  VM_JUMP_IF(ja, !(flags & (kFlagCarry | kFlagZero)))
  VM_JUMP_IF(jae, !(flags & kFlagCarry))
  op_push_w:
    // The operand is read after the pointer moves, so pushing register 7 stores the lowered value.
    regs[7] -= 4;
    store32(stackCell(regs[7]), load32(pa));
    VM_NEXT();
  op_pop_w:
    // A pop into register 7 stores the loaded value first, and the 4 is then added to that.
    store32(pa, load32(stackCell(regs[7])));
    regs[7] += 4;
    VM_NEXT();
  op_call_w:
    regs[7] -= 4;
    // The return address is a command index, not a memory address: a call at command 3 pushes 4.
    store32(stackCell(regs[7]), uint32_t(c - commands) + 1);
    VM_TRANSFER(load32(pa));
  op_ret_w: {
    // Nothing left on the stack means the outermost return, the normal end of a program. It spends
    // no step.
    if (regs[7] >= vm::kMemorySize) VM_END(true);
    uint32_t target = load32(stackCell(regs[7]));
    if (target >= count) VM_END(true);
    // The same check as in a jump, written out here so that the stack pointer moves only when the
    // run goes on.
    if (--budget <= 0) VM_END(false);
    regs[7] += 4;
    c = commands + target;
    VM_DISPATCH();
  }
  VM_BOTH(not, {
    writeCell<kByte>(pa, ~readCell<kByte>(pa));
    VM_NEXT();
  })
  VM_BOTH(shl, {
    uint32_t a = readCell<kByte>(pa), b = readCell<kByte>(pb);
    uint32_t r = a << (b & 31);
    flags = (((a << ((b - 1) & 31)) & 0x80000000u) ? kFlagCarry : 0) | signFlags(r);
    writeCell<kByte>(pa, r);
    VM_NEXT();
  })
  VM_BOTH(shr, {
    uint32_t a = readCell<kByte>(pa), b = readCell<kByte>(pb);
    uint32_t r = a >> (b & 31);
    flags = (((a >> ((b - 1) & 31)) & 1) ? kFlagCarry : 0) | signFlags(r);
    writeCell<kByte>(pa, r);
    VM_NEXT();
  })
  VM_BOTH(sar, {
    uint32_t a = readCell<kByte>(pa), b = readCell<kByte>(pb);
    uint32_t r = uint32_t(int32_t(a) >> (b & 31));
    flags = (((a >> ((b - 1) & 31)) & 1) ? kFlagCarry : 0) | signFlags(r);
    writeCell<kByte>(pa, r);
    VM_NEXT();
  })
  VM_BOTH(neg, {
    uint32_t r = 0u - readCell<kByte>(pa);
    flags = r == 0 ? kFlagZero : (kFlagCarry | (r & kFlagSign));
    writeCell<kByte>(pa, r);
    VM_NEXT();
  })
  op_pusha_w: {
    // Register 0 goes to sp - 4 and register 7 to sp - 32. The pointer is changed only after the
    // loop, so the value saved for register 7 is the one from before.
    uint32_t sp = regs[7];
    for (uint32_t i = 0; i < 8; i++) store32(stackCell(sp - 4 * (i + 1)), regs[i]);
    regs[7] = sp - 32;
    VM_NEXT();
  }
  op_popa_w: {
    // The first pass already overwrites register 7, so the loop needs its own copy of the base.
    // The loaded value is the pointer saved by pusha, so no 32 is added afterwards.
    uint32_t base = regs[7];
    for (uint32_t i = 0; i < 8; i++) regs[7 - i] = load32(stackCell(base + 4 * i));
    VM_NEXT();
  }
  op_pushf_w:
    regs[7] -= 4;
    store32(stackCell(regs[7]), flags);
    VM_NEXT();
  op_popf_w:
    flags = load32(stackCell(regs[7]));
    regs[7] += 4;
    VM_NEXT();
  op_movzx_w:
    // Reads one byte but writes the full 32-bit cell, so the upper three bytes become zero.
    store32(pa, *pb);
    VM_NEXT();
  op_movsx_w:
    // The cast to int8_t spreads bit 7 upwards: 0x80 becomes 0xFFFFFF80.
    store32(pa, uint32_t(int32_t(int8_t(*pb))));
    VM_NEXT();
  VM_BOTH(xchg, {
    uint32_t a = readCell<kByte>(pa), b = readCell<kByte>(pb);
    writeCell<kByte>(pa, b);
    writeCell<kByte>(pb, a);
    VM_NEXT();
  })
  VM_BOTH(mul, {
    writeCell<kByte>(pa, readCell<kByte>(pa) * readCell<kByte>(pb));
    VM_NEXT();
  })
  VM_BOTH(div, {
    uint32_t b = readCell<kByte>(pb);
    if (b != 0) writeCell<kByte>(pa, readCell<kByte>(pa) / b);
    VM_NEXT();
  })
  VM_BOTH(adc, {
    uint32_t a = readCell<kByte>(pa), carry = flags & kFlagCarry;
    uint32_t r = a + readCell<kByte>(pb) + carry;
    if (kByte) r &= 0xFF;
    flags = ((r < a || (r == a && carry)) ? kFlagCarry : 0) | signFlags(r);
    writeCell<kByte>(pa, r);
    VM_NEXT();
  })
  VM_BOTH(sbb, {
    uint32_t a = readCell<kByte>(pa), carry = flags & kFlagCarry;
    uint32_t r = a - readCell<kByte>(pb) - carry;
    if (kByte) r &= 0xFF;
    flags = ((r > a || (r == a && carry)) ? kFlagCarry : 0) | signFlags(r);
    writeCell<kByte>(pa, r);
    VM_NEXT();
  })
  op_nop_w:
    VM_NEXT();
  op_std_w:
    // The whole filter costs a single step, whatever the size of the block. The kind is the one
    // prepare stored in the operand, and the closing return follows.
    runStandardFilter(c->operand1.value, mem, regs);
    VM_NEXT();

#undef VM_BOTH
#undef VM_JUMP_IF
#undef VM_TRANSFER
#undef VM_NEXT
#undef VM_DISPATCH
#undef VM_END
}
