// The filter virtual machine: a 32-bit register machine with eight registers,
// carry/zero/sign flags and 256 KiB of memory that holds the block to filter,
// a global area and a stack. Filter code is parsed once into commands
// (prepare) and then run over each block (execute); the seven standard
// programs are recognised and run natively instead.
#pragma once
#include <cstdint>

#include "unpack/aligned_buffer.h"
#include "unpack/bit_reader.h"
#include "unpack/pod_array.h"

enum class VmOperandKind : uint8_t { None, Register, Immediate, Memory };

struct VmOperand {
  VmOperandKind kind = VmOperandKind::None;
  uint32_t value = 0;   // register number, immediate, or a memory operand's base register
  uint32_t offset = 0;  // displacement of a memory operand
  // The cell the operand reads and writes: a machine register, this operand's
  // own value (immediates, kind none, memory without base register: value 0),
  // or for memory the base register the address is formed from. Programs may
  // write to their own immediates; the change persists into later runs.
  uint32_t* target = nullptr;
};

struct VmCommand {
  uint32_t opcode = 0;  // 0..39 as coded, 40 runs a standard filter (kind in operand1.value)
  bool byteMode = false;
  uint8_t handler = 0;  // the run loop's dispatch index: opcode * 2 + byteMode
  // First command of one of our own programs (OwnFilterKind): execute runs
  // the native routine instead while the program is enabled.
  uint8_t ownKind = 0;
  VmOperand operand1;
  VmOperand operand2;
};

enum VmOpcode : uint32_t {
  kOpMov = 0, kOpCmp, kOpAdd, kOpSub, kOpJz, kOpJnz, kOpInc, kOpDec, kOpJmp, kOpXor,
  kOpAnd, kOpOr, kOpTest, kOpJs, kOpJns, kOpJb, kOpJbe, kOpJa, kOpJae, kOpPush,
  kOpPop, kOpCall, kOpRet, kOpNot, kOpShl, kOpShr, kOpSar, kOpNeg, kOpPusha, kOpPopa,
  kOpPushf, kOpPopf, kOpMovzx, kOpMovsx, kOpXchg, kOpMul, kOpDiv, kOpAdc, kOpSbb, kOpNop,
  kOpStdFilter,
};

// The runnable form of a filter. Definitions own their commands; pending
// filters run their definition's commands through sharedCommands.
struct VmProgram {
  PodArray<VmCommand> commands;
  PodArray<VmCommand>* sharedCommands = nullptr;
  uint32_t commandCount = 0;
  PodArray<uint8_t> globals;     // image of the global area: 64 fixed bytes, then user data
  PodArray<uint8_t> staticData;  // constant data that came with the code
  // A pending filter reads its definition's static data through this
  // instead of holding a copy: a record of a few bytes must not cost 8 KB.
  const PodArray<uint8_t>* sharedStatic = nullptr;
  uint32_t initRegs[7] = {};
  const uint8_t* outputData = nullptr;  // into the machine's memory, after a run
  uint32_t outputSize = 0;
};

class FilterVm {
 public:
  static constexpr int32_t kStepBudget = 25000000;
  static constexpr uint32_t kFlagCarry = 1;
  static constexpr uint32_t kFlagZero = 2;
  static constexpr uint32_t kFlagSign = 0x80000000u;

  FilterVm() = default;
  FilterVm(const FilterVm&) = delete;
  FilterVm& operator=(const FilterVm&) = delete;

  // Memory comes on first use (the first filter record) and stays.
  void ensureMemory();
  bool hasMemory() const { return memory_.data() != nullptr; }
  uint8_t* memory() const { return memory_.data(); }

  // Parses code (its first byte is the XOR checksum of the others) into
  // program's commands, commandCount and staticData. A program that would
  // take more than maxCommands commands (its closing return included) is
  // refused: false, and program holds no commands and no storage.
  bool prepare(const uint8_t* code, uint32_t size, VmProgram& program, uint32_t maxCommands = UINT32_MAX);
  // Runs a prepared program; afterwards outputData/outputSize and globals
  // describe the result. Needs the memory.
  void execute(VmProgram& program);
  // Copies min(n, 0x40000 - address) bytes to address (overlap allowed);
  // nothing when address is outside the memory or data is already there.
  void setMemory(uint32_t address, const uint8_t* data, uint32_t n);

  uint32_t regs[8] = {};
  uint32_t flags = 0;
  // Steps the next runs may take at most; the filter stack lowers it to the
  // credit its output has earned.
  int32_t stepBudget = kStepBudget;
  // Steps the last execute spent (0 when a native routine did the work).
  uint32_t lastSteps = 0;

 private:
  bool run(VmCommand* commands, uint32_t count);  // false: step budget used up
  static void setOpcode(VmCommand& c, uint32_t opcode) {
    c.opcode = opcode;
    c.handler = uint8_t(opcode * 2 + (c.byteMode ? 1 : 0));
  }
  void readOperand(VmOperand& op, bool byteMode);

  BitReader codeReader_;
  AlignedBuffer memory_;
};
