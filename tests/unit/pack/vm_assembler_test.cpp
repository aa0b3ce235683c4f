// Assembled filter code read back by the decoder's filter machine.
#include "pack/vm_assembler.h"

#include <gtest/gtest.h>

#include "unpack/filter_vm.h"
#include "vm_runner.h"

namespace {

using namespace vmasm;

TEST(VmAssembler, CodeParsesBackIntoTheSameCommands) {
  Assembler a;
  auto back = a.newLabel();
  a.bind(back);
  a.mov(reg(1), imm(0x12345678));
  a.movb(mem(2, 7), imm(200));
  a.add(memAt(0x3C020), reg(4));
  a.sub(mem(3), imm(5));
  a.emit(Push, false, reg(6));
  a.emit(Pusha, false);
  a.emit(Popa, false);
  a.emit(Pop, false, reg(6));
  a.jump(Jnz, back);
  std::vector<uint8_t> code = a.finish();
  uint8_t sum = 0;
  for (size_t i = 1; i < code.size(); i++) sum ^= code[i];
  EXPECT_EQ(code[0], sum);

  FilterVm vm;
  VmProgram p;
  vm.prepare(code.data(), uint32_t(code.size()), p);
  ASSERT_GE(p.commandCount, a.size() + 1);
  const VmCommand* c = p.commands.data();
  EXPECT_EQ(c[0].opcode, uint32_t(Mov));
  EXPECT_EQ(c[0].operand1.kind, VmOperandKind::Register);
  EXPECT_EQ(c[0].operand1.value, 1u);
  EXPECT_EQ(c[0].operand2.kind, VmOperandKind::Immediate);
  EXPECT_EQ(c[0].operand2.value, 0x12345678u);
  EXPECT_TRUE(c[1].byteMode);
  EXPECT_EQ(c[1].operand1.kind, VmOperandKind::Memory);
  EXPECT_EQ(c[1].operand1.value, 2u);
  EXPECT_EQ(c[1].operand1.offset, 7u);
  EXPECT_EQ(c[1].operand2.value, 200u);
  EXPECT_EQ(c[2].operand1.kind, VmOperandKind::Memory);
  EXPECT_EQ(c[2].operand1.offset, 0x3C020u);
  EXPECT_EQ(c[3].operand1.kind, VmOperandKind::Memory);
  EXPECT_EQ(c[3].operand1.offset, 0u);
  EXPECT_EQ(c[4].opcode, uint32_t(Push));
  EXPECT_EQ(c[5].opcode, uint32_t(Pusha));
  EXPECT_EQ(c[8].opcode, uint32_t(Jnz));
  EXPECT_EQ(c[8].operand1.value, 0u);  // back to the first command
  // Past our commands only fillers and the machine's closing return follow.
  for (uint32_t i = a.size(); i + 1 < p.commandCount; i++) {
    EXPECT_TRUE(c[i].opcode == uint32_t(Nop) || c[i].opcode == uint32_t(Mov)) << i;
  }
  EXPECT_EQ(c[p.commandCount - 1].opcode, uint32_t(Ret));
}

TEST(VmAssembler, JumpsReachEveryDistanceForm) {
  // Targets from far behind to far ahead: the short relative forms and the
  // absolute one must all land where the label is.
  for (uint32_t gap : {0u, 1u, 7u, 8u, 9u, 120u, 127u, 128u, 200u, 300u}) {
    Assembler a;
    auto fwd = a.newLabel(), bwd = a.newLabel(), done = a.newLabel();
    a.mov(reg(0), imm(0));
    a.jump(Jmp, fwd);
    a.bind(bwd);
    for (uint32_t i = 0; i < gap; i++) a.inc(reg(1));
    a.inc(reg(0));
    a.jump(Jmp, done);
    a.bind(fwd);
    for (uint32_t i = 0; i < gap; i++) a.inc(reg(2));
    a.jump(Jmp, bwd);
    a.bind(done);
    a.mov(memAt(0x3C020), reg(1));  // result position = R1 (= gap)
    a.add(memAt(0x3C020), reg(2));  // + R2 (= gap)
    a.add(memAt(0x3C020), reg(0));  // + R0 (= 1)
    a.mov(memAt(0x3C01C), imm(1));
    FilterVm vm;
    std::vector<uint8_t> block(1000);
    for (size_t i = 0; i < block.size(); i++) block[i] = uint8_t(i);
    VmRunResult r = runFilterCode(vm, a.finish(), block);
    ASSERT_EQ(r.output.size(), 1u) << gap;
    // The one result byte sits at 2 * gap + 1 when every jump went right.
    EXPECT_EQ(r.output[0], uint8_t(2 * gap + 1)) << gap;
  }
}

TEST(VmAssembler, CodeAlwaysEndsOnAByteBoundary) {
  // Programs of every bit length mod 8 parse into exactly their commands.
  for (int n = 0; n < 16; n++) {
    Assembler a;
    for (int i = 0; i < n; i++) {
      if (i % 3 == 0) a.inc(reg(i % 8));
      else if (i % 3 == 1) a.mov(reg(1), imm(uint32_t(i * 1000)));
      else a.emit(Nop, false);
    }
    std::vector<uint8_t> code = a.finish();
    FilterVm vm;
    VmProgram p;
    vm.prepare(code.data(), uint32_t(code.size()), p);
    ASSERT_LE(p.commandCount, uint32_t(n) + 5);
    for (uint32_t i = uint32_t(n); i + 1 < p.commandCount; i++) {
      bool filler = p.commands[i].opcode == uint32_t(Nop) ||
                    (p.commands[i].opcode == uint32_t(Mov) && p.commands[i].operand1.kind == VmOperandKind::Register &&
                     p.commands[i].operand1.value == 0 && p.commands[i].operand2.kind == VmOperandKind::Register &&
                     p.commands[i].operand2.value == 0);
      EXPECT_TRUE(filler) << n << " " << i;
    }
  }
}

}  // namespace
