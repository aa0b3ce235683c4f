/*
 * Assembles small filter programs, runs them in the virtual machine and checks the registers,
 * flags, memory and result they leave. Writer turns instructions into code bytes, vm.prepare
 * parses these into the fixture's program, and vm.execute runs it. Results are then read from
 * vm.regs, from the memory and from the program's output fields. The program object outlives a
 * run, so tests can run it again to see what carries over, such as changed commands.
 */
#include "unpack/filter_vm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "unpack/vm_memory.h"
#include "vm_program_writer.h"

namespace {

using namespace vmw;

class FilterVmTest : public ::testing::Test {
 protected:
  // Has to come first, because several tests write to mem() before they run anything.
  void SetUp() override { vm.ensureMemory(); }

  // Prepares code into a definition and runs it once with the given block
  // length in the fixed globals.
  void prepareAndRun(const std::vector<uint8_t>& code, uint32_t blockLength = 0) {
    // Parsing again into the same program replaces its commands, so one test can try several
    // programs in turn.
    vm.prepare(code.data(), uint32_t(code.size()), program);
    run(blockLength);
  }
  void run(uint32_t blockLength = 0) {
    // Cutting the area back to the 64 fixed bytes and clearing them drops whatever an earlier run
    // kept. A test that needs more globals has to call vm.execute itself.
    program.globals.resize(64);
    std::memset(program.globals.data(), 0, 64);
    // The block length doubles as the output size when a program sets no result of its own.
    vm::store32(program.globals.data() + vm::kGlobalBlockLength, blockLength);
    vm.execute(program);
  }
  uint8_t* mem() { return vm.memory(); }

