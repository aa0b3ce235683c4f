// Conformance of the filter machine with the format: code parsing, every
// instruction's result and flags, addressing, the stack, the global area and
// the result words, and the step budget. Programs come from the independent
// hand encoder in conformance_bits.h.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "conformance_bits.h"
#include "unpack/filter_vm.h"
#include "unpack/vm_memory.h"

namespace {

using namespace conf;

class VmConformance : public ::testing::Test {
 protected:
  void SetUp() override { vm.ensureMemory(); }

  void prepare(const Bytes& code) { vm.prepare(code.data(), uint32_t(code.size()), program); }
  // One run with the fixed globals a filter record gives: the block length at
  // 0x1C, the rest zero.
  void run(std::vector<uint32_t> regs = {}, uint32_t blockLength = 0) {
    for (uint32_t i = 0; i < 7; i++) program.initRegs[i] = i < regs.size() ? regs[i] : 0;
    program.globals.resize(64);
    std::memset(program.globals.data(), 0, 64);
    vm::store32(program.globals.data() + 0x1C, blockLength);
    vm.execute(program);
  }
  void prepareAndRun(const Asm& a, std::vector<uint32_t> regs = {}) {
    prepare(a.code());
    run(std::move(regs));
  }
  uint32_t word(uint32_t address) const { return vm::load32(vm.memory() + address); }

