/*
 * Checks that filter code with a known length and CRC-32 is replaced by a native routine, and that
 * the native routines give the same results as interpreted programs. Code forged to fit each
 * signature drives the native side through FilterVm, once from a filter record inside a packed
 * stream. A fixture also calls the routines directly, on a block placed at address 0 of a zeroed
 * memory. The last test runs native and interpreted versions with the same registers, globals and
 * block, then compares the position and bytes of their results.
 */
#include "unpack/std_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/crc32.h"
#include "support/lz_stream_builder.h"
#include "support/memory_unpack_io.h"
#include "unpack/lz_decoder.h"
#include "std_filter_programs.h"
#include "unpack/filter_vm.h"
#include "unpack/vm_memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The CRC covers the whole code, its leading checksum byte included, so forged code has to satisfy
// both at once.
struct Signature {
  uint32_t length;
  uint32_t crc;
  StdFilterKind kind;
};
const Signature kSignatures[] = {
    {53, 0xAD576887, StdFilterKind::X86Call},       {57, 0x3CD7E57E, StdFilterKind::X86CallJump},
    {120, 0x3769893F, StdFilterKind::ItaniumBranch}, {29, 0x0E06077D, StdFilterKind::DeltaChannels},
    {149, 0x1C2C5DC8, StdFilterKind::RgbPredict},    {216, 0xBC85E701, StdFilterKind::AudioPredict},
    {40, 0x46B9C560, StdFilterKind::CaseRestore},
};

// Code of the given length whose CRC-32 is `crc` and whose first byte is the
// XOR of the others. Both conditions are affine in the bits of four free
// bytes, so a 32x32 system over GF(2) gives them.
Bytes forgeCode(uint32_t length, uint32_t crc) {
  // The four free bytes sit at `at`. Changing them also changes the checksum byte, so at some
  // positions the 32 equations may be dependent; the next position is then tried. Byte 0 is never
  // free, as eval() derives it.
  for (uint32_t at = 1; at + 4 <= length; at++) {
    Bytes code(length);
    for (uint32_t i = 0; i < length; i++) code[i] = uint8_t(i * 37 + 11);
    // Writes x into the free bytes, low byte first, renews the checksum byte and returns the CRC
    // of the result. It changes `code` in place, so the last call decides what the code holds.
    auto eval = [&](uint32_t x) {
      for (int k = 0; k < 4; k++) code[at + k] = uint8_t(x >> (8 * k));
      uint8_t sum = 0;
      for (uint32_t i = 1; i < length; i++) sum ^= code[i];
      code[0] = sum;
      return crc32Of(code.data(), code.size());
    };
    // With x = 0 this gives the constant part of the affine map. XORing it out of eval(1 << i)
    // leaves the effect of bit i alone, which makes the effects of several bits combine by XOR.
    uint32_t base = eval(0);
    uint32_t col[32];
    for (int i = 0; i < 32; i++) col[i] = eval(1u << i) ^ base;
    // Solve sum(x_i * col[i]) = crc ^ base: eliminate on rows (bits of CRC).
    uint64_t rows[32];  // low 32 bits: coefficients of x; bit 32: right-hand side
    uint32_t rhs = crc ^ base;
    for (int r = 0; r < 32; r++) {
      // Row r is the equation for CRC bit r: which bits of x flip it, and in bit 32 whether it has
      // to flip.
      rows[r] = uint64_t((rhs >> r) & 1) << 32;
      for (int i = 0; i < 32; i++) rows[r] |= uint64_t((col[i] >> r) & 1) << i;
    }
    bool ok = true;
    // Gauss-Jordan elimination: find a row with bit i set at or below row i, move it to row i and
    // clear bit i from every other row. Clearing above as well as below means no back substitution
    // is needed.
    for (int i = 0; i < 32 && ok; i++) {
      int p = i;
      while (p < 32 && !((rows[p] >> i) & 1)) p++;
      // No row is left with this coefficient, so the system has no unique solution at this
      // position.
      if (p == 32) {
        ok = false;
        break;
      }
      std::swap(rows[i], rows[p]);
      for (int r = 0; r < 32; r++)
        if (r != i && ((rows[r] >> i) & 1)) rows[r] ^= rows[i];
    }
    if (!ok) continue;
    uint32_t x = 0;
    // The matrix is now the identity, so bit 32 of row i is bit i of x itself.
    for (int i = 0; i < 32; i++) x |= uint32_t((rows[i] >> 32) & 1) << i;
    // Besides checking the solution, this call puts it into `code`, which still holds the bytes of
    // the last probe, eval(1 << 31).
    if (eval(x) == crc) return code;
  }
  ADD_FAILURE() << "no code found";
  return {};
}