  FilterVm vm;
  VmProgram program;
};

TEST_F(FilterVmTest, OneByteProgramIsJustAReturn) {
  prepareAndRun({0x00}, 77);
  EXPECT_EQ(program.commandCount, 1u);
  // Nothing set a result, so the output is the block itself: 77 bytes at the start of the memory.
  EXPECT_EQ(program.outputSize, 77u);
  EXPECT_EQ(program.outputData, mem());
}

TEST_F(FilterVmTest, ChecksumFailureLeavesOnlyTheReturn) {
  Writer w;
  w.op(kOpMov, A(0), I(0x12345678));
  std::vector<uint8_t> code = w.code();
  // Cleared so that a zero after the run shows that the move was not executed.
  vm::store32(mem(), 0);
  code[0] ^= 1;
  prepareAndRun(code, 4);
  EXPECT_EQ(program.commandCount, 1u);
  EXPECT_EQ(vm::load32(mem()), 0u);
  // Flipping the same bit back restores the code. That it now runs shows the checksum alone had
  // stopped it.
  code[0] ^= 1;
  prepareAndRun(code, 4);
  EXPECT_EQ(vm::load32(mem()), 0x12345678u);
}

// Runs setup instructions, then stores the flags in R6 and compares registers.
struct FlagCase {
  const char* name;
  std::function<void(Writer&)> body;
  // Index 6 stands for the flags, which replace whatever the body left in R6.
  std::vector<std::pair<int, uint32_t>> regs;  // expected register values
};

TEST_F(FilterVmTest, InstructionResultsAndFlags) {
  const uint32_t C = FilterVm::kFlagCarry, Z = FilterVm::kFlagZero, S = FilterVm::kFlagSign;
  // Byte forms work on the low eight bits and leave the rest of the register: 0x1FF + 1 overflows
  // the low byte to 0 with carry and zero set, and the register reads 0x100. The byte sar treats
  // 0x80 as a positive 128, so shifting by 4 gives 0x08. Adc adds the carry left by the add before
  // it, 5 + 0xFFFFFFFF + 1, which wraps to 5 and carries again.
  const FlagCase cases[] = {
      {"cmp below", [](Writer& w) { w.op(kOpMov, R(0), I(1)); w.op(kOpCmp, R(0), I(2)); }, {{6, C | S}}},
      {"cmp equal", [](Writer& w) { w.op(kOpMov, R(0), I(5)); w.op(kOpCmp, R(0), I(5)); }, {{6, Z}}},
      {"add carry", [](Writer& w) { w.op(kOpMov, R(0), I(0xFFFFFFFF)); w.op(kOpAdd, R(0), I(2)); }, {{0, 1}, {6, C}}},
      {"add byte carry to zero",
       [](Writer& w) { w.op(kOpMov, R(0), I(0x1FF)); w.opb(kOpAdd, R(0), I(1)); },
       {{0, 0x100}, {6, C | Z}}},
      {"add byte sign from bit 7",
       [](Writer& w) { w.op(kOpMov, R(0), I(0x70)); w.opb(kOpAdd, R(0), I(0x10)); },
       {{0, 0x80}, {6, S}}},
      {"sub borrow", [](Writer& w) { w.op(kOpMov, R(0), I(3)); w.op(kOpSub, R(0), I(5)); }, {{0, 0xFFFFFFFE}, {6, C | S}}},
      {"byte dec of 0 sets S", [](Writer& w) { w.op(kOpMov, R(0), I(0x100)); w.opb(kOpDec, R(0)); }, {{0, 0x1FF}, {6, S}}},
      {"byte inc never S", [](Writer& w) { w.op(kOpMov, R(0), I(0x7F)); w.opb(kOpInc, R(0)); }, {{0, 0x80}, {6, 0}}},
      {"byte inc wraps to zero", [](Writer& w) { w.op(kOpMov, R(0), I(0xFF)); w.opb(kOpInc, R(0)); }, {{0, 0}, {6, Z}}},
      {"xor to zero", [](Writer& w) { w.op(kOpMov, R(0), I(9)); w.op(kOpXor, R(0), R(0)); }, {{0, 0}, {6, Z}}},
      {"test keeps operand",
       [](Writer& w) { w.op(kOpMov, R(0), I(0x80000001)); w.op(kOpTest, R(0), I(0x80000000)); },
       {{0, 0x80000001}, {6, S}}},
      {"shl carry", [](Writer& w) { w.op(kOpMov, R(0), I(0xC0000000)); w.op(kOpShl, R(0), I(1)); }, {{0, 0x80000000}, {6, C | S}}},
      {"shr carry", [](Writer& w) { w.op(kOpMov, R(0), I(3)); w.op(kOpShr, R(0), I(1)); }, {{0, 1}, {6, C}}},
      {"sar keeps sign", [](Writer& w) { w.op(kOpMov, R(0), I(0x80000000)); w.op(kOpSar, R(0), I(4)); }, {{0, 0xF8000000}, {6, S}}},
      {"byte sar zero-extends", [](Writer& w) { w.op(kOpMov, R(0), I(0x80)); w.opb(kOpSar, R(0), I(4)); }, {{0, 0x08}, {6, 0}}},
      {"neg", [](Writer& w) { w.op(kOpMov, R(0), I(1)); w.op(kOpNeg, R(0)); }, {{0, 0xFFFFFFFF}, {6, C | S}}},
      {"neg zero", [](Writer& w) { w.op(kOpNeg, R(0)); }, {{0, 0}, {6, Z}}},
      {"adc with carry",
       [](Writer& w) { w.op(kOpMov, R(0), I(0xFFFFFFFF)); w.op(kOpAdd, R(0), I(1)); w.op(kOpMov, R(1), I(5)); w.op(kOpAdc, R(1), I(0xFFFFFFFF)); },
       {{1, 5}, {6, C}}},
      {"sbb with carry",
       [](Writer& w) { w.op(kOpMov, R(0), I(0)); w.op(kOpSub, R(0), I(1)); w.op(kOpMov, R(1), I(5)); w.op(kOpSbb, R(1), I(0)); },
       {{1, 4}, {6, 0}}},
      {"not keeps flags", [](Writer& w) { w.op(kOpCmp, R(0), R(0)); w.op(kOpNot, R(0)); }, {{0, 0xFFFFFFFF}, {6, Z}}},
      {"movsx and movzx",
       [](Writer& w) { w.op(kOpMov, R(2), I(0x1F0)); w.op(kOpMovsx, R(0), R(2)); w.op(kOpMovzx, R(1), R(2)); },
       {{0, 0xFFFFFFF0}, {1, 0xF0}}},
      {"mul low word", [](Writer& w) { w.op(kOpMov, R(0), I(0x10001)); w.op(kOpMul, R(0), I(0x10001)); }, {{0, 0x20001}}},
      {"div", [](Writer& w) { w.op(kOpMov, R(0), I(100)); w.op(kOpDiv, R(0), I(7)); }, {{0, 14}}},
      {"div by zero changes nothing", [](Writer& w) { w.op(kOpMov, R(0), I(100)); w.op(kOpDiv, R(0), R(1)); }, {{0, 100}}},
      {"xchg", [](Writer& w) { w.op(kOpMov, R(0), I(1)); w.op(kOpMov, R(1), I(2)); w.op(kOpXchg, R(0), R(1)); }, {{0, 2}, {1, 1}}},
      {"byte mov into a register keeps the upper bits",
       [](Writer& w) { w.op(kOpMov, R(0), I(0x12345678)); w.opb(kOpMov, R(0), I(0xAB)); },
       {{0, 0x123456AB}}},
      {"memory operands with offsets",
       [](Writer& w) {
         w.op(kOpMov, R(1), I(0x100));
         w.op(kOpMov, M(1, 8), I(0xCAFEBABE));
         w.op(kOpMov, R(0), A(0x108));
         // Words are stored low byte first, so 0xCAFEBABE at 0x108 has 0xBA at 0x109.
         w.opb(kOpMov, R(2), M(1, 9));
       },
       {{0, 0xCAFEBABE}, {2, 0xBA}}},
      {"addresses wrap at the memory size",
       [](Writer& w) { w.op(kOpMov, R(1), I(0x40010)); w.op(kOpMov, M(1), I(77)); w.op(kOpMov, R(0), A(0x10)); },
       {{0, 77}}},
  };
  for (const FlagCase& c : cases) {
    Writer w;
    c.body(w);
    // Follows the body directly, because another instruction in between could change the flags.
    w.op(kOpPushf);
    w.op(kOpPop, R(6));
    prepareAndRun(w.code());
    // Only the listed registers are compared. A case without an entry for 6 says nothing about
    // flags.
    for (auto [r, v] : c.regs) EXPECT_EQ(vm.regs[r], v) << c.name << " R" << r;
  }
}

TEST_F(FilterVmTest, PushaThenPopaRestoresEveryRegister) {
  Writer w;
  // Each register gets its own value, so a wrong order on the stack would show. R7 is left out
  // because it is the stack pointer.
  for (uint32_t i = 0; i < 7; i++) w.op(kOpMov, R(i), I(0x1000 + i));
  w.op(kOpPusha);
  w.op(kOpMov, A(0x204), M(7, 4));  // the words lie R7, R6, ..., R0 upwards from the new R7
  w.op(kOpMov, A(0x208), M(7, 28));
  w.op(kOpMov, A(0x200), R(7));
  // Cleared so that the values checked at the end can only have come from the stack.
  for (uint32_t i = 0; i < 7; i++) w.op(kOpMov, R(i), I(0));
  w.op(kOpPopa);
  prepareAndRun(w.code());
  // Eight registers of four bytes take 32 bytes below the top of the stack.
  EXPECT_EQ(vm::load32(mem() + 0x200), 0x40000u - 32);
  EXPECT_EQ(vm::load32(mem() + 0x204), 0x1006u);
  EXPECT_EQ(vm::load32(mem() + 0x208), 0x1000u);
  for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(vm.regs[i], 0x1000 + i) << i;
  EXPECT_EQ(vm.regs[7], 0x40000u);
}

TEST_F(FilterVmTest, PushAndPopUseTheStackWords) {
  Writer w;
  w.op(kOpMov, R(0), I(0xDEADBEEF));
  w.op(kOpPush, R(0));
  // The stack starts at 0x40000 and grows down, so the first push lands four bytes below, at
  // 0x3FFFC.
  w.op(kOpMov, R(1), A(0x3FFFC));
  w.op(kOpPop, R(2));
  prepareAndRun(w.code());
  EXPECT_EQ(vm.regs[1], 0xDEADBEEFu);
  EXPECT_EQ(vm.regs[2], 0xDEADBEEFu);
  EXPECT_EQ(vm.regs[7], 0x40000u);
}

TEST_F(FilterVmTest, JumpsOutsideTheProgramEndTheRun) {
  // 140 at index 10 targets 10 + 140 - 264 < 0: as unsigned beyond the end.
  Writer w;
  for (int i = 0; i < 10; i++) w.op(kOpNop);
  w.jumpRaw(kOpJmp, 140);
  w.op(kOpMov, R(0), I(1));
  prepareAndRun(w.code());
  // The move after the jump would have set R0 to 1, so 0 shows that the run ended at the jump.
  EXPECT_EQ(vm.regs[0], 0u);

  // 300 is absolute: command 44.
  Writer w2;
  for (int i = 0; i < 10; i++) w2.op(kOpNop);
  // Operands from 256 on are absolute with 256 taken off: 300 - 256 = 44. The filler up to there
  // sets R0, so R0 also shows whether any of it ran.
  w2.jumpRaw(kOpJmp, 300);
  while (w2.here() < 44) w2.op(kOpMov, R(0), I(1));
  w2.op(kOpMov, R(1), I(7));
  prepareAndRun(w2.code());
  EXPECT_EQ(vm.regs[0], 0u);
  EXPECT_EQ(vm.regs[1], 7u);

  // Small relative forms: 20 at index 2 is +12 (index 14); 9 at index 3 is -7.
  Writer w3;
  w3.op(kOpNop);
  w3.op(kOpNop);
  // The jump sits at index 2 and the distance is 20 - 8 = 12, so it lands on 14.
  w3.jumpRaw(kOpJmp, 20);
  while (w3.here() < 14) w3.op(kOpMov, R(0), I(1));
  w3.op(kOpMov, R(1), I(9));
  prepareAndRun(w3.code());
  EXPECT_EQ(vm.regs[0], 0u);
  EXPECT_EQ(vm.regs[1], 9u);
}

TEST_F(FilterVmTest, CallAndReturn) {
  Writer w;
  int sub = w.label(), done = w.label();
  w.op(kOpCall, L(sub));
  w.op(kOpAdd, R(0), I(10));
  // Skips the subroutine. Falling into it would set R0 back to 5, and its return would then end
  // the run on an empty stack.
  w.op(kOpJmp, L(done));
  w.bind(sub);
  w.op(kOpMov, R(0), I(5));
  w.op(kOpRet);
  w.bind(done);
  prepareAndRun(w.code());
  // The call sets R0 to 5 and comes back to the add, which makes it 15.
  EXPECT_EQ(vm.regs[0], 15u);
  EXPECT_EQ(vm.regs[7], 0x40000u);
}

TEST_F(FilterVmTest, ReturnOnAnEmptyStackEndsTheRun) {
  Writer w;
  w.op(kOpRet);
  w.op(kOpMov, R(0), I(1));
  prepareAndRun(w.code());
  EXPECT_EQ(vm.regs[0], 0u);
}

TEST_F(FilterVmTest, ResultComesFromTheGlobalArea) {
  Writer w;
  // Position and length written here take precedence over the block length of 5 passed below.
  w.op(kOpMov, A(vm::kResultPosAddress), I(0x100));
  w.op(kOpMov, A(vm::kResultLengthAddress), I(0x20));
  prepareAndRun(w.code(), 5);
  EXPECT_EQ(program.outputData, mem() + 0x100);
  EXPECT_EQ(program.outputSize, 0x20u);
  // Position plus length reaching the memory end gives an empty result.
  Writer w2;
  // 0x3FF00 + 0x100 = 0x40000 is exactly the memory size, which already counts as too far.
  w2.op(kOpMov, A(vm::kResultPosAddress), I(0x3FF00));
  w2.op(kOpMov, A(vm::kResultLengthAddress), I(0x100));
  prepareAndRun(w2.code(), 5);
  EXPECT_EQ(program.outputSize, 0u);
  EXPECT_EQ(program.outputData, mem());
}

TEST_F(FilterVmTest, KeptGlobalsAreReturnedAndStaticDataFollowsThem) {
  Writer w;
  w.op(kOpMov, A(vm::kKeepGlobalsAddress), I(100));
  w.op(kOpMov, A(vm::kGlobalAddress + 64), I(0xA1B2C3D4));
  w.op(kOpMov, R(0), A(vm::kGlobalAddress + 64 + 100));  // static data sits after the 64 + 100 bytes
  std::vector<uint8_t> code = w.code({1, 2, 3, 4});
  vm.prepare(code.data(), uint32_t(code.size()), program);
  ASSERT_EQ(program.staticData.size(), 4u);
  // 64 fixed bytes and the 100 to be kept. The size is set before the run because the static data
  // is placed after the globals, and run() would cut them to 64.
  program.globals.resize(164);
  vm.execute(program);
  ASSERT_EQ(program.globals.size(), 164u);
  EXPECT_EQ(vm::load32(program.globals.data() + 64), 0xA1B2C3D4u);
  // The static bytes 1, 2, 3, 4 read as one word, lowest byte first.
  EXPECT_EQ(vm.regs[0], 0x04030201u);
}

TEST_F(FilterVmTest, ImmediateWritesPersistIntoLaterRuns) {
  // "add [imm], 1" writes the operand's own cell: the count survives runs.
  Writer w;
  // The destination is an immediate, so the sum goes into the parsed command: 0, then 1, 2 and 3
  // after three runs. run() resets the globals but not the commands.
  w.op(kOpAdd, I(0), I(1));
  w.op(kOpMov, R(0), I(0));
  std::vector<uint8_t> code = w.code();
  vm.prepare(code.data(), uint32_t(code.size()), program);
  for (int i = 0; i < 3; i++) run();
  EXPECT_EQ(program.commands[0].operand1.value, 3u);
}

TEST_F(FilterVmTest, StepBudgetDisablesTheProgram) {
  Writer w;
  int loop = w.label();
  // Stored before the loop, so the byte shows whether the program started at all.
  w.op(kOpMov, A(0), I(0x55));
  w.bind(loop);
  w.op(kOpJmp, L(loop));
  mem()[0] = 0;
  prepareAndRun(w.code(), 1);
  EXPECT_EQ(mem()[0], 0x55);
  // Running out of steps overwrites the first command with a return, so later runs end at once.
  EXPECT_EQ(program.commands[0].opcode, uint32_t(kOpRet));
  EXPECT_EQ(program.outputSize, 1u);  // the result is still read
  // Cleared again, so that 0 after the second run shows the store was not repeated.
  mem()[0] = 0;
  run(1);
  EXPECT_EQ(mem()[0], 0);
}

TEST_F(FilterVmTest, SetMemoryKeepsToTheMemory) {
  std::vector<uint8_t> data(100, 0x42);
  // Only 10 of the 100 bytes fit before the end, and the rest must be cut off.
  vm.setMemory(vm::kMemorySize - 10, data.data(), 100);
  EXPECT_EQ(mem()[vm::kMemorySize - 1], 0x42);
  EXPECT_EQ(mem()[vm::kMemorySize], 0);  // spare bytes untouched
  vm.setMemory(vm::kMemorySize, data.data(), 100);  // outside: nothing
}

}  // namespace
