#include "unpack/filter_vm.h"

#include <cstring>

#include "unpack/std_filters.h"
#include "unpack/vm_memory.h"

using vm::load32;
using vm::store32;

namespace {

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

inline uint32_t signFlags(uint32_t r) { return r == 0 ? FilterVm::kFlagZero : (r & FilterVm::kFlagSign); }

}  // namespace

void FilterVm::ensureMemory() {
  if (!memory_.data()) memory_.allocate(vm::kMemorySize + vm::kMemorySpare);
}

void FilterVm::setMemory(uint32_t address, const uint8_t* data, uint32_t n) {
  if (address >= vm::kMemorySize) return;
  uint8_t* dst = memory_.data() + address;
  if (dst == data) return;
  uint32_t room = vm::kMemorySize - address;
  if (n > room) n = room;
  if (n) std::memmove(dst, data, n);
}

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
      op.value = 0;
      r.skip(4);
      op.offset = r.readNumber();
    }
  }
}

void FilterVm::prepare(const uint8_t* code, uint32_t size, VmProgram& program) {
  BitReader& r = codeReader_;
  r.loadBytes(code, int(size > uint32_t(BitReader::kBufferSize) ? BitReader::kBufferSize : size));
  program.commands.clear();
  program.staticData.clear();
  program.commandCount = 0;

  uint8_t sum = 0;
  for (uint32_t i = 1; i < size; i++) sum ^= code[i];
  r.skip(8);
  if (size > 0 && sum == code[0]) {
    StdFilterKind kind = recognizeStandardFilter(code, size);
    // Code longer than the reader keeps is still parsed up to its declared
    // size; the reader yields zeros past the loaded bytes.
    int32_t end = int32_t(size);
    if (kind != StdFilterKind::None) {
      VmCommand c{};
      c.opcode = kOpStdFilter;
      c.operand1.value = uint32_t(kind);
      program.commands.push(c);
      end = 0;
    }
    if (r.readBits(1)) {
      uint32_t n = r.readNumber() + 1;
      for (uint32_t i = 0; i < n && r.bytePos < end; i++) program.staticData.push(uint8_t(r.readBits(8)));
    }
    while (r.bytePos < end) {
      VmCommand c{};
      uint32_t v = r.peek16();
      if (v & 0x8000) {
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
  }
  VmCommand ret{};
  ret.opcode = kOpRet;
  program.commands.push(ret);
  program.commandCount = program.commands.size();
  // The list no longer moves, so operands can now refer to their own fields.
  for (uint32_t i = 0; i < program.commands.size(); i++) {
    VmCommand& c = program.commands[i];
    if (!c.operand1.target) c.operand1.target = &c.operand1.value;
    if (!c.operand2.target) c.operand2.target = &c.operand2.value;
  }
}

void FilterVm::execute(VmProgram& program) {
  uint8_t* mem = memory_.data();
  std::memcpy(regs, program.initRegs, sizeof(program.initRegs));
  uint32_t globalBytes = program.globals.size();
  if (globalBytes > vm::kGlobalAreaSize) globalBytes = vm::kGlobalAreaSize;
  if (globalBytes) std::memcpy(mem + vm::kGlobalAddress, program.globals.data(), globalBytes);
  uint32_t staticBytes = program.staticData.size();
  if (staticBytes > vm::kGlobalAreaSize - globalBytes) staticBytes = vm::kGlobalAreaSize - globalBytes;
  if (staticBytes) std::memcpy(mem + vm::kGlobalAddress + globalBytes, program.staticData.data(), staticBytes);
  regs[7] = vm::kMemorySize;
  flags = 0;

  PodArray<VmCommand>* list = program.sharedCommands ? program.sharedCommands : &program.commands;
  uint32_t count = program.commandCount < list->size() ? program.commandCount : list->size();
  // A definition whose code never arrived has no commands and is not run:
  // the fixed globals then describe the unfiltered block as the result.
  if (count > 0 && !run(list->data(), count)) (*list)[0].opcode = kOpRet;

  uint32_t pos = load32(mem + vm::kResultPosAddress) & vm::kAddressMask;
  uint32_t length = load32(mem + vm::kResultLengthAddress) & vm::kAddressMask;
  if (pos + length >= vm::kMemorySize) pos = length = 0;
  program.outputData = mem + pos;
  program.outputSize = length;

  program.globals.clear();
  uint32_t keep = load32(mem + vm::kKeepGlobalsAddress);
  if (keep > vm::kMaxUserGlobals) keep = vm::kMaxUserGlobals;
  if (keep > 0) program.globals.assign(mem + vm::kGlobalAddress, vm::kFixedGlobals + keep);
}

bool FilterVm::run(VmCommand* commands, uint32_t count) {
  uint8_t* const mem = memory_.data();
  int32_t budget = kStepBudget;
  uint32_t ip = 0;

  auto cellOf = [mem](const VmOperand& op) -> uint8_t* {
    if (op.kind == VmOperandKind::Memory) return mem + ((*op.target + op.offset) & vm::kAddressMask);
    return reinterpret_cast<uint8_t*>(op.target);
  };
  auto stackCell = [mem](uint32_t address) { return mem + (address & vm::kAddressMask); };

// A taken jump, call or return: leaving the program ends the run well; every
// other transfer spends a step and is where the budget is checked.
#define VM_TRANSFER(targetExpr)            \
  {                                        \
    uint32_t target_ = (targetExpr);       \
    if (target_ >= count) return true;     \
    if (--budget <= 0) return false;       \
    ip = target_;                          \
    continue;                              \
  }

  while (ip < count) {
    VmCommand& c = commands[ip];
    const bool bm = c.byteMode;
    uint8_t* pa = cellOf(c.operand1);
    uint8_t* pb = cellOf(c.operand2);
    auto get = [bm](const uint8_t* p) -> uint32_t { return bm ? *p : load32(p); };
    auto put = [bm](uint8_t* p, uint32_t v) {
      if (bm)
        *p = uint8_t(v);
      else
        store32(p, v);
    };
    switch (c.opcode) {
      case kOpMov:
        put(pa, get(pb));
        break;
      case kOpCmp: {
        uint32_t a = get(pa);
        uint32_t r = a - get(pb);
        flags = r == 0 ? kFlagZero : ((a < r ? kFlagCarry : 0) | (r & kFlagSign));
        break;
      }
      case kOpAdd: {
        uint32_t a = get(pa);
        uint32_t r = a + get(pb);
        if (bm) {
          r &= 0xFF;
          flags = (r < a ? kFlagCarry : 0) | (r == 0 ? kFlagZero : ((r & 0x80) ? kFlagSign : 0));
        } else {
          flags = (r < a ? kFlagCarry : 0) | signFlags(r);
        }
        put(pa, r);
        break;
      }
      case kOpSub: {
        uint32_t a = get(pa);
        uint32_t r = a - get(pb);
        flags = r == 0 ? kFlagZero : ((r > a ? kFlagCarry : 0) | (r & kFlagSign));
        put(pa, r);
        break;
      }
      case kOpJz:
        if (flags & kFlagZero) VM_TRANSFER(load32(pa));
        break;
      case kOpJnz:
        if (!(flags & kFlagZero)) VM_TRANSFER(load32(pa));
        break;
      case kOpInc: {
        uint32_t r = get(pa) + 1;
        if (bm) r &= 0xFF;
        put(pa, r);
        flags = signFlags(r);
        break;
      }
      case kOpDec: {
        uint32_t r = get(pa) - 1;
        put(pa, r);
        flags = signFlags(r);
        break;
      }
      case kOpJmp:
        VM_TRANSFER(load32(pa));
      case kOpXor: {
        uint32_t r = get(pa) ^ get(pb);
        flags = signFlags(r);
        put(pa, r);
        break;
      }
      case kOpAnd: {
        uint32_t r = get(pa) & get(pb);
        flags = signFlags(r);
        put(pa, r);
        break;
      }
      case kOpOr: {
        uint32_t r = get(pa) | get(pb);
        flags = signFlags(r);
        put(pa, r);
        break;
      }
      case kOpTest:
        flags = signFlags(get(pa) & get(pb));
        break;
      case kOpJs:
        if (flags & kFlagSign) VM_TRANSFER(load32(pa));
        break;
      case kOpJns:
        if (!(flags & kFlagSign)) VM_TRANSFER(load32(pa));
        break;
      case kOpJb:
        if (flags & kFlagCarry) VM_TRANSFER(load32(pa));
        break;
      case kOpJbe:
        if (flags & (kFlagCarry | kFlagZero)) VM_TRANSFER(load32(pa));
        break;
      case kOpJa:
        if (!(flags & (kFlagCarry | kFlagZero))) VM_TRANSFER(load32(pa));
        break;
      case kOpJae:
        if (!(flags & kFlagCarry)) VM_TRANSFER(load32(pa));
        break;
      case kOpPush:
        regs[7] -= 4;
        store32(stackCell(regs[7]), load32(pa));
        break;
      case kOpPop:
        store32(pa, load32(stackCell(regs[7])));
        regs[7] += 4;
        break;
      case kOpCall:
        regs[7] -= 4;
        store32(stackCell(regs[7]), ip + 1);
        VM_TRANSFER(load32(pa));
      case kOpRet: {
        if (regs[7] >= vm::kMemorySize) return true;
        uint32_t target = load32(stackCell(regs[7]));
        if (target >= count) return true;
        if (--budget <= 0) return false;
        regs[7] += 4;
        ip = target;
        continue;
      }
      case kOpNot:
        put(pa, ~get(pa));
        break;
      case kOpShl: {
        uint32_t a = get(pa), b = get(pb);
        uint32_t r = a << (b & 31);
        flags = (((a << ((b - 1) & 31)) & 0x80000000u) ? kFlagCarry : 0) | signFlags(r);
        put(pa, r);
        break;
      }
      case kOpShr: {
        uint32_t a = get(pa), b = get(pb);
        uint32_t r = a >> (b & 31);
        flags = (((a >> ((b - 1) & 31)) & 1) ? kFlagCarry : 0) | signFlags(r);
        put(pa, r);
        break;
      }
      case kOpSar: {
        uint32_t a = get(pa), b = get(pb);
        uint32_t r = uint32_t(int32_t(a) >> (b & 31));
        flags = (((a >> ((b - 1) & 31)) & 1) ? kFlagCarry : 0) | signFlags(r);
        put(pa, r);
        break;
      }
      case kOpNeg: {
        uint32_t r = 0u - get(pa);
        flags = r == 0 ? kFlagZero : (kFlagCarry | (r & kFlagSign));
        put(pa, r);
        break;
      }
      case kOpPusha: {
        uint32_t sp = regs[7];
        for (uint32_t i = 0; i < 8; i++) store32(stackCell(sp - 4 * (i + 1)), regs[i]);
        regs[7] = sp - 32;
        break;
      }
      case kOpPopa: {
        uint32_t base = regs[7];
        for (uint32_t i = 0; i < 8; i++) regs[7 - i] = load32(stackCell(base + 4 * i));
        break;
      }
      case kOpPushf:
        regs[7] -= 4;
        store32(stackCell(regs[7]), flags);
        break;
      case kOpPopf:
        flags = load32(stackCell(regs[7]));
        regs[7] += 4;
        break;
      case kOpMovzx:
        store32(pa, *pb);
        break;
      case kOpMovsx:
        store32(pa, uint32_t(int32_t(int8_t(*pb))));
        break;
      case kOpXchg: {
        uint32_t a = get(pa), b = get(pb);
        put(pa, b);
        put(pb, a);
        break;
      }
      case kOpMul:
        put(pa, get(pa) * get(pb));
        break;
      case kOpDiv: {
        uint32_t b = get(pb);
        if (b != 0) put(pa, get(pa) / b);
        break;
      }
      case kOpAdc: {
        uint32_t a = get(pa), carry = flags & kFlagCarry;
        uint32_t r = a + get(pb) + carry;
        if (bm) r &= 0xFF;
        flags = ((r < a || (r == a && carry)) ? kFlagCarry : 0) | signFlags(r);
        put(pa, r);
        break;
      }
      case kOpSbb: {
        uint32_t a = get(pa), carry = flags & kFlagCarry;
        uint32_t r = a - get(pb) - carry;
        if (bm) r &= 0xFF;
        flags = ((r > a || (r == a && carry)) ? kFlagCarry : 0) | signFlags(r);
        put(pa, r);
        break;
      }
      case kOpStdFilter:
        runStandardFilter(c.operand1.value, mem, regs);
        break;
      default:  // nop
        break;
    }
    ip++;
    budget--;
  }
#undef VM_TRANSFER
  return true;
}