// Solves for each kind once and keeps the code for later tests. The kind's value is the index, so
// it must be below 8; a kind without a signature yields an empty vector.
const Bytes& forged(StdFilterKind kind) {
  static Bytes codes[8];
  Bytes& c = codes[uint32_t(kind)];
  if (c.empty())
    for (const Signature& s : kSignatures)
      if (s.kind == kind) c = forgeCode(s.length, s.crc);
  return c;
}

TEST(StdFilters, RecognitionByLengthAndCrc) {
  FilterVm vm;
  for (const Signature& s : kSignatures) {
    const Bytes& code = forged(s.kind);
    ASSERT_EQ(code.size(), s.length);
    EXPECT_EQ(recognizeStandardFilter(code.data(), s.length), s.kind);
    VmProgram p;
    vm.prepare(code.data(), uint32_t(code.size()), p);
    // Recognised code is not translated: the program becomes one command that carries the kind as
    // its first operand, followed by a return.
    ASSERT_EQ(p.commandCount, 2u);
    EXPECT_EQ(p.commands[0].opcode, uint32_t(kOpStdFilter));
    EXPECT_EQ(p.commands[0].operand1.value, uint32_t(s.kind));
    EXPECT_EQ(p.commands[1].opcode, uint32_t(kOpRet));
  }
  // Right length, other CRC: ordinary code.
  Bytes other = forged(StdFilterKind::X86Call);
  // Flipping the same bit in two bytes leaves the XOR of the code unchanged. The checksum byte
  // stays valid, so only the CRC can tell this code from the real one.
  other[10] ^= 0x40;
  other[11] ^= 0x40;
  EXPECT_EQ(recognizeStandardFilter(other.data(), 53), StdFilterKind::None);
  VmProgram p;
  vm.prepare(other.data(), 53, p);
  EXPECT_NE(p.commands[0].opcode, uint32_t(kOpStdFilter));
  // Right CRC but a bad checksum byte: not even looked at.
  Bytes bad = forged(StdFilterKind::DeltaChannels);
  bad[0] ^= 1;
  VmProgram q;
  vm.prepare(bad.data(), uint32_t(bad.size()), q);
  EXPECT_EQ(q.commandCount, 1u);
}

TEST(StdFilters, RecognisedCodeInAFilterRecordRunsNatively) {
  // Delta over 2 channels, R0 given through the record's register mask.
  const Bytes& code = forged(StdFilterKind::DeltaChannels);
  RecordWriter rec;
  rec.number(1);  // filter 1
  rec.number(0);  // at the write position
  rec.number(4);  // 4 bytes
  // Only bit 0 of the mask is set, so a single register value follows.
  rec.putBits(0x01, 7);
  rec.number(2);  // R0 = 2 channels
  rec.number(uint32_t(code.size()));
  rec.bytes(code);
  LzStreamBuilder b;
  b.header();
  b.filterRecord(0x80 | 0x20 | 0x10, rec.finish());
  // Channel 0 reads 1, 1 and channel 1 reads 2, 2. Each byte is subtracted from the channel's
  // previous output, starting at 0: FF, FE for channel 0 and FE, FC for channel 1, interleaved as
  // FF FE FE FC.
  b.literals(std::vector<uint8_t>{1, 1, 2, 2});
  b.endOfEntry();
  MemoryUnpackIo io(b.finish());
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = 4;
  d.decode(29, false);
  EXPECT_EQ(io.output, (Bytes{0xFF, 0xFE, 0xFE, 0xFC}));
}