  FilterVm vm;
  VmProgram program;
};

// ---- Instruction results and flags -------------------------------------

constexpr uint32_t C = 1, Z = 2, S = 0x80000000u;

struct AluCase {
  const char* name;
  uint32_t opcode;
  bool byteMode;
  uint32_t flagsIn;  // set through push/popf before the instruction
  uint32_t a, b;     // R0, R1
  uint32_t result;   // R0 afterwards
  uint32_t flags;
  uint32_t resultB = ~0u;  // R1 afterwards when it changes (xchg)
};

// a is R0 and b is R1; byte-mode cases keep R0's upper bytes to show that only
// the low byte is written.
const AluCase kAluCases[] = {
    {"mov", Mov, false, 0, 1, 0xCAFE, 0xCAFE, 0},
    {"mov byte keeps the upper bytes", Mov, true, 0, 0x12345678, 0xAB, 0x123456AB, 0},
    {"cmp below", Cmp, false, 0, 3, 5, 3, C | S},
    {"cmp equal", Cmp, false, C, 5, 5, 5, Z},
    {"cmp no borrow", Cmp, false, 0, 0x80000000, 1, 0x80000000, 0},
    {"cmp byte from the unmasked difference", Cmp, true, 0, 1, 2, 1, C | S},
    {"add carry and zero", Add, false, 0, 0xFFFFFFFF, 1, 0, C | Z},
    {"add sign", Add, false, 0, 0x7FFFFFFF, 1, 0x80000000, S},
    {"add ignores the carry in", Add, false, C, 1, 1, 2, 0},
    {"add byte carry and zero", Add, true, 0, 0x12345680, 0x80, 0x12345600, C | Z},
    {"add byte sign from bit 7", Add, true, 0, 0x40, 0x40, 0x80, S},
    {"add byte carry", Add, true, 0, 0xFF, 0x02, 0x01, C},
    {"sub borrow", Sub, false, 0, 3, 5, 0xFFFFFFFE, C | S},
    {"sub zero", Sub, false, C, 5, 5, 0, Z},
    {"sub no borrow", Sub, false, 0, 0x80000000, 1, 0x7FFFFFFF, 0},
    {"sub byte from the unmasked difference", Sub, true, 0, 0xAB10, 0x20, 0xABF0, C | S},
    {"inc to zero", Inc, false, C, 0xFFFFFFFF, 0, 0, Z},
    {"inc sign", Inc, false, 0, 0x7FFFFFFF, 0, 0x80000000, S},
    {"inc clears the carry", Inc, false, C, 1, 0, 2, 0},
    {"inc byte wraps to zero", Inc, true, 0, 0x77FF, 0, 0x7700, Z},
    {"inc byte never sets the sign", Inc, true, 0, 0x7F, 0, 0x80, 0},
    {"dec to minus one", Dec, false, 0, 0, 0, 0xFFFFFFFF, S},
    {"dec to zero", Dec, false, C, 1, 0, 0, Z},
    {"dec byte of zero sets the sign", Dec, true, 0, 0x5500, 0, 0x55FF, S},
    {"xor", Xor, false, C, 0xF0F0F0F0, 0xFFFFFFFF, 0x0F0F0F0F, 0},
    {"xor to zero", Xor, false, 0, 0x1234, 0x1234, 0, Z},
    {"and sign", And, false, 0, 0x80000001, 0x80000000, 0x80000000, S},
    {"and byte: bit 7 is not the sign", And, true, 0, 0xFF00FF80, 0x80, 0xFF00FF80, 0},
    {"or", Or, false, 0, 0x0F, 0xF0, 0xFF, 0},
    {"test leaves a", Test, false, C, 0x80000000, 0x80000001, 0x80000000, S},
    {"test zero", Test, false, 0, 0xF0, 0x0F, 0xF0, Z},
    {"not keeps the flags", Not, false, C | Z | S, 0x0000FFFF, 0, 0xFFFF0000, C | Z | S},
    {"not byte", Not, true, 0, 0x1234560F, 0, 0x123456F0, 0},
    {"shl carry out of bit 31", Shl, false, 0, 0x80000001, 1, 2, C},
    {"shl into the sign", Shl, false, 0, 1, 31, 0x80000000, S},
    {"shl by 0 takes the carry from bit 0", Shl, false, 0, 1, 0, 1, C},
    {"shl by 32 counts as 0", Shl, false, 0, 3, 32, 3, C},
    {"shl byte", Shl, true, 0, 0x1281, 1, 0x1202, 0},
    {"shl byte: flags from 32 bits", Shl, true, 0, 0x81, 25, 0x00, C},
    {"shr carry out of bit 0", Shr, false, 0, 0x80000001, 1, 0x40000000, C},
    {"shr by 0 takes the carry from bit 31", Shr, false, 0, 0x80000000, 0, 0x80000000, C | S},
    {"shr byte", Shr, true, 0, 0x03, 1, 0x01, C},
    {"shr to zero", Shr, false, 0, 1, 1, 0, C | Z},
    {"sar keeps the sign", Sar, false, 0, 0x80000000, 4, 0xF8000000, S},
    {"sar carry", Sar, false, 0, 0x80000008, 4, 0xF8000000, C | S},
    {"sar byte zero-extends", Sar, true, 0, 0x80, 1, 0x40, 0},
    {"neg zero", Neg, false, C, 0, 0, 0, Z},
    {"neg one", Neg, false, 0, 1, 0, 0xFFFFFFFF, C | S},
    {"neg most negative", Neg, false, 0, 0x80000000, 0, 0x80000000, C | S},
    {"neg byte", Neg, true, 0, 0x3301, 0, 0x33FF, C | S},
    {"movzx", Movzx, false, 0, 0x11111111, 0x1234ABCD, 0xCD, 0},
    {"movsx", Movsx, false, 0, 0x11111111, 0x1234ABCD, 0xFFFFFFCD, 0},
    {"movsx positive", Movsx, false, 0, 0x11111111, 0x7F, 0x7F, 0},
    {"xchg", Xchg, false, 0, 1, 2, 2, 0, 1},
    {"xchg byte", Xchg, true, 0, 0x111111AA, 0x222222BB, 0x111111BB, 0, 0x222222AA},
    {"mul keeps the low 32 bits and the flags", Mul, false, Z, 0x10000, 0x10001, 0x10000, Z},
    {"mul byte", Mul, true, 0, 0x1210, 0x30, 0x1200, 0},
    {"div unsigned", Div, false, S, 0xFFFFFFFF, 2, 0x7FFFFFFF, S},
    {"div rounds down", Div, false, 0, 100, 7, 14, 0},
    {"div by zero changes nothing", Div, false, C, 100, 0, 100, C},
    {"div byte", Div, true, 0, 0x12FF, 0x10, 0x120F, 0},
    {"adc carry in to zero", Adc, false, C, 0xFFFFFFFF, 0, 0, C | Z},
    {"adc r = a with carry in", Adc, false, C, 5, 0xFFFFFFFF, 5, C},
    {"adc carry out", Adc, false, 0, 5, 0xFFFFFFFF, 4, C},
    {"adc plain", Adc, false, C, 1, 1, 3, 0},
    {"adc byte to zero", Adc, true, C, 0xFF, 0, 0x00, C | Z},
    {"adc byte r = a with carry in", Adc, true, C, 0x10, 0xFF, 0x10, C},
    {"adc byte: bit 7 is not the sign", Adc, true, C, 0x7F, 0, 0x80, 0},
    {"sbb plain", Sbb, false, C, 5, 0, 4, 0},
    {"sbb borrow", Sbb, false, C, 0, 0, 0xFFFFFFFF, C | S},
    {"sbb r = a with carry in", Sbb, false, C, 5, 0xFFFFFFFF, 5, C},
    {"sbb zero", Sbb, false, 0, 5, 5, 0, Z},
    {"sbb byte borrow is masked", Sbb, true, C, 0, 0, 0xFF, C},
};

TEST_F(VmConformance, InstructionResultsAndFlags) {
  for (const AluCase& k : kAluCases) {
    SCOPED_TRACE(k.name);
    Asm a;
    a.op(Push, imm(k.flagsIn)).op(Popf);
    bool one = operandCount(k.opcode) == 1;
    if (k.byteMode)
      a.opb(k.opcode, reg(0), one ? Opd{} : reg(1));
    else
      a.op(k.opcode, reg(0), one ? Opd{} : reg(1));
    prepareAndRun(a, {k.a, k.b});
    EXPECT_EQ(vm.regs[0], k.result);
    EXPECT_EQ(vm.regs[1], k.resultB == ~0u ? k.b : k.resultB);
    EXPECT_EQ(vm.flags, k.flags);
  }
}

TEST_F(VmConformance, ConditionalJumpsTestTheirFlags) {
  struct Jump {
    uint32_t opcode;
    bool (*taken)(uint32_t f);
  };
  const Jump jumps[] = {
      {Jz, [](uint32_t f) { return (f & Z) != 0; }},       {Jnz, [](uint32_t f) { return (f & Z) == 0; }},
      {Js, [](uint32_t f) { return (f & S) != 0; }},       {Jns, [](uint32_t f) { return (f & S) == 0; }},
      {Jb, [](uint32_t f) { return (f & C) != 0; }},       {Jae, [](uint32_t f) { return (f & C) == 0; }},
      {Jbe, [](uint32_t f) { return (f & (C | Z)) != 0; }}, {Ja, [](uint32_t f) { return (f & (C | Z)) == 0; }},
      {Jmp, [](uint32_t) { return true; }},
  };
  for (const Jump& j : jumps) {
    for (uint32_t f : {0u, C, Z, S, C | Z, C | S, Z | S}) {
      SCOPED_TRACE(testing::Message() << "opcode " << j.opcode << " flags " << f);
      // 0 push, 1 popf, 2 jump to 4 (absolute: 256 + 4), 3 mov R0 1, 4 ret
      Asm a;
      a.op(Push, imm(f)).op(Popf).op(j.opcode, imm(256 + 4)).op(Mov, reg(0), imm(1));
      prepareAndRun(a);
      EXPECT_EQ(vm.regs[0], j.taken(f) ? 0u : 1u);
    }
  }
}

// The jump sits at index 10 behind nine "inc R0" and a "dec R1" that makes
// the second pass fall through; "inc R2" fills indexes 11..59, the final
// return follows. Where execution went shows in R0 and R2.
TEST_F(VmConformance, JumpTargetEncodings) {
  struct Case {
    uint32_t raw;
    int64_t target;  // command index; >= 61 or negative leaves the program
  } cases[] = {
      {3, 13},     {0, 10 + 0},   {7, 17},      {8, 2},        {12, 6},        {15, 9},         {16, 18},
      {20, 22},    {135, 137},    {136, -118},  {140, -114},   {255, 1},       {256, 0},        {300, 44},
      {316, 60},   {317, 61},     {0xFFFFFFFFu, 9},            {0xFFFFFFF7u, 1},
  };
  for (const Case& k : cases) {
    if (k.target == 10) continue;  // a jump onto itself would only spin
    SCOPED_TRACE(testing::Message() << "immediate " << k.raw);
    Asm a;
    for (int i = 0; i < 9; i++) a.op(Inc, reg(0));
    a.op(Dec, reg(1));
    a.op(Jnz, imm(k.raw));
    while (a.size() < 60) a.op(Inc, reg(2));
    prepare(a.code());
    run({0, 2, 0});
    // Zero bits that pad the code's last byte may parse as one more
    // (harmless) mov before the final return; both lie at 60 and beyond.
    uint32_t r0 = 9, r2 = 0;
    if (k.target < 0 || k.target >= 60) {
      r2 = 0;
    } else if (k.target <= 9) {
      r0 = 9 + uint32_t(9 - k.target);
      if (k.target == 9) r0 = 9;
      r2 = 49;
    } else {
      r2 = uint32_t(60 - k.target);
    }
    EXPECT_EQ(vm.regs[0], r0);
    EXPECT_EQ(vm.regs[2], r2);
  }
}

TEST_F(VmConformance, OpcodesAndOperandEncodings) {
  Asm a;
  a.op(Mov, reg(0), imm(7, Form::Nibble))
      .op(Mov, reg(1), imm(200, Form::Byte))
      .op(Mov, reg(2), imm(0xFFFFFF80u, Form::NegativeByte))
      .op(Mov, reg(3), imm(5, Form::Half))
      .op(Mov, reg(4), imm(9, Form::Word))
      .op(Mov, reg(5), imm(0x89ABCDEF, Form::Word))
      .opb(Mov, reg(6), imm(0xC3))  // byte mode: eight bits, not a number
      .op(Mov, at(0x100), imm(0x11223344))
      .op(Mov, mem(1, 0x3FFF0u - 200 + 0x20), imm(0x55667788))  // 200 + 0x3FFE8 wraps to 0x10
      .op(Mov, mem(3), imm(0xA5A5A5A5))                          // [R3]: address 5
      .opb(Mov, at(0x200), imm(0xEE))                            // one byte only
      .op(Mov, at(0x40000 + 0x300, Form::Word), imm(0x99))      // address reduced modulo 0x40000
      .op(Mov, reg(7), mem(0, 0x100 - 7));                       // [R0 + 0xF9] = word at 0x100
  prepare(a.code());
  std::memset(vm.memory() + 0x200, 0x12, 4);
  run({0, 0, 0, 0, 0, 0, 0x5500});
  EXPECT_EQ(vm.regs[0], 7u);
  EXPECT_EQ(vm.regs[1], 200u);
  EXPECT_EQ(vm.regs[2], 0xFFFFFF80u);
  EXPECT_EQ(vm.regs[3], 5u);
  EXPECT_EQ(vm.regs[4], 9u);
  EXPECT_EQ(vm.regs[5], 0x89ABCDEFu);
  EXPECT_EQ(vm.regs[6], 0x55C3u);
  EXPECT_EQ(vm.regs[7], 0x11223344u);
  EXPECT_EQ(word(0x10), 0x55667788u);
  EXPECT_EQ(word(5), 0xA5A5A5A5u);
  EXPECT_EQ(word(0x200), 0x121212EEu);
  EXPECT_EQ(word(0x300), 0x99u);
}

TEST_F(VmConformance, MemoryAccessNearTheTopAndAddressWrap) {
  Asm a;
  a.op(Mov, at(0x3FFFE), imm(0xAABBCCDD))  // runs into the spare bytes, not to address 0
      .op(Mov, reg(0), at(0x3FFFE))
      .op(Mov, reg(2), mem(1, 2))           // R1 = 0xFFFFFFFF: 0xFFFFFFFF + 2 wraps to 1
      .opb(Mov, mem(1, 0x40001), imm(0x5A)) // 0xFFFFFFFF + 0x40001 = 0x40000 -> address 0
      .op(Movzx, reg(3), at(0x3FFFF));
  prepare(a.code());
  std::memcpy(vm.memory(), "\x01\x02\x03\x04\x05\x06", 6);
  run({0, 0xFFFFFFFF});
  EXPECT_EQ(vm.regs[0], 0xAABBCCDDu);
  EXPECT_EQ(vm.regs[2], 0x05040302u);
  EXPECT_EQ(vm.memory()[0], 0x5A);
  EXPECT_EQ(vm.memory()[1], 0x02);
  EXPECT_EQ(vm.regs[3], 0xCCu);
}

// ---- Stack, calls and returns -----------------------------------------

TEST_F(VmConformance, StackStartsAtTheTopAndWordsSitAtR7) {
  Asm a;
  a.op(Mov, reg(0), reg(7))
      .op(Push, imm(0x01020304))
      .op(Mov, reg(1), reg(7))
      .op(Pushf)
      .op(Pop, reg(2))
      .op(Pop, reg(3))
      .op(Mov, reg(7), imm(2))
      .op(Push, imm(0xCAFEBABE))  // R7 = 0xFFFFFFFE: the word lies at 0x3FFFE
      .op(Mov, reg(4), reg(7))
      .op(Pop, reg(5))
      .op(Mov, reg(6), reg(7))
      .op(Mov, reg(7), imm(0x40000));
  prepare(a.code());
  run();
  EXPECT_EQ(vm.regs[0], 0x40000u);
  EXPECT_EQ(vm.regs[1], 0x3FFFCu);
  EXPECT_EQ(word(0x3FFFC), 0xBABE0304u);  // upper half overwritten by the word at 0x3FFFE
  EXPECT_EQ(vm.regs[2], 0u);
  EXPECT_EQ(vm.regs[3], 0x01020304u);
  EXPECT_EQ(vm.regs[4], 0xFFFFFFFEu);
  EXPECT_EQ(word(0x3FFFE), 0xCAFEBABEu);
  EXPECT_EQ(vm.regs[5], 0xCAFEBABEu);
  EXPECT_EQ(vm.regs[6], 2u);
}

TEST_F(VmConformance, PushaLayoutAndPopaOrder) {
  Asm a;
  a.op(Pusha).op(Mov, reg(6), reg(7));
  prepare(a.code());
  run({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16});
  for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(word(0x40000 - 4 * (i + 1)), 0x10 + i) << i;
  EXPECT_EQ(word(0x40000 - 32), 0x40000u);  // R7 as it was
  EXPECT_EQ(vm.regs[6], 0x40000u - 32);

  // popa: R7, R6, ..., R0 from base, base + 4, ..., base + 28.
  Asm b;
  b.op(Mov, reg(7), imm(0x1000)).op(Popa).op(Mov, at(0x2000), reg(7)).op(Mov, reg(7), imm(0x40000));
  prepare(b.code());
  for (uint32_t i = 0; i < 8; i++) vm::store32(vm.memory() + 0x1000 + 4 * i, i + 1);
  run();
  EXPECT_EQ(word(0x2000), 1u);
  for (uint32_t i = 1; i < 8; i++) EXPECT_EQ(vm.regs[7 - i], i + 1) << i;

  Asm c;
  c.op(Pusha).op(Mov, reg(0), imm(0)).op(Mov, reg(5), imm(0)).op(Popa);
  prepare(c.code());
  run({1, 2, 3, 4, 5, 6, 7});
  for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(vm.regs[i], i + 1);
  EXPECT_EQ(vm.regs[7], 0x40000u);
}

TEST_F(VmConformance, CallPushesTheNextIndexAndReturnPopsIt) {
  // 0 call 3; 1 inc R1; 2 jmp out; 3 mov R0 [R7]; 4 mov R2 R7; 5 ret
  Asm a;
  a.op(Call, imm(256 + 3)).op(Inc, reg(1)).op(Jmp, imm(256 + 100)).op(Mov, reg(0), mem(7)).op(Mov, reg(2), reg(7));
  prepare(a.code());
  run();
  EXPECT_EQ(vm.regs[0], 1u);
  EXPECT_EQ(vm.regs[1], 1u);
  EXPECT_EQ(vm.regs[2], 0x3FFFCu);
  EXPECT_EQ(vm.regs[7], 0x40000u);

  // A return to an index beyond the program ends the run; so does a return
  // with R7 at or above 0x40000.
  Asm b;
  b.op(Push, imm(500)).op(Ret).op(Inc, reg(0));
  prepareAndRun(b);
  EXPECT_EQ(vm.regs[0], 0u);
  Asm c;
  c.op(Mov, reg(7), imm(0x40010)).op(Ret).op(Inc, reg(0));
  prepareAndRun(c);
  EXPECT_EQ(vm.regs[0], 0u);
  // Register and memory jump operands are absolute command indexes.
  Asm d;
  d.op(Jmp, reg(1)).op(Inc, reg(0)).op(Inc, reg(0)).op(Inc, reg(0));
  prepareAndRun(d, {0, 2});
  EXPECT_EQ(vm.regs[0], 2u);
}

// ---- Parsing ----------------------------------------------------------

TEST_F(VmConformance, ChecksumAndStaticData) {
  Asm a;
  a.op(Inc, reg(0));
  prepare(a.code({}, true));
  EXPECT_EQ(program.commandCount, 1u);
  run({5});
  EXPECT_EQ(vm.regs[0], 5u);

  prepare(Bytes{0x00});
  EXPECT_EQ(program.commandCount, 1u);

  // Static data follows the globals in the global area.
  prepare(a.code({0xA1, 0xA2, 0xA3}));
  ASSERT_EQ(program.staticData.size(), 3u);
  EXPECT_EQ(program.commandCount, 2u);
  for (uint32_t i = 0; i < 7; i++) program.initRegs[i] = 0;
  program.globals.resize(64 + 2);
  std::memset(program.globals.data(), 0, 66);
  program.globals[64] = 0x51;
  program.globals[65] = 0x52;
  vm.execute(program);
  EXPECT_EQ(0, std::memcmp(vm.memory() + 0x3C040, "\x51\x52\xA1\xA2\xA3", 5));
  EXPECT_EQ(vm.regs[0], 1u);
}

TEST_F(VmConformance, ImmediateOperandsAreCellsThatKeepWrites) {
  Asm a;
  a.op(Xchg, reg(0), imm(5));
  prepare(a.code());
  run({9});
  EXPECT_EQ(vm.regs[0], 5u);
  run({1});
  EXPECT_EQ(vm.regs[0], 9u);
}

// ---- Global area and result ------------------------------------------

TEST_F(VmConformance, ResultWordsAreMaskedAndBoundsChecked) {
  struct Case {
    uint32_t pos, length, wantPos, wantLength;
  } cases[] = {
      {0x100, 0x10, 0x100, 0x10},     {0x40100, 0x10, 0x100, 0x10},   {0x3FFF0, 0x10, 0, 0},
      {0x3FFF0, 0xF, 0x3FFF0, 0xF},   {0x10, 0x7FFF0000, 0x10, 0x3 << 16}, {0, 0x40000, 0, 0},
  };
  for (const Case& k : cases) {
    Asm a;
    a.op(Mov, at(0x3C020), imm(k.pos)).op(Mov, at(0x3C01C), imm(k.length));
    prepareAndRun(a);
    EXPECT_EQ(program.outputData, vm.memory() + k.wantPos) << k.pos;
    EXPECT_EQ(program.outputSize, k.wantLength) << k.pos;
  }
  // Untouched fixed globals give the unfiltered block.
  prepare(Bytes{0x00});
  run({}, 77);
  EXPECT_EQ(program.outputData, vm.memory());
  EXPECT_EQ(program.outputSize, 77u);
}

TEST_F(VmConformance, KeptGlobalsAreCappedAndTakenFromTheArea) {
  for (uint32_t keep : {0u, 1u, 100u, 8128u, 9000u, 0xFFFFFFFFu}) {
    Asm a;
    a.op(Mov, at(0x3C030), imm(keep)).op(Mov, at(0x3C040), imm(0x0BADF00D));
    prepareAndRun(a);
    uint32_t want = keep == 0 ? 0 : 64 + (keep > 8128 ? 8128 : keep);
    ASSERT_EQ(program.globals.size(), want) << keep;
    if (want) {
      EXPECT_EQ(0, std::memcmp(program.globals.data(), vm.memory() + 0x3C000, want));
    }
  }
}

// ---- Step budget ------------------------------------------------------

// "dec R0; jnz 0": every pass spends two steps and the budget of 25,000,000
// is looked at only on the taken jump, so 12,500,000 passes still end well
// and one more runs out.
TEST_F(VmConformance, StepBudgetBoundary) {
  Asm a;
  a.op(Dec, reg(0)).op(Jnz, imm(256)).op(Mov, reg(1), imm(1));
  prepare(a.code());
  run({12500000});
  EXPECT_EQ(vm.regs[1], 1u);
  EXPECT_EQ(program.commands[0].opcode, uint32_t(Dec));

  run({12500001});
  EXPECT_EQ(vm.regs[1], 0u);
  // The failed definition is disabled: its first command is now a return.
  EXPECT_EQ(program.commands[0].opcode, uint32_t(Ret));
  run({3});
  EXPECT_EQ(vm.regs[0], 3u);
}

}  // namespace