// Calls runStandardFilter() without a FilterVm, so that a test can look at the memory and the
// result fields directly.
class NativeRoutine : public ::testing::Test {
 protected:
  NativeRoutine() : mem(vm::kMemorySize + 4, 0) {}
  // Clears the memory first, so nothing remains from an earlier run in the same test. The result
  // length is preset to the block size and the position is 0, which means a routine that does
  // nothing leaves the block itself as the result. R4 holds the block size and R6 the offset given
  // by the test.
  void run(StdFilterKind kind, const Bytes& block, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t r6 = 0) {
    std::fill(mem.begin(), mem.end(), 0);
    std::memcpy(mem.data(), block.data(), block.size());
    vm::store32(mem.data() + vm::kResultLengthAddress, uint32_t(block.size()));
    uint32_t regs[8] = {r0, r1, 0, vm::kGlobalAddress, uint32_t(block.size()), 0, r6, vm::kMemorySize};
    runStandardFilter(uint32_t(kind), mem.data(), regs);
  }
  Bytes at(uint32_t pos, uint32_t n) const { return Bytes(mem.begin() + pos, mem.begin() + pos + n); }
  uint32_t resultLength() const { return vm::load32(mem.data() + vm::kResultLengthAddress); }
  uint32_t resultPos() const { return vm::load32(mem.data() + vm::kResultPosAddress); }
  Bytes mem;
};

TEST_F(NativeRoutine, X86CallTranslatesRelativeAddresses) {
  // The operand lies at offset 1, so the stored address 0x10 becomes 0x10 - 1 = 0x0F.
  run(StdFilterKind::X86Call, {0xE8, 0x10, 0, 0, 0});
  EXPECT_EQ(at(0, 5), (Bytes{0xE8, 0x0F, 0, 0, 0}));
  run(StdFilterKind::X86Call, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF});  // -5 + 1 < 0: unchanged
  EXPECT_EQ(at(1, 4), (Bytes{0xFB, 0xFF, 0xFF, 0xFF}));
  // With R6 = 100 the operand's offset is 101, and -5 + 101 is no longer negative. The address
  // then gets 0x1000000 added: 0xFFFFFFFB wraps to 0x00FFFFFB.
  run(StdFilterKind::X86Call, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, 0, 0, 100);
  EXPECT_EQ(vm::load32(mem.data() + 1), 0x00FFFFFBu);
  // Addresses of 0x1000000 and more are left alone.
  run(StdFilterKind::X86Call, {0xE8, 0, 0, 0, 1});
  EXPECT_EQ(vm::load32(mem.data() + 1), 0x01000000u);
}

TEST_F(NativeRoutine, X86MarkersNearTheEndAndShortBlocks) {
  // A marker is looked at while pos + 4 < size: the last one examined is at
  // size - 5, so one in the last four bytes is never translated.
  run(StdFilterKind::X86Call, {0, 0xE8, 0x10, 0, 0, 0});
  EXPECT_EQ(mem[2], 0x0E);
  run(StdFilterKind::X86Call, {0, 0, 0, 0, 0, 0xE8, 0x10, 0, 0});
  EXPECT_EQ(mem[6], 0x10);
  run(StdFilterKind::X86Call, {0xE8, 0x10, 0, 0});  // shorter than 5: not scanned
  EXPECT_EQ(mem[1], 0x10);
}

TEST_F(NativeRoutine, JumpsOnlyForTheCallJumpKind) {
  Bytes block = {0xE9, 0x10, 0, 0, 0, 0};
  run(StdFilterKind::X86Call, block);
  EXPECT_EQ(mem[1], 0x10);
  run(StdFilterKind::X86CallJump, block);
  EXPECT_EQ(mem[1], 0x0F);
}

TEST_F(NativeRoutine, DeltaWithoutChannelsOnlySetsTheResultPosition) {
  // With R0 = 0 there are no channels to fill: the result position moves past the 10 source bytes,
  // but the area there stays zero.
  run(StdFilterKind::DeltaChannels, Bytes(10, 7), 0);
  EXPECT_EQ(resultPos(), 10u);
  EXPECT_EQ(at(10, 10), Bytes(10, 0));
  run(StdFilterKind::DeltaChannels, {1, 1, 2, 2}, 2);
  // Channel 0 takes the first two source bytes for positions 4 and 6.
  EXPECT_EQ(at(4, 4), (Bytes{0xFF, 0xFE, 0xFE, 0xFC}));
  // A huge channel count visits each byte once instead of wrapping around.
  run(StdFilterKind::DeltaChannels, {1, 2, 3}, 0xFFFFFFFF);
  EXPECT_EQ(at(3, 3), (Bytes{0xFF, 0xFE, 0xFD}));
}

TEST_F(NativeRoutine, CaseRestore) {
  // 02 is an escape: 02 61 gives 61 - 20 = 41 and 02 02 gives a plain 02. The final 41 has no
  // escape before it and is copied, so five bytes become three.
  run(StdFilterKind::CaseRestore, {0x02, 0x61, 0x02, 0x02, 0x41});
  EXPECT_EQ(resultLength(), 3u);
  EXPECT_EQ(resultPos(), 5u);
  EXPECT_EQ(at(5, 3), (Bytes{0x41, 0x02, 0x41}));
}

TEST_F(NativeRoutine, ItaniumBranchSlots) {
  // Template 0x10 allows a branch in slot 2; opcode field 5 at bit 124.
  Bytes block(32, 0);
  block[0] = 0x10;
  // Writes n bits of v, lowest first, with bit 0 of the block being the lowest bit of byte 0.
  // Fields may cross byte borders.
  auto setBits = [&](uint32_t bit, uint32_t n, uint32_t v) {
    for (uint32_t i = 0; i < n; i++) {
      uint32_t b = bit + i;
      block[b / 8] = uint8_t((block[b / 8] & ~(1u << (b % 8))) | (((v >> i) & 1) << (b % 8)));
    }
  };
  // Slots are 41 bits wide and follow the 5 template bits, so slot 2 starts at bit 87. Its opcode
  // field is then at 87 + 37 = 124 and its 20-bit address at 87 + 13 = 100.
  uint32_t s = 41 * 2 + 5;
  setBits(s + 37, 4, 5);
  setBits(s + 13, 20, 0x12345);
  // R6 is a byte offset and the address counts 16-byte bundles: 0x30 / 16 = 3, and 0x12345 - 3 =
  // 0x12342.
  run(StdFilterKind::ItaniumBranch, block, 0, 0, 0x30);  // f = 3
  uint32_t v = 0;
  for (uint32_t i = 0; i < 20; i++) v |= uint32_t((mem[(s + 13 + i) / 8] >> ((s + 13 + i) % 8)) & 1) << i;
  EXPECT_EQ(v, 0x12342u);
  EXPECT_EQ(mem[0], 0x10);
  // 21 bytes are too few for a bundle.
  Bytes shortBlock(block.begin(), block.begin() + 21);
  run(StdFilterKind::ItaniumBranch, shortBlock, 0, 0, 0x30);
  EXPECT_EQ(at(0, 21), shortBlock);
}

TEST_F(NativeRoutine, OversizedBlocksAreLeftAlone) {
  Bytes big(0x1E000, 0x02);
  run(StdFilterKind::CaseRestore, big);
  // Length and position are still the values run() preset, so the routine returned before setting
  // a result.
  EXPECT_EQ(resultLength(), 0x1E000u);
  EXPECT_EQ(resultPos(), 0u);
  run(StdFilterKind::AudioPredict, big, 1);
  // The audio routine does set the result position, unlike case restore.
  EXPECT_EQ(resultPos(), 0x1E000u);
  EXPECT_EQ(mem[0x1E000], 0);
}

// Native routine and interpreted program over the same block and registers.
struct Equivalence {
  const char* name;
  StdFilterKind kind;
  Bytes (*program)();
  uint32_t r0, r1, r6;
  Bytes block;
};

// Lowercase letters with some 2s in between, from a fixed generator, so runs are repeatable. A 2
// may come before a letter, before another 2, or last. One round can add two bytes, so the result
// may be n + 1 long.
Bytes textWithCaseEscapes(size_t n) {
  Bytes b;
  uint32_t s = 5;
  while (b.size() < n) {
    s = s * 1103515245 + 12345;
    uint8_t c = uint8_t('a' + (s >> 16) % 26);
    if ((s >> 8) % 5 == 0) b.push_back(2);
    if ((s >> 9) % 17 == 0) c = 2;
    b.push_back(c);
  }
  return b;
}

// A random walk from 128 with steps from -spread to +spread, cut to a byte. A small spread gives
// smooth data, a large one data close to noise.
Bytes noisy(size_t n, uint32_t seed, int spread) {
  Bytes b(n);
  int v = 128;
  for (auto& x : b) {
    seed = seed * 1664525 + 1013904223;
    v += int((seed >> 24) % uint32_t(2 * spread + 1)) - spread;
    x = uint8_t(v);
  }
  return b;
}

Bytes x86Like(size_t n) {
  Bytes b = noisy(n, 77, 40);
  uint32_t s = 3;
  // Places a marker and a 4-byte address every 7 bytes, with two noise bytes between. The bound
  // keeps the address inside the buffer.
  for (size_t i = 0; i + 5 < n; i += 7) {
    s = s * 69069 + 1;
    b[i] = (s >> 20) & 1 ? 0xE8 : 0xE9;
    // About a third of the addresses are 0 to -4999; the rest run up to 0x11FFFFF, on both sides
    // of the 0x1000000 limit. This reaches the translated and the untouched cases.
    uint32_t addr = (s >> 8) % 3 == 0 ? uint32_t(-int32_t(s % 5000)) : s % 0x1200000;
    std::memcpy(&b[i + 1], &addr, 4);
  }
  return b;
}

Bytes itaniumLike(size_t n) {
  Bytes b = noisy(n, 8, 127);
  uint32_t s = 17;
  for (size_t pos = 0; pos + 16 <= n; pos += 16) {
    s = s * 69069 + 1;
    b[pos] = uint8_t((b[pos] & 0xE0) | (s >> 27));  // templates 0..31
    for (uint32_t i = 0; i < 3; i++) {
      if (((s >> (8 + i)) & 3) == 0) continue;
      uint32_t bit = 41 * i + 5 + 37;  // the slot's opcode field: 5 marks a branch
      uint32_t word;
      // For slot 2 the field is at bit 124, so the four bytes accessed are 15 to 18, three past
      // the bundle. The caller must leave that room after the last bundle, as 16 * 300 + 5 does.
      std::memcpy(&word, &b[pos + bit / 8], 4);
      word = (word & ~(15u << (bit % 8))) | (5u << (bit % 8));
      std::memcpy(&b[pos + bit / 8], &word, 4);
    }
  }
  return b;
}

TEST(StdFilters, NativeRoutinesMatchInterpretedPrograms) {
  Bytes (*x86Call)() = [] { return stdprog::x86(false); };
  Bytes (*x86Jump)() = [] { return stdprog::x86(true); };
  const Equivalence cases[] = {
      {"x86 call", StdFilterKind::X86Call, x86Call, 0, 0, 1000, x86Like(5000)},
      {"x86 call at a large offset", StdFilterKind::X86Call, x86Call, 0, 0, 0x7FFFF000, x86Like(3000)},
      {"x86 call and jump", StdFilterKind::X86CallJump, x86Jump, 0, 0, 12345, x86Like(5000)},
      {"delta 3 channels", StdFilterKind::DeltaChannels, stdprog::delta, 3, 0, 0, noisy(3001, 1, 9)},
      {"delta 7 channels", StdFilterKind::DeltaChannels, stdprog::delta, 7, 0, 0, noisy(2000, 2, 100)},
      {"rgb", StdFilterKind::RgbPredict, stdprog::rgb, 3 * 40 + 3, 1, 0, noisy(3 * 40 * 30, 3, 12)},
      {"rgb with a red offset of 2", StdFilterKind::RgbPredict, stdprog::rgb, 3 * 17, 2, 0, noisy(3 * 16 * 20, 4, 60)},
      {"audio 1 channel", StdFilterKind::AudioPredict, stdprog::audio, 1, 0, 0, noisy(3000, 5, 20)},
      {"audio 2 channels", StdFilterKind::AudioPredict, stdprog::audio, 2, 0, 0, noisy(4000, 6, 3)},
      {"audio 4 channels", StdFilterKind::AudioPredict, stdprog::audio, 4, 0, 0, noisy(4000, 7, 120)},
      {"case restore", StdFilterKind::CaseRestore, stdprog::caseRestore, 0, 0, 0, textWithCaseEscapes(3000)},
      {"itanium", StdFilterKind::ItaniumBranch, stdprog::itanium, 0, 0, 0x12340, itaniumLike(16 * 300 + 5)},
  };
  FilterVm vm;
  vm.ensureMemory();
  // Prepares and runs one program on fresh state. Native and interpreted code both pass through
  // here, so they differ only in what prepare() makes of the code.
  auto runOnce = [&](const Bytes& code, const Equivalence& c) {
    VmProgram p;
    vm.prepare(code.data(), uint32_t(code.size()), p);
    p.initRegs[0] = c.r0;
    p.initRegs[1] = c.r1;
    p.initRegs[3] = vm::kGlobalAddress;
    p.initRegs[4] = uint32_t(c.block.size());
    p.initRegs[6] = c.r6;
    p.globals.resize(64);
    vm::store32(p.globals.data() + vm::kGlobalBlockLength, uint32_t(c.block.size()));
    // Both runs share one VM memory. Clearing the block and the area behind it keeps the second
    // run from seeing what the first one wrote.
    std::memset(vm.memory(), 0, 2 * c.block.size() + 16);
    vm.setMemory(0, c.block.data(), uint32_t(c.block.size()));
    vm.execute(p);
    // The bytes are copied because the output lies in VM memory, which the next run overwrites.
    return std::make_pair(uint32_t(p.outputData - vm.memory()), Bytes(p.outputData, p.outputData + p.outputSize));
  };
  for (const Equivalence& c : cases) {
    Bytes program = c.program();
    // The reference program must not be recognised itself, or the native routine would be compared
    // with itself.
    ASSERT_EQ(recognizeStandardFilter(program.data(), uint32_t(program.size())), StdFilterKind::None);
    auto native = runOnce(forged(c.kind), c);
    auto interpreted = runOnce(program, c);
    EXPECT_EQ(native.first, interpreted.first) << c.name;
    ASSERT_EQ(native.second.size(), interpreted.second.size()) << c.name;
    EXPECT_TRUE(native.second == interpreted.second) << c.name;
    // Without this check, two sides that both left the block alone would count as a match.
    EXPECT_NE(native.second, c.block) << c.name << ": the filter changed nothing";
  }
}

}  // namespace
